#pragma once
// Small text helpers shared by the domain rules (UTF-8 in, UTF-8 out).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::domain {

// Surrounding white space removed: ASCII blanks and the Unicode spaces people
// paste from spreadsheets and word processors (no-break spaces, U+2000..U+200A,
// line/paragraph separators, U+3000, ...).
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

// Whether `text` is one or more ASCII digits and nothing else.
bool all_digits(std::string_view text);

// ASCII letters upper-cased; other bytes unchanged (currency codes, journal codes).
std::string upper_ascii(std::string_view text);

// At most max_code_points code points of text, whole characters, nothing added.
std::string first_code_points(std::string_view text, std::size_t max_code_points);

// At most max_code_points code points of text, with "…" when cut (for quoting
// user input inside messages).
std::string excerpt(std::string_view text, std::size_t max_code_points);

// The first code point of `text` that has no place in a stored text: a C0
// control (U+0000..U+001F, DEL), a C1 control (U+0080..U+009F) or a
// bidirectional embedding, override or isolate (U+202A..U+202E,
// U+2066..U+2069), which can make a text read differently from what is
// stored. Absent when the text is clean. Plain ASCII is one pass of compares.
std::optional<char32_t> first_control_character(std::string_view text);

// Throws ValueError "Caractère de contrôle interdit (U+XXXX) dans {what}."
// when `text` holds one; `what` names the field ("le libellé de l'écriture").
void refuse_control_characters(std::string_view text, std::string_view what);

}  // namespace ledrino::domain
