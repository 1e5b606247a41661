/*
 * Wraps the SQLite C API: it opens connections, prepares and steps statements, turns engine result
 * codes into DatabaseError, and guards units of work with transactions or savepoints. A Database
 * holds a heap-allocated Connection with the handle and the statement cache; prepare() lends a
 * cached statement to a Statement, whose release() hands it back. The usual order is prepare, bind
 * from 1, step, then read columns from 0. Damage reported by the engine puts the handle into a
 * process-wide set, which check_writable() consults before an immediate Transaction begins. The
 * busy notice is process-wide too; a mutex guards each of the two.
 */
#include "data/sqlite.hpp"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "domain/refusal_messages.hpp"

namespace ledrino::data {

namespace detail {

struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    // Set by Database::prepare() and cleared by Statement::release(); while it is true the same
    // SQL text gets a separate, uncached statement.
    bool in_use = false;
};

// With is_transparent here and std::equal_to<> in the map, find() takes a string_view directly, so
// a cache hit builds no std::string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

struct Connection {
    sqlite3* db = nullptr;
    // on_busy() reads this through the pointer registered with the engine, so it must be set
    // before the handler can run.
    int busy_timeout_ms = 0;
    // Once set it stays for the life of the connection; check_writable() throws a copy of it.
    std::optional<DatabaseError> write_refusal;
    // Node-based map: a CachedStatement never moves while a Statement points at it.
    std::unordered_map<std::string, CachedStatement, StringHash, std::equal_to<>> cache;
    // Counts up and is not decreased when a savepoint ends, so a name is not used twice on one
    // connection.
    std::uint64_t savepoints = 0;
};

}  // namespace detail

namespace {

// Beyond this many distinct SQL texts the cache stops growing; the extra texts
// are prepared for each use. Our SQL is constant text, so this is a safety net.
constexpr std::size_t CACHE_LIMIT = 512;

// Folds A-Z only; bytes outside ASCII must match exactly, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Connections whose file the engine found damaged. A set rather than a flag of
// Connection: statements report their failures with the engine's handle only.
std::mutex damaged_mutex;
// Keyed by handle, so the mark belongs to one connection: another connection to the same file is
// marked when it meets the damage itself.
std::unordered_set<sqlite3*> damaged_files;

// The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xff is 11, SQLITE_CORRUPT. Other failures, such as a busy file or a broken constraint, leave no
// mark.
void note_failure(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    if (!db || (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)) return;
    std::lock_guard lock(damaged_mutex);
    damaged_files.insert(db);
}

// A closed handle's address can be given to a later connection, which would count as damaged from
// the start if the old entry stayed.
void forget(sqlite3* db) {
    std::lock_guard lock(damaged_mutex);
    damaged_files.erase(db);
}

std::mutex notice_mutex;
std::function<void()> busy_notice;

void give_busy_notice() {
    std::function<void()> notice;
    {
        // The function is copied under the lock and called after it is dropped, so a slow notice
        // blocks nobody and a notice may itself call set_busy_notice() without deadlock.
        std::lock_guard lock(notice_mutex);
        notice = busy_notice;
    }
    if (!notice) return;
    try {
        notice();
    } catch (...) {
        // A notice that cannot be shown does not stop the wait.
    }
}

// The engine's own back-off, with a notice once the wait passes a second.
constexpr int BUSY_DELAYS_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr int BUSY_NOTICE_AFTER_MS = 1000;

// Milliseconds already slept after `count` earlier calls, computed from the table so that no state
// is kept between calls. The twelve delays add up to 328, and every further call adds 100: count 3
// gives 1 + 2 + 5 = 8, count 14 gives 328 + 200 = 528.
int waited_before(int count) {
    constexpr int steps = static_cast<int>(std::size(BUSY_DELAYS_MS));
    int total = 0;
    for (int i = 0; i < count && i < steps; ++i) total += BUSY_DELAYS_MS[i];
    if (count > steps) total += (count - steps) * BUSY_DELAYS_MS[steps - 1];
    return total;
}

// Called by the engine when a lock is held elsewhere; `count` is the number of earlier calls for
// the same wait. Returning 1 makes the engine try again, returning 0 makes it give up with
// SQLITE_BUSY.
int on_busy(void* data, int count) {
    const auto* connection = static_cast<const detail::Connection*>(data);
    const int before = waited_before(count);
    const int timeout = connection->busy_timeout_ms;
    if (before >= timeout) return 0;
    constexpr int steps = static_cast<int>(std::size(BUSY_DELAYS_MS));
    int delay = BUSY_DELAYS_MS[count < steps ? count : steps - 1];
    // The last sleep is cut to end at the timeout. With 500 ms, call 13 has 428 behind it and
    // sleeps 72 instead of 100; call 14 then computes 528 and gives up.
    if (before + delay > timeout) delay = timeout - before;
    // True for the one call whose sleep crosses the threshold, which gives one notice per wait.
    // With a long timeout that is call 18: 928 before, 1028 after. A timeout below 1000 ms gives
    // no notice.
    if (before < BUSY_NOTICE_AFTER_MS && before + delay >= BUSY_NOTICE_AFTER_MS) give_busy_notice();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

// "file:" URI of a path, every byte outside the unreserved set escaped.
std::string file_uri(const std::string& path) {
    // The path "/my book?.db" becomes "file:/my%20book%3F.db", so a '?' in a file name cannot
    // start the parameter part of the URI.
    std::string uri = "file:";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += fmt::format("%{:02X}", c);
        }
    }
    return uri;
}

