#pragma once
// Amounts: signed counts of hundredths ("minor units") of a currency, always
// hundredths even for currencies shown without decimals.
#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "domain/decimal.hpp"

namespace ledrino::domain {

// Currencies shown with no decimals (still held in hundredths).
inline constexpr std::array<std::string_view, 4> ZERO_DECIMAL{"GNF", "XOF", "XAF", "KMF"};

// Major-unit amount -> minor units, through the amount's shortest decimal
// spelling, rounded to two decimals half away from zero (1.005 -> 101,
// -0.125 -> -13). Text must be a plain decimal number (surrounding spaces
// allowed); anything else, NaN, infinities and amounts that do not fit 64 bits
// fail with ConversionError.
std::int64_t to_minor(const Decimal& amount);
std::int64_t to_minor(std::string_view amount);
std::int64_t to_minor(double amount);
std::int64_t to_minor_integer(long long amount);
std::int64_t to_minor_integer(unsigned long long amount);
template <std::integral T>
requires(!std::same_as<T, bool>) std::int64_t to_minor(T amount) {
    if constexpr (std::is_signed_v<T>)
        return to_minor_integer(static_cast<long long>(amount));
    else
        return to_minor_integer(static_cast<unsigned long long>(amount));
}
inline std::int64_t to_minor(const char* amount) {
    return to_minor(std::string_view(amount));
}
inline std::int64_t to_minor(const std::string& amount) {
    return to_minor(std::string_view(amount));
}

// The exact decimal with two places (12345 -> 123.45).
Decimal from_minor(std::int64_t minor);

// 0 when `currency` (trimmed, any case) is a zero-decimal currency, 2
// otherwise (a blank code included).
int display_decimals(std::string_view currency);

// 1,234,567.89 and -1,234.50; zero-decimal currencies rounded half up to whole
// units (123450 in XOF -> 1,235). `group` and `point` replace "," and ".".
std::string format_amount(std::int64_t minor, std::string_view currency,
                          std::string_view group = ",", std::string_view point = ".");

// A decimal with exactly `places` decimals (half up) and its whole part grouped
// by threes: format_grouped(2850, 4) == "2,850.0000".
std::string format_grouped(const Decimal& value, int places, std::string_view group = ",",
                           std::string_view point = ".");

// format_amount of a major-unit amount (converted with to_minor).
template <class Amount>
std::string format_major(const Amount& amount, std::string_view currency,
                         std::string_view group = ",", std::string_view point = ".") {
    return format_amount(to_minor(amount), currency, group, point);
}

// A major-unit amount times a rate (central-currency units per unit), exact, not
// rounded: the caller rounds with to_minor.
Decimal to_cdf(const Decimal& amount, const Decimal& rate);
Decimal to_cdf(double amount, double rate);

// An amount with its currency: the size of an entry.
class Money {
public:
    Money() = default;
    Money(std::int64_t minor, std::string currency)
        : minor_(minor), currency_(std::move(currency)) {}

    template <class Amount>
    static Money of(const Amount& amount, std::string currency) {
        return Money(to_minor(amount), std::move(currency));
    }

    std::int64_t minor() const { return minor_; }
    const std::string& currency() const { return currency_; }
    Decimal amount() const { return from_minor(minor_); }
    bool is_zero() const { return minor_ == 0; }

    // Different currencies: ValueError "Cannot combine A with B; convert to a
    // common currency first."
    Money operator+(const Money& other) const;
    Money operator-(const Money& other) const;
    Money operator-() const;

    // Minor units × rate (its decimal spelling), rounded half up to minor units.
    Money convert(double rate, std::string to_currency) const;
    Money convert(const Decimal& rate, std::string to_currency) const;

    // "-1,234.50 USD": always two decimals, whatever the currency.
    std::string format() const;

    friend bool operator==(const Money&, const Money&) = default;

private:
    std::int64_t minor_ = 0;
    std::string currency_;
};

}  // namespace ledrino::domain
