/*
 * Copies, checks and restores whole SQLite books. A copy goes through copy_database, which runs
 * run_backup into a fresh file opened on a write-gathering VFS, then marks that file as
 * rollback-journal, flushes it and restricts it to its owner. backup_db does this under a
 * temporary name and only then publishes the result under a dated one. restore_database runs
 * run_backup the other way, into the open connection. Listing and pruning rely on the dated names
 * sorting as text, and remove_stale_folders on the process id that PrivateFolder puts into its
 * names.
 */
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

// The explicit length keeps the final NUL, which belongs to the 16-byte header; built from the
// literal alone, the view would stop at 15.
constexpr std::string_view SQLITE_HEADER{"SQLite format 3\0", 16};
constexpr std::array CORE_TABLES{"accounts", "entries", "entry_lines", "users"};

[[noreturn]] void file_failure(const fs::path& path, int error_number) {
    throw FileWriteError(fmt::format("Impossible d'écrire « {} » : {}.", path.filename().string(),
                                     describe_file_error(error_number)));
}

// A file that cannot be flushed throws; a folder is flushed as far as the file system allows, and
// its failures are ignored.
void fsync_path(const fs::path& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        if (folder) return;  // some file systems refuse to open folders
        file_failure(path, errno);
    }
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error_number = errno;
    ::close(fd);
    if (rc != 0 && !folder) file_failure(path, error_number);
}

// The mask keeps 40 bits, which is exactly ten hex digits. Each thread has its own engine, so no
// lock is needed.
std::string random_tag() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:010x}", engine() & 0xffffffffffULL);
}

// The online backup of `from` into `to`, in one step; a busy database is
// waited for a little (the engine's busy handler runs for the destination).
void run_backup(sqlite3* to, sqlite3* from, std::string_view what) {
    // At most 50 pauses of 100 ms, about 5 seconds besides the busy handler's own waiting. Each
    // attempt starts a new backup object, hence again from the first page.
    for (int attempt = 0;; ++attempt) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup)
            throw DatabaseError(fmt::format("{}: {}", what, sqlite3_errmsg(to)),
                                sqlite3_errcode(to), sqlite3_extended_errcode(to));
        // -1 asks for all remaining pages in a single step, so no other writer can slip in between
        // two parts of the copy.
        const int step = sqlite3_backup_step(backup, -1);
        // Called whatever the step returned, because it is what frees the backup object and its
        // locks on both databases.
        const int finish = sqlite3_backup_finish(backup);
        if (step == SQLITE_DONE && finish == SQLITE_OK) return;
        const int rc = step == SQLITE_DONE ? finish : step;
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && attempt < 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // The low byte of an extended code is its primary code: 778 (SQLITE_IOERR_WRITE) & 0xFF
        // gives 10 (SQLITE_IOERR).
        throw DatabaseError(fmt::format("{}: {}", what, sqlite3_errstr(rc)), rc & 0xFF, rc);
    }
}

// A copy is written page after page from the first to the last: one system
// call per 4 KiB page costs far more than the copying itself. This file layer
// gathers the writes that follow one another into the main database file and
// hands them to the platform's layer in large blocks; anything else (a read,
// a sync, a size, a write elsewhere, closing) first writes out what is held.
// Every other call goes through unchanged.
struct BulkFile {
    // Must stay the first member: the engine only knows a sqlite3_file*, and bulk() casts that
    // same address back to BulkFile.
    sqlite3_file base;
    sqlite3_file* real;  // the platform's file, allocated right after this one
    // True only for a main database file; journals and other files are written straight through.
    bool gather;
    // A raw pointer because the engine allocates this struct as plain memory and runs no
    // constructor or destructor: bulk_open creates the string and bulk_close deletes it.
    std::string* pending;
    // File offset of the first held byte; meaningful only while `pending` is not empty.
    sqlite3_int64 pending_at;
};

// The platform's layer writes at most 128 KiB less a byte in one call.
constexpr std::size_t BULK_BLOCK = 64 << 10;
sqlite3_vfs* bulk_parent = nullptr;

// Writes the held run at its offset and empties the buffer whatever the outcome; the caller must
// pass on the code returned. A null or empty buffer counts as success.
int bulk_flush(BulkFile* f) {
    if (!f->pending || f->pending->empty()) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->pending->data(),
                                             static_cast<int>(f->pending->size()), f->pending_at);
    f->pending->clear();
    return rc;
}

