/*
 * Reads an amount as text and returns it in minor units, or nothing when its layout does not fit
 * the rules. parse_amount first copies the text without white space, refusing other characters
 * than digits, "." and ",", then works out which mark is the decimal one. The pieces cut by split
 * are checked for grouping before to_minor_units adds up the digits, because that last step skips
 * separators without judging them. No state is kept between calls.
 */
#include "domain/till_amount.hpp"

#include <string>
#include <vector>

namespace ledrino::domain::till {

namespace {

// Length of the white-space character starting at s[i] (UTF-8), 0 when none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // Gives 0 past the end of the text, so a multi-byte character cut short matches none of the
    // tests below and nothing is read out of bounds.
    const auto b = [&](std::size_t k) -> unsigned char {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // NEL, no-break space
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // ogham space mark
    if (c == 0xE2 && b(1) == 0x80) {
        const unsigned char d = b(2);
        // U+2000..U+200A spaces, U+2028/2029 separators, U+202F narrow no-break space
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Empty parts are kept: "1..234" gives "1", "" and "234", which is_grouped then refuses. There is
// always at least one part, so front() is valid on the result. The parts are views into `s`, which
// must outlive them.
std::vector<std::string_view> split(std::string_view s, char mark) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(mark, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// A first group (not empty, at most `first_max` digits) then groups of exactly three.
bool is_grouped(const std::vector<std::string_view>& groups, std::size_t first_max) {
    if (groups.front().empty() || groups.front().size() > first_max) return false;
    for (std::size_t k = 1; k < groups.size(); ++k) {
        if (groups[k].size() != 3) return false;
    }
    return true;
}

// Digits of the whole part (separators skipped) and one or two decimals, in
// minor units; none on overflow.
std::optional<std::int64_t> to_minor_units(std::string_view whole, std::string_view decimals) {
    std::int64_t units = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') continue;
        if (__builtin_mul_overflow(units, 10, &units) ||
            __builtin_add_overflow(units, c - '0', &units)) {
            return std::nullopt;
        }
    }
    std::int64_t cents = 0;
    // A lone decimal counts tens: "5" gives 50 cents, while "05" gives 5.
    if (!decimals.empty()) cents = (decimals[0] - '0') * 10;
    if (decimals.size() == 2) cents += decimals[1] - '0';
    std::int64_t minor;
    // A whole part that fits in 64 bits may no longer fit once multiplied by 100, hence a second
    // check. The largest amount accepted is 92233720368547758.07; one cent more gives none.
    if (__builtin_mul_overflow(units, 100, &minor) ||
        __builtin_add_overflow(minor, cents, &minor)) {
        return std::nullopt;
    }
    return minor;
}

}  // namespace

std::optional<std::int64_t> parse_amount(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    bool any_digit = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = white_space_at(text, i)) {
            i += n;
            continue;
        }
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any_digit = true;
        } else if (c != '.' && c != ',') {
            return std::nullopt;
        }
        s.push_back(c);
        ++i;
    }
    // Without this test, blank text would reach to_minor_units and read as a valid zero.
    if (!any_digit) return std::nullopt;

    const std::size_t last_dot = s.rfind('.');
    const std::size_t last_comma = s.rfind(',');
    const bool has_dot = last_dot != std::string::npos;
    const bool has_comma = last_comma != std::string::npos;

    if (has_dot && has_comma) {
        const bool comma_decimal = last_comma > last_dot;
        const char decimal_mark = comma_decimal ? ',' : '.';
        const char group_mark = comma_decimal ? '.' : ',';
        const std::size_t at = comma_decimal ? last_comma : last_dot;
        const std::string_view whole = std::string_view(s).substr(0, at);
        const std::string_view decimals = std::string_view(s).substr(at + 1);
        if (decimals.empty() || decimals.size() > 2) return std::nullopt;
        // In "1,2.345,67" the last comma is the decimal mark, but another one remains in the whole
        // part. is_grouped would take "1,2" as a first group and to_minor_units would skip the
        // comma, so it must be refused here.
        if (whole.find(decimal_mark) != std::string_view::npos) return std::nullopt;
        // Any length of first group: the other mark already shows the grouping.
        if (!is_grouped(split(whole, group_mark), whole.size())) return std::nullopt;
        return to_minor_units(whole, decimals);
    }
    if (has_dot || has_comma) {
        const auto parts = split(s, has_dot ? '.' : ',');
        // The whole part may be empty: ".5" gives 50. "12,345" has three digits after its mark and
        // goes on to the grouping check, as does "12,", which fails there on its empty last group.
        if (parts.size() == 2 && !parts[1].empty() && parts[1].size() <= 2) {
            return to_minor_units(parts[0], parts[1]);
        }
        if (!is_grouped(parts, 3)) return std::nullopt;
        return to_minor_units(s, {});
    }
    return to_minor_units(s, {});
}

}  // namespace ledrino::domain::till
