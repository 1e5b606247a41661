#pragma once
// Small text helpers shared by the domain rules (UTF-8 in, UTF-8 out).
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

}  // namespace ledrino::domain
