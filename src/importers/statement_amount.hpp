#pragma once
// Amounts of bank statement cells, read with the separators of the account's
// CSV profile.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ledrino::importers {

// The cell's amount in minor units, rounded half away from zero at the
// hundredth: surrounding white space ignored; a blank cell is 0; "(…)" is
// negative; "+" signs, the thousands separator, spaces and no-break spaces are
// dropped; the decimal mark is read as the point; then the cell must be a
// plain decimal number with an optional leading "-". Anything else, and an
// amount too large for the book, is no amount (never 0).
std::optional<std::int64_t> parse_amount(std::string_view text, std::string_view decimal = ",",
                                         std::string_view thousands = " ");

}  // namespace ledrino::importers
