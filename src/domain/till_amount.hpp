#pragma once
// The strict reader of amounts typed at the till (also used for batch files),
// where a misread separator would silently multiply an amount by a thousand.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ledrino::domain::till {

// Minor units of a typed amount, or none. All white space (no-break and
// narrow no-break spaces included) is ignored; what is left must be digits,
// "." and ",". With both marks, the last one is the decimal mark (one or two
// decimals) and the other groups thousands; with one kind, a single mark
// followed by one or two digits is decimal, else the marks group thousands
// (a first group of 1 to 3 digits, then groups of exactly 3). Signs, letters,
// three decimals, bad grouping and amounts too large give none.
//   "15 000" → 1500000   "1 250,50" → 125050   "12,345" → 1234500
//   "1.234,56" → 123456  "12,5" → 1250         "12,3456", "-5" → none
std::optional<std::int64_t> parse_amount(std::string_view text);

}  // namespace ledrino::domain::till
