// The activity report (groups, labels, variations rounded half to even) and
// the trend series (buckets, natural sense, running treasury), on small books
// whose figures are worked out by hand, and the month series against a plain
// scan of the lines of a generated book.
#include "reports/activity.hpp"

#include <map>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "reports/series.hpp"
#include "support/test_book.hpp"

namespace ledrino::reports::test {
namespace {

using testing::StoreTest;

// The change is divided by the absolute value of the previous year, so the sign tells whether the
// figure rose or fell even after a loss: from -200 to 100 is 300 / 200, or 150 %. A previous year
// of zero has no ratio and gives 0 or 100, written without decimals whatever the places asked.
TEST(ActivityLine, VariationPercentRoundsHalfToEvenExactly) {
    struct Case {
        std::int64_t current, previous;
        int places;
        std::string expected;
    };
    // Ties go to the even neighbour: 1005 against 1000 is 0.5 % and gives 0, while 1015 is 1.5 %
    // and gives 2. In the last case the difference times 100 exceeds 64 bits, so the calculation
    // needs a wider range than the inputs.
    const Case cases[] = {
        {0, 0, 1, "0"},               // nothing either year
        {1000, 0, 1, "100"},          // new activity
        {-1000, 0, 1, "100"},         // new, whatever its sign
        {150, 100, 1, "50.0"},        //
        {50, 100, 0, "-50"},          //
        {100, -200, 0, "150"},        // against the size of a negative year
        {-300, -200, 0, "-50"},       // a loss that grows
        {1, 3, 1, "-66.7"},           // a third: rounded, not cut
        {1005, 1000, 0, "0"},         // 0.5 → 0
        {1015, 1000, 0, "2"},         // 1.5 → 2
        {1025, 1000, 0, "2"},         // 2.5 → 2
        {995, 1000, 0, "0"},          // −0.5 → 0
        {985, 1000, 0, "-2"},         // −1.5 → −2
        {100125, 100000, 2, "0.12"},  // 0.125 → 0.12, where a double gives 0.13
        {100135, 100000, 2, "0.14"},
        // Amounts near the 64-bit range still give the exact figure.
        {INT64_MAX, INT64_MAX / 2, 0, "100"},
    };
    for (const auto& c : cases) {
        const ActivityLine line{"x", c.current, c.previous};
        EXPECT_EQ(line.variation_pct(c.places).to_string(), c.expected)
            << c.current << " vs " << c.previous;
    }
}

// The account name stays empty because group labels come from the code's prefix, not from the
// accounts.
data::AccountTotals row(std::string code, std::int64_t debit, std::int64_t credit) {
    return {std::move(code), "", debit, credit};
}

// Amounts are net and in the natural sense of their class: credit less debit for class 7, debit
// less credit for class 6. Other classes, here 411 and 891, must not weigh on any figure.
TEST(ActivityFromRows, GroupsInTheirOrderWithLabelsAndNaturalAmounts) {
    // Group 70 is 1950 + 500 = 2450. Class 7 adds 70 from 741 and 1 from the code "7", giving
    // 2521. Class 6 is 400 + 80 + 300 = 780, which leaves a result of 1741.
    const std::vector<data::AccountTotals> current{
        row("601", 400, 0),  row("6011", 100, 20), row("661", 300, 0), row("701", 50, 2000),
        row("706", 0, 500),  row("741", 0, 70),    row("761", 0, 0),   row("891", 999, 0),
        row("411", 5000, 0), row("7", 0, 1),  // a one-digit code: its class, no group
    };
    const std::vector<data::AccountTotals> previous{
        row("601", 200, 0), row("701", 0, 1000), row("781", 0, 40),  // moved only the year before
        row("622", 10, 10),                                          // moved, but nets to nothing
    };
    const ActivityReport r = activity_from_rows(2025, current, previous);
    EXPECT_EQ(r.year, 2025);
    EXPECT_EQ(r.revenue, (ActivityLine{"Chiffre d'affaires (70)", 2450, 1000}));
    EXPECT_EQ(r.produits, (ActivityLine{"Total produits (cl.7)", 2521, 1040}));
    EXPECT_EQ(r.charges, (ActivityLine{"Total charges (cl.6)", 780, 200}));
    EXPECT_EQ(r.resultat, (ActivityLine{"Résultat de l'exercice", 1741, 840}));
    // Product groups come before charge groups, each in prefix order. A group is listed when
    // either year has a net amount: 78 stays for last year's 40, while 76 and 62 net to zero in
    // both years and are left out.
    const std::vector<ActivityLine> groups{
        {"70 — Ventes", 2450, 1000},
        {"74 — Autres", 70, 0},
        {"78 — Reprises de provisions", 0, 40},
        {"60 — Achats", 480, 200},
        {"66 — Charges de personnel", 300, 0},
    };
    EXPECT_EQ(r.groups, groups);
    EXPECT_EQ(r.revenue.variation(), 1450);
    EXPECT_EQ(r.revenue.variation_pct(0).to_string(), "145");
}

// The last entry, 80, belongs to neither class 6 nor class 7 and shows the label given to a prefix
// outside them.
TEST(ActivityFromRows, EveryGroupLabel) {
    const std::map<std::string, std::string> labels{{"70", "Ventes"},
                                                    {"71", "Subventions d'exploitation"},
                                                    {"72", "Production immobilisée"},
                                                    {"73", "Variations de stocks"},
                                                    {"74", "Autres"},
                                                    {"75", "Autres produits"},
                                                    {"76", "Autres"},
                                                    {"77", "Revenus financiers"},
                                                    {"78", "Reprises de provisions"},
                                                    {"79", "Transferts de charges"},
                                                    {"60", "Achats"},
                                                    {"61", "Transports"},
                                                    {"62", "Services extérieurs A"},
                                                    {"63", "Services extérieurs B"},
                                                    {"64", "Impôts et taxes"},
                                                    {"65", "Autres charges"},
                                                    {"66", "Charges de personnel"},
                                                    {"67", "Frais financiers"},
                                                    {"68", "Dotations aux amortissements"},
                                                    {"69", "Dotations aux provisions financières"},
                                                    {"80", "Autres"}};
    for (const auto& [prefix, label] : labels) EXPECT_EQ(group_label(prefix), label) << prefix;
}

// A small book whose figures the tests below work out by hand. It holds a closed year followed by
// an open one, so that special entries counted twice, or left out where they are needed, change a
// total.
class ActivityBook : public StoreTest {
protected:
    // 2024 closed (closing and carry-forward), 2025 open.
    void SetUp() override {
        insert("2024-01-01", "AN", {{"521", 5000000, 0}, {"101", 0, 5000000}}, "BILAN-INITIAL");
        insert("2024-03-10", "VTE", {{"411", 800000, 0}, {"701", 0, 800000}});
        insert("2024-06-01", "ACH", {{"601", 300000, 0}, {"521", 0, 300000}});
        // The closing entry brings 701 and 601 back to zero and moves the profit, 800000 - 300000
        // = 500000, to 131. Any report that counted it would show 2024 with no activity.
        insert("2024-12-31", "OD", {{"701", 800000, 0}, {"601", 0, 300000}, {"131", 0, 500000}},
               "CLOTURE");
        // Reopens the balance sheet of 2024: cash is 5000000 - 300000 = 4700000, and both sides
        // add up to 5500000.
        insert("2025-01-01", "AN",
               {{"521", 4700000, 0}, {"411", 800000, 0}, {"101", 0, 5000000}, {"131", 0, 500000}},
               "A-NOUVEAU");
        // This sale and the next entry sit on either side of a quarter boundary, 31 March and 1
        // April, so a bucket cut one day off shows up.
        insert("2025-03-31", "VTE", {{"521", 1200000, 0}, {"701", 0, 1200000}});
        insert("2025-04-01", "OD", {{"741", 0, 90000}, {"521", 90000, 0}});
        insert("2025-04-15", "ACH", {{"601", 450000, 0}, {"521", 0, 450000}});
        insert("2025-11-30", "BQ", {{"661", 200000, 0}, {"521", 0, 200000}});
        insert("2025-12-31", "OD", {{"831", 5000, 0}, {"521", 0, 5000}});  // class 8: not counted
    }
};

// The previous-year column has to ignore the closing entry: 2024 still reads 800000 of revenue and
// a result of 500000, not zeros.
TEST_F(ActivityBook, ClosedYearShowsItsRealFiguresAgainstTheNextOne) {
    const ActivityReport r = activity_report(db, 2025);
    EXPECT_EQ(r.revenue, (ActivityLine{"Chiffre d'affaires (70)", 1200000, 800000}));
    EXPECT_EQ(r.produits, (ActivityLine{"Total produits (cl.7)", 1290000, 800000}));
    EXPECT_EQ(r.charges, (ActivityLine{"Total charges (cl.6)", 650000, 300000}));
    EXPECT_EQ(r.resultat, (ActivityLine{"Résultat de l'exercice", 640000, 500000}));
    // The order is 70, 74, 60, 66, so the indexes 1 and 3 below are 74 and 66. The assertion keeps
    // them within bounds.
    ASSERT_EQ(r.groups.size(), 4u);
    EXPECT_EQ(r.groups[1], (ActivityLine{"74 — Autres", 90000, 0}));
    EXPECT_EQ(r.groups[3], (ActivityLine{"66 — Charges de personnel", 200000, 0}));
    // The last argument leaves out the closing entry when true. With false, its debit of 800000 on
    // 701 joins the sale's credit and the group balances to zero.
    EXPECT_EQ(group_balance(db, "70", Scope(2024), true),
              (std::pair<std::int64_t, std::int64_t>{0, 800000}));
    EXPECT_EQ(group_balance(db, "70", Scope(2024), false),
              (std::pair<std::int64_t, std::int64_t>{800000, 800000}));
}

TEST_F(ActivityBook, SeriesBucketsAndTreasuryFromTheCarryForward) {
    const PeriodSeries quarters = period_series(db, "quarter", 2025);
    EXPECT_EQ(quarters.labels, (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
    EXPECT_EQ(quarters.produits, (std::vector<std::int64_t>{1200000, 90000, 0, 0}));
    EXPECT_EQ(quarters.charges, (std::vector<std::int64_t>{0, 450000, 0, 200000}));
    // The second quarter is 90000 - 450000 = -360000. The class 8 payment of December is in
    // neither products nor charges, so the fourth quarter stays at -200000.
    EXPECT_EQ(quarters.resultat, (std::vector<std::int64_t>{1200000, -360000, 0, -200000}));
    // The carry-forward's cash opens January; the class 8 payment still moves cash.
    EXPECT_EQ(quarters.treasury, (std::vector<std::int64_t>{5900000, 5540000, 5540000, 5335000}));

    // Index 0 is January. Each value is the cash held at the end of the month, not its movement:
    // January keeps the 4700000 brought forward and March adds the sale of 1200000.
    const auto treasury = monthly_treasury(db, 2025);
    EXPECT_EQ(treasury[0], 4700000);
    EXPECT_EQ(treasury[2], 5900000);
    EXPECT_EQ(treasury[11], 5335000);

    // The closing entry of 2024 is not in December.
    const MonthlyPnl pnl2024 = monthly_pnl(db, 2024);
    EXPECT_EQ(pnl2024.produits[2], 800000);
    EXPECT_EQ(pnl2024.charges[5], 300000);
    // December holds nothing but the closing entry, so a non-zero figure here would mean that it
    // was counted.
    EXPECT_EQ(pnl2024.produits[11], 0);
    EXPECT_EQ(pnl2024.charges[11], 0);
    EXPECT_EQ(pnl2024.resultat[5], -300000);

    // A period name that is not recognised falls back to months instead of failing.
    const PeriodSeries months = period_series(db, "anything", 2025);
    EXPECT_EQ(months.labels.front(), "Jan");
    EXPECT_EQ(months.labels.back(), "Déc");
    EXPECT_EQ(months.produits[2], 1200000);

    const PeriodSeries days = period_series(db, "day", 2024);  // a leap year
    ASSERT_EQ(days.labels.size(), 366u);
    // In a leap year January and February take 31 + 29 = 60 days, so 10 March is the 70th day,
    // index 69.
    EXPECT_EQ(days.labels[69], "2024-03-10");
    EXPECT_EQ(days.produits[69], 800000);
    EXPECT_EQ(days.treasury.front(), 5000000);  // the book opening of 1 January
    EXPECT_EQ(period_series(db, "day", 2025).labels.size(), 365u);
    // The daily series of 2025 starts from the carry-forward of 1 January, just as the 2024 one
    // starts from the opening balance.
    EXPECT_EQ(period_series(db, "day", 2025).treasury.front(), 4700000);
}

TEST_F(ActivityBook, YearBucketsAddTheAskedYearAndLeaveOutCarryForwardsAndClosings) {
    // Adds an earlier year, with its cash on 571 instead of 521, to show that both accounts feed
    // the treasury.
    insert("2023-05-05", "VTE", {{"571", 1000, 0}, {"706", 0, 1000}});
    const PeriodSeries years = period_series(db, "year", 2027);
    // Years with entries are listed, plus the year asked for even when it is empty. 2026 has no
    // entries and was not asked for, so it does not appear.
    EXPECT_EQ(years.labels, (std::vector<std::string>{"2023", "2024", "2025", "2027"}));
    EXPECT_EQ(years.produits, (std::vector<std::int64_t>{1000, 800000, 1290000, 0}));
    // Cash runs across the years without the carry-forward counted again.
    EXPECT_EQ(years.treasury, (std::vector<std::int64_t>{1000, 4701000, 5336000, 5336000}));
}

TEST_F(ActivityBook, AccountSeriesInTheAccountsNaturalSense) {
    // Sets the sides explicitly so that these two accounts are read by their own sense; the
    // accounts further down rely on the sense of their class.
    db.execute("UPDATE accounts SET side = 'C' WHERE code = '701'");
    db.execute("UPDATE accounts SET side = 'D' WHERE code = '601'");
    EXPECT_EQ(account_monthly(db, "701", 2025)[2], 1200000);
    EXPECT_EQ(account_monthly(db, "601", 2025)[3], 450000);
    // Mixed: the sense of the code's class (class 5 debit, class 7 credit).
    EXPECT_EQ(account_monthly(db, "521", 2025)[0], 4700000);
    EXPECT_EQ(account_monthly(db, "741", 2025)[3], 90000);
    // A code the chart lacks reads in its class's sense too.
    EXPECT_EQ(account_series(db, "7999", "quarter", 2025).values,
              (std::vector<std::int64_t>{0, 0, 0, 0}));
    // These are the movements of each quarter, not a running balance. The carry-forward counts in
    // the first, 4700000 + 1200000, while the last has only -200000 - 5000.
    const AccountSeries q = account_series(db, "521", "quarter", 2025);
    EXPECT_EQ(q.values, (std::vector<std::int64_t>{5900000, -360000, 0, -205000}));
}

TEST_F(StoreTest, MonthSeriesAgreeWithAPlainScanOfTheLines) {
    // A fixed seed repeats the same sequence at each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> codes{"521", "571", "601", "622", "701", "706", "411", "401"};
    const std::vector<std::string> journals{"ACH", "VTE", "BQ", "OD"};
    std::vector<std::int64_t> ids;
    // Days stop at 28, which exists in every month. Debit and credit may draw the same account;
    // the entry then nets to zero, which both calculations must accept.
    for (int i = 0; i < 300; ++i) {
        const std::string date =
            fmt::format("{}-{:02d}-{:02d}", 2024 + pick(2), 1 + pick(12), 1 + pick(28));
        const std::int64_t a = 1 + pick(100000);
        ids.push_back(insert(date, journals[static_cast<std::size_t>(pick(4))],
                             {{codes[static_cast<std::size_t>(pick(8))], a, 0},
                              {codes[static_cast<std::size_t>(pick(8))], 0, a}}));
    }
    // Both entries fall within the year and carry references that the series must leave out. The
    // second one shows that a carry-forward is recognised by its reference even away from 1
    // January.
    insert("2025-12-31", "OD", {{"701", 5000, 0}, {"131", 0, 5000}}, "CLOTURE");
    insert("2025-02-01", "AN", {{"521", 777, 0}, {"101", 0, 777}}, "A-NOUVEAU");  // not on 1 Jan
    // Removes every seventh entry, 43 out of 300, so that the series has to follow deletions as
    // well as insertions.
    for (std::size_t i = 0; i < ids.size(); i += 7)
        db.execute("DELETE FROM entries WHERE id = ?", ids[i]);

    const PeriodSeries series = period_series(db, "month", 2025);
    for (int m = 1; m <= 12; ++m) {
        const std::string month = fmt::format("2025-{:02d}", m);
        // The sum expression and the class are put into the SQL text because an expression cannot
        // be bound as a parameter; the month is bound. The outer coalesce turns an empty month
        // into 0, and the one on the reference keeps entries without any, which NOT IN would drop
        // on null.
        auto scan = [&](const char* sign, const char* cls) {
            return db
                .query_value<std::int64_t>(
                    fmt::format("SELECT coalesce(sum({}), 0) FROM entry_lines l JOIN entries e"
                                " ON e.id = l.entry_id WHERE substr(e.entry_date, 1, 7) = ?"
                                " AND substr(l.account_code, 1, 1) = '{}'"
                                " AND coalesce(e.reference, '') NOT IN ('CLOTURE', 'A-NOUVEAU')",
                                sign, cls),
                    month)
                .value();
        };
        EXPECT_EQ(series.produits[static_cast<std::size_t>(m - 1)], scan("l.credit - l.debit", "7"))
            << month;
        EXPECT_EQ(series.charges[static_cast<std::size_t>(m - 1)], scan("l.debit - l.credit", "6"))
            << month;
    }
}

}  // namespace
}  // namespace ledrino::reports::test
