#include "importers/statement_amount.hpp"

#include <stdexcept>
#include <string>

#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"

namespace ledrino::importers {

namespace {

// The cell without signs "+", thousands separators and spaces, its decimal
// mark turned into a point, in one pass.
std::string normalised(std::string_view s, std::string_view decimal, std::string_view thousands) {
    static constexpr std::string_view kDropped[] = {"+", " ", "\xC2\xA0" /* no-break space */,
                                                    "\xE2\x80\xAF" /* narrow no-break space */};
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::string_view rest = s.substr(i);
        if (!thousands.empty() && rest.starts_with(thousands)) {
            i += thousands.size();
            continue;
        }
        bool dropped = false;
        for (const std::string_view d : kDropped) {
            if (rest.starts_with(d)) {
                i += d.size();
                dropped = true;
                break;
            }
        }
        if (dropped) continue;
        if (!decimal.empty() && rest.starts_with(decimal)) {
            out.push_back('.');
            i += decimal.size();
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// "-"? digits ["." digits], at least one digit in all. The integer digits,
// leading zeros aside, are counted so that an absurd length is refused before
// any arithmetic.
bool is_plain_decimal(std::string_view s, std::size_t& integer_digits) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    bool any_digit = false;
    bool leading = true;
    integer_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        any_digit = true;
        if (leading && s[i] == '0') continue;
        leading = false;
        ++integer_digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) any_digit = true;
    }
    return any_digit && i == s.size();
}

// No amount of more integer digits fits in int64 minor units; nearer the
// limit the conversion itself refuses.
constexpr std::size_t kMaxIntegerDigits = 17;

}  // namespace

std::optional<std::int64_t> parse_amount(std::string_view text, std::string_view decimal,
                                         std::string_view thousands) {
    std::string_view cell = domain::trim_view(text);
    if (cell.empty()) return 0;

    bool negative = false;
    if (cell.size() >= 2 && cell.front() == '(' && cell.back() == ')') {
        negative = true;
        cell = cell.substr(1, cell.size() - 2);
    }
    std::string s = normalised(cell, decimal, thousands);

    std::size_t integer_digits = 0;
    if (!is_plain_decimal(s, integer_digits)) return std::nullopt;
    // "(-5)" says two opposite things: better unread than guessed.
    if (negative && s.front() == '-') return std::nullopt;
    if (integer_digits > kMaxIntegerDigits) return std::nullopt;
    // Rounding half away from zero to two places depends on the third decimal
    // only: a long exported fraction is cut there rather than overflow.
    if (const auto point = s.find('.'); point != std::string::npos && s.size() > point + 4) {
        s.resize(point + 4);
    }

    std::int64_t minor;
    try {
        minor = domain::to_minor(s);
    } catch (const domain::ValueError&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
    return negative ? -minor : minor;
}

}  // namespace ledrino::importers
