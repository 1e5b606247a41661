#pragma once
// The stored side of users: accounts with their password hashes, the
// administrators' one-time recovery codes, and reading the audit trail.
// Every write commits at once (or joins the caller's transaction as a
// savepoint, so a composite operation stays one unit).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/user.hpp"

namespace ledrino::data {

class Database;

// A user and its stored password hash ("iterations$salt_hex$hash_hex").
struct StoredUser {
    domain::User user;
    std::string password_hash;
};

// An unused recovery code of a user: its row and the hash of its canonical form.
struct RecoveryCodeRow {
    std::int64_t id = 0;
    std::string code_hash;
};

struct AuditRow {
    std::int64_t id = 0;
    std::string username;
    std::string action;
    std::string detail;
    std::string at;  // UTC, "YYYY-MM-DD HH:MM:SS"
};

class UserStore {
public:
    explicit UserStore(Database& db) : db_(db) {}

    std::int64_t count_users();

    // Inserts the user as given (the caller trims and normalises) with the hash
    // and returns it with its id. ValueError "L'identifiant « {username} »
    // existe déjà." when the name is taken.
    domain::User create_user(const domain::User& user, std::string_view password_hash);

    // The user of exactly that name (no trimming here), or nothing.
    std::optional<StoredUser> get_user(std::string_view username);
    std::optional<StoredUser> get_user_by_id(domain::UserId id);

    // Every user, ordered by user name.
    std::vector<domain::User> users();

    // Each returns false when no user has that id (nothing written).
    bool set_user_active(domain::UserId user_id, bool active);
    bool set_user_role(domain::UserId user_id, std::string_view role);
    bool set_user_password(domain::UserId user_id, std::string_view password_hash);

    // Replaces every code of the user, used or not, by the new hashes, in one
    // transaction.
    void set_recovery_codes(domain::UserId user_id, const std::vector<std::string>& code_hashes);
    // The codes whose time of use is empty, oldest first.
    std::vector<RecoveryCodeRow> unused_recovery_codes(domain::UserId user_id);
    std::int64_t count_unused_recovery(domain::UserId user_id);
    // Sets the time of use to the database's current UTC time. False when the
    // code does not exist or was already used (by another process meanwhile):
    // a code is consumed once only.
    bool mark_recovery_used(std::int64_t code_id);

    // The newest `limit` rows, newest first (by row order).
    std::vector<AuditRow> audit_log(int limit = 300);

private:
    Database& db_;
};

}  // namespace ledrino::data
