/*
 * Checks the customer and supplier reports: due-date schedule, overdue totals, aged balance and
 * account statement. The fixture writes entries into a real book, a store reads the rows back, and
 * the report functions turn those rows into results for a date the test supplies, so nothing
 * depends on today's date. Payments are not tied to invoices in these entries; the expected
 * amounts come from setting them against the oldest items first.
 */
#include "reports/tier_reports.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/tier_store.hpp"
#include "support/test_book.hpp"

namespace ledrino::reports {
namespace {

using testing::credit;
using testing::day;
using testing::debit;

// Inheriting the book lets the tests use insert and db directly. Each test starts from a new
// fixture object and so from its own book.
class TierReportsTest : public ::testing::Test, public testing::StoreBook {
protected:
    // An entry on the account against 701 (or 521), with an optional due date.
    std::int64_t line(const std::string& date, const std::string& account, std::int64_t dr,
                      std::int64_t cr, const std::string& due = {},
                      const std::string& reference = "FAC", const std::string& journal = "VTE") {
        // Exactly one of dr and cr should be non-zero. The counterpart swaps them to keep the
        // entry balanced, and has an empty label, so "L " plus the reference marks the tier line
        // alone.
        const std::int64_t id = insert(
            date, journal, {{account, dr, cr, "L " + reference}, {dr ? "701" : "521", cr, dr, {}}},
            reference);
        // The due date belongs to the entry, not to the line; left empty, it is not set at all.
        if (!due.empty()) db.execute("UPDATE entries SET due_date = ? WHERE id = ?", due, id);
        return id;
    }

    // Leaving kind out keeps customers and suppliers together.
    std::vector<EcheanceItem> schedule(const std::string& as_of,
                                       std::optional<domain::TierKind> kind = {}) {
        const auto rows = store.schedule_rows();
        return echeancier_from_rows(rows, day(as_of), kind);
    }
    std::array<AgeBucket, 4> aged(const std::string& code, const std::string& as_of) {
        const auto rows = store.age_rows(code);
        return aged_balance_from_rows(code, rows, day(as_of));
    }
    // A year becomes its first and last day; without a year both bounds stay empty, meaning all
    // dates.
    Releve releve(const std::string& code, std::optional<int> year) {
        std::optional<std::string> first, last;
        if (year) {
            first = std::to_string(*year) + "-01-01";
            last = std::to_string(*year) + "-12-31";
        }
        const auto rows = store.releve_lines(code, first, last);
        return releve_from_rows(code, store.releve_opening(code, first, last), rows);
    }

    // Members are built after base classes, so db already exists when the store receives it.
    data::TierStore store{db};
};

TEST_F(TierReportsTest, ScheduleSettlesOldestFirst) {
    line("2025-01-01", "4110001", 1000, 0, "2025-01-10", "F1");
    line("2025-01-02", "4110001", 500, 0, "2025-01-20", "F2");
    line("2025-01-05", "4110001", 0, 1200, {}, "REG");
    const auto items = schedule("2025-01-15");
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].reference, "F2");
    // The 1200 paid covers the 1000 of F1 and 200 of F2, which leaves 300, due in 5 days.
    EXPECT_EQ(items[0].amount, 300);
    EXPECT_EQ(items[0].days, 5);
    EXPECT_EQ(items[0].bucket(), "j0_7");
}

TEST_F(TierReportsTest, ScheduleCases) {
    // Cash sale without due date: never listed, yet the payment settles the dated invoice.
    line("2025-01-01", "4110001", 700, 0, {}, "COMPTANT");
    line("2025-01-02", "4110001", 400, 0, "2025-03-01", "F1");
    line("2025-01-03", "4110001", 0, 100, {}, "REG1");
    // Overpaid customer: nothing listed.
    line("2025-01-01", "4110002", 100, 0, "2025-02-01", "F2");
    line("2025-01-04", "4110002", 0, 250, {}, "AV");
    // Supplier invoices (credit side) due today and yesterday; lettered lines play no part.
    line("2025-02-01", "4010001", 0, 80, "2025-02-28", "A1", "ACH");
    line("2025-02-01", "4010001", 0, 90, "2025-02-27", "A2", "ACH");
    line("2025-02-01", "4010001", 0, 999, "2025-01-01", "A3", "ACH");
    // Only the tier line of A3 carries this label, so one line is lettered. Left open, A3 would
    // come first, having the earliest due date.
    db.execute("UPDATE entry_lines SET lettre = 'A' WHERE label = 'L A3'");
    // A revaluation line never counts.
    line("2025-02-01", "4010001", 0, 55, "2025-02-01", "REEVAL-2025", "OD");

    const auto items = schedule("2025-02-28");
    ASSERT_EQ(items.size(), 3U);
    // Sorted by due date, then account.
    EXPECT_EQ(items[0].reference, "A2");
    // Days run from the as-of date to the due date, so a negative count means late.
    EXPECT_EQ(items[0].days, -1);
    EXPECT_TRUE(items[0].overdue());
    EXPECT_EQ(items[0].bucket(), "retard");
    EXPECT_EQ(items[1].reference, "A1");
    EXPECT_EQ(items[1].days, 0);
    EXPECT_EQ(items[1].bucket(), "j0_7");
    EXPECT_EQ(items[1].kind, domain::TierKind::Fournisseur);
    EXPECT_EQ(items[2].reference, "F1");
    // 400 less the payment of 100; the older undated 700 absorbs none of it.
    EXPECT_EQ(items[2].amount, 300);
    EXPECT_EQ(items[2].bucket(), "j0_7");

    EXPECT_EQ(schedule("2025-02-28", domain::TierKind::Client).size(), 1U);
    const EcheanceBuckets buckets = echeancier_buckets(items);
    EXPECT_EQ(buckets.retard, 90);
    // 80 from A1, due the same day, plus 300 from F1, due the day after.
    EXPECT_EQ(buckets.j0_7, 380);
    EXPECT_EQ(buckets.j8_30 + buckets.j30p, 0);

    // Tries both sides of each limit: 7 and 30 still belong to the lower bucket.
    for (const auto& [days, bucket] : std::vector<std::pair<int, std::string>>{
             {-1, "retard"}, {0, "j0_7"}, {7, "j0_7"}, {8, "j8_30"}, {30, "j8_30"}, {31, "j30p"}})
        EXPECT_EQ(bucket_for_days(days), bucket) << days;
}

