// The per-account sums that the database keeps next to the lines.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using testing::make_entry;
using testing::purchase;
using testing::StoreTest;

class AccountTotalsTest : public StoreTest {
protected:
    // Accounts whose kept sums differ from the sums of their lines, or that
    // have lines and no kept sums.
    std::int64_t drifted() {
        // An account with lines may have no kept row, so the first count starts from the lines and
        // tests for NULL: a comparison with NULL is not true and would hide the gap. The second
        // count catches the reverse, a non-zero sum with no line behind it. A row at 0 and 0
        // without lines is not a drift.
        return count(
                   "SELECT COUNT(*) FROM (SELECT account_code, sum(debit) AS d, sum(credit) AS c"
                   " FROM entry_lines GROUP BY account_code) s"
                   " LEFT JOIN account_totals t ON t.account_code = s.account_code"
                   " WHERE t.account_code IS NULL OR t.debit <> s.d OR t.credit <> s.c") +
               count(
                   "SELECT COUNT(*) FROM account_totals t WHERE (t.debit <> 0 OR t.credit <> 0)"
                   " AND NOT EXISTS (SELECT 1 FROM entry_lines l"
                   " WHERE l.account_code = t.account_code)");
    }
};

// After the posts and the batch, account 601 holds 150000 + 7000 + 9000 = 166000; deleting the
// first entry takes 150000 off and leaves 16000.
TEST_F(AccountTotalsTest, FollowEveryWayLinesAreWrittenOrRemoved) {
    const auto first = post(purchase("2025-01-10", 150000));
    post(make_entry("2025-01-11", "VTE", "Vente",
                    {{"411", 116000, 0}, {"701", 0, 100000}, {"4431", 0, 16000}}));
    std::vector<domain::JournalEntry> batch{purchase("2025-02-01", 7000),
                                            purchase("2025-02-02", 9000)};
    repo.post_batch(batch);
    EXPECT_EQ(drifted(), 0);
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '601'"), 166000);

    repo.delete_entry(first);
    EXPECT_EQ(drifted(), 0);
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '601'"), 16000);

    // A repair by hand moves an amount to another account, then removes an
    // entry through the cascade from entries.
    db.exec("UPDATE entry_lines SET account_code = '602', debit = 7500 WHERE debit = 7000");
    // Between the two updates the entry is out of balance, so the sums are compared once both
    // sides are at 7500.
    db.exec("UPDATE entry_lines SET credit = 7500 WHERE credit = 7000");
    EXPECT_EQ(drifted(), 0);
    db.exec("DELETE FROM entries WHERE description = 'Vente'");
    EXPECT_EQ(drifted(), 0);
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '411'"), 0);
}

TEST_F(AccountTotalsTest, BookWrittenBeforeTheSumsExistedGetsThemAtOpening) {
    post(purchase("2025-01-10", 150000));
    post(purchase("2025-01-12", 50000));
    // With the trigger and the kept rows gone, only the lines hold the amounts. The opening must
    // fill the sums from them, 150000 + 50000 = 200000, and also put the trigger back: the last
    // post, of 1, would otherwise leave a drift.
    db.exec("DROP TRIGGER tr_account_totals_insert");
    db.exec("DELETE FROM account_totals");
    init_db(db);
    EXPECT_EQ(count("SELECT credit FROM account_totals WHERE account_code = '401'"), 200000);
    post(purchase("2025-01-13", 1));
    EXPECT_EQ(drifted(), 0);
}

TEST_F(AccountTotalsTest, SumBeyondTheIntegerRangeIsRefusedAndNothingWritten) {
    // Two make 9.2e18, just under the signed 64-bit maximum of about 9.223e18; a third would reach
    // 13.8e18.
    constexpr std::int64_t huge = 4'600'000'000'000'000'000;  // two fit, the third does not
    post(purchase("2025-01-10", huge));
    post(purchase("2025-01-11", huge));
    const std::int64_t entries = count("SELECT COUNT(*) FROM entries");
    try {
        post(purchase("2025-01-12", huge));
        ADD_FAILURE() << "posted";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "total trop élevé pour être enregistré");
    }
    // The 5 would still fit; the second entry breaks the limit. The unchanged number of entries
    // shows that the first one is undone with it.
    std::vector<domain::JournalEntry> batch{purchase("2025-02-01", 5),
                                            purchase("2025-02-02", huge)};
    EXPECT_THROW(repo.post_batch(batch), DatabaseError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries);
    // An integer addition that overflows in SQLite gives a REAL, which would round the sum, so the
    // stored type is checked as well as the value.
    EXPECT_EQ(count("SELECT typeof(debit) = 'integer' FROM account_totals WHERE account_code = "
                    "'601'"),
              1);
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '601'"), 2 * huge);
    EXPECT_EQ(drifted(), 0);
}

TEST_F(AccountTotalsTest, AmountsThatAreNotIntegersAreRefused) {
    const auto id = post(purchase("2025-01-10", 1000));
    const char* writes[] = {
        "UPDATE entry_lines SET debit = 2000000000.9 WHERE debit > 0",
        "UPDATE entry_lines SET credit = '12abc' WHERE credit > 0",
        "INSERT INTO entry_lines (entry_id, account_code, debit, credit) VALUES (?, '601', 1.5, 0)",
        "INSERT INTO entry_lines (entry_id, account_code, debit, credit) VALUES (?, '601', 0, "
        "NULL)",
    };
    for (const char* sql : writes) {
        SCOPED_TRACE(sql);
        try {
            // The inserts carry a placeholder for the id of an existing entry, so that the amount
            // is what gets refused and not the foreign key.
            if (std::string(sql).find('?') != std::string::npos)
                db.execute(sql, id);
            else
                db.exec(sql);
            ADD_FAILURE() << "written";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("montant non entier refusé"), std::string::npos)
                << e.what();
        }
    }
    // An integral REAL becomes an integer on the way in (column affinity).
    db.exec("UPDATE entry_lines SET debit = 1000.0 WHERE debit > 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines WHERE typeof(debit) <> 'integer'"), 0);
    EXPECT_EQ(drifted(), 0);
}

}  // namespace
}  // namespace ledrino::data::test
