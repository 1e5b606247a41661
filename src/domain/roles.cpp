/*
 * Answers what a role may do or see from the constant tables, and converts between stored role
 * text and role keys. Reading is lenient and writing strict: split_roles keeps unknown keys and
 * falls back to a default, while normalize_roles throws on them. can and can_see_tab judge one
 * role at a time, so a caller holding several must combine the answers itself.
 */
#include "domain/roles.hpp"

#include <algorithm>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {
namespace {

const RoleTabs& tabs_of(std::string_view role) {
    for (const RoleTabs& entry : ROLE_TABS) {
        if (entry.role == role) return entry;
    }
    for (const RoleTabs& entry : ROLE_TABS) {
        if (entry.role == FALLBACK_ROLE) return entry;
    }
    // Reached only if the table loses its fallback row.
    return ROLE_TABS.back();
}

// Blank pieces vanish: "admin, ,paie," gives "admin" and "paie", and an empty text gives no
// pieces.
std::vector<std::string> split_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::string key = trim(piece);
        if (!key.empty()) pieces.push_back(std::move(key));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

bool is_role(std::string_view key) {
    return std::find(ROLES.begin(), ROLES.end(), key) != ROLES.end();
}

// For an unknown key the result views the caller's own characters, so it must not outlive them.
std::string_view role_label(std::string_view key) {
    for (const RoleLabel& entry : ROLE_LABELS) {
        if (entry.key == key) return entry.label;
    }
    return key;
}

// An unknown role, or a permission without a row, is denied; no fallback role applies here, unlike
// in can_see_tab.
bool can(std::string_view role, Permission permission) {
    for (const PermissionRoles& entry : PERMISSIONS) {
        if (entry.permission == permission) {
            return std::find(entry.roles.begin(), entry.roles.end(), role) != entry.roles.end();
        }
    }
    return false;
}

bool can_see_tab(std::string_view role, std::string_view tab) {
    const RoleTabs& entry = tabs_of(role);
    switch (entry.scope) {
        case TabScope::Every:
            return true;
        case TabScope::EveryButUsers:
            return tab != "users";
        case TabScope::Listed:
            return std::find(entry.tabs.begin(), entry.tabs.end(), tab) != entry.tabs.end();
    }
    return false;
}

std::vector<std::string> split_roles(std::string_view stored) {
    std::vector<std::string> roles = split_pieces(stored);
    if (roles.empty()) roles.emplace_back(FALLBACK_ROLE);
    return roles;
}

std::string normalize_roles(std::string_view roles) {
    const std::vector<std::string> pieces = split_pieces(roles);
    return normalize_roles(std::span<const std::string>(pieces));
}

// Elements are not split on commas, so "admin,paie" as a single element is refused as unknown.
// Order is kept: "paie", "admin", "paie" becomes "paie,admin".
std::string normalize_roles(std::span<const std::string> roles) {
    std::vector<std::string> keys;
    for (const std::string& role : roles) {
        std::string key = trim(role);
        if (!key.empty()) keys.push_back(std::move(key));
    }
    if (keys.empty()) throw ValueError("Sélectionnez au moins un rôle.");
    std::string joined;
    // Holds views into keys, which must therefore stay unchanged during the loop.
    std::vector<std::string_view> seen;
    for (const std::string& key : keys) {
        if (!is_role(key)) throw ValueError("Rôle inconnu : " + key);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        if (!joined.empty()) joined += ',';
        joined += key;
    }
    return joined;
}

}  // namespace ledrino::domain
