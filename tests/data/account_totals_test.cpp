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
    db.exec("UPDATE entry_lines SET credit = 7500 WHERE credit = 7000");
    EXPECT_EQ(drifted(), 0);
    db.exec("DELETE FROM entries WHERE description = 'Vente'");
    EXPECT_EQ(drifted(), 0);
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '411'"), 0);
}

TEST_F(AccountTotalsTest, BookWrittenBeforeTheSumsExistedGetsThemAtOpening) {
    post(purchase("2025-01-10", 150000));
    post(purchase("2025-01-12", 50000));
    db.exec("DROP TRIGGER tr_account_totals_insert");
    db.exec("DELETE FROM account_totals");
    init_db(db);
    EXPECT_EQ(count("SELECT credit FROM account_totals WHERE account_code = '401'"), 200000);
    post(purchase("2025-01-13", 1));
    EXPECT_EQ(drifted(), 0);
}

}  // namespace
}  // namespace ledrino::data::test
