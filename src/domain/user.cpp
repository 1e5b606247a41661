#include "domain/user.hpp"

#include <algorithm>

#include "domain/roles.hpp"

namespace ledrino::domain {

std::vector<std::string> User::roles() const {
    return split_roles(role);
}

bool User::is_admin() const {
    const std::vector<std::string> keys = roles();
    return std::find(keys.begin(), keys.end(), "admin") != keys.end();
}

bool User::can(std::string_view permission) const {
    const std::vector<std::string> keys = roles();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return domain::can(key, permission); });
}

bool User::can_see_tab(std::string_view tab) const {
    const std::vector<std::string> keys = roles();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return domain::can_see_tab(key, tab); });
}

std::string User::role_label() const {
    std::string label;
    for (const std::string& key : roles()) {
        if (!label.empty()) label += " · ";
        label += domain::role_label(key);
    }
    return label;
}

std::string refusal_role_label(const User& user) {
    if (is_role(user.role)) return std::string(domain::role_label(user.role));
    return user.role;
}

std::set<std::string> permissions_of(const User& user) {
    std::set<std::string> held;
    for (const PermissionRoles& entry : PERMISSIONS) {
        if (user.can(entry.permission)) held.emplace(entry.permission);
    }
    return held;
}

}  // namespace ledrino::domain
