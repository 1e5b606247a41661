#pragma once
// A user of the book: a name, one or several roles, and whether it may sign in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id.hpp"
#include "domain/permission.hpp"

namespace ledrino::domain {

struct User {
    std::optional<UserId> id;  // absent before the row exists
    std::string username;            // unique, stored trimmed
    std::string display_name;        // may be empty
    std::string role;                // role keys joined by "," (no spaces)
    bool active = true;              // an inactive user cannot sign in

    // The role keys of `role`; `lecture` alone when it names none.
    std::vector<std::string> roles() const;
    bool is_admin() const;
    // Any of the user's roles holds the permission.
    bool can(Permission permission) const;
    // Any of the user's roles may see the screen.
    bool can_see_tab(std::string_view tab) const;
    // The labels of the roles joined by " · " (an unknown key shows as itself).
    std::string role_label() const;
};

// Why a user name (already trimmed) may not be used, or nothing: control
// characters (a line end, a tab...) would break every list and file that shows
// or stores names one per line, and bytes that are not UTF-8 cannot be shown.
std::optional<std::string> username_problem(std::string_view username);
// The same rule for the name shown beside it.
std::optional<std::string> display_name_problem(std::string_view display_name);

// A well-formed stored hash at the full iteration count that no password
// matches (its derived key is all zeros). Checking a password against it costs
// what checking a real one costs, so an unknown or inactive name answers in
// the same time as a wrong password.
inline constexpr std::string_view UNMATCHABLE_PASSWORD_HASH =
    "600000$00000000000000000000000000000000$"
    "0000000000000000000000000000000000000000000000000000000000000000";

// The label quoted when a right is refused ("votre rôle « {label} »"): the
// label of the stored role text when it is one known key, else the stored text.
std::string refusal_role_label(const User& user);

// Every right the user holds, through any of its roles.
Permissions permissions_of(const User& user);

}  // namespace ledrino::domain
