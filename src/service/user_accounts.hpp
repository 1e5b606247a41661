#pragma once
// The user operations of the service: accounts and roles, sign-in and
// sign-out, the idle-lock check, recovery codes and the offline reset, the
// idle-lock and local-reset settings, and the audit trail.
//
// No password, code or hash ever goes into an audit detail or an error text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/user_store.hpp"
#include "domain/password_hash.hpp"
#include "domain/user.hpp"
#include "service/admin_cache.hpp"
#include "service/login_guard.hpp"
#include "service/remembered_names.hpp"

namespace ledrino::service {

class LedrinoService;

inline constexpr int DEFAULT_IDLE_LOCK_MINUTES = 5;
inline constexpr int MAX_IDLE_LOCK_MINUTES = 240;

class UserAccounts {
public:
    // The machine files live in the service's machine folder; `device_clock`
    // (empty: the system clock) measures the sign-in lock-out.
    explicit UserAccounts(LedrinoService& service, DeviceClock device_clock = {});

    // ---- accounts -------------------------------------------------------------
    bool users_exist();
    // Every user, by user name.
    std::vector<domain::User> users();

    // The first user needs no right; afterwards `manage_users`. Roles are one
    // text ("saisie,paie") or a list. Refusals: empty name, bad roles, name
    // taken, password policy (with the user name). Audit "création utilisateur".
    domain::User create_user(std::string_view username, std::string_view password,
                             std::string_view display_name = {},
                             std::string_view roles = "comptable");
    domain::User create_user(std::string_view username, std::string_view password,
                             std::string_view display_name, std::span<const std::string> roles);

    // `manage_users`. The last active administrator can be neither deactivated
    // nor stripped of `admin`.
    void set_user_active(domain::UserId user_id, bool active);
    void set_user_role(domain::UserId user_id, std::string_view roles);
    void set_user_role(domain::UserId user_id, std::span<const std::string> roles);
    // `manage_users`; the policy without the user-name rule.
    void reset_password(domain::UserId user_id, std::string_view new_password);

    // ---- sign-in --------------------------------------------------------------
    // The user, or nothing for an unknown or inactive name or a wrong password
    // (never an error). On success: an older hash is upgraded, the user is
    // signed in, an administrator's hash is copied to the machine folder, and
    // "connexion" is audited. The sign-in guard is the caller's business.
    std::optional<domain::User> login(std::string_view username, std::string_view password);
    // "déconnexion" audited when someone was signed in; the writer's lock
    // released and single-writer mode off; nobody signed in after.
    void logout();
    // Lifts the idle lock: the signed-in user's password, or any other active
    // administrator's. Counts no failure.
    bool verify_unlock(std::string_view password);

    // ---- recovery -------------------------------------------------------------
    // A fresh batch for the signed-in administrator's own account, replacing
    // every earlier code; the codes in display form, shown once, never stored.
    std::vector<std::string> generate_recovery_codes(std::size_t count = domain::RECOVERY_BATCH);
    // Unused codes of an administrator (0 for anyone else or an unknown name).
    std::int64_t recovery_available(std::string_view username);
    // Needs no sign-in. The code is consumed and the new password stored in
    // one transaction; then the guard record is cleared and the hash copied.
    domain::User reset_password_with_recovery(std::string_view username, std::string_view code,
                                              std::string_view new_password);
    // The last-resort reset from the computer holding the data folder.
    domain::User reset_admin_local(std::string_view username, std::string_view new_password);

    // ---- settings -------------------------------------------------------------
    int idle_lock_minutes() const;
    void set_idle_lock_minutes(std::string_view minutes);
    void set_idle_lock_minutes(std::int64_t minutes);
    bool local_reset_enabled() const;
    void set_local_reset_enabled(bool enabled);

    // ---- audit ----------------------------------------------------------------
    // The newest rows, newest first.
    std::vector<data::AuditRow> audit_log(int limit = 300);

    // ---- machine files ----------------------------------------------------------
    LoginGuard& login_guard() { return guard_; }
    RememberedNames& remembered_names() { return names_; }
    AdminCache& admin_cache() { return admins_; }

private:
    data::UserStore store();
    data::StoredUser existing_user(domain::UserId user_id);
    // Another active administrator than `user_id` exists.
    bool other_active_admin(domain::UserId user_id);
    void cache_admin_quietly(const domain::User& user, std::string_view hash);
    void clear_guard_quietly(std::string_view username);

    LedrinoService& service_;
    LoginGuard guard_;
    RememberedNames names_;
    AdminCache admins_;
};

}  // namespace ledrino::service
