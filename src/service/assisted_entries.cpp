/*
 * Turns form input and saved models into journal entries, and flags doubtful ones. A template
 * build only returns an entry, while a recurring template is stored, read back by recurring_lines
 * and handed to the service's post. Both checks feed domain::flag_entry, one with a single draft
 * and the other with the entries of a year, and measure amounts against a threshold drawn from
 * that year's debits. Changes to the stored templates are committed together with their audit row.
 */
#include "service/assisted_entries.hpp"

#include <cmath>

#include <fmt/format.h>

#include "data/closure_store.hpp"
#include "data/entry_check_queries.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/entry_kinds.hpp"
#include "domain/errors.hpp"
#include "domain/journal.hpp"
#include "domain/text.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::service {

// Holds the debit and credit totals of a template: a sum of 64-bit amounts can pass the 64-bit
// limit, and an overflow would make the balance test meaningless.
__extension__ using int128 = __int128;

namespace {

using domain::ValueError;

// 2025-03-01 -> 01/03/2025.
std::string french_date(std::string_view iso) {
    if (iso.size() != 10) return std::string(iso);
    return fmt::format("{}/{}/{}", iso.substr(8, 2), iso.substr(5, 2), iso.substr(0, 4));
}

// A missing or blank date means today, but a typed date that cannot be read is refused: falling
// back to today would put the entry on a day the user did not choose.
domain::Date param_date(const domain::TemplateParams& params, domain::Date today) {
    const auto it = params.find("entry_date");
    if (it == params.end() || domain::trim_view(it->second).empty()) return today;
    const auto date = domain::parse_iso_date(domain::trim_view(it->second));
    if (!date) throw ValueError("Date invalide (AAAA-MM-JJ).");
    return *date;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operation templates

const std::vector<domain::OperationTemplate>& AssistedEntries::templates() const {
    return domain::operation_templates();
}

std::string AssistedEntries::field_label(std::string_view label, std::optional<domain::Date> when) {
    return domain::field_label(label,
                               TaxTables(service_).tva_rate(when.value_or(service_.today())));
}

domain::JournalEntry AssistedEntries::build_from_template(std::string_view key,
                                                          domain::TemplateParams params,
                                                          std::optional<std::string> currency,
                                                          std::optional<double> rate) {
    const domain::OperationTemplate& chosen = domain::operation_template(key);
    const std::string central = service_.currency();
    const std::string code = domain::resolve_book_currency(currency.value_or(""), central);
    double used = 1.0;
    if (code != central) {
        // A rate given by the caller wins over the stored one. Both pass the same test, which
        // shuts out NaN, infinity, zero, negatives and MAX_RATE itself.
        used = rate ? *rate : Currencies(service_).rate_for(code, /*strict=*/true);
        if (!std::isfinite(used) || used <= 0.0 || used >= MAX_RATE)
            throw ValueError(
                fmt::format("Taux de change invalide ({}) : un nombre positif est attendu.",
                            domain::float_repr(used)));
    }
    // The book's own currency is always at 1, whatever rate came with it.
    const domain::Date date = param_date(params, service_.today());
    // A rate already in the parameters is kept. Otherwise it is the rate at the entry's date, not
    // today's, so a backdated entry gets the VAT of its own day.
    if (!params.contains("tva_rate"))
        params["tva_rate"] = TaxTables(service_).tva_rate(date).to_string();

    // At rate 1 the typed text reaches the builder untouched. Otherwise only fields of kind Amount
    // are multiplied: 10.01 at 1.5 is passed on as 15.015, leaving the rounding to the builder.
    if (used != 1.0) {
        const domain::Decimal exact_rate = domain::Decimal::from_double(used);
        for (const auto& field : chosen.fields) {
            if (field.kind != domain::FieldKind::Amount) continue;
            const auto it = params.find(field.name);
            if (it == params.end()) continue;
            // An unreadable amount stays as typed: the builder names it.
            if (const auto amount = domain::parse_form_amount(it->second))
                it->second = (*amount * exact_rate).to_string();
        }
    }
    // The amounts are in the central currency by now, so the builder must be given that one; the
    // typed currency is set on the finished entry just after.
    params["currency"] = central;
    domain::JournalEntry entry = chosen.build(date, params);
    entry.currency = code;
    entry.rate = used;
    return entry;
}

// ---------------------------------------------------------------------------
// Recurring templates

std::int64_t AssistedEntries::save_recurring(std::string_view name, std::string_view journal_code,
                                             std::string_view description,
                                             const std::vector<domain::EntryLine>& lines) {
    service_.require(domain::Permission::Post);
    const std::string trimmed = domain::trim(name);
    if (trimmed.empty()) throw ValueError("Donnez un nom au modèle.");
    if (lines.size() < 2) throw ValueError("Le modèle doit comporter au moins deux lignes.");
    int128 debit = 0, credit = 0;
    std::vector<data::RecurringLine> stored;
    stored.reserve(lines.size());
    for (const auto& l : lines) {
        debit += l.debit();
        credit += l.credit();
        stored.push_back({l.account_code(), l.label(), l.debit(), l.credit()});
    }
    if (debit != credit) throw ValueError("Le modèle doit être équilibré (Σ débit = Σ crédit).");
    domain::refuse_control_characters(trimmed, "le nom du modèle");
    // " od " becomes "OD" before the lookup. A blank code skips the check and is stored as OD.
    const std::string journal = domain::upper_ascii(domain::trim_view(journal_code));
    if (!journal.empty() && !domain::is_journal(journal))
        throw ValueError(fmt::format("Journal inconnu : {}.", journal));

    // Opened once the checks have passed, so a refused template touches nothing; the insert and
    // its audit row then depend on the same commit.
    data::Transaction tx(service_.db());
    const std::int64_t id =
        data::RecurringStore(service_.db())
            .insert(trimmed, journal.empty() ? "OD" : journal, domain::trim(description), stored);
    service_.audit("modèle récurrent enregistré",
                   fmt::format("n°{} « {} » ({} lignes)", id, trimmed, stored.size()));
    tx.commit();
    return id;
}

std::vector<data::RecurringTemplate> AssistedEntries::recurring_templates() {
    return data::RecurringStore(service_.db()).list();
}

data::RecurringTemplate AssistedEntries::recurring_lines(std::int64_t id) {
    auto found = data::RecurringStore(service_.db()).find(id);
    if (!found) throw ValueError("Modèle introuvable.");
    // A row can exist and still be unreadable. Refusing it here protects both post_recurring and
    // recurring_entry_lines.
    if (!found->readable) throw ValueError("Modèle récurrent illisible.");
    return std::move(*found);
}

std::vector<domain::EntryLine> AssistedEntries::recurring_entry_lines(std::int64_t id) {
    std::vector<domain::EntryLine> out;
    // Binding the loop to a member of the returned temporary keeps the whole template alive until
    // the loop ends; a function returning a reference into it would not.
    for (const auto& l : recurring_lines(id).lines)
        out.emplace_back(l.account, l.label, l.debit, l.credit);
    return out;
}

void AssistedEntries::delete_recurring(std::int64_t id) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::RecurringStore store(service_.db());
    // Looked up before the removal because the audit row needs the name.
    const auto found = store.find(id);
    if (!found) return;  // already gone: nothing to record
    store.remove(id);
    service_.audit("modèle récurrent supprimé", fmt::format("n°{} « {} »", id, found->name));
    tx.commit();
}

std::int64_t AssistedEntries::post_recurring(std::int64_t id, domain::Date date,
                                             std::string_view reference) {
    service_.require(domain::Permission::Post);
    const data::RecurringTemplate stored = recurring_lines(id);
    domain::JournalEntry entry;
    entry.entry_date = date;
    // save_recurring replaces a blank code with OD but passes a blank description on as it is, so
    // its templates rely on the second fallback.
    entry.journal_code = stored.journal_code.empty() ? "OD" : stored.journal_code;
    entry.description = stored.description.empty() ? stored.name : stored.description;
    entry.reference = domain::trim(reference);
    entry.currency = service_.currency();
    entry.rate = 1.0;
    for (const auto& l : stored.lines)
        entry.lines.emplace_back(l.account, l.label, l.debit, l.credit);
    return service_.post(entry);
}

// ---------------------------------------------------------------------------
// Checks

std::vector<domain::EntryFlag> AssistedEntries::entry_warnings(const domain::JournalEntry& entry) {
    data::Database& db = service_.db();
    // The statistics, the same-day entries and the openings come from separate queries; one read
    // transaction makes SQLite answer them from the same state of the book.
    data::Transaction read(db, data::TransactionMode::Deferred);
    data::EntryCheckQueries queries(db);
    const int year = static_cast<int>(entry.entry_date.year());
    const std::string date = domain::iso_date(entry.entry_date);

    domain::FlagContext context;
    context.today = service_.today();
    context.closed_year = data::ClosureStore(db).closed(year);
    const data::DebitStats stats = queries.debit_stats(year);
    context.threshold = domain::large_amount_threshold(stats.entries, stats.debit_sum);
    const std::vector<domain::CheckLine> lines = domain::check_lines(entry);
    // The key covers the date, the journal and the lines. The reference and description are left
    // out, so the same operation retyped under another reference still matches.
    const std::string key =
        domain::signature_key(domain::entry_signature(entry.entry_date, entry.journal_code, lines));
    // The query narrows the search to one day and journal, then equal keys decide. The first match
    // ends it, since the context holds a single duplicate_of.
    for (const auto& stored : queries.same_day(date, entry.journal_code, entry.id.value_or(0))) {
        const auto stored_date = domain::parse_iso_date(stored.date);
        if (stored_date && domain::signature_key(domain::entry_signature(
                               *stored_date, stored.journal, stored.lines)) == key) {
            context.duplicate_of = stored.id;
            break;
        }
    }
    std::vector<domain::EntryFlag> flags =
        domain::flag_entry(entry.entry_date, entry.journal_code, entry.reference, lines, context);

    for (const auto& opening : service_.repo().book_openings()) {
        if (!domain::is_book_opening(opening.journal, opening.reference)) continue;
        // AAAA-MM-JJ texts sort like dates: 2024-12-31 comes before 2025-01-01. The test is
        // strict, so an entry on the opening day gets no warning.
        if (date < opening.date)
            flags.push_back(
                {domain::FlagSeverity::Warn,
                 fmt::format("Date antérieure à l'ouverture du livre (écriture {} du {}) : cette "
                             "écriture ne sera pas dans ses soldes d'ouverture.",
                             opening.number.empty() ? std::to_string(opening.id) : opening.number,
                             french_date(opening.date))});
        break;  // the oldest opening is the book's start
    }
    read.commit();
    return flags;
}

std::vector<FlaggedEntry> AssistedEntries::ledger_anomalies(std::optional<int> year) {
    const int y = year.value_or(static_cast<int>(service_.today().year()));
    data::Database& db = service_.db();
    data::Transaction read(db, data::TransactionMode::Deferred);
    data::EntryCheckQueries queries(db);
    const data::DebitStats stats = queries.debit_stats(y);
    domain::FlagContext context;
    context.today = service_.today();
    // One context serves the whole scan; inside the loop only duplicate_of changes.
    context.threshold = domain::large_amount_threshold(stats.entries, stats.debit_sum);

    std::vector<FlaggedEntry> out;
    domain::DuplicateFinder duplicates;
    queries.for_each_entry_of_year(y, [&](const data::CheckedEntry& e) {
        const auto date = domain::parse_iso_date(e.date);
        if (!date) return;  // not a date the book writes: no rule applies
        // Assigned again for each dated entry, so one entry's match never carries over to the
        // next. It must stay ahead of the return for unflagged entries: the finder has to see
        // those too, or a later copy would have nothing to match.
        context.duplicate_of = duplicates.see(
            e.id, domain::signature_key(domain::entry_signature(*date, e.journal, e.lines)));
        auto flags = domain::flag_entry(*date, e.journal, e.reference, e.lines, context);
        if (flags.empty()) return;
        out.push_back({e.id, e.date, e.journal, e.description, e.number, std::move(flags)});
    });
    read.commit();
    return out;
}

}  // namespace ledrino::service
