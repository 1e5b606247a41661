/*
 * Checks how parse_amount turns typed text into an amount in hundredths, or into an empty optional
 * when the text is refused. The rules live in one table run by a single loop, so changing a rule
 * means changing its rows.
 */
#include "domain/till_amount.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ledrino::domain::till {
namespace {

struct TypedCase {
    std::string text;
    // In hundredths: "12,5" gives 1250. Empty means the text must be refused, which is not the
    // same as a zero amount.
    std::optional<std::int64_t> minor;
};

constexpr auto none = std::nullopt;

TEST(TillAmount, ReadsWhatPeopleTypeAndNothingAmbiguous) {
    // A lone mark with three digits after it groups thousands, so "12,345" is 12345 units, or
    // 1234500; with one or two digits after it, it is decimal, so "1,23" is 123. "1234,567" fits
    // neither reading and is refused.
    const TypedCase cases[] = {
        {"15 000", 1500000},
        {"1 250,50", 125050},
        {"12,5", 1250},
        {"15.000", 1500000},
        {"1.234.567", 123456700},
        {"1,234.56", 123456},
        {"12,345", 1234500},
        {"1.234,56", 123456},
        {"-5", none},
        {"12,3456", none},
        {"1234,567", none},
        {"1,234.567", none},
        // White space of every kind is dropped, wherever it is.
        {" 15\u00A0000 ", 1500000},
        {"1\u202F250,50", 125050},
        {"1\t000\n", 100000},
        {"1\u2009000", 100000},
        // No separator, one separator.
        {"0", 0},
        {"15000", 1500000},
        {"007", 700},
        {",5", 50},
        {"0,05", 5},
        {"1,23", 123},
        {"5,", none},
        {",", none},
        {".", none},
        {"1.2.3", none},
        {"12.34.56", none},
        {"1,2345,678", none},
        {"1234.567.890", none},
        {"123,456,789", 12345678900},
        // Both marks: the last one is decimal.
        {"1,234,567.89", 123456789},
        {"1.234.567,8", 123456780},
        {"1234,567.89", 123456789},
        {",234.56", none},
        {"1.2,34", none},
        {"1.234,5.6", none},
        {"1,234,56.78", none},
        {"1,234.", none},
        // Signs, letters and symbols.
        {"+5", none},
        {"5-", none},
        {"(5)", none},
        {"12 €", none},
        {"1e3", none},
        {"", none},
        {"   ", none},
        // int64 edge.
        {"92 233 720 368 547 758,07", std::numeric_limits<std::int64_t>::max()},
        {"92233720368547758,08", none},
        {"92233720368547759", none},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_amount(c.text), c.minor) << "« " << c.text << " »";
}

}  // namespace
}  // namespace ledrino::domain::till
