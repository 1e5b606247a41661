/*
 * Keeps a builder per key and turns it into a screen on first demand, then remembers the render
 * key of each successful refresh. Builders and refreshers run inside run_guarded, and a failure
 * leaves no trace in the maps, so the next call starts over.
 */
#include "ui/screen_host.hpp"

#include "ui/failure_guard.hpp"
#include "ui/screen.hpp"
#include "ui/screen_table.hpp"

namespace ledrino::ui {

void ScreenHost::add(const std::string& key, Builder builder) {
    builders_[key] = std::move(builder);
}

std::vector<std::string> ScreenHost::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, builder] : builders_) keys.push_back(key);
    return keys;
}

Screen* ScreenHost::built(const std::string& key) const {
    const auto it = screens_.find(key);
    return it == screens_.end() ? nullptr : it->second;
}

std::vector<std::string> ScreenHost::built_keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, screen] : screens_) keys.push_back(key);
    return keys;
}

Screen* ScreenHost::ensure_built(const std::string& key) {
    if (Screen* screen = built(key)) return screen;
    const auto builder = builders_.find(key);
    // A key already in `building_` means the builder or on_built asked for its own screen;
    // returning null stops the recursion.
    if (builder == builders_.end() || building_.count(key)) return nullptr;
    building_.insert(key);
    Screen* screen = nullptr;
    const bool ok = run_guarded([&] {
        screen = builder->second();
        if (screen && on_built) on_built(key, screen);
    });
    building_.erase(key);
    if (!ok || !screen) {
        // Not marked: the next selection builds it again.
        delete screen;
        return nullptr;
    }
    screens_[key] = screen;
    return screen;
}

bool ScreenHost::maybe_refresh(const std::string& key, bool forced, const RenderKey& current) {
    Screen* screen = built(key);
    if (!screen) return false;
    if (!should_refresh(forced, last_key(key), current, is_static_screen(key))) return false;
    if (!run_guarded([&] { screen->refresh(); })) return false;
    // Stored only after success, so a failed refresh stays due.
    keys_[key] = current;
    return true;
}

std::optional<RenderKey> ScreenHost::last_key(const std::string& key) const {
    const auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ledrino::ui
