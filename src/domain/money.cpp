/*
 * Turns amounts into 64-bit counts of hundredths and back into text. Input in decimal, text or
 * floating-point form passes through Decimal, is rounded to two places and then range-checked,
 * while integers are multiplied by 100 directly. Formatting works on the unsigned magnitude and
 * puts the sign back in front. Money adds a currency to such a count and refuses to add or
 * subtract across currencies. A result that does not fit 64 bits ends in ConversionError instead
 * of wrapping.
 */
#include "domain/money.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

[[noreturn]] void too_large(std::string_view amount) {
    throw ConversionError(fmt::format("Montant invalide : {} dépasse la capacité d'un montant.",
                                      excerpt(amount, 40)));
}

// Expects a value already rounded to two places, so that the product is a whole number. The range
// test has to come before to_int64, and `shown` is the caller's spelling of the amount for the
// error message.
std::int64_t checked_minor(const Decimal& rounded, std::string_view shown) {
    const Decimal minor = rounded * Decimal(100);
    if (minor > Decimal(std::numeric_limits<std::int64_t>::max()) ||
        minor < Decimal(std::numeric_limits<std::int64_t>::min()))
        too_large(shown);
    return minor.to_int64();
}

// Decimal digits grouped by threes from the left end: "1234567" -> "1,234,567".
std::string grouped(std::string_view digits, std::string_view group) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * group.size());
    // The first group takes the one to three digits left over: seven digits give 1, then 3 and 3,
    // while six give 3 and 3. Empty input yields an empty string.
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits.substr(0, lead));
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.append(group);
        out.append(digits.substr(i, 3));
    }
    return out;
}

std::string grouped(std::uint64_t units, std::string_view group) {
    return grouped(std::string_view(std::to_string(units)), group);
}

// Negating in unsigned arithmetic also covers the smallest 64-bit value, whose magnitude has no
// signed counterpart.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::string two_decimals(std::int64_t minor, std::string_view group, std::string_view point) {
    const std::uint64_t m = magnitude(minor);
    // The sign comes from the whole amount because the units part can be zero: -5 gives "-0.05".
    std::string out = minor < 0 ? "-" : "";
    out += grouped(m / 100, group);
    out.append(point);
    out += fmt::format("{:02d}", m % 100);
    return out;
}

}  // namespace

std::string format_grouped(const Decimal& value, int places, std::string_view group,
                           std::string_view point) {
    // Rounding comes first, so that a carry reaches the whole part before it is grouped: 999.995
    // at two places becomes "1,000.00".
    const Decimal rounded = value.round(places, Rounding::HalfUp);
    const std::string plain = rounded.abs().to_string();
    const auto dot = plain.find('.');
    std::string out = rounded.sign() < 0 ? "-" : "";
    out += grouped(std::string_view(plain).substr(0, dot), group);
    if (dot != std::string::npos) {
        out.append(point);
        out.append(plain, dot + 1);
    }
    return out;
}

std::int64_t to_minor(const Decimal& amount) {
    return checked_minor(amount.round(2, Rounding::HalfUp), amount.to_string());
}

std::int64_t to_minor(std::string_view amount) {
    return to_minor(Decimal::parse(trim_view(amount)));
}

std::int64_t to_minor(double amount) {
    // The decimal spelling is rounded, not the binary value: the double written 1.005 lies
    // slightly below it and would otherwise round down to 1.00.
    return to_minor(Decimal::from_double(amount));
}

std::int64_t to_minor_integer(long long amount) {
    std::int64_t out;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(amount), std::int64_t{100}, &out))
        too_large(std::to_string(amount));
    return out;
}

std::int64_t to_minor_integer(unsigned long long amount) {
    // Dividing the limit keeps the test itself from overflowing, and once it passes both the cast
    // and the product fit.
    if (amount > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max() / 100))
        too_large(std::to_string(amount));
    return static_cast<std::int64_t>(amount) * 100;
}

Decimal from_minor(std::int64_t minor) {
    return Decimal(minor, 2);
}

int display_decimals(std::string_view currency) {
    const std::string code = upper_ascii(trim_view(currency));
    return std::find(ZERO_DECIMAL.begin(), ZERO_DECIMAL.end(), code) != ZERO_DECIMAL.end() ? 0 : 2;
}

std::string format_amount(std::int64_t minor, std::string_view currency, std::string_view group,
                          std::string_view point) {
    if (display_decimals(currency) == 2) return two_decimals(minor, group, point);
    // Whole units, half away from zero, computed without overflow.
    const std::uint64_t m = magnitude(minor);
    // The remainder decides the rounding: 149 gives 1 and 150 gives 2.
    const std::uint64_t units = m / 100 + (m % 100 >= 50 ? 1 : 0);
    // An amount that rounds to zero loses its sign: -49 prints "0", while -50 prints "-1".
    std::string out = (minor < 0 && units != 0) ? "-" : "";
    out += grouped(units, group);
    return out;
}

Decimal to_cdf(const Decimal& amount, const Decimal& rate) {
    return amount * rate;
}

Decimal to_cdf(double amount, double rate) {
    return Decimal::from_double(amount) * Decimal::from_double(rate);
}

Money Money::operator+(const Money& other) const {
    if (currency_ != other.currency_)
        throw ValueError(
            fmt::format("Cannot combine {} with {}; convert to a common currency first.", currency_,
                        other.currency_));
    std::int64_t out;
    // A sum that overflowed has no usable value to show, so the message gets a description in
    // place of an amount.
    if (__builtin_add_overflow(minor_, other.minor_, &out)) too_large("la somme");
    return Money(out, currency_);
}

Money Money::operator-(const Money& other) const {
    if (currency_ != other.currency_)
        throw ValueError(
            fmt::format("Cannot combine {} with {}; convert to a common currency first.", currency_,
                        other.currency_));
    std::int64_t out;
    if (__builtin_sub_overflow(minor_, other.minor_, &out)) too_large("la différence");
    return Money(out, currency_);
}

Money Money::operator-() const {
    // The smallest 64-bit value has no positive counterpart, so negating it would overflow.
    if (minor_ == std::numeric_limits<std::int64_t>::min()) too_large("l'opposé");
    return Money(-minor_, currency_);
}

Money Money::convert(const Decimal& rate, std::string to_currency) const {
    const Decimal converted = (Decimal(minor_) * rate).round(0, Rounding::HalfUp);
    if (converted > Decimal(std::numeric_limits<std::int64_t>::max()) ||
        converted < Decimal(std::numeric_limits<std::int64_t>::min()))
        too_large(converted.to_string());
    return Money(converted.to_int64(), std::move(to_currency));
}

Money Money::convert(double rate, std::string to_currency) const {
    return convert(Decimal::from_double(rate), std::move(to_currency));
}

std::string Money::format() const {
    return two_decimals(minor_, ",", ".") + " " + currency_;
}

}  // namespace ledrino::domain
