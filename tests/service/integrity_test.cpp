/*
 * Checks that damage to a book is detected: in the chain of entry hashes, in the seal of a closed
 * year, and in the sums kept per account and per month. Tests post entries through the service,
 * then alter the database by direct SQL and run IntegrityChecks on it. Chain and seal faults are
 * reported and left as they are, while wrong sums are rebuilt from the entry lines and audited.
 * Entry ids in the SQL follow the order of posting in a new book, so an extra posting shifts them.
 */
#include "service/integrity.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "service/entry_deletion.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using ledrino::testing::purchase;

// The book is opened in the constructor, so each test body starts with an empty one. Tests that
// need several books reset the service and open again.
class IntegrityTest : public ::testing::Test, public ledrino::testing::ServiceBook {
protected:
    IntegrityTest() { open(); }

    data::Database& db() { return service->db(); }
    IntegrityChecks checks() { return IntegrityChecks(*service); }
    std::int64_t post(domain::JournalEntry e) { return service->post(e); }
    std::int64_t count(const std::string& sql) {
        return db().query_value<std::int64_t>(sql).value_or(-1);
    }
    // Three purchases of 2024 and the year closed and sealed; one purchase of 2025.
    void sealed_2024() {
        for (const char* date : {"2024-02-01", "2024-05-01", "2024-09-01"}) post(purchase(date));
        // The closure row comes before the seal, because the seal's hash and balance signature are
        // columns of that row.
        db().exec("INSERT INTO closures (year) VALUES (2024)");
        seal_year(*service, 2024);
        post(purchase("2025-01-10", 7000));
    }
};

TEST_F(IntegrityTest, IntactBookVerifiesEverywhere) {
    sealed_2024();
    const IntegrityReport report = checks().check_all();
    EXPECT_TRUE(report.chain.ok);
    // The chain runs over all four entries, while the seal below counts the three of 2024.
    EXPECT_EQ(report.chain.checked, 4);
    EXPECT_TRUE(report.sums.ok);
    ASSERT_EQ(report.seals.size(), 1u);
    EXPECT_EQ(report.seals[0].year, 2024);
    EXPECT_TRUE(report.seals[0].check.ok);
    EXPECT_EQ(report.seals[0].check.entry_count, 3);
    EXPECT_TRUE(report.ok());

    // One year asked for: an open year has no seal and is no failure.
    const IntegrityReport open_year = checks().check_all(2025);
    EXPECT_TRUE(open_year.ok());
    EXPECT_FALSE(open_year.year_check.closed);
    EXPECT_TRUE(open_year.seals.empty());
}

