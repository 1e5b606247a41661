/*
 * Does base-ten arithmetic on a 128-bit coefficient paired with a count of decimals. Text and
 * doubles both enter through parse_decimal_spelling, which reduces them to that pair. Sums and
 * comparisons first bring the two coefficients to a common scale, while products add the scales.
 * Only round and divide may drop digits, and both leave the last digit to apply_rounding.
 */
#include "domain/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

// __int128 is a compiler extension; __extension__ keeps pedantic builds from warning about it.
__extension__ using int128 = __int128;
__extension__ using uint128 = unsigned __int128;

constexpr int MAX_POW10 = 38;  // 10^38 < 2^127 - 1 < 10^39

constexpr std::array<int128, MAX_POW10 + 1> make_pow10() {
    std::array<int128, MAX_POW10 + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= MAX_POW10; ++i) p[static_cast<std::size_t>(i)] = p[i - 1] * 10;
    return p;
}
constexpr auto POW10 = make_pow10();

[[noreturn]] void overflow() {
    throw ConversionError("Montant invalide : le calcul dépasse la capacité des nombres décimaux.");
}

[[noreturn]] void not_a_number(std::string_view text) {
    throw ConversionError(
        fmt::format("Montant invalide : « {} » n'est pas un nombre décimal.", excerpt(text, 40)));
}

// c × 10^n, false on overflow.
bool scale_up(int128 c, int n, int128& out) {
    // Zero fits at whatever power, so a wide gap between scales is no overflow for it.
    if (c == 0) {
        out = 0;
        return true;
    }
    // Beyond the table even a coefficient of 1 would not fit, so this counts as overflow. After a
    // false return `out` holds no usable result.
    if (n < 0 || n > MAX_POW10) return false;
    return !__builtin_mul_overflow(c, POW10[static_cast<std::size_t>(n)], &out);
}

// Unsigned, because the lowest 128-bit value has no positive counterpart. Digits come out last
// first, so the buffer is filled from its end; the longest magnitude has 39.
std::string magnitude_digits(int128 c) {
    uint128 m = c < 0 ? uint128(0) - static_cast<uint128>(c) : static_cast<uint128>(c);
    if (m == 0) return "0";
    char buf[48];
    int i = sizeof buf;
    while (m != 0) {
        buf[--i] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    return std::string(buf + i, buf + sizeof buf);
}

// Applies a rounding mode to a truncated quotient q of a value whose sign is
// `negative`; half_cmp compares the discarded part with one half.
int128 apply_rounding(int128 q, bool negative, bool inexact, int half_cmp, Rounding mode) {
    // An exact quotient stays put in every mode, Up and Ceiling included.
    if (!inexact) return q;
    bool away = false;
    switch (mode) {
        case Rounding::HalfUp:
            away = half_cmp >= 0;
            break;
        case Rounding::HalfEven:
            // A tie moves only an odd quotient: 12.5 stays 12, 13.5 becomes 14. The remainder is
            // -1 for a negative odd q, hence the test against zero rather than one.
            away = half_cmp > 0 || (half_cmp == 0 && (q % 2) != 0);
            break;
        case Rounding::HalfDown:
            away = half_cmp > 0;
            break;
        case Rounding::Down:
            away = false;
            break;
        case Rounding::Up:
            away = true;
            break;
        case Rounding::Floor:
            // Truncation already went toward zero, so Floor has a step left only below zero: -2.3
            // truncates to -2, then becomes -3.
            away = negative;
            break;
        case Rounding::Ceiling:
            away = !negative;
            break;
    }
    if (away) q += negative ? -1 : 1;
    return q;
}

// num / (den × 10^k) rounded to an integer; den > 0, k >= 0. Never overflows.
int128 round_div(int128 num, int128 den, int k, Rounding mode) {
    const int128 q1 = num / den, r1 = num % den;
    // Taken from num because a quotient of 0 has lost the sign: -0.7 truncates to 0, and HalfUp
    // must still reach -1.
    const bool negative = num < 0;
    if (k == 0) {
        const int128 ar = r1 < 0 ? -r1 : r1;
        const int128 rest = den - ar;  // 2|r| against den without overflow
        const int half_cmp = ar < rest ? -1 : (ar == rest ? 0 : 1);
        return apply_rounding(q1, negative, r1 != 0, half_cmp, mode);
    }
    if (k > MAX_POW10) {
        // 10^k exceeds any coefficient: the quotient truncates to 0 and the
        // discarded part is below one half.
        return apply_rounding(0, negative, num != 0, -1, mode);
    }
    const int128 p = POW10[static_cast<std::size_t>(k)];
    const int128 a = q1 / p, b = q1 % p;
    const int128 ab = b < 0 ? -b : b, half = p / 2;
    // p is even, so b equal to half is a tie unless the first division left a remainder, which
    // pushes it above. For 1250 with den 1 and k 2, a is 12 and b is 50: a tie, giving 13 under
    // HalfUp and 12 under HalfEven.
    int half_cmp = ab < half ? -1 : (ab > half ? 1 : (r1 != 0 ? 1 : 0));
    return apply_rounding(a, negative, b != 0 || r1 != 0, half_cmp, mode);
}

}  // namespace

