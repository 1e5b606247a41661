#include "ui/screen_table.hpp"

#include <algorithm>

#include "domain/text.hpp"

namespace ledrino::ui {
namespace {

bool contains(std::span<const std::string> list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

}  // namespace

const ScreenInfo* find_screen(std::string_view key) {
    for (const auto& screen : SCREENS)
        if (screen.key == key) return &screen;
    return nullptr;
}

bool is_static_screen(std::string_view key) {
    return std::find(STATIC_SCREENS.begin(), STATIC_SCREENS.end(), key) != STATIC_SCREENS.end();
}

bool may_see(const std::optional<domain::User>& user, std::string_view key) {
    if (!user) return true;
    if (key == "reports")
        return std::any_of(REPORT_DOCUMENTS.begin(), REPORT_DOCUMENTS.end(),
                           [&](std::string_view doc) { return user->can_see_tab(doc); });
    return user->can_see_tab(key);
}

std::vector<std::string> allowed_screens(const std::optional<domain::User>& user,
                                         std::span<const std::string> available) {
    std::vector<std::string> allowed;
    for (const auto& screen : SCREENS)
        if (contains(available, screen.key) && may_see(user, screen.key))
            allowed.emplace_back(screen.key);
    return allowed;
}

bool is_first_run(std::string_view company) {
    const std::string_view name = domain::trim_view(company);
    return name.empty() || name == PLACEHOLDER_COMPANY;
}

std::string landing_screen(const std::optional<domain::User>& user, bool first_run,
                           std::span<const std::string> allowed) {
    if (!first_run && user && !user->is_admin()) {
        for (const auto& role : user->roles())
            for (const auto& landing : ROLE_LANDING)
                if (landing.role == role && contains(allowed, landing.screen))
                    return std::string(landing.screen);
    }
    if (contains(allowed, "home") || allowed.empty()) return "home";
    return allowed.front();
}

std::vector<std::string> background_build_queue(std::span<const std::string> allowed,
                                                std::span<const std::string> built) {
    std::vector<std::string> queue;
    // The journal is where most users go first.
    if (contains(allowed, "journal") && !contains(built, "journal")) queue.emplace_back("journal");
    for (std::string_view key : BUILD_PRIORITY)
        if (key != "journal" && contains(allowed, key) && !contains(built, key))
            queue.emplace_back(key);
    return queue;
}

}  // namespace ledrino::ui
