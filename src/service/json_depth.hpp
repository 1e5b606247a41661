#pragma once
// A guard in front of the JSON library for files this program did not write
// itself: the library copies and writes values recursively, so a damaged or
// crafted file nested thousands of levels deep would overflow the stack.
#include <string_view>

namespace ledrino::service {

// Far deeper than any file of ours (settings, machine files, queued writes).
inline constexpr int MAX_JSON_NESTING = 100;

// Whether the text opens more than MAX_JSON_NESTING arrays or objects inside
// one another (brackets inside strings do not count). Such a text is treated
// as unreadable.
bool json_too_deep(std::string_view text);

}  // namespace ledrino::service
