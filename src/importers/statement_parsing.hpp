#pragma once
// What the three statement readers share; not part of the importers' API.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "importers/bank_statement.hpp"

namespace ledrino::importers::detail {

// A label or reference as stored: control characters (envelope bytes of
// some bank exports, stray tabs) become spaces, runs of spaces are folded and
// the ends trimmed.
std::string clean_text(std::string_view text);

// Lines in date order, the file's order kept within a day.
inline void sort_by_date(std::vector<StatementLine>& lines) {
    std::stable_sort(
        lines.begin(), lines.end(),
        [](const StatementLine& a, const StatementLine& b) { return a.op_date < b.op_date; });
}

// A piece of the file's text for a message: cleaned, and cut after
// `max_code_points` code points.
std::string quoted_excerpt(std::string_view text, std::size_t max_code_points);

}  // namespace ledrino::importers::detail
