#pragma once
// Small text helpers shared by the domain rules (UTF-8 in, UTF-8 out).
#include <cstddef>
#include <string>
#include <string_view>

namespace ledrino::domain {

// Surrounding white space removed: ASCII blanks and the Unicode spaces people
// paste from spreadsheets and word processors (no-break spaces, U+2000..U+200A,
// line/paragraph separators, U+3000, ...).
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

// ASCII letters upper-cased; other bytes unchanged (currency codes, journal codes).
std::string upper_ascii(std::string_view text);

// At most max_code_points code points of text, with "…" when cut (for quoting
// user input inside messages).
std::string excerpt(std::string_view text, std::size_t max_code_points);

}  // namespace ledrino::domain
