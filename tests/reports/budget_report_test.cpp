/*
 * Sets budget lines against actual sums, both built in memory, to check how yearly and monthly
 * budgets are chosen and how accounts split into charges and products.
 */
#include "reports/budget_report.hpp"

#include <gtest/gtest.h>

namespace ledrino::reports {
namespace {

// Month 0 holds the amount for the whole year.
domain::BudgetLine row(const std::string& code, int month, std::int64_t amount) {
    return {2026, code, "Compte " + code, month, amount, ""};
}

// Account 605 shows the rule: 100 + 200 = 300 replaces the yearly 9999. For 601 the months cancel
// out, so the yearly 500 applies.
TEST(BudgetFromRows, YearlyBudgetIsTheMonthsUnlessTheyAddUpToZero) {
    const std::vector<domain::BudgetLine> lines{
        row("211", 0, 7000),                                           // not class 7: a charge
        row("601", 0, 500),  row("601", 1, 100), row("601", 2, -100),  // months sum to 0
        row("605", 0, 9999), row("605", 3, 100), row("605", 4, 200),   // months win
        row("701", 0, 1000)};
    const std::map<std::string, ActualSums> actuals{
        {"601", {700, 100}}, {"6011", {5000, 0}}, {"701", {200, 1500}}, {"211", {7000, 0}}};
    const domain::Budget b = budget_from_rows(2026, std::nullopt, lines, actuals);
    ASSERT_EQ(b.charges.size(), 3u);
    EXPECT_EQ(b.charges[0].code, "211");
    EXPECT_EQ(b.charges[0].actual, 7000);
    EXPECT_EQ(b.charges[1].budget, 500);
    EXPECT_EQ(b.charges[1].actual, 600);  // its own lines only: 6011 is not counted
    EXPECT_EQ(b.charges[2].budget, 300);
    EXPECT_EQ(b.charges[2].actual, 0);
    EXPECT_EQ(b.charges[2].taux().to_string(), "0.0");
    ASSERT_EQ(b.produits.size(), 1u);
    EXPECT_EQ(b.produits[0].name, "Compte 701");
    EXPECT_EQ(b.produits[0].actual, 1300);
    // Actual over budget in percent: 1300 / 1000.
    EXPECT_EQ(b.produits[0].taux().to_string(), "130.0");
}

// Given a month, a zero row stays zero, with no fallback to a yearly amount.
TEST(BudgetFromRows, OneMonthTakesItsOwnRowsEvenWhenZero) {
    const domain::Budget b =
        budget_from_rows(2026, 3, {row("601", 3, 0), row("701", 3, 2500)}, {{"601", {40, 0}}});
    ASSERT_EQ(b.charges.size(), 1u);
    EXPECT_EQ(b.charges[0].budget, 0);
    // Spending 40 against a zero budget gives 100.0 instead of a division by zero.
    EXPECT_EQ(b.charges[0].taux().to_string(), "100.0");
    EXPECT_EQ(b.produits[0].budget, 2500);
    EXPECT_EQ(b.month, 3);
}

}  // namespace
}  // namespace ledrino::reports
