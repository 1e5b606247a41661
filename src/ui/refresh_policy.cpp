/*
 * Compares render keys to decide on a reload.
 */
#include "ui/refresh_policy.hpp"

namespace ledrino::ui {

bool should_refresh(bool forced, const std::optional<RenderKey>& last, const RenderKey& current,
                    bool is_static) {
    // Testing `last` here makes the dereference below valid.
    if (forced || !last) return true;
    return !is_static && *last != current;
}

}  // namespace ledrino::ui
