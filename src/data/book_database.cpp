#include "data/book_database.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "data/numbering.hpp"
#include "data/schema.hpp"
#include "data/seeding.hpp"
#include "data/upgrades.hpp"
#include "seed/builtin_presets.hpp"
#include "seed/starter_chart.hpp"
#include "seed/starter_currencies.hpp"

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

namespace {

Database open_tuned(const std::filesystem::path& path, const OpenOptions& options,
                    bool network_share) {
    Database db(path, options);
    db.exec("PRAGMA foreign_keys = ON");
    if (db.query_value<int>("PRAGMA foreign_keys").value_or(0) != 1)
        throw DatabaseError("foreign key enforcement is not available");
    // Before the journal mode is set, which writes into the file's header:
    // a file that is not a book of ours is left byte for byte as it was. A
    // file that cannot be read yet is checked at the first read.
    try {
        refuse_foreign_book(db);
    } catch (const DatabaseError&) {
    }
    apply_tuning(db, network_share);
    return db;
}

// The first read of the file: where the write-ahead log's files cannot be
// created (a read-only folder, a full disk), this is where the engine says so.
void first_read(Database& db) {
    db.query_value<std::int64_t>("SELECT count(*) FROM sqlite_master");
    refuse_foreign_book(db);
}

// Result codes of the engine (its header stays in the wrapper).
constexpr int SQLITE_READONLY_CODE = 8;
constexpr int SQLITE_IOERR_CODE = 10;
constexpr int SQLITE_FULL_CODE = 13;
constexpr int SQLITE_CANTOPEN_CODE = 14;

bool log_files_unusable(const DatabaseError& error) {
    switch (error.code()) {
        case SQLITE_READONLY_CODE:
        case SQLITE_IOERR_CODE:
        case SQLITE_FULL_CODE:
        case SQLITE_CANTOPEN_CODE:
            return true;
        default:
            return false;
    }
}

}  // namespace

Database connect(const std::filesystem::path& path, const OpenOptions& options,
                 bool network_share) {
    const std::filesystem::path log = path.string() + "-wal";
    Database db = open_tuned(path, options, network_share);
    std::optional<DatabaseError> refusal;
    try {
        first_read(db);
        return db;
    } catch (const DatabaseError& error) {
        // An existing book whose log files cannot be made is still read, as
        // it is on the disk, when its log holds nothing; every write is then
        // refused with the cause.
        std::error_code ec;
        const bool book_exists = std::filesystem::is_regular_file(path, ec);
        // An empty log (made by this attempt or an earlier one: a full disk
        // lets the engine create the file, not the shared memory beside it)
        // holds nothing the file lacks; one with content may hold committed
        // writes, which reading the file alone would miss.
        const auto log_size = std::filesystem::file_size(log, ec);
        const bool log_present = !ec && log_size > 0;
        ec.clear();
        if (options.immutable || !book_exists || log_present || !log_files_unusable(error)) throw;
        const bool full = error.code() == SQLITE_FULL_CODE || error.system_errno() == ENOSPC;
        refusal =
            full ? DatabaseError("database or disk is full (" + std::string(error.what()) + ")",
                                 SQLITE_FULL_CODE, SQLITE_FULL_CODE, ENOSPC)
                 : DatabaseError(
                       "attempt to write a readonly database (" + std::string(error.what()) + ")",
                       SQLITE_READONLY_CODE, SQLITE_READONLY_CODE, error.system_errno());
    }
    db = Database();
    OpenOptions frozen = options;
    frozen.immutable = true;
    Database fallback = open_tuned(path, frozen, network_share);
    first_read(fallback);
    fallback.refuse_writes(*refusal);
    return fallback;
}

void apply_tuning(Database& db, bool network_share) {
    // The busy timeout comes first so that switching the journal mode waits
    // for another process's lock instead of being refused at once.
    ignoring_refusal([&] { db.set_busy_timeout(BUSY_TIMEOUT_MS); });
    ignoring_refusal([&] {
        db.exec(network_share ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL");
    });
    // Only a power loss can lose the last transaction; the file is never corrupted.
    ignoring_refusal([&] { db.exec("PRAGMA synchronous = NORMAL"); });
    ignoring_refusal([&] { db.exec("PRAGMA cache_size = -8000"); });  // KiB
    ignoring_refusal([&] { db.exec("PRAGMA temp_store = MEMORY"); });
    ignoring_refusal(
        [&] { db.exec(network_share ? "PRAGMA mmap_size = 0" : "PRAGMA mmap_size = 67108864"); });
}

namespace {

bool seeding_needed(Database& db, const InitOptions& options) {
    if (!db.query_value<int>("SELECT 1 FROM journals LIMIT 1")) return true;
    for (const auto& currency : seed::SEED_CURRENCIES) {
        if (options.unwanted_currency && options.unwanted_currency(currency.code)) continue;
        if (!db.query_value<int>("SELECT 1 FROM currencies WHERE code = ?", currency.code))
            return true;
    }
    for (const auto& account : seed::seed_accounts(uses_legacy_chart(db)))
        if (!db.query_value<int>("SELECT 1 FROM accounts WHERE code = ?", account.code))
            return true;
    for (const auto& preset : seed::BUILTIN_PRESETS)
        if (!db.query_value<int>("SELECT 1 FROM guichet_presets WHERE key = ?", preset.key))
            return true;
    return false;
}

}  // namespace

bool init_needed(Database& db, const InitOptions& options) {
    // One consistent view of the book, without the write lock.
    Transaction read(db, TransactionMode::Deferred);
    // The tables must all exist before the other checks can read them.
    const bool needed = schema_incomplete(db) || upgrade_needed(db) || numbering_needed(db) ||
                        seeding_needed(db, options);
    read.commit();
    return needed;
}

InitResult init_db(Database& db, const InitOptions& options) {
    InitResult result;
    if (!init_needed(db, options)) {
        result.legacy_chart = uses_legacy_chart(db);
        return result;
    }
    result.written = true;
    Transaction tx(db);
    create_tables(db);
    mark_book_format(db);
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
    // Without waiting: a reader closing beside a writer must not wait for it;
    // the log is folded back at a later close.
    db.set_busy_timeout(0);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace ledrino::data