// Must run before any further engine call on the handle, since the message and codes are those of
// its latest failure. A null handle falls back to the generic text for `rc`. The primary code is
// stored apart from the extended one, which is what the is_...() tests of DatabaseError rely on.
DatabaseError error_of(sqlite3* db, int rc, std::string_view context = {}) {
    note_failure(db, rc);
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // sum() (or abs()) of amounts beyond the 64-bit range: a fact about the
    // book's figures, said as the reports say it.
    if ((rc & 0xff) == SQLITE_ERROR && message == "integer overflow")
        message = std::string(domain::TOTAL_TOO_LARGE_TO_SHOW);
    if (!context.empty()) message = fmt::format("{} ({})", message, context);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    return DatabaseError(message, rc & 0xff, extended, db ? sqlite3_system_errno(db) : 0);
}

// prepare() compiles one statement; anything after it would be silently
// ignored, so a second statement is a programming error.
void check_single_statement(sqlite3_stmt* stmt, const char* tail, const char* end) {
    for (; tail && tail < end; ++tail) {
        const char c = *tail;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') continue;
        sqlite3_finalize(stmt);
        throw DatabaseError("more than one SQL statement given to prepare", SQLITE_MISUSE,
                            SQLITE_MISUSE);
    }
}

}  // namespace

// --- DatabaseError ---------------------------------------------------------

DatabaseError::DatabaseError(const std::string& message, int code, int extended_code,
                             int system_errno)
    : domain::Error(message),
      code_(code),
      extended_code_(extended_code),
      system_errno_(system_errno) {}

// Compares primary codes, so a variant such as SQLITE_BUSY_SNAPSHOT (517, low byte 5) counts as
// busy too once error_of() has masked it.
bool DatabaseError::is_busy() const {
    return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED;
}

bool DatabaseError::is_constraint() const {
    return code_ == SQLITE_CONSTRAINT;
}

bool DatabaseError::is_damaged() const {
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

void set_busy_notice(std::function<void()> notice) {
    std::lock_guard lock(notice_mutex);
    busy_notice = std::move(notice);
}

// The name a"b comes out as "a""b", which the engine reads back as one identifier.
std::string quote_identifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// With the default escape, 50%_a becomes 50\%\_a. The escape character is itself escaped,
// otherwise one already in the text would change the meaning of what follows it. The LIKE clause
// must name the same character.
std::string escape_like(std::string_view text, char escape) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == escape || c == '%' || c == '_') out += escape;
        out += c;
    }
    return out;
}

