/*
 * Keeps accounts, recovery codes and the audit trail in three tables, reached through the one
 * Database reference the store holds. The account reads share a column list and a row mapper,
 * which must change together. A write opens a Transaction, runs its statements and commits last,
 * so an exception on the way leaves without reaching the commit. The boolean writes turn the
 * number of changed rows into their result, so a caller learns of an unknown id from false and not
 * from an exception.
 */
#include "data/user_store.hpp"

#include "data/sqlite.hpp"
#include "domain/errors.hpp"

namespace ledrino::data {
namespace {

// COALESCE turns a NULL display name into an empty text that read_user can take as a plain string.
// The alias is needed because read_user looks the column up by that name.
constexpr std::string_view USER_COLUMNS =
    "id, username, COALESCE(display_name, '') AS display_name, role, password_hash, active";

// Reads by column name, so the order in USER_COLUMNS is free, but a name used here must be present
// there. The statement must stand on a row, that is, after step() has returned true.
StoredUser read_user(const Statement& row) {
    StoredUser stored;
    stored.user.id = row.get<domain::UserId>("id");
    stored.user.username = row.get<std::string>("username");
    stored.user.display_name = row.get<std::string>("display_name");
    stored.user.role = row.get<std::string>("role");
    stored.user.active = row.get<bool>("active");
    stored.password_hash = row.get<std::string>("password_hash");
    return stored;
}

}  // namespace

std::int64_t UserStore::count_users() {
    return db_.query_value<std::int64_t>("SELECT COUNT(*) FROM users").value_or(0);
}

domain::User UserStore::create_user(const domain::User& user, std::string_view password_hash) {
    Transaction tx(db_);
    try {
        db_.execute(
            "INSERT INTO users (username, display_name, role, password_hash, active) "
            "VALUES (?, ?, ?, ?, ?)",
            user.username, user.display_name, user.role, password_hash, user.active);
    } catch (const DatabaseError& error) {
        // A constraint error alone does not prove that the name is taken, so the name is looked up
        // before the message is chosen. Another violation, or another database error, goes on to
        // the caller unchanged.
        if (error.is_constraint() && get_user(user.username)) {
            throw domain::ValueError("L'identifiant « " + user.username + " » existe déjà.");
        }
        throw;
    }
    domain::User created = user;
    // Read straight after the insert: a later insert on the same connection would replace this
    // value.
    created.id = domain::UserId(db_.last_insert_rowid());
    tx.commit();
    return created;
}

std::optional<StoredUser> UserStore::get_user(std::string_view username) {
    Statement st = db_.prepare(std::string("SELECT ") + std::string(USER_COLUMNS) +
                               " FROM users WHERE username = ?");
    st.bind_all(username);
    if (!st.step()) return std::nullopt;
    return read_user(st);
}

std::optional<StoredUser> UserStore::get_user_by_id(domain::UserId id) {
    Statement st = db_.prepare(std::string("SELECT ") + std::string(USER_COLUMNS) +
                               " FROM users WHERE id = ?");
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    return read_user(st);
}

std::vector<domain::User> UserStore::users() {
    Statement st = db_.prepare(std::string("SELECT ") + std::string(USER_COLUMNS) +
                               " FROM users ORDER BY username, id");
    std::vector<domain::User> all;
    while (st.step()) all.push_back(read_user(st).user);
    return all;
}

bool UserStore::set_user_active(domain::UserId user_id, bool active) {
    Transaction tx(db_);
    // SQLite counts a row that the WHERE matches even when its value stays the same, so activating
    // an active user still returns true.
    const int changed = db_.execute("UPDATE users SET active = ? WHERE id = ?", active, user_id);
    tx.commit();
    return changed > 0;
}

bool UserStore::set_user_role(domain::UserId user_id, std::string_view role) {
    Transaction tx(db_);
    const int changed = db_.execute("UPDATE users SET role = ? WHERE id = ?", role, user_id);
    tx.commit();
    return changed > 0;
}

bool UserStore::set_user_password(domain::UserId user_id, std::string_view password_hash) {
    Transaction tx(db_);
    const int changed =
        db_.execute("UPDATE users SET password_hash = ? WHERE id = ?", password_hash, user_id);
    tx.commit();
    return changed > 0;
}

void UserStore::set_recovery_codes(domain::UserId user_id,
                                   const std::vector<std::string>& code_hashes) {
    Transaction tx(db_);
    // The delete and the inserts share the transaction, so a failed insert does not cost the user
    // the old codes. An empty list just removes them.
    db_.execute("DELETE FROM recovery_codes WHERE user_id = ?", user_id);
    for (const std::string& hash : code_hashes) {
        db_.execute("INSERT INTO recovery_codes (user_id, code_hash) VALUES (?, ?)", user_id, hash);
    }
    tx.commit();
}

std::vector<RecoveryCodeRow> UserStore::unused_recovery_codes(domain::UserId user_id) {
    // NULL and the empty string both mean unused. The count and the marking below test the same
    // condition and must stay in step with this one.
    Statement st = db_.prepare(
        "SELECT id, code_hash FROM recovery_codes "
        "WHERE user_id = ? AND (used_at IS NULL OR used_at = '') ORDER BY id");
    st.bind_all(user_id);
    std::vector<RecoveryCodeRow> rows;
    while (st.step()) rows.push_back({st.get<std::int64_t>(0), st.get<std::string>(1)});
    return rows;
}

std::int64_t UserStore::count_unused_recovery(domain::UserId user_id) {
    return db_
        .query_value<std::int64_t>(
            "SELECT COUNT(*) FROM recovery_codes "
            "WHERE user_id = ? AND (used_at IS NULL OR used_at = '')",
            user_id)
        .value_or(0);
}

bool UserStore::mark_recovery_used(std::int64_t code_id) {
    Transaction tx(db_);
    // The unused test is part of the UPDATE itself. When two callers use the same code, the first
    // changes one row and the second changes none, with no gap between checking and writing.
    const int changed = db_.execute(
        "UPDATE recovery_codes SET used_at = strftime('%Y-%m-%d %H:%M:%S', 'now') "
        "WHERE id = ? AND (used_at IS NULL OR used_at = '')",
        code_id);
    tx.commit();
    return changed > 0;
}

std::vector<AuditRow> UserStore::audit_log(int limit) {
    // SQLite takes a negative LIMIT as no limit at all, so without this test -1 would return the
    // whole table.
    if (limit <= 0) return {};
    Statement st = db_.prepare(
        "SELECT id, COALESCE(username, '') AS username, action, COALESCE(detail, '') AS detail, "
        "at FROM audit_log ORDER BY id DESC LIMIT ?");
    st.bind_all(limit);
    std::vector<AuditRow> rows;
    while (st.step()) {
        rows.push_back({st.get<std::int64_t>("id"), st.get<std::string>("username"),
                        st.get<std::string>("action"), st.get<std::string>("detail"),
                        st.get<std::string>("at")});
    }
    return rows;
}

}  // namespace ledrino::data
