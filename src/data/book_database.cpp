#include "data/book_database.hpp"

#include "data/numbering.hpp"
#include "data/schema.hpp"
#include "data/seeding.hpp"
#include "data/upgrades.hpp"

namespace ledrino::data {

namespace {
// A tuning setting refused by this file system or file: the book works without it.
template <typename F>
void ignoring_refusal(F&& apply) {
    try {
        apply();
    } catch (const DatabaseError&) {
    }
}
}  // namespace

Database connect(const std::filesystem::path& path, const OpenOptions& options) {
    Database db(path, options);
    db.exec("PRAGMA foreign_keys = ON");
    if (db.query_value<int>("PRAGMA foreign_keys").value_or(0) != 1)
        throw DatabaseError("foreign key enforcement is not available");
    apply_tuning(db);
    return db;
}

void apply_tuning(Database& db) {
    // The busy timeout comes first so that switching the journal mode waits
    // for another process's lock instead of being refused at once.
    ignoring_refusal([&] { db.set_busy_timeout(BUSY_TIMEOUT_MS); });
    ignoring_refusal([&] { db.exec("PRAGMA journal_mode = WAL"); });
    // Only a power loss can lose the last transaction; the file is never corrupted.
    ignoring_refusal([&] { db.exec("PRAGMA synchronous = NORMAL"); });
    ignoring_refusal([&] { db.exec("PRAGMA cache_size = -8000"); });  // KiB
    ignoring_refusal([&] { db.exec("PRAGMA temp_store = MEMORY"); });
    ignoring_refusal([&] { db.exec("PRAGMA mmap_size = 67108864"); });
}

InitResult init_db(Database& db) {
    InitResult result;
    Transaction tx(db);
    create_tables(db);
    upgrade_schema(db);
    create_indexes(db);
    keep_account_totals(db);
    result.entries_numbered = number_unnumbered_entries(db).numbered;
    seed_journals(db);
    seed_currencies(db);
    result.legacy_chart = uses_legacy_chart(db);
    result.accounts_added = seed_missing_accounts(db, result.legacy_chart);
    seed_builtin_presets(db);
    tx.commit();
    return result;
}

}  // namespace ledrino::data

namespace ledrino::data {

void fold_write_ahead_log(Database& db) {
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace ledrino::data
