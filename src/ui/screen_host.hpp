#pragma once
// The screens of the window: built once on first use (a failed build is tried
// again at the next selection), and refreshed by the render-key policy.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/refresh_policy.hpp"

namespace ledrino::ui {

class Screen;

class ScreenHost {
public:
    using Builder = std::function<Screen*()>;

    void add(const std::string& key, Builder builder);
    bool has(const std::string& key) const { return builders_.count(key) > 0; }
    // The keys of the screens this program has.
    std::vector<std::string> keys() const;

    // The screen, built when needed; nothing when its builder failed (the
    // failure went to the failure handler and the next call tries again).
    Screen* ensure_built(const std::string& key);
    Screen* built(const std::string& key) const;
    bool is_built(const std::string& key) const { return screens_.count(key) > 0; }
    std::vector<std::string> built_keys() const;

    // Runs the screen's refresher when the policy asks for it; true when it
    // ran to its end (only then is the key remembered).
    bool maybe_refresh(const std::string& key, bool forced, const RenderKey& current);
    std::optional<RenderKey> last_key(const std::string& key) const;
    // Every screen reloads at its next display (another user signed in).
    void invalidate_all() { keys_.clear(); }

    // Called once a screen is built, before it counts as built (layout, gating).
    std::function<void(const std::string& key, Screen* screen)> on_built;

private:
    std::map<std::string, Builder> builders_;
    std::map<std::string, Screen*> screens_;
    std::set<std::string> building_;
    std::map<std::string, RenderKey> keys_;
};

}  // namespace ledrino::ui