// Reads [sign] digits [. digits] [e|E [sign] digits] (exponent only when allowed).
Decimal parse_decimal_spelling(std::string_view text, bool allow_exponent) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;  // significant digits, leading zeros dropped
    int frac = 0;
    bool any_digit = false, point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch >= '0' && ch <= '9') {
            any_digit = true;
            if (point) ++frac;
            // A leading zero is not stored but still counts in frac, so "0.005" gives the digit 5
            // with frac 3.
            if (!(digits.empty() && ch == '0')) digits.push_back(ch);
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            // A second point or another character ends the number; what remains must be an
            // exponent.
            break;
        }
    }
    // A lone sign or point is refused here, while "3." and ".5" pass.
    if (!any_digit) not_a_number(text);
    long long exponent = 0;
    if (i < text.size()) {
        if (!allow_exponent || (text[i] != 'e' && text[i] != 'E')) not_a_number(text);
        ++i;
        bool eneg = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        if (i == text.size()) not_a_number(text);
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') not_a_number(text);
            exponent = exponent * 10 + (text[i] - '0');
            // Checked at each digit, so a long exponent cannot overflow its own accumulator.
            if (exponent > 100000) overflow();
        }
        if (eneg) exponent = -exponent;
    }
    // digits holds the significant digits of the integer made of all digits;
    // value = that integer × 10^(exponent - frac).
    long long scale = frac - exponent;
    // Too many digits: drop trailing zeros that only carry the scale.
    while (digits.size() > static_cast<std::size_t>(MAX_POW10) && digits.back() == '0' &&
           scale > 0) {
        // Dropping a zero and lowering the scale together leaves the value unchanged.
        digits.pop_back();
        --scale;
    }
    // A 39-digit integer may or may not fit, so each step is checked. The sum is built positive,
    // which makes the negation after it unable to overflow.
    int128 coef = 0;
    for (char ch : digits)
        if (__builtin_mul_overflow(coef, int128(10), &coef) ||
            __builtin_add_overflow(coef, int128(ch - '0'), &coef))
            overflow();
    if (negative) coef = -coef;
    // Scales are never negative, so the missing zeros go into the coefficient: "2.5e3" has digits
    // 25 and scale -2, and becomes 2500 with scale 0.
    if (scale < 0) {
        if (!scale_up(coef, static_cast<int>(-scale), coef)) overflow();
        scale = 0;
    }
    // A zero needs no long scale; capping it first spares it the refusal on the next line.
    if (coef == 0) scale = std::min<long long>(scale, MAX_POW10);
    if (scale > 100000) overflow();
    return Decimal::make(coef, static_cast<int>(scale));
}

// Stores both numbers as given; keeping the scale at zero or above is up to the callers.
Decimal Decimal::make(int128 coef, int scale) {
    Decimal d;
    d.coef_ = coef;
    d.scale_ = scale;
    return d;
}

Decimal::Decimal(std::int64_t units, int scale) : coef_(units), scale_(scale) {
    if (scale < 0) throw ValueError("Nombre de décimales négatif.");
}

Decimal Decimal::parse(std::string_view text) {
    return parse_decimal_spelling(text, false);
}

Decimal Decimal::from_double(double value) {
    // NaN and infinities are refused first, as to_chars would spell them as words.
    if (std::isnan(value)) throw ConversionError("Montant invalide : valeur non numérique (nan).");
    if (std::isinf(value))
        throw ConversionError(
            fmt::format("Montant invalide : valeur infinie ({}).", value < 0 ? "-inf" : "inf"));
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // The scientific form is why the parser is told to allow an exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return parse_decimal_spelling(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)),
                                  true);
}

bool Decimal::is_integer() const {
    if (scale_ == 0 || coef_ == 0) return true;
    if (scale_ > MAX_POW10) return false;  // |coef| < 10^39 and non-zero: a fraction
    // The decimals are the last scale_ digits of the coefficient, so they are all zero when this
    // division is exact.
    return coef_ % POW10[static_cast<std::size_t>(scale_)] == 0;
}

