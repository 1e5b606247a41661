#pragma once
// Roles, the permissions they grant and the screens they open. A user holds
// one or several roles; its rights are the union of theirs.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/permission.hpp"

namespace ledrino::domain {

// Every role key, in the order every list and check box of roles uses.
inline constexpr std::array<std::string_view, 8> ROLES{
    "admin", "comptable", "saisie", "commercial", "caissier", "paie", "guichet", "lecture"};

struct RoleLabel {
    std::string_view key;
    std::string_view label;
};

inline constexpr std::array<RoleLabel, 8> ROLE_LABELS{{
    {"admin", "Administrateur"},
    {"comptable", "Comptable"},
    {"saisie", "Saisie générale"},
    {"commercial", "Commercial (ventes)"},
    {"caissier", "Caissier (trésorerie)"},
    {"paie", "Paie & RH"},
    {"guichet", "Guichet (caisse)"},
    {"lecture", "Lecture seule"},
}};

// The role every unreadable or empty role text falls back to.
inline constexpr std::string_view FALLBACK_ROLE = "lecture";

namespace detail {
inline constexpr std::string_view POST_ROLES[] = {"admin",      "comptable", "saisie",
                                                  "commercial", "caissier",  "paie"};
inline constexpr std::string_view DELETE_ROLES[] = {"admin", "comptable", "commercial", "caissier",
                                                    "paie"};
inline constexpr std::string_view ADMIN_AND_ACCOUNTANT[] = {"admin", "comptable"};
inline constexpr std::string_view ADMIN_ONLY[] = {"admin"};
inline constexpr std::string_view TILL_ROLES[] = {"admin", "comptable", "caissier", "guichet"};
}  // namespace detail

struct PermissionRoles {
    Permission permission;
    std::span<const std::string_view> roles;
};

// Permission -> the roles that hold it. `lecture` holds nothing; `guichet`
// holds Guichet but not Post.
inline constexpr std::array<PermissionRoles, 8> PERMISSIONS{{
    {Permission::Post, detail::POST_ROLES},
    {Permission::Delete, detail::DELETE_ROLES},
    {Permission::Close, detail::ADMIN_AND_ACCOUNTANT},
    {Permission::Budget, detail::ADMIN_AND_ACCOUNTANT},
    {Permission::Config, detail::ADMIN_ONLY},
    {Permission::ManageUsers, detail::ADMIN_ONLY},
    {Permission::Guichet, detail::TILL_ROLES},
    {Permission::GuichetConfig, detail::ADMIN_AND_ACCOUNTANT},
}};

// Screens everybody but the till operator sees.
inline constexpr std::array<std::string_view, 4> COMMON_TABS{"home", "search", "help", "dashboard"};

namespace detail {
inline constexpr std::string_view SAISIE_TABS[] = {
    "home",     "search",    "help",        "dashboard", "quick",
    "journal",  "directory", "facturation", "tiers",     "echeancier",
    "relances", "ledger",    "rappro",      "journaux",  "balance"};
inline constexpr std::string_view COMMERCIAL_TABS[] = {
    "home",        "search", "help",       "dashboard", "directory",
    "facturation", "tiers",  "echeancier", "relances",  "ledger"};
inline constexpr std::string_view CAISSIER_TABS[] = {
    "home",    "search", "help",       "dashboard", "guichet",  "quick",
    "journal", "rappro", "echeancier", "ledger",    "journaux", "balance"};
inline constexpr std::string_view PAIE_TABS[] = {"home", "search", "help",   "dashboard",
                                                 "paie", "immo",   "ledger", "balance"};
inline constexpr std::string_view GUICHET_TABS[] = {"home", "help", "guichet"};
inline constexpr std::string_view LECTURE_TABS[] = {
    "home",     "search",     "help",     "dashboard", "ledger",    "balance", "plan",
    "journaux", "statements", "activity", "consol",    "directory", "tiers",   "echeancier"};
}  // namespace detail

enum class TabScope {
    Every,          // every screen
    EveryButUsers,  // every screen except the user management one
    Listed,         // the screens of `tabs` only
};

struct RoleTabs {
    std::string_view role;
    TabScope scope;
    std::span<const std::string_view> tabs;  // empty unless scope is Listed
};

// Role -> the screens it may see. A role absent from the table sees what
// `lecture` sees.
inline constexpr std::array<RoleTabs, 8> ROLE_TABS{{
    {"admin", TabScope::Every, {}},
    {"comptable", TabScope::EveryButUsers, {}},
    {"saisie", TabScope::Listed, detail::SAISIE_TABS},
    {"commercial", TabScope::Listed, detail::COMMERCIAL_TABS},
    {"caissier", TabScope::Listed, detail::CAISSIER_TABS},
    {"paie", TabScope::Listed, detail::PAIE_TABS},
    {"guichet", TabScope::Listed, detail::GUICHET_TABS},
    {"lecture", TabScope::Listed, detail::LECTURE_TABS},
}};

bool is_role(std::string_view key);

// The label of a role key; an unknown key shows as itself.
std::string_view role_label(std::string_view key);

// The single role holds the permission.
bool can(std::string_view role, Permission permission);

// The single role may see the screen.
bool can_see_tab(std::string_view role, std::string_view tab);

// The role keys of a stored role text: split on ",", each trimmed, empty pieces
// dropped; `lecture` alone when nothing remains. Unknown keys are kept (they
// grant nothing and show as themselves).
std::vector<std::string> split_roles(std::string_view stored);

// The role text to store: keys trimmed, empty ones dropped, repeats removed
// keeping the first, joined by ",". ValueError "Sélectionnez au moins un rôle."
// when nothing remains, "Rôle inconnu : {r}" for the first unknown key.
std::string normalize_roles(std::string_view roles);
std::string normalize_roles(std::span<const std::string> roles);

}  // namespace ledrino::domain
