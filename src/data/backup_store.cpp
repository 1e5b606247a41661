#include "data/backup_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "data/atomic_file.hpp"

namespace ledrino::data {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};
constexpr std::array CORE_TABLES{"accounts", "entries", "entry_lines", "users"};

[[noreturn]] void file_failure(const fs::path& path, int error_number) {
    throw FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.", path.filename().string(),
                                     describe_file_error(error_number)));
}

void fsync_path(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        if (folder) return;  // some file systems refuse to open folders
        file_failure(path, errno);
    }
    const int rc = ::fsync(fd);
    const int error_number = errno;
    ::close(fd);
    if (rc != 0 && !folder) file_failure(path, error_number);
}

std::string random_tag() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:010x}", engine() & 0xffffffffffULL);
}

// The online backup of `from` into `to`, in one step; a busy database is
// waited for a little (the engine's busy handler runs for the destination).
void run_backup(sqlite3* to, sqlite3* from, std::string_view what) {
    for (int attempt = 0;; ++attempt) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup)
            throw DatabaseError(fmt::format("{}: {}", what, sqlite3_errmsg(to)),
                                sqlite3_errcode(to), sqlite3_extended_errcode(to));
        const int step = sqlite3_backup_step(backup, -1);
        const int finish = sqlite3_backup_finish(backup);
        if (step == SQLITE_DONE && finish == SQLITE_OK) return;
        const int rc = step == SQLITE_DONE ? finish : step;
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && attempt < 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        throw DatabaseError(fmt::format("{}: {}", what, sqlite3_errstr(rc)), rc & 0xFF, rc);
    }
}

bool pid_alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    long ms = static_cast<long>(millis % 1000);
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return fmt::format("ledrino-{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}.db", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       ms);
}

void copy_database(Database& source, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(target, ec)) file_failure(target, EEXIST);
    struct Cleanup {
        const fs::path& path;
        bool keep = false;
        ~Cleanup() {
            if (keep) return;
            std::error_code ignored;
            for (const char* side : {"", "-journal", "-wal", "-shm"})
                fs::remove(fs::path(path.string() + side), ignored);
        }
    } cleanup{target};
    {
        Database copy(target, OpenOptions{.mode = OpenMode::ReadWriteCreate, .vfs = {}});
        // The copy is flushed once, at the end; its own journal protects nothing.
        copy.exec("PRAGMA synchronous = OFF");
        run_backup(copy.handle(), source.handle(), "copie de la base");
        // A copy is a lone file: no write-ahead log to carry beside it.
        copy.exec("PRAGMA journal_mode = DELETE");
        copy.close();
    }
    make_rollback_file(target);
    fsync_path(target, false);
    ::chmod(target.c_str(), 0600);
    cleanup.keep = true;
}

fs::path backup_db(Database& source, const fs::path& backups_dir,
                   std::chrono::system_clock::time_point when) {
    std::error_code ec;
    fs::create_directories(backups_dir, ec);
    if (ec) file_failure(backups_dir, ec.value());
    const fs::path temp =
        backups_dir / fmt::format(".ledrino-copy-{}-{}.tmp", ::getpid(), random_tag());
    copy_database(source, temp);
    struct RemoveTemp {
        const fs::path& path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } remove_temp{temp};
    for (;;) {
        const fs::path target = backups_dir / backup_file_name(when);
        // link() never replaces an existing name: of two processes copying in the
        // same millisecond, one gets the next name.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            fsync_path(backups_dir, true);
            return target;
        }
        if (errno == EEXIST) {
            when += std::chrono::milliseconds(1);
            continue;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV)
            file_failure(target, errno);
        // A file system without hard links: check, then rename.
        if (fs::exists(target, ec)) {
            when += std::chrono::milliseconds(1);
            continue;
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) file_failure(target, errno);
        fsync_path(backups_dir, true);
        return target;
    }
}

