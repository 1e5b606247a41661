/*
 * Checks the names given to users and answers what a user may do from its stored role text. A name
 * goes through name_problem, which decodes the UTF-8 itself and stops at the first fault, and
 * described turns that fault into a French sentence about the given subject. The questions about
 * rights split the role text again at each call, so a change to `role` counts from the next
 * question on. A right is held as soon as one role grants it.
 */
#include "domain/user.hpp"

#include <algorithm>

#include "domain/roles.hpp"

namespace ledrino::domain {

namespace {

enum class NameProblem { None, NotText, Control };

NameProblem name_problem(std::string_view username) {
    const auto* p = reinterpret_cast<const unsigned char*>(username.data());
    const auto* const end = p + username.size();
    while (p < end) {
        char32_t cp;
        int length;
        if (*p < 0x80) {
            cp = *p;
            length = 1;
        } else if ((*p & 0xE0) == 0xC0 && *p >= 0xC2) {
            // C0 and C1 could only begin overlong forms of ASCII, so the test above starts at C2
            // and the overlong check further down needs only lengths 3 and 4.
            cp = *p & 0x1Fu;
            length = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0Fu;
            length = 3;
        } else if ((*p & 0xF8) == 0xF0 && *p <= 0xF4) {
            cp = *p & 0x07u;
            length = 4;
        } else {
            // A stray continuation byte or one above F4 ends up here. `cp` stays unset, which is
            // harmless because a zero length makes `valid` false before it is read.
            length = 0;
        }
        // The remaining length is compared before the continuation bytes are read, so a truncated
        // character is refused without passing `end`. Each continuation byte adds six bits: C3 A9
        // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9, "é".
        bool valid = length > 0 && end - p >= length;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[k] & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond Unicode are not text.
        if (valid)
            valid = !(length == 3 && cp < 0x800) && !(length == 4 && cp < 0x10000) &&
                    !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!valid) return NameProblem::NotText;
        // C0, DEL, C1, and the Unicode line and paragraph separators.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            return NameProblem::Control;
        p += length;
    }
    return NameProblem::None;
}

std::optional<std::string> described(NameProblem problem, std::string_view subject) {
    switch (problem) {
        case NameProblem::NotText:
            return std::string(subject) + " contient des caractères illisibles (texte non UTF-8).";
        case NameProblem::Control:
            return std::string(subject) +
                   " ne peut pas contenir de caractère de contrôle (retour à la ligne, "
                   "tabulation…).";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> username_problem(std::string_view username) {
    return described(name_problem(username), "L'identifiant");
}

std::optional<std::string> display_name_problem(std::string_view display_name) {
    return described(name_problem(display_name), "Le nom affiché");
}

std::vector<std::string> User::roles() const {
    return split_roles(role);
}

bool User::is_admin() const {
    const std::vector<std::string> keys = roles();
    // Whole keys are compared, so a key that merely contains "admin" does not count.
    return std::find(keys.begin(), keys.end(), "admin") != keys.end();
}

bool User::can(Permission permission) const {
    const std::vector<std::string> keys = roles();
    // The domain:: prefix is needed: inside the class, plain `can` would find this method and hide
    // the function that judges a single role key.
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

Permissions permissions_of(const User& user) {
    Permissions held;
    // Goes through the table of permissions rather than the roles, so a right granted by two roles
    // is inserted once. Each entry calls can, which splits the role text again.
    for (const PermissionRoles& entry : PERMISSIONS) {
        if (user.can(entry.permission)) held.insert(entry.permission);
    }
    return held;
}

}  // namespace ledrino::domain
