#pragma once
// Our small RAII layer over the SQLite C API: one connection (`Database`), its
// statements (`Statement`), and the transaction guards every write goes through.
//
// Values always travel as bound parameters; identifiers that come from the schema
// are quoted with `quote_identifier`. sqlite3.h stays out of this header.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "domain/errors.hpp"
#include "domain/id.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ledrino::data {

// A failure reported by the database engine. The message is the engine's own
// (technical, English); the error catalog turns it into a sentence for the user.
class DatabaseError : public domain::Error {
public:
    DatabaseError(const std::string& message, int code = 1, int extended_code = 1,
                  int system_errno = 0);

    int code() const { return code_; }                    // primary result code (SQLITE_BUSY...)
    int extended_code() const { return extended_code_; }  // e.g. SQLITE_CONSTRAINT_UNIQUE
    // The operating system's last error on the connection (ENOSPC, EROFS...);
    // meaningful for an I/O failure only.
    int system_errno() const { return system_errno_; }
    bool is_busy() const;        // SQLITE_BUSY or SQLITE_LOCKED: another writer holds the file
    bool is_constraint() const;  // a constraint of the schema refused the change
    bool is_damaged() const;     // SQLITE_CORRUPT or SQLITE_NOTADB: the file is not a sound book

private:
    int code_;
    int extended_code_;
    int system_errno_;
};

// "name" with embedded double quotes doubled, for identifiers built into SQL.
std::string quote_identifier(std::string_view name);

// The text with `escape`, '%' and '_' escaped by `escape`, for `LIKE ? ESCAPE '\'`.
std::string escape_like(std::string_view text, char escape = '\\');

// Bytes of a BLOB to bind; the caller keeps them alive until the bind call returns.
struct Blob {
    const void* data = nullptr;
    std::size_t size = 0;
};

namespace detail {
struct Connection;
struct CachedStatement;

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename>
inline constexpr bool always_false = false;
}  // namespace detail

// A prepared statement. Bind by 1-based index, step through rows, read columns
// by 0-based index or by column name. A statement taken from the connection's
// cache goes back to it (reset, bindings cleared) when this object dies.
// A Statement must not outlive its Database.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool valid() const { return stmt_ != nullptr; }
    std::string sql() const;

    // --- binding (index from 1) ---
    Statement& bind_int64(int index, std::int64_t value);
    Statement& bind_double(int index, double value);
    Statement& bind_text(int index, std::string_view value);
    Statement& bind_blob(int index, const void* data, std::size_t size);
    Statement& bind_null(int index);

    // Integers (bool as 0/1), floating point, anything convertible to a
    // string_view, Blob, nullptr / nullopt (NULL) and std::optional of these.
    template <typename T>
    Statement& bind(int index, const T& value);

    // Binds the values to parameters 1, 2, 3...
    template <typename... A>
    Statement& bind_all(const A&... values) {
        int index = 1;
        (bind(index++, values), ...);
        return *this;
    }

    // Index of a named parameter (":name", "@name", "$name"); throws when absent.
    int parameter_index(std::string_view name) const;

    // --- execution ---
    // Next row: true when a row is available, false when the statement is done.
    // Throws DatabaseError on failure (the statement is reset first).
    bool step();
    // Steps to the end, ignoring rows; for statements that change data.
    void run();
    // Back to the start; the bindings are kept.
    void reset();
    void clear_bindings();

    // --- columns of the current row (index from 0) ---
    int column_count() const;
    std::string column_name(int column) const;
    // Index of the column with that name (result name, case-sensitive first,
    // then ASCII case-insensitive); throws DatabaseError when absent.
    int column_index(std::string_view name) const;
    bool has_column(std::string_view name) const;

    bool is_null(int column) const;
    std::int64_t get_int64(int column) const;
    double get_double(int column) const;
    std::string get_text(int column) const;  // "" for NULL
    // The text without a copy, valid until the next step or reset ("" for NULL).
    std::string_view get_text_view(int column) const;
    // Whether the value is stored as an integer (asked before any get_ of it).
    bool is_integer(int column) const;
    std::vector<std::uint8_t> get_blob(int column) const;

    bool is_null(std::string_view name) const { return is_null(column_index(name)); }
    std::int64_t get_int64(std::string_view name) const { return get_int64(column_index(name)); }
    double get_double(std::string_view name) const { return get_double(column_index(name)); }
    std::string get_text(std::string_view name) const { return get_text(column_index(name)); }
    std::vector<std::uint8_t> get_blob(std::string_view name) const {
        return get_blob(column_index(name));
    }

    // get<T>: std::int64_t / int / bool / double / std::string / std::vector<std::uint8_t> /
    // a row id (domain::Id),
    // or std::optional of one of them (absent for NULL).
    template <typename T>
    T get(int column) const;
    template <typename T>
    T get(std::string_view name) const {
        return get<T>(column_index(name));
    }
    template <typename T>
    T get(const char* name) const {
        return get<T>(column_index(name));
    }

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, detail::CachedStatement* slot) : stmt_(stmt), slot_(slot) {}
    void release() noexcept;
    [[noreturn]] void fail(int rc) const;
    void check_bind(int rc) const;

    sqlite3_stmt* stmt_ = nullptr;
    detail::CachedStatement* slot_ = nullptr;  // null when this object owns the statement
};

enum class OpenMode {
    ReadWriteCreate,  // create the file when absent
    ReadWrite,        // the file must exist
    ReadOnly,
};

struct OpenOptions {
    OpenMode mode = OpenMode::ReadWriteCreate;
    // Name of a registered VFS; empty = the platform default.
    std::string vfs;
    // Read the file as it is, without the locks and the shared-memory file of
    // the write-ahead log (implies read-only): for a book on a medium where
    // those files cannot be created and that nobody writes.
    bool immutable = false;
};

