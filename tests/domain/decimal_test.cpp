/*
 * Fixes the contract of the exact decimal type: text or a double goes in, arithmetic and rounding
 * stay exact, and text, an integer or a double comes out. Results are mostly compared through
 * to_string(), because equality ignores scale (2.50 equals 2.5) and would miss a lost trailing
 * zero. A value that does not fit raises ConversionError, while a zero divisor raises ValueError.
 */
#include "domain/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

Decimal D(const char* text) {
    return Decimal::parse(text);
}

TEST(Decimal, ParsesPlainSpellingsAndKeepsTheirScale) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // The typed scale is the shown scale, so 1.50 keeps its zero, while leading zeros, a plus sign
    // and the sign of a zero disappear. The last row is 2^127 - 1, the largest signed 128-bit
    // integer.
    const Case cases[] = {
        {"12", "12"},
        {"-0.005", "-0.005"},
        {"+3.", "3"},
        {".5", "0.5"},
        {"1.50", "1.50"},
        {"000123.4500", "123.4500"},
        {"-0", "0"},
        {"0.000", "0.000"},
        {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
    };
    for (const auto& c : cases) EXPECT_EQ(D(c.text).to_string(), c.shown) << c.text;
}

TEST(Decimal, RefusesEverythingButPlainDecimals) {
    // Blanks are refused, not trimmed, and the last text shows that digits outside ASCII do not
    // count as digits.
    for (const char* text : {"", "-", "+", ".", "1e5", "1,5", " 1", "1 ", "1 000", "abc", "1.2.3",
                             "--1", "nan", "inf", "0x10", "1_000", "١٢"})
        EXPECT_THROW(Decimal::parse(text), ConversionError) << text;
}

TEST(Decimal, TooManyDigitsIsAnErrorNotAWrap) {
    EXPECT_THROW(D("999999999999999999999999999999999999999999"), ConversionError);
    // Trailing fractional zeros beyond the capacity carry no value: accepted.
    EXPECT_EQ(D("1.000000000000000000000000000000000000000000000").normalized().to_string(), "1");
}