BulkFile* bulk(sqlite3_file* file) {
    return reinterpret_cast<BulkFile*>(file);
}

// The platform's file is closed and the buffer freed even when the last flush fails; the flush
// error is then reported in preference to that of the close.
int bulk_close(sqlite3_file* file) {
    BulkFile* f = bulk(file);
    const int flushed = bulk_flush(f);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->pending;
    f->pending = nullptr;
    return flushed != SQLITE_OK ? flushed : rc;
}

// Flushes first, since the bytes asked for may still be in the buffer and not yet in the file.
int bulk_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    BulkFile* f = bulk(file);
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xRead(f->real, data, amount, offset);
}

int bulk_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    BulkFile* f = bulk(file);
    if (!f->gather) return f->real->pMethods->xWrite(f->real, data, amount, offset);
    // Only a write that starts where the held run ends can join it: with 8192 bytes held from
    // offset 0, offset 8192 is accepted and any other flushes first.
    if (!f->pending->empty() &&
        offset != f->pending_at + static_cast<sqlite3_int64>(f->pending->size())) {
        if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    }
    if (f->pending->empty()) f->pending_at = offset;
    // With 4096-byte pages, 16 fill the block exactly (65536). The 17th would make 69632, so the
    // 16 are written out and a new run begins at the offset of the 17th.
    if (f->pending->size() + static_cast<std::size_t>(amount) > BULK_BLOCK) {
        if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
        f->pending_at = offset;
    }
    // A write larger than a whole block is passed on directly; the test above has already flushed
    // what came before it, so the order of writes is kept.
    if (static_cast<std::size_t>(amount) > BULK_BLOCK)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    f->pending->append(static_cast<const char*>(data), static_cast<std::size_t>(amount));
    return SQLITE_OK;
}

