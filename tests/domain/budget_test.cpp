/*
 * Checks budget arithmetic: achievement rates, spreading a year over twelve months, scaling past
 * figures into a new budget, totals and the accepted period. Rates and scaled amounts round ties
 * to the even neighbour, while the monthly spread rounds down and puts the rest in December.
 */
#include "domain/budget.hpp"

#include <numeric>

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

TEST(BudgetRate, ExactPercentRoundedHalfToEven) {
    struct Case {
        std::int64_t actual, budget;
        int places;
        const char* rate;
    };
    for (const Case& c : {
             Case{0, 0, 1, "0.0"},       // nothing budgeted, nothing done
             Case{1000, 0, 1, "100.0"},  // nothing budgeted, something done
             Case{-1000, 0, 1, "100.0"},
             Case{150000, 100000, 1, "150.0"},
             Case{1, 3, 1, "33.3"},
             Case{2, 3, 1, "66.7"},
             Case{1, 8, 0, "12"},             // 12.5: tie to even
             Case{3, 8, 0, "38"},             // 37.5: tie to even
             Case{1, 16, 1, "6.2"},           // 6.25
             Case{10701, 4000, 2, "267.52"},  // 267.525, which a double holds as 267.52499…
             Case{-50000, -100000, 1, "50.0"},
         }) {
        EXPECT_EQ(budget_rate(c.actual, c.budget, c.places).to_string(), c.rate)
            << c.actual << " / " << c.budget;
    }
    EXPECT_EQ((BudgetRow{"701", "Ventes", 0, 1000}.taux().to_string()), "100.0");
}

// Eleven months get the total divided by 12 and rounded down, and December gets the rest. For −100
// 000 that is −8 334 a month, and −100 000 + 91 674 = −8 326 in December.
TEST(BudgetSpread, TwelveMonthsAddUpToTheYearWithTheRemainderInDecember) {
    struct Case {
        std::int64_t total, month, december;
    };
    for (const Case& c : {
             Case{120000000, 10000000, 10000000},  // 1,200,000.00 → 100,000.00 a month
             Case{100000, 8333, 8337},             // 1,000.00 → 83.33 … and 83.37
             Case{-100000, -8334, -8326},          // rounded down, also below zero
             Case{11, 0, 11},
             Case{-11, -1, 0},
             Case{0, 0, 0},
         }) {
        const auto months = spread_over_months(c.total);
        for (std::size_t m = 0; m < 11; ++m) EXPECT_EQ(months[m], c.month) << c.total;
        EXPECT_EQ(months[11], c.december) << c.total;
        // The type of the initial value sets the type of the sum; a plain 0 would add up in int.
        EXPECT_EQ(std::accumulate(months.begin(), months.end(), std::int64_t{0}), c.total);
    }
}

// The factor is parsed from text so that 1.1 is held exactly as a decimal.
TEST(BudgetPrefill, ScaledToTheMinorUnitTiesToEven) {
    EXPECT_EQ(scaled_amount(123456, Decimal::parse("1.1")), 135802);  // 135801.6
    EXPECT_EQ(scaled_amount(5, Decimal::parse("0.5")), 2);            // 2.5
    EXPECT_EQ(scaled_amount(15, Decimal::parse("0.5")), 8);           // 7.5
    EXPECT_EQ(scaled_amount(1000, Decimal(1)), 1000);
    EXPECT_EQ(prefill_note(2025), "D'après réalisé 2025");
}

TEST(BudgetTotals, ResultsFromProductsAndCharges) {
    Budget b{2026,
             std::nullopt,
             {{"701", "", 1000, 900}, {"706", "", 500, 700}},
             {{"601", "", 600, 650}}};
    EXPECT_EQ(b.total_produits_budget(), 1500);
    EXPECT_EQ(b.total_produits_actual(), 1600);
    EXPECT_EQ(b.total_charges_budget(), 600);
    EXPECT_EQ(b.total_charges_actual(), 650);
    EXPECT_EQ(b.resultat_prevu(), 900);
    EXPECT_EQ(b.resultat_realise(), 950);
    // Actual minus budget, 900 − 1000, so a shortfall is negative.
    EXPECT_EQ(b.produits[0].ecart(), -100);
}

// Month 0 is accepted as well as 1 to 12. The year 0 case uses a valid month so that the year
// alone causes the refusal.
TEST(BudgetPeriod, MonthAndYearOutsideTheirRangeAreRefused) {
    EXPECT_NO_THROW(check_budget_period(2026, 0));
    EXPECT_NO_THROW(check_budget_period(2026, 12));
    EXPECT_THROW(check_budget_period(2026, 13), ValueError);
    EXPECT_THROW(check_budget_period(2026, -1), ValueError);
    EXPECT_THROW(check_budget_period(0, 1), ValueError);
}

}  // namespace
}  // namespace ledrino::domain