TEST(Decimal, FromDoubleUsesTheShortestSpelling) {
    struct Case {
        double value;
        const char* shown;
    };
    // The double nearest to 1.005 lies slightly below it, so its full binary expansion would give
    // a long tail of digits. The shortest text that reads back as the same double gives 1.005.
    // Exponents are written out, and negative zero loses its sign.
    const Case cases[] = {
        {1.005, "1.005"},       {2.675, "2.675"}, {0.1, "0.1"},
        {-0.125, "-0.125"},     {2850.0, "2850"}, {1e22, "10000000000000000000000"},
        {1.5e-7, "0.00000015"}, {-0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decimal::from_double(c.value).to_string(), c.shown);
    EXPECT_THROW(Decimal::from_double(std::nan("")), ConversionError);
    EXPECT_THROW(Decimal::from_double(std::numeric_limits<double>::infinity()), ConversionError);
    EXPECT_THROW(Decimal::from_double(-std::numeric_limits<double>::infinity()), ConversionError);
    // Finite, but its 301 digits exceed the capacity, so it ends in the same error as NaN and
    // infinity.
    EXPECT_THROW(Decimal::from_double(1e300), ConversionError);
}

TEST(Decimal, ArithmeticIsExact) {
    EXPECT_EQ((D("0.1") + D("0.2")).to_string(), "0.3");
    EXPECT_EQ((D("1.50") - D("2.125")).to_string(), "-0.625");
    // The scales add up: two places times two places give the four of 1.6048.
    EXPECT_EQ((D("10.03") * D("0.16")).to_string(), "1.6048");
    EXPECT_EQ((D("-3") * D("0.5")).to_string(), "-1.5");
    EXPECT_EQ(-D("0"), D("0"));
    EXPECT_EQ(D("2.50"), D("2.5"));
    EXPECT_LT(D("-1"), D("0.0001"));
    // Putting these two on one scale would take far more digits than 128 bits hold, so ordering
    // has to work without that overflow.
    EXPECT_GT(D("100000000000000000000000000000000000000"), D("0.00000000000000000000001"));
    EXPECT_LT(D("-100000000000000000000000000000000000000"), D("-0.00000000000000000000001"));
}

TEST(Decimal, OverflowIsReported) {
    const Decimal big = D("100000000000000000000000000000000000000");  // 10^38
    // 10^38 fits below 2^127, which is about 1.7 x 10^38, but neither ten times nor twice that
    // value does.
    EXPECT_THROW(big * D("10"), ConversionError);
    EXPECT_THROW(big + big, ConversionError);
    EXPECT_THROW(-big - big, ConversionError);
    // Forty places would need a 1 followed by forty zeros.
    EXPECT_THROW(D("1").round(40), ConversionError);
    // 2^63 is one more than a signed 64-bit integer can hold, whereas -2^63 is exactly its minimum
    // and passes. A fraction is refused, not cut off.
    EXPECT_THROW(D("9223372036854775808").to_int64(), ConversionError);
    EXPECT_THROW(D("1.5").to_int64(), ConversionError);
    EXPECT_EQ(D("-9223372036854775808").to_int64(), std::numeric_limits<std::int64_t>::min());
}

// The two modes part only on exact ties: 0.125 goes to 0.13 half up and to the even 0.12 half
// even, while 0.135 gives 0.14 both ways because 4 is even. Half up moves away from zero, so
// -0.125 becomes -0.13.
TEST(Decimal, RoundingModesOnTiesAndNonTies) {
    struct Case {
        const char* value;
        const char* half_up;
        const char* half_even;
    };
    // Rounded to two places.
    const Case cases[] = {
        {"0.125", "0.13", "0.12"},    {"0.135", "0.14", "0.14"},  {"-0.125", "-0.13", "-0.12"},
        {"-0.135", "-0.14", "-0.14"}, {"2.675", "2.68", "2.68"},  {"2.665", "2.67", "2.66"},
        {"0.1251", "0.13", "0.13"},   {"0.1249", "0.12", "0.12"}, {"1.005", "1.01", "1.00"},
        {"7", "7.00", "7.00"},        {"0.005", "0.01", "0.00"},  {"0.015", "0.02", "0.02"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D(c.value).round(2, Rounding::HalfUp).to_string(), c.half_up) << c.value;
        EXPECT_EQ(D(c.value).round(2, Rounding::HalfEven).to_string(), c.half_even) << c.value;
    }
    EXPECT_EQ(D("2.5").round(0, Rounding::HalfEven).to_string(), "2");
    EXPECT_EQ(D("3.5").round(0, Rounding::HalfEven).to_string(), "4");
    EXPECT_EQ(D("-2.5").round(0, Rounding::HalfUp).to_string(), "-3");
    // Floor goes towards minus infinity and Down towards zero, so they differ on negatives: -2.1
    // becomes -3, but -2.9 becomes -2.
    EXPECT_EQ(D("-2.1").round(0, Rounding::Floor).to_string(), "-3");
    EXPECT_EQ(D("-2.9").round(0, Rounding::Down).to_string(), "-2");
    EXPECT_EQ(D("2.1").round(0, Rounding::Ceiling).to_string(), "3");
    // A scale far beyond 38 digits still rounds correctly to zero.
    const Decimal tiny = Decimal::from_double(5e-324);
    EXPECT_EQ(tiny.round(2).to_string(), "0.00");
    // Up moves away from zero on a remainder of whatever size, so even 5e-324 becomes a full 0.01.
    EXPECT_EQ(tiny.round(2, Rounding::Up).to_string(), "0.01");
}

TEST(Decimal, DivisionRoundsAtTheRequestedPlaces) {
    EXPECT_EQ(D("10").divide(D("3"), 2).to_string(), "3.33");
    EXPECT_EQ(D("-20").divide(D("3"), 2).to_string(), "-6.67");
    // 1 / 8 is 0.125, a tie at two places, so the mode decides the last digit.
    EXPECT_EQ(D("1").divide(D("8"), 2, Rounding::HalfEven).to_string(), "0.12");
    EXPECT_EQ(D("1").divide(D("8"), 2, Rounding::HalfUp).to_string(), "0.13");
    EXPECT_EQ(D("5").divide(D("-0.4"), 0).to_string(), "-13");  // -12.5, half away from zero
    EXPECT_EQ(D("123456").divide(D("2850"), 6).to_string(), "43.317895");
    EXPECT_EQ(D("0.0000001").divide(D("100000000000000000000000000000000"), 2).to_string(), "0.00");
    EXPECT_THROW(D("1").divide(D("0"), 2), ValueError);
    // Operands near the capacity, checked with Python's decimal at 200 digits.
    EXPECT_EQ(D("0.0877609").divide(D("-1.3655823673408400511894154927561568975"), 5).to_string(),
              "-0.06427");
    EXPECT_EQ(D("-7517214852668354733962.771028229747")
                  .divide(D("-95283741.3383825518966639193735"), 6)
                  .to_string(),
              "78892943823147.740142");
    EXPECT_EQ(
        D("-53199598739738839179556453005001").divide(D("-8"), 1, Rounding::HalfEven).to_string(),
        "6649949842467354897444556625625.1");
    EXPECT_THROW(D("100000000000000000000000000000000000000").divide(D("0.1"), 0), ConversionError);
}

TEST(Decimal, ToDoubleAndPythonLikeText) {
    // Exact equality is intended: the result must be the very double that the literal stands for.
    EXPECT_EQ(D("2.675").to_double(), 2.675);
    EXPECT_EQ(D("-0.1").to_double(), -0.1);
    struct Case {
        double value;
        const char* text;
    };
    // Spellings checked against Python's repr().
    const Case cases[] = {
        {1.0, "1.0"},
        {2850.0, "2850.0"},
        {0.1, "0.1"},
        {1e9, "1000000000.0"},
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {1e16, "1e+16"},
        {1.5e-5, "1.5e-05"},
        {-0.0, "-0.0"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1e15, "1000000000000000.0"},
        {-2.5, "-2.5"},
        {std::nan(""), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // Exponent form begins at 1e16 and below 0.0001, with at least two exponent digits. Whole
    // values keep their ".0", and negative zero keeps its sign here, unlike in Decimal.
    for (const auto& c : cases) EXPECT_EQ(float_repr(c.value), c.text);
}

}  // namespace
}  // namespace ledrino::domain
