#pragma once
// Entries typed with help: built from an operation template, saved and posted
// again as recurring templates, and checked before posting (the warnings of
// one entry, the same rules over a whole year).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/recurring_store.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/entry_checks.hpp"
#include "domain/operation_templates.hpp"

namespace ledrino::service {

class LedrinoService;

// An entry of the year that the checks flag.
struct FlaggedEntry {
    std::int64_t id = 0;
    std::string date;  // AAAA-MM-JJ
    std::string journal;
    std::string description;
    std::string number;
    std::vector<domain::EntryFlag> flags;
};

class AssistedEntries {
public:
    explicit AssistedEntries(LedrinoService& service) : service_(service) {}

    // ---- operation templates ------------------------------------------------------
    const std::vector<domain::OperationTemplate>& templates() const;
    // A field's label with the VAT rate in force at the date.
    std::string field_label(std::string_view label, std::optional<domain::Date> when = {});
    // The unposted entry of a template. `entry_date` is a parameter
    // (AAAA-MM-JJ, today when absent). The currency defaults to the central
    // one, whose rate is always 1; a foreign one takes the given rate or its
    // stored rate ("Devise inconnue : …" when it has none), and its amounts are
    // converted before the builder rounds them once. The entry keeps the typed
    // currency and the rate; its lines are in the central currency.
    domain::JournalEntry build_from_template(std::string_view key, domain::TemplateParams params,
                                             std::optional<std::string> currency = {},
                                             std::optional<double> rate = {});

    // ---- recurring templates --------------------------------------------------------
    // Right `post`. Refuses a blank name, fewer than two lines, unequal totals.
    std::int64_t save_recurring(std::string_view name, std::string_view journal_code,
                                std::string_view description,
                                const std::vector<domain::EntryLine>& lines);
    // By name.
    std::vector<data::RecurringTemplate> recurring_templates();
    // "Modèle introuvable." for an absent id.
    data::RecurringTemplate recurring_lines(std::int64_t id);
    // The stored lines as entry lines (for loading into a form).
    std::vector<domain::EntryLine> recurring_entry_lines(std::int64_t id);
    // Right `post`; an absent id is accepted silently.
    void delete_recurring(std::int64_t id);
    // Right `post`. Posts the template at the date: journal OD when none,
    // description the template's name when none, central currency at rate 1.
    std::int64_t post_recurring(std::int64_t id, domain::Date date,
                                std::string_view reference = {});

    // ---- checks -----------------------------------------------------------------------
    // The flags of an entry before posting, plus the warning of a date before
    // the book's opening entry when the book has one.
    std::vector<domain::EntryFlag> entry_warnings(const domain::JournalEntry& entry);
    // The flagged entries of a calendar year (the service's current year by
    // default), by date then id; closed years are scanned too.
    std::vector<FlaggedEntry> ledger_anomalies(std::optional<int> year = {});

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
