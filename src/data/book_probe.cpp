#include "data/book_probe.hpp"

#include <system_error>

#include "data/sqlite.hpp"

namespace ledrino::data {
namespace {

// A book being written by another program must not hold up the start-up.
constexpr int PROBE_BUSY_TIMEOUT_MS = 1000;

template <typename T>
T read_or(Database& db, std::string_view sql, T fallback) {
    try {
        return db.query_value<T>(sql).value_or(fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

BookSummary summarise_book(const std::filesystem::path& db_path) noexcept {
    BookSummary summary;
    try {
        Database db(db_path, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
        db.set_busy_timeout(PROBE_BUSY_TIMEOUT_MS);
        // Real tables only: a view of that name is not a book.
        constexpr std::string_view core_tables =
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
            "AND name IN ('entries', 'entry_lines', 'accounts')";
        std::int64_t core = 0;
        try {
            core = db.query_value<std::int64_t>(core_tables).value_or(0);
        } catch (const DatabaseError&) {
            // A folder where the log's files cannot be made (read-only medium):
            // the file is read as it is, when nobody has it open.
            std::error_code ec;
            if (std::filesystem::exists(db_path.string() + "-wal", ec)) throw;
            db = Database(db_path, OpenOptions{.mode = OpenMode::ReadOnly, .immutable = true});
            core = db.query_value<std::int64_t>(core_tables).value_or(0);
        }
        if (core != 3) return summary;
        summary.valid = true;
        summary.entries = read_or<std::int64_t>(db, "SELECT COUNT(*) FROM entries", 0);
        summary.users = read_or<std::int64_t>(db, "SELECT COUNT(*) FROM users", 0);
        summary.last_entry =
            read_or<std::string>(db, "SELECT MAX(entry_date) FROM entries", std::string());
    } catch (...) {
        // Not a database, unreadable, locked: what was read so far stands.
    }
    return summary;
}

}  // namespace ledrino::data
