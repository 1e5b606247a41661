#pragma once
// Fixed-width columns of the command-line listings. Widths count code points,
// so accented labels line up like plain ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ledrino::cli {

std::size_t text_width(std::string_view utf8);
// Left-aligned text cut to `width` code points, padded with spaces.
std::string left(std::string_view utf8, std::size_t width);
// Right-aligned text padded on the left (never cut: amounts must stay whole).
std::string right(std::string_view utf8, std::size_t width);

// Amount column: minor units shown as major units with comma thousands and two
// decimals (1,234,567.89), right-aligned in `width`.
std::string amount_column(std::int64_t minor, std::size_t width);
// Whole-amount column: the same rounded to the unit, without decimals (1,234,568).
std::string whole_amount_column(std::int64_t minor, std::size_t width);

}  // namespace ledrino::cli