// Told once per wait when a connection has waited about a second for another
// process's lock (the command line says so; the wait goes on up to the busy
// timeout). One function for the whole process; empty = say nothing.
void set_busy_notice(std::function<void()> notice);

// One connection to one database file. Movable, not copyable. Not thread-safe:
// one thread uses a connection at a time.
class Database {
public:
    Database();  // not connected
    static Database open(const std::filesystem::path& path, const OpenOptions& options = {});
    explicit Database(const std::filesystem::path& path, const OpenOptions& options = {});
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();  // closes quietly

    bool is_open() const;
    // Finalizes the cached statements and closes the file (the last connection
    // to close a WAL database folds the log back into the file). Throws when
    // statements of this connection are still alive; the connection then stays open.
    void close();

    // One or more SQL statements without parameters (schema, pragmas).
    void exec(std::string_view sql);

    // Prepared statement from the connection's cache, keyed by the SQL text:
    // the hot paths prepare their text once per connection. When the cached
    // statement is already in use (a nested loop over the same query), a fresh
    // one is prepared for the caller. One statement only: text after it
    // (other than ';' and blanks) is refused.
    Statement prepare(std::string_view sql);
    // Prepared statement outside the cache, for SQL text built at run time.
    Statement prepare_uncached(std::string_view sql);

    // Binds the values, runs the statement to its end, returns `changes()`.
    template <typename... A>
    int execute(std::string_view sql, const A&... values) {
        Statement st = prepare(sql);
        st.bind_all(values...);
        st.run();
        return changes();
    }

    // First column of the first row; absent when there is no row or it is NULL.
    template <typename T, typename... A>
    std::optional<T> query_value(std::string_view sql, const A&... values) {
        Statement st = prepare(sql);
        st.bind_all(values...);
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return st.get<T>(0);
    }

    std::int64_t last_insert_rowid() const;
    int changes() const;  // rows changed by the last INSERT/UPDATE/DELETE
    std::int64_t total_changes() const;
    bool in_transaction() const;  // a BEGIN or SAVEPOINT is open
    std::filesystem::path path() const;
    // How long a statement waits for another connection's lock before failing
    // with SQLITE_BUSY; the busy notice is given after about a second.
    void set_busy_timeout(int milliseconds);
    // The engine reported this file damaged (corrupt, not a database): it is
    // refused for writing from then on, so that nothing makes the damage worse.
    bool damaged() const;
    // From now on every write transaction fails at its start with this error
    // (a book opened as it is on a medium that cannot take a write).
    void refuse_writes(const DatabaseError& why);
    // Throws the refusal (or the damage) above; what every write transaction does first.
    void check_writable() const;

    // Columns of a table in their order (PRAGMA table_info); empty when the table is absent.
    std::vector<std::string> table_columns(std::string_view table);
    bool table_exists(std::string_view table);

    // Escape hatch for engine facilities this layer does not wrap (online backup).
    sqlite3* handle() const;

    // Fresh savepoint name, unique on this connection.
    std::string next_savepoint_name();

private:
    [[noreturn]] void fail(int rc, std::string_view context = {}) const;
    std::unique_ptr<detail::Connection> impl_;
};

enum class TransactionMode {
    Immediate,  // takes the write lock at once (every write)
    Deferred,   // read transaction: one consistent view across several queries
};

// A savepoint: `release()` keeps its changes, `rollback()` undoes them; when
// neither was called the destructor rolls back (never throws). Outside any
// transaction a savepoint starts a deferred one; writers use Transaction.
class Savepoint {
public:
    explicit Savepoint(Database& db);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    void release();
    void rollback();
    bool active() const { return active_; }
    const std::string& name() const { return name_; }

private:
    Database& db_;
    std::string name_;
    bool active_ = true;
};

// The guard of one unit of work. Outside a transaction: BEGIN IMMEDIATE (or
// DEFERRED). Inside one (a composite operation calling another writing
// operation): a savepoint, so the inner work can be undone alone and the outer
// transaction decides. `commit()` makes it final; the destructor rolls back
// when commit() was not reached (never throws).
class Transaction {
public:
    explicit Transaction(Database& db, TransactionMode mode = TransactionMode::Immediate);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    void rollback();
    bool nested() const { return savepoint_ != nullptr; }
    bool active() const { return active_; }

private:
    Database& db_;
    std::unique_ptr<Savepoint> savepoint_;
    bool active_ = true;
};

// ---------------------------------------------------------------------------

template <typename T>
Statement& Statement::bind(int index, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) < sizeof(std::int64_t) || std::is_signed_v<T>,
                      "a 64-bit unsigned value does not fit an SQLite integer");
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
        return bind_null(index);
    } else if constexpr (std::is_same_v<T, Blob>) {
        return bind_blob(index, value.data, value.size);
    } else if constexpr (domain::is_id_v<T>) {
        return bind_int64(index, value.value());
    } else if constexpr (detail::is_optional<T>::value) {
        if (value) return bind(index, *value);
        return bind_null(index);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return bind_text(index, std::string_view(value));
    } else {
        static_assert(detail::always_false<T>, "type cannot be bound");
    }
}

template <typename T>
T Statement::get(int column) const {
    if constexpr (detail::is_optional<T>::value) {
        if (is_null(column)) return std::nullopt;
        return get<typename T::value_type>(column);
    } else if constexpr (std::is_same_v<T, bool>) {
        return get_int64(column) != 0;
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(get_int64(column));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(get_double(column));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return get_text(column);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        return get_blob(column);
    } else if constexpr (domain::is_id_v<T>) {
        return T(get_int64(column));
    } else {
        static_assert(detail::always_false<T>, "type cannot be read");
    }
}

}  // namespace ledrino::data