Decimal Decimal::operator-() const {
    int128 out;
    // Negating the lowest coefficient does not fit in 128 bits, hence the checked subtraction.
    if (__builtin_sub_overflow(int128(0), coef_, &out)) overflow();
    return make(out, scale_);
}

Decimal Decimal::normalized() const {
    if (coef_ == 0) return make(0, 0);
    int128 c = coef_;
    int s = scale_;
    // Stops at scale 0, so the zeros of a whole number such as 1200 stay.
    while (s > 0 && c % 10 == 0) {
        c /= 10;
        --s;
    }
    return make(c, s);
}

namespace {

// Brings both coefficients to the larger scale; false on overflow.
bool align(const Decimal& a, const Decimal& b, int128 ca, int128 cb, int128& xa, int128& xb,
           int& scale) {
    // The coefficients are passed in because this helper is no friend of Decimal. 1.5 and 0.25
    // meet at scale 2 as 150 and 25.
    scale = std::max(a.scale(), b.scale());
    return scale_up(ca, scale - a.scale(), xa) && scale_up(cb, scale - b.scale(), xb);
}

}  // namespace

int Decimal::compare(const Decimal& a, const Decimal& b) {
    const int sa = a.sign(), sb = b.sign();
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int128 xa, xb;
    int s;
    if (align(a, b, a.coef_, b.coef_, xa, xb, s)) return xa < xb ? -1 : (xa == xb ? 0 : 1);
    // The side that could not be scaled up is larger in magnitude than any
    // 128-bit coefficient, hence than the other side.
    const bool a_bigger = a.scale_ < b.scale_;
    // Between two positives the larger magnitude wins; between two negatives it loses.
    return (a_bigger == (sa > 0)) ? 1 : -1;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    // The first attempt keeps the larger scale, so 1.50 + 2.5 gives 4.00. If that does not fit,
    // the second strips trailing zeros, which can lower the scale enough to make room.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Decimal x = attempt == 0 ? a : a.normalized();
        const Decimal y = attempt == 0 ? b : b.normalized();
        Decimal::int128 xa, xb, sum;
        int s;
        if (align(x, y, x.coef_, y.coef_, xa, xb, s) && !__builtin_add_overflow(xa, xb, &sum))
            return Decimal::make(sum, s);
    }
    overflow();
}

Decimal operator-(const Decimal& a, const Decimal& b) {
    return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Decimal x = attempt == 0 ? a : a.normalized();
        const Decimal y = attempt == 0 ? b : b.normalized();
        Decimal::int128 product;
        if (!__builtin_mul_overflow(x.coef_, y.coef_, &product)) {
            if (product == 0) return Decimal::make(0, std::min(x.scale_ + y.scale_, MAX_POW10));
            // Scales add up: 1.25 × 0.4 is 125 × 4 at scale 3, or 0.500.
            return Decimal::make(product, x.scale_ + y.scale_);
        }
    }
    overflow();
}

Decimal Decimal::round(int places, Rounding mode) const {
    if (places < 0) throw ValueError("Nombre de décimales négatif.");
    // Adding decimals is exact, so the mode plays no part here.
    if (places >= scale_) {
        int128 out;
        if (!scale_up(coef_, places - scale_, out)) overflow();
        return make(out, places);
    }
    // 0.125 to two places divides 125 by 10: quotient 12, remainder 5, a tie that HalfUp turns
    // into 0.13.
    return make(round_div(coef_, 1, scale_ - places, mode), places);
}

