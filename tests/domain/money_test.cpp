/*
 * Pins down how decimal amounts become signed 64-bit counts of hundredths and how those counts are
 * shown, added and converted. Input goes through to_minor, which rounds to the hundredth and
 * throws ConversionError for text it can't read or values that don't fit. from_minor,
 * format_amount and Money then work on that integer, so rounding is settled before display begins.
 * Only to_cdf hands back an unrounded Decimal, which the caller passes to to_minor itself.
 */
#include "domain/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

TEST(ToMinor, RoundsTheDecimalSpellingHalfAwayFromZero) {
    EXPECT_EQ(to_minor(2.675), 268);  // binary 2.67499999... would give 267
    EXPECT_EQ(to_minor(1.005), 101);
    EXPECT_EQ(to_minor(-0.125), -13);
    EXPECT_EQ(to_minor(0.125), 13);
    EXPECT_EQ(to_minor("0.005"), 1);
    EXPECT_EQ(to_minor("-0.005"), -1);
    EXPECT_EQ(to_minor("0.0049"), 0);
    EXPECT_EQ(to_minor(" 12.5 "), 1250);
    EXPECT_EQ(to_minor(std::string("1234567.891")), 123456789);
    EXPECT_EQ(to_minor(10), 1000);
    EXPECT_EQ(to_minor(-7LL), -700);
    EXPECT_EQ(to_minor(10u), 1000);
    EXPECT_EQ(to_minor(Decimal::parse("0.125")), 13);
    EXPECT_EQ(to_minor(0.0), 0);
}

TEST(ToMinor, RefusesWhatIsNotAnAmount) {
    // A decimal comma, inner spaces and exponents are all refused here. Code that accepts "10,03"
    // from a form, as achat does, has to deal with the comma before the amount reaches this
    // conversion.
    for (const char* text : {"", "abc", "1,5", "12 000", "1e3", "--1", "NaN"}) {
        try {
            to_minor(text);
            // A non-fatal failure keeps the loop going, so one wrongly accepted text doesn't hide
            // the others.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find("Montant invalide"), std::string::npos);
        }
    }
    EXPECT_THROW(to_minor(std::nan("")), ConversionError);
    EXPECT_THROW(to_minor(std::numeric_limits<double>::infinity()), ConversionError);
}

TEST(ToMinor, AmountsBeyond64BitsAreRefusedNotWrapped) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // An integer argument counts whole units, so it is multiplied by 100; the largest 64-bit value
    // can't survive that and must throw.
    EXPECT_THROW(to_minor(max), ConversionError);
    EXPECT_THROW(to_minor(std::numeric_limits<std::int64_t>::min()), ConversionError);
    EXPECT_THROW(to_minor(std::numeric_limits<std::uint64_t>::max()), ConversionError);
    EXPECT_THROW(to_minor("92233720368547758.08"), ConversionError);
    // The text is exactly the largest 64-bit integer in hundredths, and one hundredth more is
    // refused above. The negative side reaches one hundredth further, as two's complement does.
    EXPECT_EQ(to_minor("92233720368547758.07"), max);
    EXPECT_EQ(to_minor("-92233720368547758.08"), std::numeric_limits<std::int64_t>::min());
    // max / 100 is 92233720368547758, the largest whole amount that still fits once multiplied by
    // 100.
    EXPECT_EQ(to_minor(max / 100), max / 100 * 100);
    EXPECT_THROW(to_minor(1e18), ConversionError);
}

TEST(FromMinor, TwoPlaces) {
    EXPECT_EQ(from_minor(12345).to_string(), "123.45");
    // The whole part is zero here, so the minus sign has to come from the amount and not from the
    // units.
    EXPECT_EQ(from_minor(-5).to_string(), "-0.05");
    EXPECT_EQ(from_minor(0).to_string(), "0.00");
}

