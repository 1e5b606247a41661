// The sums kept per month follow every way lines are written, moved or
// removed; what they cannot follow (a write with the triggers removed) the
// verification finds and the rebuild repairs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/kept_sums_store.hpp"
#include "data/period_sums.hpp"
#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using testing::make_entry;
using testing::purchase;
using testing::StoreTest;

// Both SQL helpers paste their argument in as the whole WHERE condition and add up every row it
// matches. A filter that leaves out the journal or kind therefore sums across them.
class PeriodSumsWritesTest : public StoreTest {
protected:
    std::size_t drifted() { return period_sum_differences(db).size(); }
    // Over no rows sum gives NULL, which coalesce turns into 0, so a month whose rows are gone
    // reads the same as one whose rows hold zero.
    std::int64_t kept(const std::string& where) {
        return count("SELECT coalesce(sum(debit), 0) FROM period_totals WHERE " + where);
    }
    // Amounts here are signed, money in positive and money out negative, unlike the debit column
    // read by kept.
    std::int64_t cash(const std::string& where) {
        return count("SELECT coalesce(sum(amount), 0) FROM flow_totals WHERE " + where);
    }
};

TEST_F(PeriodSumsWritesTest, FollowPostingBatchesDeletionsAndRepairs) {
    // A sale paid into the bank: operating cash; a vehicle: investing.
    const auto sale = post(make_entry(
        "2025-01-10", "BQ", "Vente", {{"521", 116000, 0}, {"701", 0, 100000}, {"4431", 0, 16000}}));
    post(make_entry("2025-01-20", "BQ", "Véhicule", {{"245", 50000, 0}, {"521", 0, 50000}}));
    std::vector<domain::JournalEntry> batch{purchase("2025-02-01", 7000),
                                            purchase("2025-03-02", 9000)};
    repo.post_batch(batch);
    EXPECT_EQ(drifted(), 0u);
    EXPECT_EQ(count("SELECT count(*) FROM kept_sums_pause"), 0);  // added once, at its end
    // Only debits are summed, so the 50000 credited to 521 for the vehicle leaves this at 116000;
    // the same credit shows up below as -50000 of cash.
    EXPECT_EQ(kept("month = '2025-01' AND journal_code = 'BQ' AND account_code = '521'"), 116000);
    EXPECT_EQ(kept("month = '2025-02' AND account_code = '601'"), 7000);
    EXPECT_EQ(cash("month = '2025-01' AND heading = 0"), 116000);
    EXPECT_EQ(cash("month = '2025-01' AND heading = 1"), -50000);

    // The sale's counterpart becomes a loan by a repair: its cash moves to financing.
    db.exec("UPDATE entry_lines SET account_code = '162' WHERE account_code = '701'");
    EXPECT_EQ(drifted(), 0u);
    // The heading comes from the counterpart account. With 162 in place of 701 the entire 116000
    // leaves heading 0, including the part that faces the 16000 on 4431.
    EXPECT_EQ(cash("month = '2025-01' AND heading = 2"), 116000);
    // An entry moved to another month, and made a carry-forward.
    db.exec("UPDATE entries SET entry_date = '2025-04-30' WHERE description = 'Véhicule'");
    EXPECT_EQ(kept("month = '2025-04' AND account_code = '245'"), 50000);
    db.exec(
        "UPDATE entries SET journal_code = 'AN', reference = 'A-NOUVEAU'"
        " WHERE description = 'Véhicule'");
    // Only the entry row changed, none of its lines, yet its 50000 has to move to another kind:
    // the sums depend on the entry's journal and reference as well as its date.
    EXPECT_EQ(kept("month = '2025-04' AND account_code = '245' AND kind = 1"), 50000);
    EXPECT_EQ(drifted(), 0u);

    repo.delete_entry(sale);
    EXPECT_EQ(drifted(), 0u);
    // The vehicle went to April above, so the sale was the last entry in January and its deletion
    // must bring both sums to zero.
    EXPECT_EQ(kept("month = '2025-01'"), 0);
    EXPECT_EQ(cash("month = '2025-01'"), 0);
    // Through the cascade from entries, and one line alone.
    db.exec("DELETE FROM entries WHERE entry_date = '2025-02-01'");
    db.exec("DELETE FROM entry_lines WHERE account_code = '401' AND credit = 9000");
    EXPECT_EQ(drifted(), 0u);
    // The 7000 of February went with its entry. Removing the 401 line of the March purchase leaves
    // its 601 debit of 9000 alone.
    EXPECT_EQ(kept("account_code = '601'"), 9000);
}

TEST_F(PeriodSumsWritesTest, WritesPastTheTriggersAreFoundAndRebuilt) {
    post(make_entry("2025-01-10", "CAI", "Vente", {{"571", 5000, 0}, {"701", 0, 5000}}));
    post(purchase("2025-05-03", 2000));
    KeptSumsStore store(db);
    struct Case {
        const char* name;
        std::string edit;
        std::string month;
    };
    // The cases run in order on one book, each starting from what the previous rebuild left. The
    // case that drops a trigger comes last, so no later edit runs without it. The credit of 2000.5
    // would pass for the right 2000 if the comparison cut it to an integer.
    const std::vector<Case> cases{
        {"kept sum changed",
         "UPDATE period_totals SET debit = debit + 1 WHERE account_code = '601'", "2025-05"},
        {"kept cash removed", "DELETE FROM flow_totals", "2025-01"},
        {"not an integer", "UPDATE period_totals SET credit = 2000.5 WHERE account_code = '401'",
         "2025-05"},
        {"line written without the triggers",
         "DROP TRIGGER tr_period_lines_insert; INSERT INTO entry_lines (entry_id, account_code,"
         " debit, credit) SELECT id, '601', 30, 0 FROM entries WHERE entry_date = '2025-01-10'",
         "2025-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec(c.edit);
        const auto found = store.period_differences();
        // Must stop the test here, because front() on an empty result is undefined.
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().month, c.month);
        store.rebuild();
        EXPECT_TRUE(store.period_differences().empty());
    }
}

TEST_F(PeriodSumsWritesTest, BookWrittenBeforeTheSumsExistedGetsThemAtOpening) {
    post(
        make_entry("2024-12-31", "OD", "Clôture", {{"701", 9000, 0}, {"131", 0, 9000}}, "CLOTURE"));
    post(purchase("2025-01-12", 5000));
    for (const auto& sql : period_sum_triggers()) {
        // The trigger's name starts at character 29 and ends at the first space or newline after
        // it. Every statement must therefore open with the same number of characters; a wrongly
        // cut name makes the DROP fail.
        const auto name = sql.substr(29, sql.find_first_of(" \n", 29) - 29);
        db.exec("DROP TRIGGER " + name);
    }
    // With the triggers gone and the sums emptied, the entries are all that is left to compute
    // them from.
    db.exec("DELETE FROM period_totals; DELETE FROM flow_totals");
    EXPECT_TRUE(init_needed(db));
    init_db(db);
    EXPECT_FALSE(init_needed(db));
    EXPECT_TRUE(period_sum_differences(db).empty());
    EXPECT_EQ(kept("month = '2024-12' AND kind = 3"), 9000);
    post(purchase("2025-01-13", 1000));  // the triggers are back
    // 5000 comes from the refill at opening and 1000 from the trigger on the new purchase. A
    // refill without triggers would leave 5000, triggers without a refill 1000.
    EXPECT_EQ(kept("month = '2025-01' AND account_code = '601'"), 6000);
}

}  // namespace
}  // namespace ledrino::data::test
