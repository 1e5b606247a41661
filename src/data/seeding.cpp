/*
 * Writes the reference rows of a book with inserts that pass over rows already there, so a later
 * run restores gaps without overwriting anything. Journals are the exception, judged as a whole
 * table rather than row by row. The chart takes two steps: uses_legacy_chart reads the accounts
 * table, and its answer selects the list that seed_missing_accounts writes to that same table, so
 * ask before seeding. No function here opens a transaction.
 */
#include "data/seeding.hpp"

#include "data/sqlite.hpp"
#include "domain/account.hpp"
#include "domain/journal.hpp"
#include "seed/builtin_presets.hpp"
#include "seed/starter_chart.hpp"
#include "seed/starter_currencies.hpp"

namespace ledrino::data {

void seed_journals(Database& db) {
    // One row of any code is enough to skip the list, so a journal deleted from a filled table
    // does not come back.
    if (db.query_value<int>("SELECT 1 FROM journals LIMIT 1")) return;
    for (const auto& journal : domain::JOURNALS)
        db.execute("INSERT INTO journals (code, name) VALUES (?, ?)", journal.code, journal.name);
}

void seed_currencies(Database& db) {
    for (const auto& currency : seed::SEED_CURRENCIES)
        db.execute(
            "INSERT INTO currencies (code, name, symbol, rate_to_cdf, rate_date) "
            "VALUES (?, ?, ?, ?, NULL) ON CONFLICT (code) DO NOTHING",
            currency.code, currency.name, currency.symbol, currency.rate);
}

bool uses_legacy_chart(Database& db) {
    // With no accounts at all this is 0 AND 1, hence false: a new book gets the current chart.
    return db.query_value<int>(
                 "SELECT EXISTS (SELECT 1 FROM accounts WHERE code = '120') "
                 "AND NOT EXISTS (SELECT 1 FROM accounts WHERE code = '131')")
               .value_or(0) != 0;
}

int seed_missing_accounts(Database& db, bool legacy) {
    int written = 0;
    // A code already present adds 0 to the count, so a complete chart returns 0.
    for (const auto& account : seed::seed_accounts(legacy))
        written += db.execute(
            "INSERT INTO accounts (code, name, side, active) VALUES (?, ?, ?, 1) "
            "ON CONFLICT (code) DO NOTHING",
            account.code, account.name, domain::side_code(account.resolved_side()));
    return written;
}

void seed_builtin_presets(Database& db) {
    for (const auto& preset : seed::BUILTIN_PRESETS)
        db.execute(
            // NOT EXISTS rather than ON CONFLICT: a table written by an early
            // version may lack the unique constraint on key.
            "INSERT INTO guichet_presets (key, label, unit_label, revenue_account, "
            "treasury_account, tva_rate, currency, active, builtin, created_by, lines_json, "
            "activated_by) SELECT ?1, ?2, ?3, ?4, ?5, 0, '', 0, 1, '', '', '' "
            "WHERE NOT EXISTS (SELECT 1 FROM guichet_presets WHERE key = ?1)",
            preset.key, preset.label, preset.unit_label, preset.revenue_account,
            preset.treasury_account);
}

}  // namespace ledrino::data
