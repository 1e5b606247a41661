/*
 * Scans the raw text once, tracking string state and bracket depth without parsing it.
 */
#include "service/json_depth.hpp"

namespace ledrino::service {

bool json_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The depth rises before the test, so 100 nested brackets pass and the 101st returns
            // true at once.
            if (++depth > MAX_JSON_NESTING) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace ledrino::service