TEST(FormatAmount, GroupsThousandsAndShowsTwoDecimals) {
    struct Case {
        std::int64_t minor;
        const char* currency;
        const char* group;
        const char* point;
        const char* shown;
    };
    // Currencies without decimals round to the whole unit: 50 hundredths give 1, 49 give 0, and
    // -49 gives 0 with no minus sign. The code is matched after trimming and upper-casing, as "xof
    // " shows. Separators are strings, not single characters, since U+202F takes several bytes in
    // UTF-8. The smallest 64-bit value is included because its magnitude has no positive 64-bit
    // counterpart.
    const Case cases[] = {
        {0, "", ",", ".", "0.00"},
        {123456789, "", ",", ".", "1,234,567.89"},
        {-123450, "", ",", ".", "-1,234.50"},
        {-5, "", ",", ".", "-0.05"},
        {99999, "", ",", ".", "999.99"},
        {100000, "", ",", ".", "1,000.00"},
        {123456789, "", " ", ",", "1 234 567,89"},
        // Separators that contain the other's character are placed in one pass.
        {123456789, "", ".", ",", "1.234.567,89"},
        {123456789, "", "\u202f", ",", "1\u202f234\u202f567,89"},
        {50, "KMF", ",", ".", "1"},
        {49, "KMF", ",", ".", "0"},
        {-49, "XOF", ",", ".", "0"},
        {-50, "xof ", ",", ".", "-1"},
        {123450, "XOF", ",", ".", "1,235"},
        {123450, "USD", ",", ".", "1,234.50"},
        {std::numeric_limits<std::int64_t>::min(), "", ",", ".", "-92,233,720,368,547,758.08"},
        {std::numeric_limits<std::int64_t>::max(), "XAF", " ", ",", "92 233 720 368 547 758"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_amount(c.minor, c.currency, c.group, c.point), c.shown) << c.minor;
}

TEST(DisplayDecimals, ZeroForWholeUnitCurrenciesWhateverTheSpelling) {
    // Whole-unit currencies are the special case; CDF and an empty code both get two decimals.
    EXPECT_EQ(display_decimals("XAF"), 0);
    EXPECT_EQ(display_decimals(" kmf"), 0);
    EXPECT_EQ(display_decimals("USD"), 2);
    EXPECT_EQ(display_decimals("CDF"), 2);
    EXPECT_EQ(display_decimals(""), 2);
}

TEST(FormatMajor, ConvertsWithToMinorFirst) {
    EXPECT_EQ(format_major(1234567.891, ""), "1,234,567.89");
    // 1234.5 first becomes 123450 hundredths, and the display then rounds 1234.50 up to 1,235.
    EXPECT_EQ(format_major(1234.5, "XAF"), "1,235");
    EXPECT_EQ(format_major("2.675", "", " ", ","), "2,68");
    EXPECT_EQ(format_major(Decimal::parse("-0.5"), "GNF"), "-1");
}

TEST(Money, ArithmeticAndCurrencyMismatch) {
    const Money a = Money::of(12.5, "USD");
    const Money b = Money::of("0.75", "USD");
    EXPECT_EQ((a + b).minor(), 1325);
    EXPECT_EQ((a - b).minor(), 1175);
    EXPECT_EQ((-a).minor(), -1250);
    EXPECT_EQ(a.amount().to_string(), "12.50");
    EXPECT_TRUE(Money::of(0, "USD").is_zero());
    EXPECT_FALSE(a.is_zero());
    try {
        (void)(a + Money::of(1, "CDF"));
        FAIL();
    } catch (const ValueError& e) {
        // The left operand's currency is named first, and the whole sentence is compared, so
        // rewording it breaks this check.
        EXPECT_STREQ(e.what(), "Cannot combine USD with CDF; convert to a common currency first.");
    }
    EXPECT_THROW((void)(Money::of(1, "CDF") - a), ValueError);
    const Money huge(std::numeric_limits<std::int64_t>::max(), "USD");
    // Sums are checked for overflow. Negation is checked too, because the smallest 64-bit value
    // has no positive counterpart.
    EXPECT_THROW((void)(huge + a), ConversionError);
    EXPECT_THROW((void)(-Money(std::numeric_limits<std::int64_t>::min(), "USD")), ConversionError);
}

TEST(Money, ConvertMultipliesByTheRateSpellingAndRoundsHalfUp) {
    // 1.15 as a double is 1.149999...; its spelling 1.15 gives an exact half here.
    EXPECT_EQ(Money(10, "USD").convert(1.15, "CDF").minor(), 12);  // 11.5 -> 12
    EXPECT_EQ(Money(-10, "USD").convert(1.15, "CDF").minor(), -12);
    // 123.45 at 2850 is 351832.50, or 35183250 hundredths. Comparing Money objects also checks
    // that the result carries the target currency.
    EXPECT_EQ(Money(12345, "USD").convert(2850.0, "CDF"), Money(35183250, "CDF"));
    // 100 hundredths times 655.957 is 65595.7, which rounds to 65596.
    EXPECT_EQ(Money(100, "EUR").convert(Decimal::parse("655.957"), "XOF").minor(), 65596);
    EXPECT_THROW(Money(std::numeric_limits<std::int64_t>::max(), "USD").convert(2.0, "CDF"),
                 ConversionError);
    EXPECT_THROW(Money(1, "USD").convert(std::nan(""), "CDF"), ConversionError);
}

TEST(Money, FormatAlwaysTwoDecimalsWithCode) {
    EXPECT_EQ(Money(-123450, "USD").format(), "-1,234.50 USD");
    // Unlike format_amount, which shows 123450 in XOF as 1,235, this form keeps the hundredths
    // whatever the currency.
    EXPECT_EQ(Money(123450, "XOF").format(), "1,234.50 XOF");
    EXPECT_EQ(Money(0, "CDF").format(), "0.00 CDF");
}

TEST(ToCdf, ExactProductWithoutRounding) {
    EXPECT_EQ(to_cdf(10.03, 2850.5).to_string(), "28590.515");
    // The product keeps the decimal places of both factors, three plus two, hence the trailing
    // zero in 0.16080.
    EXPECT_EQ(to_cdf(Decimal::parse("1.005"), Decimal::parse("0.16")).to_string(), "0.16080");
    EXPECT_EQ(to_minor(to_cdf(0.1, 0.1)), 1);  // 0.01 exactly, not 0.010000000000000002
}

}  // namespace
}  // namespace ledrino::domain