// --- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), slot_(std::exchange(other.slot_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back to the cache or is finalized first; overwriting the
        // pointers would leave its slot marked in use for good.
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// The slot decides who owns the statement: with a slot the cache does and it is made idle, without
// one it is finalized here. Both pointers end up null, so a second call does nothing.
void Statement::release() noexcept {
    if (!stmt_) return;
    if (slot_) {
        // Back to the cache, ready for the next user; resetting also ends the
        // statement's read of the file.
        sqlite3_reset(stmt_);
        // Without this a parameter the next user forgets to bind would keep the previous user's
        // value instead of being NULL.
        sqlite3_clear_bindings(stmt_);
        slot_->in_use = false;
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    slot_ = nullptr;
}

std::string Statement::sql() const {
    const char* text = stmt_ ? sqlite3_sql(stmt_) : nullptr;
    return text ? text : "";
}

// The connection is found through the statement, because a Statement keeps no reference to its
// Database.
void Statement::fail(int rc) const {
    throw error_of(sqlite3_db_handle(stmt_), rc);
}

// Every bind passes through here. An index outside the statement's parameters fails with
// SQLITE_RANGE, and binding after a step() without a reset() fails with SQLITE_MISUSE.
void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) fail(rc);
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_double(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

// SQLITE_TRANSIENT makes the engine copy the bytes during the call, so the view may refer to a
// temporary. The explicit length means the text needs no terminating NUL.
Statement& Statement::bind_text(int index, std::string_view value) {
    // A non-null pointer even for empty text: a null pointer would bind NULL.
    const char* data = value.data() ? value.data() : "";
    check_bind(
        sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
    // An empty BLOB is a zero-length value, not NULL (attachments may be empty files).
    if (size == 0 || data == nullptr)
        check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
    else
        check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

int Statement::parameter_index(std::string_view name) const {
    // The name keeps its prefix character, and is copied because the engine needs a terminating
    // NUL. Indexes start at 1, so 0 is free to mean "not found".
    const int index = sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
    if (index == 0) throw DatabaseError(fmt::format("no such parameter: {}", name), SQLITE_RANGE);
    return index;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is taken before the reset, while the handle still describes this failure; the
    // reset then ends the statement's hold on the file and leaves it ready to be bound again.
    DatabaseError error = error_of(sqlite3_db_handle(stmt_), rc);
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored on purpose: it repeats the failure of the last step, which step() has
    // already thrown.
    sqlite3_reset(stmt_);
}

void Statement::clear_bindings() {
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

// Exact names win over a case-insensitive match: for columns "ID" and "id", asking for "id"
// returns 1, where a single loose pass would return 0. Among equal names the first is taken. Each
// lookup scans the columns, so a loop over many rows can fetch the index once.
int Statement::column_index(std::string_view name) const {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n && name == n) return i;
    }
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n && ascii_iequal(name, n)) return i;
    }
    throw DatabaseError(fmt::format("no such column in the result: {}", name), SQLITE_RANGE);
}

bool Statement::has_column(std::string_view name) const {
    const int count = sqlite3_column_count(stmt_);
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n && ascii_iequal(name, n)) return true;
    }
    return false;
}

namespace {
// The engine leaves an out-of-range column read undefined, so the getters check first. This does
// not test for a current row: step() must have returned true before a value is read.
void check_column(sqlite3_stmt* stmt, int column) {
    if (column < 0 || column >= sqlite3_column_count(stmt))
        throw DatabaseError(fmt::format("column index {} out of range", column), SQLITE_RANGE);
}
}  // namespace

