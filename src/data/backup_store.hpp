#pragma once
// Copies of the book through the engine's online backup facility: plain
// copies in the `backups` folder (consistent even while the book is open and
// written), snapshots for encrypted backups, the check that a file really is a
// book of ours, and a restore that replaces the content of the open book in
// one transaction of the engine (a crash leaves the old or the new book).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqlite.hpp"

namespace ledrino::data {

inline constexpr std::string_view BACKUPS_FOLDER = "backups";

// "ledrino-YYYYMMDD-HHMMSS-mmm.db" for that instant in the computer's local
// time (milliseconds truncated).
std::string backup_file_name(std::chrono::system_clock::time_point when);

// A consistent copy of the open database into the new file `target` (which
// must not exist), in rollback-journal mode and flushed to the disk. On a
// failure nothing is left at `target`; throws DatabaseError or FileWriteError.
void copy_database(Database& source, const std::filesystem::path& target);

// A plain copy in `backups_dir` (created when missing) named after `when`;
// when the name is taken, one millisecond later until it is free (never
// overwriting, also against another process). Returns the copy's path.
std::filesystem::path backup_db(Database& source, const std::filesystem::path& backups_dir,
                                std::chrono::system_clock::time_point when);
// The same from a database file, opened read-only.
std::filesystem::path backup_db(const std::filesystem::path& db_path,
                                const std::filesystem::path& backups_dir,
                                std::chrono::system_clock::time_point when);

// The plain copies ("ledrino-*.db"), newest first; an absent folder: none.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& backups_dir);

// Deletes every copy after the first `keep` of list_backups; returns how many
// were deleted (one that cannot be deleted is skipped and not counted).
int prune_backups(const std::filesystem::path& backups_dir, int keep);

// The file starts with the SQLite 3 header, passes PRAGMA integrity_check and
// has the tables accounts, entries, entry_lines and users. Opened read-only
// and defensively; never throws. A file written in write-ahead-log mode must
// have been made a rollback file first (make_rollback_file).
bool looks_like_ledrino_db(const std::filesystem::path& file) noexcept;

// The number of entries of a book file (opened read-only); -1 when unreadable.
std::int64_t count_entries(const std::filesystem::path& file) noexcept;

// Marks a lone database file (no -wal beside it) as a rollback-journal file, so
// that it opens read-only without a log. Throws FileWriteError.
void make_rollback_file(const std::filesystem::path& file);

// Replaces the whole content of `live` by the database in `source_file`, in
// one write transaction of the engine on the open connection (WAL or
// rollback journal protect it: a crash leaves the old or the new content).
// `source_file` is a private working copy: it may be rebuilt to the page size
// of `live`. Throws DatabaseError.
void restore_database(Database& live, const std::filesystem::path& source_file);

// A folder only the owner may enter (0700), created in `parent` with a
// random name starting with `prefix`, removed with everything in it when the
// object dies.
class PrivateFolder {
public:
    PrivateFolder(const std::filesystem::path& parent, std::string_view prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Working folders left by a process killed during a backup or a restore.
void remove_stale_folders(const std::filesystem::path& parent, std::string_view prefix) noexcept;

}  // namespace ledrino::data

namespace ledrino::data {

// What a book says of its own settings (which live in config.json, outside
// the book): the currency of most of its entries at rate 1, and the country
// last confirmed in its audit trail. Absent when the book gives no hint.
struct BookHints {
    std::optional<std::string> currency;
    std::optional<std::string> country;
};
BookHints book_hints(Database& db);

}  // namespace ledrino::data
