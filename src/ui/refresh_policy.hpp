#pragma once
// When a visible screen reloads its data: the render key is what its figures
// depend on (every row changed through the book's connection, and the year
// chosen in the header), so a screen reloads only when one of them moved.
#include <cstdint>
#include <optional>

namespace ledrino::ui {

struct RenderKey {
    std::int64_t total_changes = 0;  // rows changed through the connection since it opened
    int year = 0;                    // the year chosen in the header

    friend bool operator==(const RenderKey&, const RenderKey&) = default;
};

// Reload when forced, when the screen was never refreshed, or when it follows
// the book (not static) and its key at the last refresh differs from `current`.
bool should_refresh(bool forced, const std::optional<RenderKey>& last, const RenderKey& current,
                    bool is_static);

}  // namespace ledrino::ui