bool Statement::is_null(int column) const {
    check_column(stmt_, column);
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The engine converts the stored value, and NULL reads as 0; ask is_null() first, or use get with
// std::optional, where the difference matters.
std::int64_t Statement::get_int64(int column) const {
    check_column(stmt_, column);
    return sqlite3_column_int64(stmt_, column);
}

double Statement::get_double(int column) const {
    check_column(stmt_, column);
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::get_text(int column) const {
    check_column(stmt_, column);
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    // Asked after the text, because fetching the text may convert the value and change its byte
    // count. Using the count instead of strlen keeps embedded NUL characters.
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// Points into memory of the engine. Reading the same column as another type may convert the value
// and invalidate the view as well.
std::string_view Statement::get_text_view(int column) const {
    check_column(stmt_, column);
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    const int size = sqlite3_column_bytes(stmt_, column);
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

bool Statement::is_integer(int column) const {
    check_column(stmt_, column);
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

// NULL and a zero-length BLOB both come back as an empty vector; is_null() tells them apart.
std::vector<std::uint8_t> Statement::get_blob(int column) const {
    check_column(stmt_, column);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0) return {};
    return std::vector<std::uint8_t>(data, data + size);
}

// --- Database --------------------------------------------------------------

Database::Database() = default;

Database Database::open(const std::filesystem::path& path, const OpenOptions& options) {
    return Database(path, options);
}

Database::Database(const std::filesystem::path& path, const OpenOptions& options)
    : impl_(std::make_unique<detail::Connection>()) {
    int flags = SQLITE_OPEN_NOMUTEX;  // one thread per connection
    switch (options.mode) {
        case OpenMode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
    }
    // No SQLITE_OPEN_URI for a plain opening: a file name is a file name,
    // whatever characters it holds. An immutable opening needs the URI's
    // parameter; every byte of the path is then escaped.
    const std::string name = path.string();
    std::string target = name;
    if (options.immutable) {
        // Replaces the flags chosen from the mode, so an immutable opening is read-only even when
        // the options ask for ReadWriteCreate.
        flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        target = file_uri(std::filesystem::absolute(path).string()) + "?immutable=1";
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(target.c_str(), &db, flags,
                                   options.vfs.empty() ? nullptr : options.vfs.c_str());
    // The destructor does not run when a constructor throws, so the handle, which the engine may
    // return even on failure, is closed here. The error is built first, as its message lives in
    // the handle; forget() then removes the mark error_of() may have set.
    if (rc != SQLITE_OK) {
        DatabaseError error = error_of(db, rc, name);
        forget(db);
        sqlite3_close(db);
        throw error;
    }
    impl_->db = db;
    // From here on, result codes arrive in extended form, which is why they are masked with 0xff
    // before being compared with primary codes.
    sqlite3_extended_result_codes(db, 1);
    // A book file may come from elsewhere (a restored copy, a colleague's
    // folder): refuse the schema tricks that can corrupt it or run code from it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

Database::Database(Database&& other) noexcept = default;

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // Moving into a local empties impl_ first; the old connection is closed at the end of this
        // block, once the new one is in place.
        Database previous(std::move(*this));  // closes the old connection on leaving
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// A moved-from object has no impl_ and does nothing here. Unlike close(), this reports no failure.
Database::~Database() {
    if (!impl_ || !impl_->db) return;
    forget(impl_->db);
    for (auto& [sql, slot] : impl_->cache)
        if (!slot.in_use) sqlite3_finalize(slot.stmt);
    // close_v2 defers the real close until any leftover statement is finalized.
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
}

bool Database::is_open() const {
    return impl_ && impl_->db;
}

// Idle cached statements are finalized as the loop meets them, before one in use may stop it.
// Those are gone from the cache by then, so the connection stays usable and prepare() compiles
// them again.
void Database::close() {
    if (!is_open()) return;
    for (auto it = impl_->cache.begin(); it != impl_->cache.end();) {
        if (it->second.in_use)
            throw DatabaseError("cannot close the database: a statement is still in use",
                                SQLITE_BUSY, SQLITE_BUSY);
        sqlite3_finalize(it->second.stmt);
        it = impl_->cache.erase(it);
    }
    // Unlike sqlite3_close_v2, this call refuses with SQLITE_BUSY while an uncached statement is
    // alive, which the loop above cannot see. The handle and its damage mark are kept in that
    // case.
    const int rc = sqlite3_close(impl_->db);
    if (rc != SQLITE_OK) fail(rc, "close");
    forget(impl_->db);
    impl_->db = nullptr;
}

void Database::fail(int rc, std::string_view context) const {
    throw error_of(impl_ ? impl_->db : nullptr, rc, context);
}

namespace {
// Covers a default-constructed, a moved-from and a closed Database alike.
sqlite3* require_open(const std::unique_ptr<detail::Connection>& impl) {
    if (!impl || !impl->db) throw DatabaseError("the database is not open", SQLITE_MISUSE);
    return impl->db;
}
}  // namespace

// Execution stops at the first statement that fails; earlier ones in the same text keep their
// effect unless an enclosing transaction is rolled back.
void Database::exec(std::string_view sql) {
    sqlite3* db = require_open(impl_);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Copied before the engine's buffer is freed; that buffer belongs to the caller and must
        // go through sqlite3_free.
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        note_failure(db, rc);
        throw DatabaseError(text, rc & 0xff, sqlite3_extended_errcode(db),
                            sqlite3_system_errno(db));
    }
}

// The key is the exact text, so a difference in case or spacing makes a second entry. The cache
// lends out one statement per text; a nested use of the same text, or a new text when the cache is
// full, goes through prepare_uncached().
Statement Database::prepare(std::string_view sql) {
    sqlite3* db = require_open(impl_);
    auto it = impl_->cache.find(sql);
    if (it != impl_->cache.end()) {
        if (it->second.in_use) return prepare_uncached(sql);
        it->second.in_use = true;
        return Statement(it->second.stmt, &it->second);
    }
    if (impl_->cache.size() >= CACHE_LIMIT) return prepare_uncached(sql);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) fail(rc);
    // The engine reports success with a null statement when the text holds nothing but blanks or
    // comments.
    if (!stmt) throw DatabaseError("empty SQL statement", SQLITE_MISUSE);
    // Must come before the insertion: a refused text has its statement finalized, and a cache
    // entry would be left pointing at it.
    check_single_statement(stmt, tail, sql.data() + sql.size());
    auto [pos, inserted] =
        impl_->cache.emplace(std::string(sql), detail::CachedStatement{stmt, true});
    (void)inserted;
    return Statement(stmt, &pos->second);
}

Statement Database::prepare_uncached(std::string_view sql) {
    sqlite3* db = require_open(impl_);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) fail(rc);
    if (!stmt) throw DatabaseError("empty SQL statement", SQLITE_MISUSE);
    check_single_statement(stmt, tail, sql.data() + sql.size());
    // The null slot tells release() to finalize the statement instead of returning it to the
    // cache.
    return Statement(stmt, nullptr);
}

std::int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(require_open(impl_));
}

int Database::changes() const {
    return sqlite3_changes(require_open(impl_));
}

std::int64_t Database::total_changes() const {
    return sqlite3_total_changes64(require_open(impl_));
}

bool Database::in_transaction() const {
    // Autocommit is off exactly while a transaction is open. It is on again when the engine has
    // rolled back by itself, which both rollback() methods use to avoid undoing twice.
    return sqlite3_get_autocommit(require_open(impl_)) == 0;
}

std::filesystem::path Database::path() const {
    const char* name = sqlite3_db_filename(require_open(impl_), "main");
    return name ? std::filesystem::path(name) : std::filesystem::path();
}

// Zero or a negative value removes the handler, so a locked file fails at once. The handler gets
// the address of the heap-allocated Connection, which stays valid when the Database object is
// moved.
void Database::set_busy_timeout(int milliseconds) {
    sqlite3* db = require_open(impl_);
    impl_->busy_timeout_ms = milliseconds;
    const int rc = milliseconds > 0 ? sqlite3_busy_handler(db, on_busy, impl_.get())
                                    : sqlite3_busy_handler(db, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
}

// A closed connection passes here and fails in the exec() that follows. An explicit refusal takes
// precedence over the damage message.
void Database::check_writable() const {
    if (!is_open()) return;
    if (impl_->write_refusal) throw *impl_->write_refusal;
    if (damaged())
        throw DatabaseError("database disk image is malformed: writing refused", SQLITE_CORRUPT,
                            SQLITE_CORRUPT);
}

void Database::refuse_writes(const DatabaseError& why) {
    require_open(impl_);
    impl_->write_refusal = why;
}

bool Database::damaged() const {
    if (!is_open()) return false;
    std::lock_guard lock(damaged_mutex);
    return damaged_files.count(impl_->db) != 0;
}

std::vector<std::string> Database::table_columns(std::string_view table) {
    std::vector<std::string> columns;
    Statement st = prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    st.bind_text(1, table);
    while (st.step()) columns.push_back(st.get_text(0));
    return columns;
}

bool Database::table_exists(std::string_view table) {
    Statement st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind_text(1, table);
    // Leaving the function releases the statement, which ends its read even though it was not
    // stepped to the end.
    return st.step();
}

sqlite3* Database::handle() const {
    return impl_ ? impl_->db : nullptr;
}

std::string Database::next_savepoint_name() {
    require_open(impl_);
    return fmt::format("ledrino_sp_{}", ++impl_->savepoints);
}

// --- Savepoint / Transaction -----------------------------------------------

Savepoint::Savepoint(Database& db) : db_(db), name_(db.next_savepoint_name()) {
    // If this fails the constructor throws and no destructor runs, so there is no savepoint to
    // undo.
    db_.exec("SAVEPOINT " + quote_identifier(name_));
}

Savepoint::~Savepoint() {
    if (!active_) return;
    try {
        rollback();
    } catch (...) {
        // Nothing sensible to do here: the enclosing transaction (or the
        // engine itself) has already ended the work.
    }
}

void Savepoint::release() {
    if (!active_) throw DatabaseError("savepoint already ended", SQLITE_MISUSE);
    db_.exec("RELEASE " + quote_identifier(name_));
    // Cleared after the RELEASE succeeded: an outermost savepoint commits here and may fail, and
    // the destructor must then still roll back.
    active_ = false;
}

void Savepoint::rollback() {
    if (!active_) return;
    // Cleared before the attempt, so that the destructor does not repeat a rollback that threw.
    active_ = false;
    // After some failures (disk full, I/O error) the engine has already rolled
    // the whole transaction back: there is nothing left to undo.
    if (!db_.is_open() || !db_.in_transaction()) return;
    const std::string name = quote_identifier(name_);
    // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE removes it, and
    // ends the transaction if the savepoint had started it.
    db_.exec("ROLLBACK TO " + name + "; RELEASE " + name);
}

// Writing is checked before anything begins, so a refusal leaves nothing to undo; a deferred
// transaction is not checked. Inside an open transaction both modes give a savepoint, and no lock
// is requested at this point.
Transaction::Transaction(Database& db, TransactionMode mode) : db_(db) {
    if (mode == TransactionMode::Immediate) db_.check_writable();
    if (db_.in_transaction())
        savepoint_ = std::make_unique<Savepoint>(db_);
    else
        db_.exec(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    if (!active_) return;
    try {
        rollback();
    } catch (...) {
        // Never throw from a destructor; see Savepoint::~Savepoint.
    }
}

// When nested, this merges the changes into the outer transaction, which can still undo them; they
// become final with the outermost commit.
void Transaction::commit() {
    if (!active_) throw DatabaseError("transaction already ended", SQLITE_MISUSE);
    if (savepoint_)
        savepoint_->release();
    else
        db_.exec("COMMIT");  // on failure the transaction stays open; the destructor rolls back
    active_ = false;
}

void Transaction::rollback() {
    if (!active_) return;
    active_ = false;
    if (savepoint_) {
        savepoint_->rollback();
        return;
    }
    // ROLLBACK without an open transaction is an error in SQLite, hence the test for one the
    // engine has already ended.
    if (db_.is_open() && db_.in_transaction()) db_.exec("ROLLBACK");
}

}  // namespace ledrino::data