// Each case makes one change and states which of the three checks must notice it. Entries 1 to 3
// lie under the 2024 seal; entry 4 does not, so changing its label breaks the chain and leaves the
// seal valid.
TEST_F(IntegrityTest, ChangesMadeOutsideTheApplicationAreFound) {
    struct Case {
        const char* name;
        const char* sql;
        std::optional<std::int64_t> broken_at;  // where the chain breaks
        // tb_match turns false only when amounts or the stored balance signature change. A new
        // description breaks the seal but not the balance.
        bool seal_ok, tb_match;
    };
    const Case cases[] = {
        {"amount of a sealed entry",
         "UPDATE entry_lines SET debit = debit + 100 WHERE entry_id = 2", 2, false, false},
        {"label of the last entry", "UPDATE entry_lines SET label = 'x' WHERE entry_id = 4", 4,
         true, true},
        {"description", "UPDATE entries SET description = 'Autre' WHERE id = 1", 1, false, true},
        {"rate", "UPDATE entries SET rate = 1.0000005 WHERE id = 3", 3, false, true},
        {"hash removed", "UPDATE entries SET chain_hash = NULL WHERE id = 3", 3, false, true},
        {"stored balance signature", "UPDATE closures SET seal_tb_sig = 'x'", std::nullopt, false,
         false},
        {"seal itself", "UPDATE closures SET seal_hash = 'x'", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is released before its directory is deleted, as it holds the database open.
        // Each case then starts from an intact book, free of the previous damage.
        service.reset();
        std::filesystem::remove_all(data_dir());
        open();
        sealed_2024();
        db().exec(c.sql);
        const IntegrityReport report = checks().check_all();
        EXPECT_EQ(report.chain.ok, !c.broken_at);
        EXPECT_EQ(report.chain.broken_at, c.broken_at);
        if (c.broken_at) {
            // Counts the entries verified before the break: 1 when entry 2 is altered, 0 when it
            // is entry 1.
            EXPECT_EQ(report.chain.checked, *c.broken_at - 1);
        }
        ASSERT_EQ(report.seals.size(), 1u);
        EXPECT_EQ(report.seals[0].check.ok, c.seal_ok);
        EXPECT_EQ(report.seals[0].check.tb_match, c.tb_match);
        EXPECT_FALSE(report.ok());
        EXPECT_EQ(checks().verify_ledger_integrity().broken_at, c.broken_at);
    }
}

TEST_F(IntegrityTest, AmountStoredAsANonIntegerBreaksTheChain) {
    post(purchase("2025-01-10", 200000000000));
    post(purchase("2025-01-11"));
    // Written by another program, past the book's own guard.
    db().exec("DROP TRIGGER tr_entry_lines_integer_update");
    // The condition on debit limits the change to the debit side of entry 1.
    db().exec("UPDATE entry_lines SET debit = 2000000000.9 WHERE entry_id = 1 AND debit > 0");
    const data::ChainStatus chain = checks().verify_ledger_integrity();
    EXPECT_FALSE(chain.ok);
    EXPECT_EQ(chain.broken_at, 1);
}

// Deleting a 2023 entry alters the chain beneath the 2024 seal, so the seal is issued again, but
// only if it was valid before the deletion.
TEST_F(IntegrityTest, SealIsIssuedAgainAfterADeletionOnlyWhenItHeld) {
    const auto early = post(purchase("2023-06-01"));
    sealed_2024();
    const std::string before =
        db().query_value<std::string>("SELECT seal_hash FROM closures WHERE year = 2024").value();
    EntryDeletion(*service).delete_entry(early);
    const ClosureCheck after = checks().verify_closure(2024);
    EXPECT_TRUE(after.ok);
    EXPECT_NE(after.seal, before);  // the chain under it changed
    // Five entries were posted and one deleted, which leaves four in the book.
    EXPECT_EQ(after.entry_count, 4);
    // Doubled quotes are SQL escapes for an apostrophe. Entry 1 is the early purchase, posted
    // before the others.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'sceau d''inaltérabilité' AND "
                    "detail LIKE 'exercice 2024 · ré-émis après suppression de l''écriture n°1%'"),
              1);
    EXPECT_TRUE(checks().verify_ledger_integrity().ok);

    // A seal that no longer held stays as evidence through the next deletion.
    const auto other = post(purchase("2023-07-01"));
    db().exec("UPDATE closures SET seal_tb_sig = 'forged' WHERE year = 2024");
    EntryDeletion(*service).delete_entry(other);
    const ClosureCheck kept = checks().verify_closure(2024);
    EXPECT_FALSE(kept.ok);
    EXPECT_FALSE(kept.tb_match);
}