TEST_F(TierReportsTest, OverdueCustomersLargestFirst) {
    line("2025-01-01", "4110001", 100, 0, "2025-01-10", "F1");
    line("2025-01-01", "4110002", 300, 0, "2025-01-05", "F2");
    line("2025-01-01", "4110002", 50, 0, "2025-04-05", "F3");  // not yet due
    line("2025-01-01", "4110003", 100, 0, "2025-01-02", "F4");
    line("2025-01-01", "4010001", 0, 900, "2025-01-02", "A1", "ACH");
    // The schedule passed in also holds the late supplier invoice of 900, so the customer filter
    // has to be in overdue_by_client.
    const auto overdue = overdue_by_client(schedule("2025-02-01"));
    ASSERT_EQ(overdue.size(), 3U);
    EXPECT_EQ(overdue[0].code, "4110002");
    // F3 is left out because it is not yet due.
    EXPECT_EQ(overdue[0].total(), 300);
    // Equal totals keep the order they were met in (by due date: 4110003 first).
    EXPECT_EQ(overdue[1].code, "4110003");
    EXPECT_EQ(overdue[2].code, "4110001");
}

TEST_F(TierReportsTest, AgedBalance) {
    line("2024-10-01", "4110001", 400, 0);  // 122 days
    line("2024-12-01", "4110001", 300, 0);  // 61 days
    line("2025-01-20", "4110001", 200, 0);  // 11 days
    line("2025-01-25", "4110001", 0, 500);  // takes the oldest and 100 of the next
    const auto buckets = aged("4110001", "2025-01-31");
    EXPECT_EQ(buckets[0].label, "0-30 j");
    EXPECT_EQ(buckets[0].amount, 200);
    EXPECT_EQ(buckets[1].amount, 0);
    // The 500 clears the 400 of October and 100 of December, leaving 200 at 61 days, in the third
    // bucket. Age runs from the entry date, as these lines have no due date.
    EXPECT_EQ(buckets[2].amount, 200);
    EXPECT_EQ(buckets[3].label, "+90 j");
    EXPECT_EQ(buckets[3].amount, 0);

    // Supplier: credit-positive items come out negative.
    line("2024-11-15", "4010001", 0, 700, {}, "A", "ACH");
    EXPECT_EQ(aged("4010001", "2025-01-31")[2].amount, -700);

    // Overpaid: the excess goes, negative, to the bucket of the latest line.
    line("2024-09-01", "4110002", 100, 0);
    line("2025-01-30", "4110002", 0, 350);
    const auto over = aged("4110002", "2025-01-31");
    // 100 - 350 = -250, placed by the payment's age of 1 day, not by that of the old invoice.
    EXPECT_EQ(over[0].amount, -250);
    EXPECT_EQ(over[3].amount, 0);

    // An account without lines still gives its buckets, all at zero.
    for (const AgeBucket& bucket : aged("4119999", "2025-01-31")) EXPECT_EQ(bucket.amount, 0);
}

TEST_F(TierReportsTest, StatementOpeningRules) {
    line("2024-06-01", "4110001", 1000, 0, {}, "F2024");                    // before the year
    line("2025-01-01", "4110001", 600, 0, {}, "A-NOUVEAU", "AN");           // carry-forward
    line("2025-03-01", "4110001", 250, 0, {}, "REPRISE-2025-03-01", "AN");  // take-over in the year
    line("2025-04-01", "4110001", 0, 400, {}, "REG");
    line("2025-05-01", "4110001", 30, 0, {}, "REEVAL-2025", "OD");  // never
    line("2026-01-10", "4110001", 70, 0, {}, "F2026");

    const Releve year = releve("4110001", 2025);
    // 1000 from 2024 plus the take-over of 250. The carry-forward of 600 is left out, since the
    // earlier movements are already counted.
    EXPECT_EQ(year.opening, 1250);
    ASSERT_EQ(year.lines.size(), 1U);
    EXPECT_EQ(year.lines[0].reference, "REG");
    EXPECT_EQ(year.lines[0].running, 850);
    EXPECT_EQ(year.closing(), 850);

    // All dates: the opening is the book openings alone; carry-forward never counted.
    const Releve all = releve("4110001", std::nullopt);
    EXPECT_EQ(all.opening, 250);
    ASSERT_EQ(all.lines.size(), 3U);
    EXPECT_EQ(all.total_debit(), 1070);
    EXPECT_EQ(all.total_credit(), 400);
    // 250 + 1000 - 400 + 70, with the revaluation left out here too.
    EXPECT_EQ(all.lines.back().running, 920);
    EXPECT_EQ(all.lines[0].description, "L F2024");

    // A take-over dated after the year's end is not in that year's opening.
    EXPECT_EQ(releve("4110001", 2024).opening, 0);
    const Releve none = releve("4119999", 2025);
    EXPECT_EQ(none.opening, 0);
    EXPECT_TRUE(none.lines.empty());
}

}  // namespace
}  // namespace ledrino::reports