Decimal Decimal::divide(const Decimal& divisor, int places, Rounding mode) const {
    if (divisor.is_zero()) throw ValueError("Division par zéro.");
    if (places < 0) throw ValueError("Nombre de décimales négatif.");
    // x / y × 10^places = x.coef × 10^e / y.coef with e = places - x.scale + y.scale.
    const long long e = static_cast<long long>(places) - scale_ + divisor.scale_;
    // Kept apart because the division runs on magnitudes, and a quotient of 0 could not show its
    // sign.
    const bool negative = (coef_ < 0) != (divisor.coef_ < 0);
    const auto mag = [](int128 v) {
        return v < 0 ? uint128(0) - static_cast<uint128>(v) : static_cast<uint128>(v);
    };
    const uint128 num = mag(coef_), den = mag(divisor.coef_);  // den < 2^127
    uint128 q = num / den, r = num % den;
    const uint128 limit = static_cast<uint128>(std::numeric_limits<int128>::max());
    if (e < 0) {
        // value = (q + r/den) / 10^k: split q by 10^k and let r break exact ties.
        const long long k = -e;
        uint128 a = 0, b = q;
        int half_cmp = -1;  // 10^k above 10^38 exceeds twice any quotient
        if (k <= MAX_POW10) {
            const auto p = static_cast<uint128>(POW10[static_cast<std::size_t>(k)]);
            a = q / p;
            b = q % p;
            const uint128 half = p / 2;
            // 1.25 / 1 to one place has e = -1: q is 125, a is 12 and b equals the half, 5. With r
            // at 0 that is a tie, and HalfUp gives 1.3.
            half_cmp = b < half ? -1 : (b > half ? 1 : (r != 0 ? 1 : 0));
        }
        const int128 sa = negative ? -static_cast<int128>(a) : static_cast<int128>(a);
        return make(apply_rounding(sa, negative, b != 0 || r != 0, half_cmp, mode), places);
    }
    // Needed before the casts to signed; the branch above divides by ten or more first.
    if (q > limit) overflow();
    // Long division, one decimal digit of the quotient per step; r < den < 2^127,
    // so sums of two remainders stay below 2^128.
    for (long long step = 0; step < e; ++step) {
        uint128 acc = 0;
        unsigned digit = 0;
        // Multiplies r by ten through ten additions, taking den off whenever it is reached, so 10
        // × r itself need not fit. The number of subtractions is the next digit: for 1 / 3 they
        // fall at the third, sixth and ninth additions, giving 3 with r back at 1.
        for (int i = 0; i < 10; ++i) {
            acc += r;
            if (acc >= den) {
                acc -= den;
                ++digit;
            }
        }
        r = acc;
        // Tested before the multiplication, so q never passes the signed limit.
        if (q > (limit - digit) / 10) overflow();
        q = q * 10 + digit;
    }
    const uint128 rest = den - r;  // 2r against den without overflow
    // 2 / 3 to two places ends with q 66 and r 2; rest is 1, so the discarded part is above one
    // half and HalfUp gives 0.67.
    const int half_cmp = r < rest ? -1 : (r == rest ? 0 : 1);
    const int128 sq = negative ? -static_cast<int128>(q) : static_cast<int128>(q);
    return make(apply_rounding(sq, negative, r != 0, half_cmp, mode), places);
}

std::int64_t Decimal::to_int64() const {
    if (!is_integer()) throw ConversionError("Montant invalide : nombre entier attendu.");
    int128 v = coef_;
    // Leaves no remainder, since is_integer has passed: 300 at scale 2 gives 3.
    if (scale_ > 0) v /= POW10[static_cast<std::size_t>(std::min(scale_, MAX_POW10))];
    // Past 38 decimals only zero counts as an integer; the clamp above merely keeps the table
    // index in range.
    if (scale_ > MAX_POW10) v = 0;
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min())
        overflow();
    return static_cast<std::int64_t>(v);
}

double Decimal::to_double() const {
    // Going through text lets from_chars round once; converting the coefficient and then dividing
    // by a power of ten could round twice.
    const std::string text = to_string();
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) return sign() < 0 ? -HUGE_VAL : HUGE_VAL;
    return value;
}

std::string Decimal::to_string() const {
    std::string digits = magnitude_digits(coef_);
    const auto scale = static_cast<std::size_t>(scale_);
    // Pads until a digit stands before the point: 5 at scale 3 becomes 0005, then 0.005.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
    // The sign goes in last, so it cannot be counted as a digit by the padding.
    if (coef_ < 0) digits.insert(0, 1, '-');
    return digits;
}

std::string float_repr(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci is "[-]d[.ddd]e±XX": split it into sign, digits and decimal exponent.
    const bool negative = sci.front() == '-';
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(negative ? 1 : 0, epos - (negative ? 1 : 0)))
        if (ch != '.') digits.push_back(ch);
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus is skipped by hand.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    // The sign comes from the text, so negative zero gives "-0.0".
    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(digits.size());
    // Exponents from -4 to 15 are written out in full, others in scientific form.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // 0.0001 has exponent -4, hence three zeros before its digit.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= n) {
            out += digits;
            // 2850 has digits 285 and exponent 3, so one zero is added before ".0".
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out += ".0";
        } else {
            // 123.45 has exponent 2, so the point goes after three digits.
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return out;
    }
    out += digits.substr(0, 1);
    // A single digit takes no point, as in "1e+16".
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return out;
}

}  // namespace ledrino::domain
