#pragma once
// The screens of the main window: their keys (the keys of the role table),
// sidebar groups, icons and labels, and the rules that decide which of them a
// user may open and where a user lands after signing in.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/user.hpp"

namespace ledrino::ui {

class Screen;
class ShellContext;

// Builds a screen's widgets (and the feature classes it needs, over the
// shell's service).
using ScreenBuilder = Screen* (*)(ShellContext& shell);

// One screen: adding a screen to the program is adding its row here.
struct ScreenInfo {
    std::string_view group;  // sidebar group header
    std::string_view key;    // the key of the role table
    std::string_view icon;
    std::string_view label;
    std::string_view hint;  // under the label on the home tiles
    bool is_static;         // renders once; reloaded only when forced
    int build_priority;     // place in the background build after sign-in, 0 first
    ScreenBuilder build;    // nothing: a screen this program does not have yet
};

// Every screen, in sidebar order.
extern const std::array<ScreenInfo, 28> SCREENS;

struct RoleLanding {
    std::string_view role;
    std::string_view screen;
};

// Where a returning user of these roles lands (administrators land on home).
inline constexpr std::array<RoleLanding, 5> ROLE_LANDING{{
    {"saisie", "journal"},
    {"caissier", "guichet"},
    {"guichet", "guichet"},
    {"commercial", "facturation"},
    {"paie", "paie"},
}};

// The screens whose content the reports screen gathers.
inline constexpr std::array<std::string_view, 4> REPORT_DOCUMENTS{"journal", "ledger", "balance",
                                                                  "statements"};

// The company name of a book nobody has set up yet.
inline constexpr std::string_view PLACEHOLDER_COMPANY = "Ma Société SARL";

const ScreenInfo* find_screen(std::string_view key);
bool is_static_screen(std::string_view key);

// The user may see the screen: everything with nobody signed in; `reports`
// exactly when one of the four documents it gathers is visible; otherwise the
// user's roles decide.
bool may_see(const std::optional<domain::User>& user, std::string_view key);

// Among `available` (the screens this program has), those the user may see,
// in sidebar order.
std::vector<std::string> allowed_screens(const std::optional<domain::User>& user,
                                         std::span<const std::string> available);

// A book whose company is empty or still the placeholder.
bool is_first_run(std::string_view company);

// The screen shown after sign-in: home on a first run; else, for someone who
// is not an administrator, the landing of the first of its roles (in its own
// order) whose screen is allowed; else home.
std::string landing_screen(const std::optional<domain::User>& user, bool first_run,
                           std::span<const std::string> allowed);

// The allowed screens not built yet, in background build order, the journal first.
std::vector<std::string> background_build_queue(std::span<const std::string> allowed,
                                                std::span<const std::string> built);

}  // namespace ledrino::ui