fs::path backup_db(const fs::path& db_path, const fs::path& backups_dir,
                   std::chrono::system_clock::time_point when) {
    Database source(db_path, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
    return backup_db(source, backups_dir, when);
}

std::vector<fs::path> list_backups(const fs::path& backups_dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(backups_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 11 && name.starts_with("ledrino-") && name.ends_with(".db") &&
            it->is_regular_file(ec))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() > b.filename().string();
    });
    return found;
}

int prune_backups(const fs::path& backups_dir, int keep) {
    const std::vector<fs::path> copies = list_backups(backups_dir);
    int deleted = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < copies.size(); ++i) {
        std::error_code ec;
        if (fs::remove(copies[i], ec) && !ec) ++deleted;
    }
    return deleted;
}

bool looks_like_ledrino_db(const fs::path& file) noexcept {
    try {
        {
            std::ifstream in(file, std::ios::binary);
            std::array<char, 16> head{};
            if (!in.read(head.data(), head.size())) return false;
            if (std::string_view(head.data(), head.size()) != SQLITE_HEADER) return false;
        }
        Database db(file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
        if (db.query_value<std::string>("PRAGMA integrity_check").value_or("") != "ok")
            return false;
        for (const char* table : CORE_TABLES) {
            if (db.query_value<std::int64_t>(
                      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                      std::string_view(table))
                    .value_or(0) != 1)
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::int64_t count_entries(const fs::path& file) noexcept {
    try {
        Database db(file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
        return db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(-1);
    } catch (...) {
        return -1;
    }
}

void make_rollback_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) file_failure(file, errno);
    unsigned char versions[2] = {0, 0};
    const bool read = ::pread(fd, versions, 2, 18) == 2;
    int error_number = 0;
    if (read && versions[0] == 2 && versions[1] == 2) {
        const unsigned char legacy[2] = {1, 1};
        if (::pwrite(fd, legacy, 2, 18) != 2) error_number = errno ? errno : EIO;
    }
    ::close(fd);
    if (error_number) file_failure(file, error_number);
}

void restore_database(Database& live, const fs::path& source_file) {
    const int live_page = live.query_value<int>("PRAGMA page_size").value_or(4096);
    {
        Database source(source_file, OpenOptions{.mode = OpenMode::ReadWrite, .vfs = {}});
        // A log-mode book only takes pages of its own size: rebuild the copy first.
        if (source.query_value<int>("PRAGMA page_size").value_or(live_page) != live_page) {
            source.exec("PRAGMA journal_mode = DELETE");
            source.exec(fmt::format("PRAGMA page_size = {}", live_page));
            source.exec("VACUUM");
        }
    }
    Database source(source_file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
    run_backup(live.handle(), source.handle(), "restauration de la base");
}

PrivateFolder::PrivateFolder(const fs::path& parent, std::string_view prefix) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    for (int attempt = 0; attempt < 64; ++attempt) {
        path_ = parent / fmt::format("{}{}-{}", prefix, ::getpid(), random_tag());
        if (::mkdir(path_.c_str(), 0700) == 0) {
            ::chmod(path_.c_str(), 0700);  // whatever the umask
            return;
        }
        if (errno != EEXIST) file_failure(path_, errno);
    }
    file_failure(path_, EEXIST);
}

PrivateFolder::~PrivateFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void remove_stale_folders(const fs::path& parent, std::string_view prefix) noexcept {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        long pid = 0;
        try {
            pid = std::stol(rest);
        } catch (...) {
            continue;
        }
        if (pid_alive(pid)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace ledrino::data

namespace ledrino::data {

BookHints book_hints(Database& db) {
    BookHints hints;
    hints.currency = db.query_value<std::string>(
        "SELECT currency FROM entries WHERE rate = 1 GROUP BY currency "
        "ORDER BY COUNT(*) DESC, currency LIMIT 1");
    hints.country = db.query_value<std::string>(
        "SELECT detail FROM audit_log WHERE action = 'pays du livre' AND detail <> '' "
        "ORDER BY id DESC LIMIT 1");
    return hints;
}

}  // namespace ledrino::data
