/*
 * Checks how parse_amount turns the text of a statement cell into a signed count of hundredths,
 * given a profile's decimal and thousands separators. A blank cell is 0 but an unreadable one is
 * no value at all, so the table compares the optional itself.
 */
#include "importers/statement_amount.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ledrino::importers {
namespace {

struct AmountCase {
    std::string text;
    std::string decimal;
    std::string thousands;
    // In hundredths, so 12,5 is 1250; empty when the cell must be refused.
    std::optional<std::int64_t> minor;
};

constexpr auto none = std::nullopt;

TEST(StatementAmount, ReadsCellsWithTheProfileSeparators) {
    // The rounding cases rule out a detour through double: 2,675 is 267.5 hundredths and must give
    // 268, but the nearest double lies just below and would give 267. Leading zeros must not count
    // towards overflow, so 24 digits before the comma can still mean 12,5. A plain space as
    // thousands separator also accepts the no-break spaces U+00A0 and U+202F.
    const AmountCase cases[] = {
        // French defaults: decimal comma, space thousands.
        {"(1 234,56)", ",", " ", -123456},
        {"+12,5", ",", " ", 1250},
        {"", ",", " ", 0},
        {"   ", ",", " ", 0},
        {"150,00", ",", " ", 15000},
        {" -1 250 000,50 ", ",", " ", -125000050},
        {"1\u00A0234,56", ",", " ", 123456},
        {"1\u202F234,56", ",", " ", 123456},
        {"12,34,5", ",", " ", none},
        {"12", ",", " ", 1200},
        {",5", ",", " ", 50},
        {"5,", ",", " ", 500},
        {"-0,00", ",", " ", 0},
        // Other profiles.
        {"1.234,56", ",", ".", 123456},
        {"(12,50)", ",", ".", -1250},
        {"1,234.56", ".", ",", 123456},
        {"-7971.39", ".", ",", -797139},
        {"1'234.50", ".", "'", 123450},
        // Half away from zero at the hundredth, on the exact decimal.
        {"0,005", ",", " ", 1},
        {"-0,005", ",", " ", -1},
        {"0,0049999", ",", " ", 0},
        {"2,675", ",", " ", 268},
        {"1,005", ",", " ", 101},
        {"(0,125)", ",", " ", -13},
        {"1,00500000000000000000000000000000000000000000000001", ",", " ", 101},
        {"-1,00499999999999999999999999999999999999999999999999", ",", " ", -100},
        // Never 0 for what cannot be read.
        {"-$7,971.39", ".", ",", none},
        {"abc", ",", " ", none},
        {"-", ",", " ", none},
        {",", ",", " ", none},
        {"()", ",", " ", none},
        {"1e3", ",", " ", none},
        {"NaN", ",", " ", none},
        {"12-", ",", " ", none},
        {"1 234,56 EUR", ",", " ", none},
        {"(-5)", ",", " ", none},
        {"1.234,56", ",", " ", none},  // a point the profile does not expect
        // The int64 edge, in minor units.
        {"92233720368547758,07", ",", " ", std::numeric_limits<std::int64_t>::max()},
        {"-92233720368547758,07", ",", " ", -std::numeric_limits<std::int64_t>::max()},
        {"92233720368547758,08", ",", " ", none},
        {"99999999999999999999", ",", " ", none},
        {"000000000000000000000012,5", ",", " ", 1250},
    };
    // The message puts each string between marks, so that a blank cell or a space separator can be
    // seen.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_amount(c.text, c.decimal, c.thousands), c.minor)
            << "« " << c.text << " » decimal « " << c.decimal << " » thousands « " << c.thousands
            << " »";
    }
}

}  // namespace
}  // namespace ledrino::importers