// Each case lists the accounts whose kept sum must differ, in account order, and the number of
// lines left without an entry.
TEST_F(IntegrityTest, KeptSumsThatDisagreeWithTheLinesAreRebuiltAndAudited) {
    struct Case {
        const char* name;
        std::vector<const char*> sql;
        std::vector<std::string> accounts;  // differing accounts
        std::int64_t orphans;
    };
    // In SQLite, REPLACE removes the old row without firing delete triggers unless recursive
    // triggers are on, so the new line is added to a sum that still holds the old one. Foreign
    // keys are switched off in the third case so that the entry can go while its two lines stay.
    const Case cases[] = {
        {"sum forged",
         {"UPDATE account_totals SET debit = debit + 5 WHERE account_code = '601'"},
         {"601"},
         0},
        {"line replaced (no delete trigger)",
         {"INSERT OR REPLACE INTO entry_lines (id, entry_id, account_code, label, debit, credit) "
          "SELECT id, entry_id, account_code, label, debit, credit FROM entry_lines WHERE "
          "entry_id = 1"},
         {"401", "601"},
         0},
        {"entry deleted without its lines",
         {"PRAGMA foreign_keys = OFF", "DELETE FROM entries WHERE id = 2",
          "PRAGMA foreign_keys = ON"},
         {"401", "601"},
         2},
        {"sum removed", {"DELETE FROM account_totals WHERE account_code = '401'"}, {"401"}, 0},
        {"sum made a REAL",
         {"UPDATE account_totals SET credit = credit + 0.5 WHERE account_code = '401'"},
         {"401"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        std::filesystem::remove_all(data_dir());
        open();
        post(purchase("2025-01-10", 1000));
        post(purchase("2025-01-11", 300));
        for (const char* sql : c.sql) db().exec(sql);
        const KeptSumsCheck check = checks().check_kept_sums();
        EXPECT_FALSE(check.ok);
        std::vector<std::string> accounts;
        for (const auto& d : check.differences) accounts.push_back(d.account_code);
        EXPECT_EQ(accounts, c.accounts);
        EXPECT_EQ(check.orphans.count, c.orphans);
        EXPECT_TRUE(check.rebuilt);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = "
                        "'intégrité : sommes par compte recalculées'"),
                  1);
        // Rebuilt from the lines of existing entries: equal to them now.
        const KeptSumsCheck again = checks().check_kept_sums();
        EXPECT_TRUE(again.differences.empty());
        // Rebuilding corrects the sums but does not remove orphan lines, so the check still fails
        // while they exist.
        EXPECT_EQ(again.ok, c.orphans == 0);
        // With entry 2 gone, its orphan lines no longer count: 1000 remains instead of 1000 + 300.
        const std::int64_t expected_601 = c.orphans ? 1000 : 1300;
        EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '601'"),
                  expected_601);
    }
}

TEST_F(IntegrityTest, SumsPerMonthThatDisagreeWithTheLinesAreRebuiltAndAudited) {
    post(purchase("2025-01-10", 1000));
    post(purchase("2025-02-11", 300));
    db().exec(
        "UPDATE period_totals SET debit = debit + 5 WHERE month = '2025-02'"
        " AND account_code = '601'");
    const KeptSumsCheck check = checks().check_kept_sums();
    EXPECT_FALSE(check.ok);
    // Only the February sum was altered, from 300 to 305, so the sums per account still agree.
    EXPECT_TRUE(check.differences.empty());
    ASSERT_EQ(check.period_differences.size(), 1u);
    EXPECT_EQ(check.period_differences[0].month, "2025-02");
    EXPECT_TRUE(check.rebuilt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = "
                    "'intégrité : sommes par mois recalculées' AND detail LIKE '%2025-02'"),
              1);
    EXPECT_TRUE(checks().check_kept_sums().ok);
    EXPECT_EQ(count("SELECT debit FROM period_totals WHERE month = '2025-02'"
                    " AND account_code = '601'"),
              300);
}

TEST_F(IntegrityTest, OpeningNoticesSumsForgedOnOneSide) {
    post(purchase("2025-01-10", 1000));
    // Closes the book so that the change is made while the service is not running. The inner block
    // then closes the raw connection before the book is opened again.
    service.reset();
    {
        data::Database raw(data_dir() / "ledrino.db");
        raw.exec("UPDATE account_totals SET debit = 999999 WHERE account_code = '601'");
    }
    open();
    ASSERT_EQ(service->notices().size(), 1u);
    // The length is in bytes: the text has 76 characters, and the é takes two bytes in UTF-8.
    EXPECT_EQ(service->notices()[0].substr(0, 77),
              "Les sommes par compte du livre ne correspondaient plus aux lignes d'écriture");
    EXPECT_EQ(count("SELECT debit FROM account_totals WHERE account_code = '601'"), 1000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = "
                    "'intégrité : sommes par compte recalculées'"),
              1);
    // An intact book is opened without a word.
    open();
    EXPECT_TRUE(service->notices().empty());
}

}  // namespace
}  // namespace ledrino::service
