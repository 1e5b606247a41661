#pragma once
// Opening a book database: the connection with its settings, and bringing any
// file, new or old, to the current shape with its reference data.
#include <filesystem>
#include <functional>
#include <string_view>

#include "data/sqlite.hpp"

namespace ledrino::data {

// Busy timeout of every book connection: a second writer waits instead of
// failing at once, long enough for another workstation's ordinary write
// (the command line says it is waiting after a second).
inline constexpr int BUSY_TIMEOUT_MS = 30000;

// Opens (creating when absent, unless `options` says otherwise) the book file.
// Foreign keys are always enforced (DatabaseError when the engine refuses);
// then the tuning settings are applied one by one, each refusal ignored.
// An existing book whose write-ahead log files cannot be created (read-only
// folder, full disk) and whose log holds nothing is read as it is on the disk
// (immutable); every write to it then fails, as read-only or disk full.
// On a network share (`network_share`) the book is opened with a rollback
// journal (DELETE) and without memory mapping: the write-ahead log needs
// shared memory that network file systems do not provide reliably.
Database connect(const std::filesystem::path& path, const OpenOptions& options = {},
                 bool network_share = false);

// Write-ahead log, synchronous "normal", busy timeout, page cache, memory temp
// storage, memory-mapped I/O. A file system that refuses one (no shared memory
// for the log, a read-only medium) must not stop the book from opening.
void apply_tuning(Database& db, bool network_share = false);

struct InitOptions {
    // Starter currencies this book does not want (a country that does not use
    // them): their absence is no reason to write at an opening.
    std::function<bool(std::string_view code)> unwanted_currency;
};

struct InitResult {
    bool legacy_chart = false;  // the book uses the older account numbering
    int entries_numbered = 0;   // entries written before numbers existed, numbered now
    int accounts_added = 0;     // starter accounts written (all of them for a new book)
    bool written = false;       // false: the book was already up to date, nothing was written
};

// Brings the file to the current shape and seeds it, in one transaction (a
// savepoint when the caller already holds one); run at every opening, idempotent.
// It first looks, in a read transaction, whether any step has something to do:
// when none has, it writes nothing and takes no write lock, so a book that is
// up to date opens on a read-only medium, a full disk, or while another
// process writes. Steps:
//  1. creates the missing tables and indexes, 2. upgrades older shapes,
//  3. numbers the unnumbered entries, 4. the six journals when none exist,
//  5. the missing starter currencies, 6. the missing starter accounts of the
//  book's chart variant, 7. the missing built-in till presets (inactive).
// Throws DatabaseError, or ValueError with a French sentence when old entry
// numbers are duplicated; nothing is changed then.
InitResult init_db(Database& db, const InitOptions& options = {});

// Whether init_db would write anything; reads only.
bool init_needed(Database& db, const InitOptions& options = {});

}  // namespace ledrino::data

namespace ledrino::data {

// Folds the write-ahead log back into the book file and truncates it (at the
// close of a book). Throws DatabaseError, e.g. while another process reads.
void fold_write_ahead_log(Database& db);

}  // namespace ledrino::data
