/*
 * Turns raw command-line text into typed values, or raises CliInputError with a French message
 * that quotes the text as typed. Two internal readers settle the shape: whole_number for years,
 * integers and months, plain_number for amounts and rates. The public functions then add range
 * limits, conversion and wording. The functions share no state, so the handlers can call them in
 * any order, and before opening the book.
 */
#include "cli/arg_parsers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "cli/cli_input_error.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::cli {
namespace {

// Optional sign then digits only; absent on anything else or on overflow.
std::optional<std::int64_t> whole_number(std::string_view s) {
    std::string_view digits = s;
    // At most one sign is removed, so "+-5" leaves "-5", which the digit test refuses.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (!domain::all_digits(digits)) return std::nullopt;
    std::int64_t value = 0;
    // s.front() needs a non-empty s, so this line has to stay below the digit test.
    const bool negative = s.front() == '-';
    // from_chars takes the minus sign but not a plus sign.
    const std::string_view text = negative ? s : digits;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Nineteen or more digits can pass the digit test and still exceed 64 bits; from_chars then
    // sets ec and the number counts as absent.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

domain::Date arg_date(std::string_view raw, std::string_view label) {
    if (auto date = domain::parse_iso_date(domain::trim_view(raw))) return *date;
    throw CliInputError(fmt::format(
        "{} invalide : « {} ». Format attendu : AAAA-MM-JJ (par exemple 2026-09-01).", label, raw));
}

int arg_year(std::string_view raw, std::string_view label) {
    const auto value = whole_number(domain::trim_view(raw));
    if (!value)
        throw CliInputError(
            fmt::format("{} invalide : « {} ». Indiquez une année, par exemple 2026.", label, raw));
    // Both bounds are accepted. The check runs on the 64-bit value, so the cast to int below
    // cannot truncate.
    if (*value < 1900 || *value > 2200)
        throw CliInputError(fmt::format(
            "{} hors plage : « {} ». Indiquez une année, par exemple 2026.", label, raw));
    return static_cast<int>(*value);
}

std::int64_t arg_int(std::string_view raw, std::string_view label) {
    if (auto value = whole_number(domain::trim_view(raw))) return *value;
    throw CliInputError(
        fmt::format("{} invalide : « {} ». Indiquez un nombre entier.", label, raw));
}

namespace {

// The typed number as plain decimal text ("-1500000.50"): optional sign,
// digits, at most one point, at least one digit; no exponent, no infinity.
std::string plain_number(std::string_view raw, std::string_view label) {
    std::string text;
    for (char c : domain::trim_view(raw)) {
        // Spaces go wherever they stand, and each comma becomes a point. "1,500.00" therefore
        // turns into "1.500.00", whose part after the first point is "500.00", and that is refused
        // below.
        if (c == ' ') continue;
        text.push_back(c == ',' ? '.' : c);
    }
    // The plus sign is dropped because from_chars, used by arg_rate, does not accept one.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    const auto point = body.find('.');
    const std::string_view int_part = body.substr(0, point);
    const std::string_view frac_part =
        point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
    // One side of the point may be empty but not both: "5," and ",5" pass, while "", "-" and ","
    // fail.
    const bool well_formed = (int_part.empty() || domain::all_digits(int_part)) &&
                             (frac_part.empty() || domain::all_digits(frac_part)) &&
                             !(int_part.empty() && frac_part.empty());
    if (!well_formed)
        throw CliInputError(fmt::format(
            "{} invalide : « {} ». Indiquez un nombre, par exemple 1500000 ou 1500000,50.", label,
            raw));
    // The zero goes after any minus sign: "-,5" has become "-.5", body is ".5", so the position is
    // 3 - 2 = 1 and the result is "-0.5". The insertion may invalidate body and its parts, so they
    // must not be read afterwards.
    if (int_part.empty()) text.insert(text.size() - body.size(), "0");  // ",5" is 0.5
    return text;
}

}  // namespace

domain::Decimal arg_amount(std::string_view raw, std::string_view label) {
    const std::string text = plain_number(raw, label);
    try {
        // plain_number has already settled the shape, so a failure here is reported as a matter of
        // size.
        return domain::Decimal::parse(text);
    } catch (const domain::Error&) {
        throw CliInputError(fmt::format("{} invalide : « {} ». Nombre trop grand.", label, raw));
    }
}

double arg_rate(std::string_view raw, std::string_view label) {
    const std::string text = plain_number(raw, label);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        throw CliInputError(fmt::format("{} invalide : « {} ». Nombre trop grand.", label, raw));
    return value;
}

std::optional<int> optional_year(std::string_view raw, std::string_view label) {
    // "2026x" and "-2026" count as absent, while "1800" is all digits and goes on to fail the
    // range check of arg_year.
    if (!domain::all_digits(domain::trim_view(raw))) return std::nullopt;
    return arg_year(raw, label);
}

int arg_month(std::string_view raw) {
    // Text that is not a whole number becomes 0, which the range test refuses, so both kinds of
    // mistake give the same message.
    const std::int64_t month = [&] {
        try {
            return arg_int(raw, "Mois");
        } catch (const CliInputError&) {
            return std::int64_t{0};
        }
    }();
    if (month < 1 || month > 12)
        throw CliInputError(
            fmt::format("Mois invalide : « {} ». Indiquez un mois de 1 à 12.", raw));
    return static_cast<int>(month);
}

}  // namespace ledrino::cli
