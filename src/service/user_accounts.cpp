/*
 * Account administration, sign-in, password recovery and the related settings, built over the user
 * store, the audit log and the machine-local caches. The methods that change an account check
 * rights and input first, derive password hashes before opening a transaction because derivation
 * is slow, then commit the change together with its audit row. Machine-local copies are touched
 * after that commit, through helpers that swallow errors, so they cannot undo a change that
 * already stands. The signed-in user lives in the service: login sets it, logout clears it, and a
 * role change refreshes it. Refusals are thrown as ValueError or PermissionError, while login and
 * verify_unlock report a wrong password through their return value.
 */
#include "service/user_accounts.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/roles.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

using domain::PermissionError;
using domain::ValueError;

constexpr std::string_view IDLE_KEY = "idle_sleep_minutes";
constexpr std::string_view LOCAL_RESET_KEY = "local_reset_enabled";

const std::string INVALID_CODE = "Code de récupération invalide ou déjà utilisé.";

// Turns the problem text returned by the domain check into a ValueError. With a username, the
// password is also judged against that name; nullopt leaves the name out.
void check_policy(std::string_view password, std::optional<std::string_view> username) {
    if (auto problem = domain::password_problem(password, username)) throw ValueError(*problem);
}

// The test behind the last-administrator rule: the role alone is not enough, since a deactivated
// administrator cannot sign in.
bool is_active_admin(const domain::User& user) {
    return user.active && user.is_admin();
}

}  // namespace

UserAccounts::UserAccounts(LedrinoService& service, DeviceClock device_clock)
    : service_(service),
      guard_(service.machine_dir(), std::move(device_clock)),
      names_(service.machine_dir()),
      admins_(service.machine_dir()) {}

// Built afresh on each call over the service's database, so a call made while a Transaction is
// open on that database takes part in it.
data::UserStore UserAccounts::store() {
    return data::UserStore(service_.db());
}

// For callers that need the account to exist: an unknown id becomes a ValueError naming it, so the
// result needs no further check.
data::StoredUser UserAccounts::existing_user(domain::UserId user_id) {
    std::optional<data::StoredUser> stored = store().get_user_by_id(user_id);
    if (!stored) throw ValueError(fmt::format("Utilisateur #{} introuvable.", user_id.value()));
    return std::move(*stored);
}

// Tells whether an active administrator would remain if this user stopped being one. Callers run
// it inside their transaction, next to the write it protects.
bool UserAccounts::other_active_admin(domain::UserId user_id) {
    for (const domain::User& user : store().users()) {
        if (user.id != user_id && is_active_admin(user)) return true;
    }
    return false;
}

// Call it with the hash that is now stored, after the change is committed. Other roles are ignored
// here, so callers need not test the role themselves.
void UserAccounts::cache_admin_quietly(const domain::User& user, std::string_view hash) {
    if (!user.is_admin()) return;
    try {
        admins_.cache_admin(user.username, hash);
    } catch (...) {
        // The copy only helps to find a moved book again; sign-in never depends on it.
    }
}