int bulk_truncate(sqlite3_file* file, sqlite3_int64 size) {
    BulkFile* f = bulk(file);
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

int bulk_sync(sqlite3_file* file, int flags) {
    BulkFile* f = bulk(file);
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

// The platform measures the file itself, so held bytes beyond its present end would be missing
// from the size without the flush.
int bulk_file_size(sqlite3_file* file, sqlite3_int64* size) {
    BulkFile* f = bulk(file);
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int bulk_lock(sqlite3_file* file, int level) {
    BulkFile* f = bulk(file);
    return f->real->pMethods->xLock(f->real, level);
}

int bulk_unlock(sqlite3_file* file, int level) {
    BulkFile* f = bulk(file);
    // Nothing written may wait past the end of a transaction.
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xUnlock(f->real, level);
}

int bulk_check_reserved(sqlite3_file* file, int* out) {
    BulkFile* f = bulk(file);
    return f->real->pMethods->xCheckReservedLock(f->real, out);
}

// Flushed because an operation handled by the platform's layer may act on the file's content or
// size.
int bulk_file_control(sqlite3_file* file, int op, void* arg) {
    BulkFile* f = bulk(file);
    if (const int rc = bulk_flush(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int bulk_sector_size(sqlite3_file* file) {
    BulkFile* f = bulk(file);
    return f->real->pMethods->xSectorSize(f->real);
}

int bulk_device(sqlite3_file* file) {
    BulkFile* f = bulk(file);
    return f->real->pMethods->xDeviceCharacteristics(f->real);
}

// The shared-memory calls exist only from version 2 of the method table. BULK_METHODS announces
// version 3 whatever the platform offers, so each of these wrappers checks the real table before
// calling it.
int bulk_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    BulkFile* f = bulk(file);
    if (f->real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int bulk_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    BulkFile* f = bulk(file);
    if (f->real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void bulk_shm_barrier(sqlite3_file* file) {
    BulkFile* f = bulk(file);
    if (f->real->pMethods->iVersion >= 2) f->real->pMethods->xShmBarrier(f->real);
}

int bulk_shm_unmap(sqlite3_file* file, int remove) {
    BulkFile* f = bulk(file);
    // Success, since without these methods bulk_shm_map cannot have mapped anything.
    if (f->real->pMethods->iVersion < 2) return SQLITE_OK;
    return f->real->pMethods->xShmUnmap(f->real, remove);
}

// No memory-mapped pages: every read goes through bulk_read, after the flush.
int bulk_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null page with SQLITE_OK is not an error: it tells the engine to read the page through
    // xRead.
    return SQLITE_OK;
}

// Nothing to release, as bulk_fetch never hands out a page.
int bulk_unfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

// The entries are positional and must follow the order of sqlite3_io_methods; version 3 is the one
// that includes the fetch and unfetch pair.
const sqlite3_io_methods BULK_METHODS = {
    3,           bulk_close,          bulk_read,       bulk_write,      bulk_truncate,
    bulk_sync,   bulk_file_size,      bulk_lock,       bulk_unlock,     bulk_check_reserved,
    bulk_file_control, bulk_sector_size, bulk_device, bulk_shm_map,   bulk_shm_lock,
    bulk_shm_barrier, bulk_shm_unmap, bulk_fetch,      bulk_unfetch,
};

// Opens the platform's file in the space behind the BulkFile, then attaches the buffer.
// base.pMethods stays null until everything has succeeded, because the engine calls xClose on
// whatever has methods, even after a failed open.
int bulk_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
              int* out_flags) {
    BulkFile* f = bulk(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    f->base.pMethods = nullptr;
    f->pending = nullptr;
    f->pending_at = 0;
    f->gather = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    sqlite3_vfs* parent = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int rc = parent->xOpen(parent, name, f->real, flags, out_flags);
    // A failed open may still have set the platform's methods, and such a file has to be closed
    // here, as the engine will not see it.
    if (rc != SQLITE_OK || !f->real->pMethods) {
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    // An exception must not pass through the engine's C code, so a failed allocation becomes
    // SQLITE_NOMEM.
    try {
        f->pending = new std::string();
        // The held run never exceeds BULK_BLOCK, so with this reserve the appends in bulk_write do
        // not need to reallocate.
        if (f->gather) f->pending->reserve(2 * BULK_BLOCK);
    } catch (...) {
        f->real->pMethods->xClose(f->real);
        return SQLITE_NOMEM;
    }
    f->base.pMethods = &BULK_METHODS;
    return SQLITE_OK;
}

// Calls about names rather than open files hold no buffered bytes. They are forwarded with
// `parent` as first argument, since the platform's functions expect their own VFS object.
int bulk_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    sqlite3_vfs* parent = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return parent->xDelete(parent, name, sync_dir);
}

int bulk_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    sqlite3_vfs* parent = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return parent->xAccess(parent, name, flags, out);
}

int bulk_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    sqlite3_vfs* parent = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return parent->xFullPathname(parent, name, size, out);
}

// The name of the gathering file layer, registered on first use.
const char* bulk_vfs() {
    // Static because the engine keeps the pointer after registration.
    static sqlite3_vfs vfs;
    // The initialiser of a static runs once, even when several threads arrive together. The layer
    // is registered without becoming the default, so only connections that name it use it.
    static const bool registered = [] {
        bulk_parent = sqlite3_vfs_find(nullptr);
        if (!bulk_parent) return false;
        vfs = *bulk_parent;  // randomness, sleep, time and the rest as the platform's
        vfs.iVersion = std::min(bulk_parent->iVersion, 3);
        // The engine allocates this many bytes per open file: the BulkFile followed by the
        // platform's own struct, which bulk_open finds at f + 1.
        vfs.szOsFile = static_cast<int>(sizeof(BulkFile)) + bulk_parent->szOsFile;
        vfs.pNext = nullptr;
        vfs.zName = "ledrino-bulk";
        vfs.pAppData = bulk_parent;
        vfs.xOpen = bulk_open;
        vfs.xDelete = bulk_delete;
        vfs.xAccess = bulk_access;
        vfs.xFullPathname = bulk_full_pathname;
        // Extension loading goes through the platform's own layer.
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? "ledrino-bulk" : "";
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists but
// belongs to another user. Zero and negative values are excluded because kill takes them for
// process groups.
bool pid_alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::string backup_file_name(std::chrono::system_clock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    long ms = static_cast<long>(millis % 1000);
    // Division truncates towards zero, so instants before 1970 need a correction: -1500 ms gives
    // -1 s and -500 ms, which becomes -2 s and 500 ms.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Fixed widths with leading zeros make the text order of the names the order of their local
    // times, which list_backups sorts by.
    return fmt::format("ledrino-{:04}{:02}{:02}-{:02}{:02}{:02}-{:03}.db", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       ms);
}

void copy_database(Database& source, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(target, ec)) file_failure(target, EEXIST);
    // Declared after the existence check, so a file that was already there is never deleted, and
    // before the connection, so that on an exception the copy is closed before its files are
    // removed.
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
        Database copy(target, OpenOptions{.mode = OpenMode::ReadWriteCreate, .vfs = bulk_vfs()});
        // The copy is flushed once, at the end; its own journal protects nothing.
        copy.exec("PRAGMA synchronous = OFF");
        run_backup(copy.handle(), source.handle(), "copie de la base");
        // A copy is a lone file: no write-ahead log to carry beside it.
        copy.exec("PRAGMA journal_mode = DELETE");
        // Closed before the header is edited below through a separate descriptor.
        copy.close();
    }
    make_rollback_file(target);
    // Comes after the last change to the content, since the engine was told not to sync anything.
    fsync_path(target, false);
    ::chmod(target.c_str(), 0600);
    // Set last: an exception in any step above removes the copy and its side files.
    cleanup.keep = true;
}

fs::path backup_db(Database& source, const fs::path& backups_dir,
                   std::chrono::system_clock::time_point when) {
    std::error_code ec;
    fs::create_directories(backups_dir, ec);
    if (ec) file_failure(backups_dir, ec.value());
    // In the same folder as the final name, because a hard link or a rename cannot cross file
    // systems. The leading dot and the .tmp ending keep an unfinished copy out of list_backups.
    const fs::path temp =
        backups_dir / fmt::format(".ledrino-copy-{}-{}.tmp", ::getpid(), random_tag());
    copy_database(source, temp);
    // After a successful link this drops only the second name of the file; after a rename there is
    // nothing left to remove.
    struct RemoveTemp {
        const fs::path& path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } remove_temp{temp};
    for (;;) {
        const fs::path target = backups_dir / backup_file_name(when);
        // link() never replaces an existing name: of two processes copying in the
        // same millisecond, one gets the next name.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            // Flushing the folder makes the new name itself survive a crash, not just the bytes.
            fsync_path(backups_dir, true);
            return target;
        }
        // If the name ending in -123.db is taken, the next round tries -124.db; the finished copy
        // is reused and not made again.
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
        // "ledrino-" and ".db" take 11 characters together, so at least one more is required
        // between them.
        if (name.size() > 11 && name.starts_with("ledrino-") && name.ends_with(".db") &&
            it->is_regular_file(ec))
            found.push_back(it->path());
    }
    // Descending order of names puts the newest first, as prune_backups needs.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() > b.filename().string();
    });
    return found;
}

int prune_backups(const fs::path& backups_dir, int keep) {
    const std::vector<fs::path> copies = list_backups(backups_dir);
    int deleted = 0;
    // With keep = 3 and five copies, indexes 3 and 4 go, the two oldest. A negative keep counts as
    // 0 and deletes them all.
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < copies.size(); ++i) {
        std::error_code ec;
        // remove returns false without an error when the file is already gone, so a copy deleted
        // meanwhile by another process is not counted.
        if (fs::remove(copies[i], ec) && !ec) ++deleted;
    }
    return deleted;
}

// Runs from the cheapest test to the dearest, so a foreign file is usually turned away by its
// first 16 bytes before the engine opens it. Any exception means false.
bool looks_like_ledrino_db(const fs::path& file) noexcept {
    try {
        {
            std::ifstream in(file, std::ios::binary);
            std::array<char, 16> head{};
            // Also refuses a file shorter than 16 bytes.
            if (!in.read(head.data(), head.size())) return false;
            if (std::string_view(head.data(), head.size()) != SQLITE_HEADER) return false;
        }
        Database db(file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
        // integrity_check returns the single row "ok" for a sound file and descriptions of the
        // damage otherwise, so the first value is enough.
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

// An empty book gives 0, which callers can tell from the -1 of a file that could not be read.
std::int64_t count_entries(const fs::path& file) noexcept {
    try {
        Database db(file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
        return db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(-1);
    } catch (...) {
        return -1;
    }
}

// Bytes 18 and 19 of a SQLite header are the write and read format versions: 2 means write-ahead
// log, 1 means rollback journal. Only the pair 2, 2 is changed to 1, 1; other values, or a file
// too short to hold them, are left alone without an error. Nothing is flushed here, so a caller
// that needs durability syncs afterwards.
void make_rollback_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) file_failure(file, errno);
    unsigned char versions[2] = {0, 0};
    const bool read = ::pread(fd, versions, 2, 18) == 2;
    // Kept until the descriptor is closed, because file_failure throws.
    int error_number = 0;
    if (read && versions[0] == 2 && versions[1] == 2) {
        const unsigned char legacy[2] = {1, 1};
        // A short write need not set errno, hence EIO as a fallback.
        if (::pwrite(fd, legacy, 2, 18) != 2) error_number = errno ? errno : EIO;
    }
    ::close(fd);
    if (error_number) file_failure(file, error_number);
}

void restore_database(Database& live, const fs::path& source_file) {
    // The live book dictates the page size, since it is the one that stays open and may be in log
    // mode.
    const int live_page = live.query_value<int>("PRAGMA page_size").value_or(4096);
    {
        Database source(source_file, OpenOptions{.mode = OpenMode::ReadWrite, .vfs = {}});
        // A log-mode book only takes pages of its own size: rebuild the copy first.
        if (source.query_value<int>("PRAGMA page_size").value_or(live_page) != live_page) {
            // The order matters: the page size cannot change in log mode, and the new size takes
            // effect only when VACUUM rebuilds the file.
            source.exec("PRAGMA journal_mode = DELETE");
            source.exec(fmt::format("PRAGMA page_size = {}", live_page));
            source.exec("VACUUM");
        }
    }
    // Reopened read-only once the connection that may have rebuilt the file is closed.
    Database source(source_file, OpenOptions{.mode = OpenMode::ReadOnly, .vfs = {}});
    // Here the live book is the destination, so its whole content is replaced by the single step
    // of run_backup.
    run_backup(live.handle(), source.handle(), "restauration de la base");
}

PrivateFolder::PrivateFolder(const fs::path& parent, std::string_view prefix) {
    std::error_code ec;
    // The error is not checked here: if the parent is still missing, the mkdir below fails and
    // reports it.
    fs::create_directories(parent, ec);
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Prefix, process id, dash, random tag: remove_stale_folders reads the id back from this
        // position.
        path_ = parent / fmt::format("{}{}-{}", prefix, ::getpid(), random_tag());
        // mkdir refuses an existing name, so a folder made by someone else is never adopted; only
        // that case draws a new tag, up to 64 times.
        if (::mkdir(path_.c_str(), 0700) == 0) {
            ::chmod(path_.c_str(), 0700);  // whatever the umask
            return;
        }
        if (errno != EEXIST) file_failure(path_, errno);
    }
    file_failure(path_, EEXIST);
}

// The error code overload keeps a failed removal from throwing out of a destructor.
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
            // stol stops at the first character that is not a digit: "4242-00ab12cd34" gives 4242.
            // A name with no number there throws and is skipped.
            pid = std::stol(rest);
        } catch (...) {
            continue;
        }
        // A folder whose process still runs is in use and stays, including those of this very
        // process.
        if (pid_alive(pid)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace ledrino::data

namespace ledrino::data {

BookHints book_hints(Database& db) {
    BookHints hints;
    // On equal counts the alphabetical order decides, so the answer is stable: three entries each
    // in EUR and USD give EUR.
    hints.currency = db.query_value<std::string>(
        "SELECT currency FROM entries WHERE rate = 1 GROUP BY currency "
        "ORDER BY COUNT(*) DESC, currency LIMIT 1");
    // The highest id is the latest confirmation; rows with an empty detail are passed over in
    // favour of an older one that names a country.
    hints.country = db.query_value<std::string>(
        "SELECT detail FROM audit_log WHERE action = 'pays du livre' AND detail <> '' "
        "ORDER BY id DESC LIMIT 1");
    return hints;
}

}  // namespace ledrino::data
