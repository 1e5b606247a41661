#pragma once
// The stored side of third parties: the `tiers` rows with their accounts, the
// letters of their ledger lines, and the rows the statement, the schedule and
// the aged balance are computed from (reports/tier_reports).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/tier.hpp"

namespace ledrino::data {

class Database;

// A tier with its net balance over all years (debit − credit of its account
// and the accounts below it, carry-forward entries left out).
struct DirectoryRow {
    domain::Tier tier;
    std::int64_t balance = 0;
};

// An account with movements outside the carry-forward entries.
struct TiersAccountRow {
    std::string code;
    std::string name;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::int64_t solde() const { return debit - credit; }
};

// One line of a third party's account, as the lettering screen shows it.
struct OpenItem {
    std::int64_t line_id = 0;
    std::string entry_date;
    std::string description;  // the entry's
    std::string reference;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string lettre;  // empty when not lettered
};

// A line of a statement, before its running balance.
struct ReleveRow {
    std::string entry_date;
    std::string journal_code;
    std::string reference;
    std::string description;  // the line's label, else the entry's description
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string lettre;
};

// An unlettered line on a 40/41 account, for the schedule.
struct ScheduleRow {
    std::string code;
    std::string name;  // the tier's, else the account's
    std::int64_t line_id = 0;
    std::string entry_date;
    std::string due_date;  // empty when the entry has none
    std::string reference;
    std::string description;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// An unlettered line of one account, for its aged balance.
struct AgeRow {
    std::int64_t line_id = 0;
    std::string entry_date;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// A line as lettering checks it.
struct LetterableLine {
    std::int64_t line_id = 0;
    std::string account_code;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    bool excluded = false;  // a carry-forward or revaluation line
};

// The fiscal identity fields to change; an absent one stays as it is.
struct TierIdentityUpdate {
    std::optional<std::string> nif{};
    std::optional<std::string> rccm{};
    std::optional<std::string> id_nat{};
    std::optional<std::string> customer_type{};
    std::optional<bool> vat_registered{};
    std::optional<std::string> tax_id{};
};

class TierStore {
public:
    explicit TierStore(Database& db) : db_(db) {}

    // Every account code beginning with `prefix` (matched literally).
    std::vector<std::string> codes_with_prefix(std::string_view prefix);

    // Writes the tier row as given (the caller tidies the fields).
    void insert_tier(const domain::Tier& tier);
    std::optional<domain::Tier> get_tier(std::string_view code);
    // Writes the given fields as they are; false when no tier has that code.
    bool update_identity(std::string_view code, const TierIdentityUpdate& update);
    // Tiers with a free-text tax identifier and none of the three split fields, by code.
    std::vector<domain::Tier> tiers_with_free_text_identity();
    // False when no tier has that code.
    bool set_payment_terms(std::string_view code, std::int64_t days);
    // Deletes the tier row and its account; false when there was no tier.
    bool delete_tier(std::string_view code);
    // Whether any ledger line uses the account.
    bool account_has_lines(std::string_view code);

    // Every tier (of the kind, when given), by kind then code, with its balance.
    std::vector<DirectoryRow> directory(std::optional<domain::TierKind> kind);

    std::vector<TiersAccountRow> accounts_with_movements(std::string_view prefix);

    std::vector<OpenItem> open_items(std::string_view code);
    // At most `limit` of the same lines, those after `after` in their order
    // (date, then line id) or from the first.
    std::vector<OpenItem> open_items_after(std::string_view code, const OpenItem* after,
                                           std::size_t limit);
    // Debit less credit of the same lines.
    std::int64_t open_items_net(std::string_view code);

    // Balance brought forward and lines of a statement; the window is
    // [first, last] or every date when absent.
    std::int64_t releve_opening(std::string_view code, std::optional<std::string> first,
                                std::optional<std::string> last);
    std::vector<ReleveRow> releve_lines(std::string_view code, std::optional<std::string> first,
                                        std::optional<std::string> last);

    // Unlettered lines of every 40/41 account, by account, due date, line id.
    std::vector<ScheduleRow> schedule_rows();
    // Unlettered lines of one account, by entry date, line id.
    std::vector<AgeRow> age_rows(std::string_view code);

    // The lines of those ids that exist, in id order.
    std::vector<LetterableLine> lines(std::span<const std::int64_t> line_ids);
    // The highest letter used on the account (longest, then last), or "".
    std::string highest_letter(std::string_view code);
    // Sets (or, with an empty letter, clears) the letter of each line.
    void set_letter(std::span<const std::int64_t> line_ids, std::string_view letter);

private:
    Database& db_;
};

}  // namespace ledrino::data