// Runs after a password reset has been committed: an error here must not make a reset that
// succeeded look like a failure.
void UserAccounts::clear_guard_quietly(std::string_view username) {
    try {
        guard_.clear_login_failures(username);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Accounts

bool UserAccounts::users_exist() {
    return store().count_users() > 0;
}

std::vector<domain::User> UserAccounts::users() {
    return store().users();
}

// Wraps the single text in a one-element list for the other overload. The local vector owns the
// string the span points to and outlives the call.
domain::User UserAccounts::create_user(std::string_view username, std::string_view password,
                                       std::string_view display_name, std::string_view roles) {
    const std::string text(roles);
    const std::vector<std::string> one{text};
    // One text may hold several keys: split like a stored role text.
    return create_user(username, password, display_name,
                       std::span<const std::string>(one.data(), one.size()));
}

// Creates an account. While no user exists nobody could hold ManageUsers, so the first account
// needs no right; the count is taken again inside the transaction to keep that exemption to an
// empty database.
domain::User UserAccounts::create_user(std::string_view username, std::string_view password,
                                       std::string_view display_name,
                                       std::span<const std::string> roles) {
    const bool first_user = !users_exist();
    if (!first_user) service_.require(domain::Permission::ManageUsers);
    domain::User user;
    user.username = domain::trim(username);
    user.display_name = domain::trim(display_name);
    if (user.username.empty()) throw ValueError("L'identifiant est obligatoire.");
    if (auto problem = domain::username_problem(user.username)) throw ValueError(*problem);
    if (auto problem = domain::display_name_problem(user.display_name)) throw ValueError(*problem);
    // A lone element goes through the text form of normalize_roles, which can split several keys;
    // several elements are taken as one key each.
    if (roles.size() == 1) {
        user.role = domain::normalize_roles(std::string_view(roles.front()));
    } else {
        user.role = domain::normalize_roles(roles);
    }
    if (store().get_user(user.username)) {
        throw ValueError(fmt::format("L'identifiant « {} » existe déjà.", user.username));
    }
    // Checked against the trimmed name, the one that will be stored: for " admin " the password is
    // compared with "admin".
    check_policy(password, user.username);
    const std::string hash = domain::hash_password(password);

    // The derivation is already done, so the transaction stays open only for the second count, the
    // insert and the audit row.
    data::Transaction tx(service_.db());
    // Another process may have created the first user meanwhile.
    if (first_user && users_exist()) service_.require(domain::Permission::ManageUsers);
    domain::User created = store().create_user(user, hash);
    service_.audit("création utilisateur", fmt::format("{} ({})", created.username, created.role));
    tx.commit();
    return created;
}

void UserAccounts::set_user_active(domain::UserId user_id, bool active) {
    service_.require(domain::Permission::ManageUsers);
    data::Transaction tx(service_.db());
    const data::StoredUser target = existing_user(user_id);
    // With two active administrators A and B, deactivating A passes because B remains;
    // deactivating B afterwards is refused. An administrator who is already inactive does not
    // trigger the rule.
    if (!active && is_active_admin(target.user) && !other_active_admin(user_id)) {
        throw ValueError("Le dernier administrateur actif ne peut pas être désactivé.");
    }
    store().set_user_active(user_id, active);
    service_.audit("statut utilisateur",
                   fmt::format("#{} → {}", user_id.value(), active ? "actif" : "inactif"));
    tx.commit();
}

void UserAccounts::set_user_role(domain::UserId user_id, std::string_view roles) {
    const std::vector<std::string> one{std::string(roles)};
    set_user_role(user_id, std::span<const std::string>(one.data(), one.size()));
}

// Replaces the whole role text rather than adding to it. The rights check and the normalisation
// come before the transaction, so a refused role opens none.
void UserAccounts::set_user_role(domain::UserId user_id, std::span<const std::string> roles) {
    service_.require(domain::Permission::ManageUsers);
    const std::string role = roles.size() == 1
                                 ? domain::normalize_roles(std::string_view(roles.front()))
                                 : domain::normalize_roles(roles);
    data::Transaction tx(service_.db());
    const data::StoredUser target = existing_user(user_id);
    // A copy with the new role lets is_admin judge the result before anything is written. The same
    // copy later becomes the session's user.
    domain::User changed = target.user;
    changed.role = role;
    // Refused only when all three hold: an active administrator now, no longer one afterwards, and
    // no other active one left.
    if (is_active_admin(target.user) && !changed.is_admin() && !other_active_admin(user_id)) {
        throw ValueError(
            "Le dernier administrateur actif ne peut pas perdre le rôle administrateur.");
    }
    store().set_user_role(user_id, role);
    service_.audit("rôles utilisateur", fmt::format("#{} → {}", user_id.value(), role));
    tx.commit();
    // The signed-in user's own rights follow at once.
    const auto& current = service_.current_user();
    if (current && current->id == user_id) service_.set_current_user(changed);
}

void UserAccounts::reset_password(domain::UserId user_id, std::string_view new_password) {
    service_.require(domain::Permission::ManageUsers);
    check_policy(new_password, std::nullopt);
    const data::StoredUser target = existing_user(user_id);
    const std::string hash = domain::hash_password(new_password);
    data::Transaction tx(service_.db());
    if (!store().set_user_password(user_id, hash)) existing_user(user_id);  // deleted meanwhile
    service_.audit("réinitialisation mot de passe", fmt::format("#{}", user_id.value()));
    tx.commit();
    // After the commit, so the machine's copy never receives a hash the database did not keep.
    cache_admin_quietly(target.user, hash);
}

// ---------------------------------------------------------------------------
// Sign-in

std::optional<domain::User> UserAccounts::login(std::string_view username,
                                                std::string_view password) {
    // Surrounding spaces are dropped, so " admin " signs in as "admin". An empty name returns
    // before any lookup or derivation.
    const std::string name = domain::trim(username);
    if (name.empty()) return std::nullopt;
    std::optional<data::StoredUser> stored = store().get_user(name);
    if (!stored || !stored->user.active) {
        // The same work as a wrong password: the answer's delay must not tell
        // which names exist.
        domain::verify_password(password, domain::UNMATCHABLE_PASSWORD_HASH);
        return std::nullopt;
    }
    if (!domain::verify_password(password, stored->password_hash)) return std::nullopt;

    // Follows the hash currently stored: the old one, or its upgraded replacement below, so that
    // the administrator copy matches the database.
    std::string hash = stored->password_hash;
    if (domain::needs_rehash(hash)) {
        // Hashes made with a smaller count are upgraded while the password is at hand.
        hash = domain::hash_password(password);
        store().set_user_password(*stored->user.id, hash);
    }
    service_.set_current_user(stored->user);
    cache_admin_quietly(stored->user, hash);
    service_.audit("connexion", fmt::format("{} ({})", stored->user.username, stored->user.role));
    return stored->user;
}

void UserAccounts::logout() {
    // The name is read for the audit row before the session is cleared, since afterwards there is
    // no current user to take it from.
    if (const auto& current = service_.current_user()) {
        service_.audit("déconnexion", current->username);
    }
    // The next workstation may write as soon as this one has signed out.
    service_.disable_locking();
    service_.set_current_user(std::nullopt);
}

// Accepts the signed-in user's own password or that of another active administrator. The session
// is left unchanged: an administrator who unlocks does not become the current user.
bool UserAccounts::verify_unlock(std::string_view password) {
    const auto& current = service_.current_user();
    if (password.empty() || !current) return false;
    // Tried first because it is the usual case and costs one derivation; the loop below may need
    // one more for each other active administrator.
    if (const auto own = store().get_user(current->username)) {
        if (domain::verify_password(password, own->password_hash)) return true;
    }
    for (const domain::User& user : store().users()) {
        // The current user's password has already been tried above, so trying it again would only
        // cost another derivation.
        if (user.username == current->username || !is_active_admin(user)) continue;
        // The list yields plain users; the password hash comes with the StoredUser, hence this
        // second read.
        const auto admin = store().get_user(user.username);
        if (admin && domain::verify_password(password, admin->password_hash)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Recovery

std::vector<std::string> UserAccounts::generate_recovery_codes(std::size_t count) {
    const auto& current = service_.current_user();
    std::optional<data::StoredUser> stored;
    if (current && current->id) stored = store().get_user_by_id(*current->id);
    // The row is read again from the database, so an administrator demoted or deactivated since
    // signing in is refused even though the session still shows the old role. The name must also
    // match, in case the id now belongs to another account.
    if (!current || !stored || !is_active_admin(stored->user) ||
        stored->user.username != current->username) {
        throw PermissionError("Seul un administrateur connecté peut générer ses codes.");
    }
    const std::vector<std::string> codes = domain::new_recovery_codes(count);
    std::vector<std::string> hashes;
    hashes.reserve(codes.size());
    // The hash is taken from the code as generated, not from its display form; the reset brings
    // typed input back to that canonical form before comparing.
    for (const std::string& code : codes) hashes.push_back(domain::hash_password(code));

    data::Transaction tx(service_.db());
    store().set_recovery_codes(*stored->user.id, hashes);
    service_.audit("codes de récupération générés",
                   fmt::format("{} ({})", stored->user.username, codes.size()));
    tx.commit();

    // The readable codes leave only through this return value: the database receives hashes, and
    // the audit row just their number. They are formatted after the commit, so no code is handed
    // out that was not stored.
    std::vector<std::string> shown;
    shown.reserve(codes.size());
    for (const std::string& code : codes) shown.push_back(domain::recovery_code_display(code));
    return shown;
}

// An unknown name and a non-administrator both give 0, the same answer as an administrator whose
// codes are used up.
std::int64_t UserAccounts::recovery_available(std::string_view username) {
    const std::optional<data::StoredUser> stored = store().get_user(domain::trim(username));
    if (!stored || !stored->user.is_admin()) return 0;
    return store().count_unused_recovery(*stored->user.id);
}

domain::User UserAccounts::reset_password_with_recovery(std::string_view username,
                                                        std::string_view code,
                                                        std::string_view new_password) {
    const std::string name = domain::trim(username);
    const std::optional<data::StoredUser> stored = store().get_user(name);
    if (!stored || !stored->user.active) throw ValueError("Identifiant inconnu ou inactif.");
    if (!stored->user.is_admin()) {
        throw PermissionError("Seul un administrateur peut réinitialiser son mot de passe.");
    }
    // Checked before the code is looked at, so a refused new password does not use up a code.
    check_policy(new_password, name);

    const std::string canonical = domain::canonical_recovery_code(code);
    std::optional<std::int64_t> matched;
    // Every code has exactly this length: anything else cannot match, and
    // costs no derivation.
    if (canonical.size() == domain::RECOVERY_CODE_LENGTH) {
        // The codes are stored as hashes, so the typed one is verified against each unused row
        // until one matches.
        for (const data::RecoveryCodeRow& row : store().unused_recovery_codes(*stored->user.id)) {
            if (domain::verify_password(canonical, row.code_hash)) {
                matched = row.id;
                break;
            }
        }
    }
    if (!matched) throw ValueError(INVALID_CODE);

    const std::string hash = domain::hash_password(new_password);
    // Marking the code as used and storing the new password share one transaction: neither a spent
    // code without a new password nor the reverse can be committed.
    data::Transaction tx(service_.db());
    // Consumed by another process meanwhile: refused like any used code.
    if (!store().mark_recovery_used(*matched)) throw ValueError(INVALID_CODE);
    store().set_user_password(*stored->user.id, hash);
    service_.audit("réinitialisation par code de récupération", stored->user.username);
    tx.commit();

    // Both steps wait for the commit. The user is returned but not signed in: login must still
    // follow.
    clear_guard_quietly(stored->user.username);
    cache_admin_quietly(stored->user, hash);
    return stored->user;
}

domain::User UserAccounts::reset_admin_local(std::string_view username,
                                             std::string_view new_password) {
    // Somebody signed in must be an administrator. With nobody signed in, as on the sign-in
    // screen, the folder's setting below decides.
    const auto& current = service_.current_user();
    if (current && !current->is_admin()) {
        throw PermissionError("Réservé à un administrateur / à l'accès local.");
    }
    if (!local_reset_enabled()) {
        throw PermissionError(
            "La réinitialisation locale est désactivée sur ce dossier. Utilisez un code de "
            "récupération (écran de connexion).");
    }
    const std::string name = domain::trim(username);
    const std::optional<data::StoredUser> stored = store().get_user(name);
    if (!stored || !stored->user.active) {
        throw ValueError("Identifiant administrateur inconnu ou inactif.");
    }
    if (!stored->user.is_admin()) {
        throw PermissionError("Seul un compte administrateur peut être réinitialisé ainsi.");
    }
    check_policy(new_password, name);
    const std::string hash = domain::hash_password(new_password);

    data::Transaction tx(service_.db());
    store().set_user_password(*stored->user.id, hash);
    service_.audit("réinitialisation locale (accès machine)", stored->user.username);
    tx.commit();

    clear_guard_quietly(stored->user.username);
    cache_admin_quietly(stored->user, hash);
    return stored->user;
}

// ---------------------------------------------------------------------------
// Settings

int UserAccounts::idle_lock_minutes() const {
    const std::int64_t minutes = service_.config().get_int(IDLE_KEY, DEFAULT_IDLE_LOCK_MINUTES);
    if (minutes < 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(minutes, INT32_MAX));
}

void UserAccounts::set_idle_lock_minutes(std::string_view minutes) {
    service_.require(domain::Permission::Config);
    const std::string_view text = domain::trim_view(minutes);
    std::int64_t value = 0;
    const char* begin = text.data();
    // from_chars does not accept a leading plus sign, so it is skipped by hand: " +15 " is trimmed
    // to "+15" and read as 15.
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be consumed: "15 min" stops after 15 and is refused, as are an empty
    // text and a number too large for 64 bits. A negative number parses here and is refused by the
    // range check of the other overload.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw ValueError("Le délai doit être un nombre entier de minutes (0 = désactivé).");
    }
    set_idle_lock_minutes(value);
}

void UserAccounts::set_idle_lock_minutes(std::int64_t minutes) {
    service_.require(domain::Permission::Config);
    if (minutes < 0 || minutes > MAX_IDLE_LOCK_MINUTES) {
        throw ValueError("Le délai doit être compris entre 0 (désactivé) et 240 minutes.");
    }
    // Set, saved, then audited: the audit row is written once save_config has returned.
    service_.config().set(IDLE_KEY, minutes);
    service_.save_config();
    service_.audit("verrouillage automatique",
                   minutes == 0 ? std::string("désactivé") : fmt::format("{} min", minutes));
}

bool UserAccounts::local_reset_enabled() const {
    // A folder whose configuration lacks this key allows the local reset; it has to be switched
    // off explicitly.
    return service_.config().get_bool(LOCAL_RESET_KEY, true);
}

void UserAccounts::set_local_reset_enabled(bool enabled) {
    service_.require(domain::Permission::Config);
    service_.config().set(LOCAL_RESET_KEY, enabled);
    service_.save_config();
    service_.audit("réinitialisation locale", enabled ? "activée" : "désactivée");
}

// ---------------------------------------------------------------------------
// Audit

std::vector<data::AuditRow> UserAccounts::audit_log(int limit) {
    return store().audit_log(limit);
}

}  // namespace ledrino::service
