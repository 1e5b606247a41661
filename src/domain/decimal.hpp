#pragma once
// Exact decimal numbers for everything multiplied by a rate or a percentage.
// A value is coefficient × 10^-scale with a 128-bit coefficient; every result
// is exact or the operation fails with a ConversionError (never wraps).
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace ledrino::domain {

enum class Rounding {
    HalfUp,    // ties away from zero (0.125 -> 0.13, -0.125 -> -0.13)
    HalfEven,  // ties to the even neighbour (0.125 -> 0.12, 0.135 -> 0.14)
    HalfDown,  // ties toward zero
    Down,      // toward zero (truncation)
    Up,        // away from zero
    Floor,     // toward minus infinity
    Ceiling,   // toward plus infinity
};

class Decimal {
public:
    Decimal() = default;  // 0
    // units × 10^-scale: Decimal(12345, 2) is 123.45. scale must be >= 0.
    explicit Decimal(std::int64_t units, int scale = 0);

    // Plain decimal spelling: optional sign, digits, optional point and digits
    // ("12", "-0.005", "+3.", ".5"). No spaces, exponents, separators or words.
    static Decimal parse(std::string_view text);
    // The double's shortest round-trip spelling (1.005 is the decimal 1.005,
    // not its binary value). NaN and infinities are refused.
    static Decimal from_double(double value);

    int scale() const { return scale_; }
    int sign() const { return coef_ < 0 ? -1 : (coef_ > 0 ? 1 : 0); }
    bool is_zero() const { return coef_ == 0; }
    bool is_integer() const;  // no non-zero fractional digit

    Decimal operator-() const;
    Decimal abs() const { return sign() < 0 ? -*this : *this; }
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }

    // The value with exactly `places` decimals (places >= 0).
    Decimal round(int places, Rounding mode = Rounding::HalfUp) const;
    // this / divisor with exactly `places` decimals; ValueError on a zero divisor.
    Decimal divide(const Decimal& divisor, int places, Rounding mode = Rounding::HalfUp) const;
    // Same value, trailing fractional zeros removed (1.500 -> 1.5).
    Decimal normalized() const;

    // An integral value that fits 64 bits; ConversionError otherwise (round first).
    std::int64_t to_int64() const;
    // Nearest double (correctly rounded from the decimal text).
    double to_double() const;
    // Plain spelling with all `scale` decimals: "-1234.50", "0.005", "42".
    std::string to_string() const;

    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        return compare(a, b) <=> 0;
    }

private:
    __extension__ using int128 = __int128;
    static int compare(const Decimal& a, const Decimal& b);
    static Decimal make(int128 coef, int scale);
    friend Decimal parse_decimal_spelling(std::string_view text, bool allow_exponent);

    int128 coef_ = 0;
    int scale_ = 0;
};

// Python-like shortest round-trip text of a double: "1.0", "2850.0", "0.1",
// "1e+16", "1.5e-05", "nan", "inf". Used wherever a float is shown as typed.
std::string float_repr(double value);

}  // namespace ledrino::domain
