/*
 * Checks the end of a financial year on a real SQLite book: closing, allocating the result, paying
 * dividends and reopening. Each test posts entries through the service, calls the year-end
 * operations, then reads the tables directly to compare entry lines, closures, audit texts and the
 * sums per month. Refusals are compared by their message, and a snapshot of the book taken before
 * and after shows that a refused or failed operation wrote nothing. Amounts posted or read back
 * are whole minor units, so 1'000'000'00 is 1 000 000.00, while amounts given to an allocation or
 * a payment are decimals in the main unit.
 */
#include "service/year_end.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/period_sums.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "reports/ledger_reports.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using domain::Decimal;
using domain::ValueError;
using ledrino::testing::make_entry;

class YearEndTest : public ::testing::Test {
protected:
    YearEndTest() : service(book.open()), db(service.db()), years(service) {}

    std::int64_t post(const std::string& date, const std::string& debit, const std::string& credit,
                      std::int64_t minor, const std::string& journal = "OD") {
        return book.post(date, journal, debit, credit, minor);
    }
    // The 701 / 601 year of trade: sales 1 000 000, purchases 600 000.
    void trade_year(int year) {
        // The year ends on a profit of 400 000, or 40000000 in minor units, and leaves the same
        // amount as a debit on 521. Most expected figures below come from these two.
        const std::string y = std::to_string(year);
        post(y + "-03-10", "521", "701", 1'000'000'00, "VTE");
        post(y + "-04-12", "601", "521", 600'000'00, "ACH");
    }
    std::int64_t count(const std::string& sql) {
        // When the query yields no value the answer is -1, so an expected 0 cannot be met by a
        // missing one.
        return db.query_value<std::int64_t>(sql).value_or(-1);
    }
    std::string text(const std::string& sql) {
        return db.query_value<std::string>(sql).value_or("<null>");
    }
    // Lines of an entry as "code D|C amount", in line order.
    std::vector<std::string> lines(std::int64_t id) {
        // A line carries its amount on one side and 0 on the other, so the sum of both columns is
        // the amount and a non-zero debit makes it a D. Debit 0 and credit 60000000 on 601 give
        // "601 C 60000000".
        std::vector<std::string> out;
        auto st = db.prepare(
            "SELECT account_code, debit, credit FROM entry_lines WHERE entry_id = ? ORDER BY id");
        st.bind(1, id);
        while (st.step())
            out.push_back(st.get_text(0) + (st.get_int64(1) ? " D " : " C ") +
                          std::to_string(st.get_int64(1) + st.get_int64(2)));
        return out;
    }
    std::string refusal(const std::function<void()>& action) {
        // Only a ValueError counts as a refusal; an exception of another type passes through and
        // fails the test.
        try {
            action();
        } catch (const ValueError& e) {
            return e.what();
        }
        return "<accepted>";
    }
    // What a refused or failed operation must leave as it was.
    std::string state() {
        // The sum of the sequence counters is included because an entry number used up by an
        // undone posting would not show in the number of entries.
        return std::to_string(count("SELECT COUNT(*) FROM entries")) + " entries, " +
               std::to_string(count("SELECT COUNT(*) FROM closures")) + " closures, " +
               std::to_string(count("SELECT COALESCE(SUM(last), 0) FROM entry_sequences")) +
               " numbers, seals " + text("SELECT group_concat(seal_hash) FROM closures") +
               ", affect " + text("SELECT group_concat(affectation_entry_id) FROM closures");
    }
    std::size_t backups() {
        const fs::path folder = book.data_dir() / "backups";
        // Iterating over a folder that does not exist would throw, so its absence is counted as no
        // backup.
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    // Members are initialised in this order, and each of the later ones is built from the one that
    // opens the book or from its service; moving them would use a reference before it is set.
    testing::ServiceBook book;
    LedrinoService& service;
    data::Database& db;
    YearEnd years;
};

TEST_F(YearEndTest, ClosingAYearOfTrade) {
    trade_year(2025);
    // A capital contribution outside the result, so that the carry-forward has more than the bank
    // and the result to bring over.
    post("2025-05-01", "521", "101", 50'000'00);
    // Taken before closing, because the closing entry brings 601 and 701 to zero and the report
    // must still show the same result afterwards.
    const auto income_before = reports::income_statement(db, reports::Scope(2025));

    const CloseSummary summary = years.close_exercice(2025);
    EXPECT_EQ(summary.resultat, 400'000'00);
    ASSERT_TRUE(summary.cloture_id && summary.anouveaux_id);
    // Each management account is posted on the side opposite to its balance: 601 is credited 600
    // 000, 701 debited 1 000 000, and the 400 000 between them goes to 131 as a credit.
    EXPECT_EQ(lines(*summary.cloture_id),
              (std::vector<std::string>{"601 C 60000000", "701 D 100000000", "131 C 40000000"}));
    EXPECT_EQ(text("SELECT entry_date || ' ' || journal_code || ' ' || reference FROM entries "
                   "WHERE id = " +
                   std::to_string(*summary.cloture_id)),
              "2025-12-31 OD CLOTURE");
    // 521 holds 1 000 000 - 600 000 + 50 000 = 450 000, which equals 50 000 on 101 plus 400 000 on
    // 131. The result appears here only because the closing entry is written before the balances
    // are carried.
    EXPECT_EQ(lines(*summary.anouveaux_id),
              (std::vector<std::string>{"101 C 5000000", "131 C 40000000", "521 D 45000000"}));
    EXPECT_EQ(text("SELECT entry_date || ' ' || journal_code || ' ' || reference FROM entries "
                   "WHERE id = " +
                   std::to_string(*summary.anouveaux_id)),
              "2026-01-01 AN A-NOUVEAU");
    EXPECT_EQ(summary.reported_accounts, 3);
    EXPECT_EQ(summary.seal.size(), 64u);
    EXPECT_EQ(backups(), 1u);
    EXPECT_TRUE(fs::exists(summary.backup));

    // The closed year still shows its result, the next opens on its balance
    // sheet, the whole book balances and the seal verifies.
    EXPECT_EQ(reports::income_statement(db, reports::Scope(2025)).resultat(),
              income_before.resultat());
    const auto next = reports::trial_balance(db, reports::Scope(2026));
    ASSERT_EQ(next.rows.size(), 3u);
    EXPECT_EQ(next.rows[1].code, "131");
    EXPECT_EQ(next.rows[1].credit, 400'000'00);
    EXPECT_TRUE(reports::trial_balance(db, reports::Scope::all()).is_balanced());
    EXPECT_TRUE(verify_closure(service, 2025).ok);
    EXPECT_EQ(years.closed_years(), std::set<int>{2025});
    ASSERT_EQ(years.list_closures().size(), 1u);
    EXPECT_EQ(years.list_closures()[0].seal_hash, summary.seal);
    // The seal reaches up to the carry-forward, although that entry is dated in the following
    // year.
    EXPECT_EQ(years.list_closures()[0].seal_last_id, *summary.anouveaux_id);

    // A closed year refuses entries; an amount changed outside the
    // application breaks the seal.
    EXPECT_NE(refusal([&] { post("2025-06-01", "601", "521", 100); }), "<accepted>");
    // Both sides of the purchase are raised by 1, so the entry stays balanced and a balance check
    // alone would not notice; the broken chain has to reveal it.
    db.execute("UPDATE entry_lines SET debit = debit + 1 WHERE account_code = '601' AND debit > 0");
    db.execute(
        "UPDATE entry_lines SET credit = credit + 1 WHERE account_code = '521' AND "
        "entry_id = (SELECT MIN(id) FROM entries WHERE journal_code = 'ACH')");
    const auto check = verify_closure(service, 2025);
    EXPECT_FALSE(check.ok);
    EXPECT_FALSE(check.chain_ok);
}

TEST_F(YearEndTest, LossEmptyYearsAndEarlierNumbering) {
    // A loss goes to 139 and is carried as a debit balance.
    post("2024-02-01", "622", "521", 300'00);
    // Leaves 1 000 - 300 = 700 on 521. With the loss of 300 on 139 this matches the 1 000 of
    // capital in the carry-forward.
    post("2024-02-02", "521", "101", 1'000'00);
    const auto loss = years.close_exercice(2024);
    EXPECT_EQ(loss.resultat, -300'00);
    EXPECT_EQ(lines(*loss.cloture_id), (std::vector<std::string>{"622 C 30000", "139 D 30000"}));
    EXPECT_EQ(lines(*loss.anouveaux_id),
              (std::vector<std::string>{"101 C 100000", "139 D 30000", "521 D 70000"}));

    // No management movement: no closing entry, result 0, the balances still carried.
    post("2025-03-01", "521", "162", 200'00);
    const auto quiet = years.close_exercice(2025);
    EXPECT_FALSE(quiet.cloture_id);
    EXPECT_EQ(quiet.resultat, 0);
    ASSERT_TRUE(quiet.anouveaux_id);
    EXPECT_EQ(quiet.reported_accounts, 4);
}

TEST_F(YearEndTest, EmptyBookClosesWithASealOverNothing) {
    const auto summary = years.close_exercice(2025);
    EXPECT_FALSE(summary.cloture_id);
    EXPECT_FALSE(summary.anouveaux_id);
    // The closure row exists and its fields are filled with 0: count() would give -1 if there were
    // no value.
    EXPECT_EQ(count("SELECT seal_last_id FROM closures WHERE year = 2025"), 0);
    EXPECT_EQ(count("SELECT seal_entry_count FROM closures WHERE year = 2025"), 0);
    // The expected seal is built here from the year, an empty string and the signature of a
    // balance without rows, so closing must take the same inputs when there is no entry.
    EXPECT_EQ(summary.seal, domain::seal_hash(2025, "", domain::tb_signature({})));
    EXPECT_TRUE(verify_closure(service, 2025).ok);
}

TEST_F(YearEndTest, EarlierNumberingClosesAndAllocatesOn120) {
    // Turns the book to the earlier numbering before anything is closed: 120 and 110 are made sure
    // of and 131 is taken away. From then on 120 receives the result that 131 would have received.
    db.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES ('120', 'Résultat', 'C')");
    db.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES ('110', 'Report', 'C')");
    db.execute("DELETE FROM accounts WHERE code = '131'");
    EXPECT_TRUE(years.plan_codes().legacy);
    post("2025-03-01", "521", "701", 900'00);
    const auto summary = years.close_exercice(2025);
    EXPECT_EQ(lines(*summary.cloture_id), (std::vector<std::string>{"701 D 90000", "120 C 90000"}));
    // The decimal 900 is 90000 in minor units, the whole result. The allocation empties 120 onto
    // 110.
    const auto affect = years.affect_resultat(2025, {{"110", Decimal::parse("900")}});
    EXPECT_EQ(lines(affect.affectation_id),
              (std::vector<std::string>{"120 D 90000", "110 C 90000"}));
}

TEST_F(YearEndTest, ClosingRefusalsInTheirOrderWriteNothing) {
    trade_year(2025);
    const std::string before = state();
    struct Case {
        std::string name;
        // Runs on the same book as the cases before it and is not undone, so the conditions pile
        // up and the order of the list matters.
        std::function<void()> prepare;
        int year;
        std::string message;
    };
    // From the second case on, the year is 2024 and the earlier faults are still there. The
    // imbalance is reported although class 9 is not settled, and the later opening although the
    // year is unbalanced, which fixes the order of the checks.
    const std::vector<Case> cases{
        {"earlier year open", [&] { post("2024-06-01", "601", "521", 100); }, 2025,
         "Clôturez d'abord l'exercice 2024 : les à-nouveaux de 2025 ne reprennent que le bilan "
         "de l'exercice clôturé ; 2025 partirait sans les soldes de 2024."},
        {"class 9 balance",
         [&] {
             // 901 and 902 cancel each other, so the year as a whole still balances and only the
             // check on unsettled accounts can refuse it.
             db.execute(
                 "INSERT OR IGNORE INTO accounts (code, name, side) VALUES ('901', 'x', "
                 "'D'), ('902', 'y', 'C')");
             post("2024-07-01", "901", "902", 100);
         },
         2024,
         "Ces comptes ne sont ni soldés ni reportés par la clôture : 901, 902. Soldez-les "
         "avant de clôturer."},
        {"unbalanced",
         [&] {
             // Raises the debit of the 2024 purchase without its credit, written straight to the
             // table to get an unbalanced year.
             db.execute(
                 "UPDATE entry_lines SET debit = debit + 1 WHERE account_code = '601' "
                 "AND entry_id IN (SELECT id FROM entries WHERE entry_date LIKE '2024%')");
         },
         2024, "La balance de l'exercice n'est pas équilibrée — clôture impossible."},
        {"book opens later",
         [&] {
             // Makes the first entry of 2025, the sale of 10 March, the opening of the book, so
             // that 2024 falls before it.
             db.execute(
                 "UPDATE entries SET reference = 'BILAN-INITIAL', journal_code = 'AN' "
                 "WHERE id = (SELECT MIN(id) FROM entries WHERE entry_date LIKE '2025%')");
         },
         2024,
         "Le livre s'ouvre le 10/03/2025 (écriture ECR-2025-000001) : l'exercice 2024 est "
         "antérieur et ne se clôture pas."},
    };
    for (const auto& c : cases) {
        c.prepare();
        // Taken after the preparation, which itself writes to the book.
        const std::string now = state();
        EXPECT_EQ(refusal([&] { years.close_exercice(c.year); }), c.message) << c.name;
        EXPECT_EQ(state(), now) << c.name;
        // A refusal comes before the backup is made, so no copy is left for a closing that did not
        // happen.
        EXPECT_EQ(backups(), 0u) << c.name;
    }
    EXPECT_NE(before, "");
}

TEST_F(YearEndTest, AlreadyClosedAndAFailedPostingLeaveNothing) {
    post("2025-03-01", "521", "701", 100);
    years.close_exercice(2025);
    EXPECT_EQ(refusal([&] { years.close_exercice(2025); }), "L'exercice 2025 est déjà clôturé.");

    // 2024 gets its first entry after 2025 was closed: its carry-forward
    // would land in the closed 2025 and the entry store refuses it, after the
    // closing entry of 2024 was already written in the same transaction.
    post("2024-05-01", "521", "701", 100);
    const std::string before = state();
    // Only a word of the message is looked for. "<accepted>" does not contain it, so a closing
    // that went through fails here as well.
    EXPECT_NE(refusal([&] { years.close_exercice(2024); }).find("clôturé"), std::string::npos);
    EXPECT_EQ(state(), before);
    // The closing entry of 2024 was rolled back with its hash, so the chain ends where it did
    // before.
    EXPECT_TRUE(service.repo().verify_chain().ok);
}

TEST_F(YearEndTest, AFailureAtTheLastWriteUndoesEveryWrite) {
    trade_year(2025);
    const std::string before = state();
    // The seal is the last write of a closing, the closure's allocation the
    // last of an allocation, the closure's removal the last of a reopening.
    db.exec(
        "CREATE TRIGGER no_seal BEFORE UPDATE OF seal_hash ON closures "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_THROW(years.close_exercice(2025), domain::Error);
    EXPECT_EQ(state(), before);

    // With the trigger in place the next closing would fail too, and the two parts below need a
    // closed year to start from.
    db.exec("DROP TRIGGER no_seal");
    years.close_exercice(2025);
    const std::string closed = state();
    db.exec(
        "CREATE TRIGGER no_affect BEFORE UPDATE OF affectation_entry_id ON closures "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // Allocates the whole result to a valid account, so that no refusal comes first and the
    // trigger is what stops it.
    EXPECT_THROW(years.affect_resultat(2025, {{"121", Decimal::parse("400000")}}), domain::Error);
    EXPECT_EQ(state(), closed);

    // The deletion of the closure fails after the entries have been removed; the snapshot and the
    // seal below show that they came back.
    db.exec(
        "CREATE TRIGGER no_reopen BEFORE DELETE ON closures "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_THROW(years.reopen_exercice(2025), domain::Error);
    EXPECT_EQ(state(), closed);
    EXPECT_TRUE(verify_closure(service, 2025).ok);
}

TEST_F(YearEndTest, ReopeningInOrderRemovesWhatClosingWrote) {
    post("2024-03-01", "521", "701", 500'00);
    const auto first = years.close_exercice(2024);
    post("2025-03-01", "601", "521", 100'00);
    years.close_exercice(2025);
    // 2026 has no entries of its own, only the balances carried from 2025. It closes all the same
    // and gives a second later year resting on 2024.
    years.close_exercice(2026);

    // The message lists every later closed year, newest first, which is the order in which they
    // have to be reopened.
    EXPECT_EQ(refusal([&] { years.reopen_exercice(2024); }),
              "L'exercice 2026 est clôturé et repose sur celui-ci : rouvrez d'abord, du plus "
              "récent au plus ancien, l'exercice 2026, 2025.");
    EXPECT_EQ(refusal([&] { years.reopen_exercice(2023); }), "L'exercice 2023 n'est pas clôturé.");
    years.reopen_exercice(2026);
    years.reopen_exercice(2025);
    // Counted once the later years are open again, so the difference of 2 is the closing entry and
    // the carry-forward of 2024 alone.
    const std::int64_t entries_2024_closed = count("SELECT COUNT(*) FROM entries");
    years.reopen_exercice(2024);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries_2024_closed - 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM closures"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE reference IN ('CLOTURE', 'A-NOUVEAU')"), 0);
    // The two entries removed were written before the purchase of 2025, so the chain is checked
    // with a gap in its middle and not only at its end.
    EXPECT_TRUE(service.repo().verify_chain().ok);
    // The seal is dropped with the closure, and the audit log keeps its first 16 characters.
    EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'réouverture exercice' "
                   "ORDER BY id DESC LIMIT 1"),
              "exercice 2024 · sceau " + first.seal.substr(0, 16) + "… retiré");

    // Open again: it takes entries, and closing it again seals it anew.
    post("2024-12-30", "601", "521", 10'00);
    const auto again = years.close_exercice(2024);
    EXPECT_NE(again.seal, first.seal);
    EXPECT_TRUE(verify_closure(service, 2024).ok);
}

TEST_F(YearEndTest, ClosingAndReopeningKeepTheSumsPerMonth) {
    trade_year(2024);
    auto kept = [&](const std::string& where) {
        // A sum over no rows is NULL in SQL; coalesce turns it into the 0 expected after
        // reopening.
        return count("SELECT coalesce(sum(debit), 0) FROM period_totals WHERE " + where);
    };
    years.close_exercice(2024);
    // The stored sums must equal those recomputed from the entries, both after closing and after
    // reopening.
    EXPECT_TRUE(data::period_sum_differences(db).empty());
    // The closing and the carry-forward apart, where the scopes look for them.
    EXPECT_EQ(kept("month = '2024-12' AND kind = 3 AND account_code = '701'"), 1'000'000'00);
    // 1 000 000 of sales less 600 000 of purchases, carried to 521 in January; the debit of 701
    // above is the closing entry clearing the sales in December.
    EXPECT_EQ(kept("month = '2025-01' AND kind = 1 AND account_code = '521'"), 400'000'00);
    const auto balance = reports::trial_balance(db, 2025);
    ASSERT_EQ(balance.rows.size(), 2u);  // the result carried forward, and 521
    EXPECT_EQ(balance.rows[1].code, "521");
    EXPECT_EQ(balance.rows[1].debit, 400'000'00);

    // Reopening must take both entries out of the stored sums as well, or 2025 would still open on
    // balances that no entry supports.
    years.reopen_exercice(2024);
    EXPECT_TRUE(data::period_sum_differences(db).empty());
    EXPECT_EQ(kept("kind <> 0"), 0);
    EXPECT_TRUE(reports::trial_balance(db, 2025).rows.empty());
}

TEST_F(YearEndTest, ReopeningABrokenChainRecordsTheBreak) {
    trade_year(2025);
    years.close_exercice(2025);
    // Changes the first entry behind the application's back, so its content no longer matches its
    // stored hash. Reopening still succeeds, but it leaves that hash as it is and logs the break,
    // so the change is not covered up by a fresh hash.
    db.execute("UPDATE entries SET description = 'modifiée' WHERE id = 1");
    years.reopen_exercice(2025);
    EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'intégrité : chaîne rompue'"),
              "écriture n°1 sans empreinte ou modifiée hors de l'application — non recalculée");
}

TEST_F(YearEndTest, AllocationAndDividends) {
    trade_year(2025);
    // Before closing there is no result to allocate, whatever the amount.
    EXPECT_EQ(refusal([&] {
                  years.affect_resultat(2025, {{"121", Decimal::parse("1")}});
              }),
              "Clôturez d'abord l'exercice 2025.");
    years.close_exercice(2025);
    EXPECT_EQ(years.resultat_to_affect(2025), 400'000'00);
    EXPECT_EQ(refusal([&] {
                  // One minor unit short of the result: the shares must add up exactly, and the
                  // message gives both totals in minor units.
                  years.affect_resultat(2025, {{"121", Decimal::parse("399999.99")}});
              }),
              "Le total des affectations doit être égal au résultat (39999999 ≠ 40000000).");
    EXPECT_EQ(refusal([&] {
                  // The total is right this time, so the unknown account is the only reason to
                  // refuse.
                  years.affect_resultat(2025, {{"1199", Decimal::parse("400000")}});
              }),
              "Compte d'affectation inconnu : 1199");

    // 40 000 + 160 000 + 200 000 + 0 is the whole result. The share of 0 is accepted but gets no
    // line, which leaves three credits and the debit of 131, four lines in all.
    const auto affect = years.affect_resultat(2025, {{"111", Decimal::parse("40000")},
                                                     {"465", Decimal::parse("160000")},
                                                     {"121", Decimal::parse("200000")},
                                                     {"118", Decimal::parse("0")}});
    EXPECT_EQ(affect.lines, 4);
    EXPECT_EQ(lines(affect.affectation_id),
              (std::vector<std::string>{"131 D 40000000", "111 C 4000000", "465 C 16000000",
                                        "121 C 20000000"}));
    EXPECT_EQ(text("SELECT entry_date || ' ' || reference FROM entries WHERE id = " +
                   std::to_string(affect.affectation_id)),
              "2026-01-01 AFFECT");
    EXPECT_TRUE(years.is_affected(2025));
    EXPECT_EQ(years.resultat_to_affect(2025), 0);
    EXPECT_EQ(refusal([&] {
                  years.affect_resultat(2025, {{"121", Decimal::parse("1")}});
              }),
              "Le résultat 2025 est déjà affecté.");
    // What is owed is the 160 000 that the allocation credited to 465.
    EXPECT_EQ(years.dividendes_a_payer(), 160'000'00);

    const auto day = domain::make_date(2026, 3, 1);
    // Debits 465 and credits 521 with 100 000, so 60 000 remains due. That is the ceiling the
    // first refused case below runs into.
    const auto paid = years.pay_dividendes(Decimal::parse("100000"), "521", "465", day);
    EXPECT_EQ(paid.paid, 100'000'00);
    EXPECT_EQ(paid.remaining, 60'000'00);
    EXPECT_EQ(lines(paid.entry_id), (std::vector<std::string>{"465 D 10000000", "521 C 10000000"}));
    const std::string before = state();
    struct Case {
        std::string amount, treasury, message;
    };
    // 601 exists but is not in class 5, while 5999 has the right class but does not exist, so the
    // two account checks are reached separately.
    for (const auto& c : std::vector<Case>{
             {"70000", "521", "Montant supérieur au solde dû (60000.00 CDF)."},
             {"0", "521", "Montant invalide."},
             {"-5", "521", "Montant invalide."},
             {"10", "601",
              "Le compte « 601 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
              "mobile money)."},
             {"10", "5999", "Compte de trésorerie « 5999 » introuvable."}}) {
        EXPECT_EQ(refusal([&] {
                      years.pay_dividendes(Decimal::parse(c.amount), c.treasury, "465", day);
                  }),
                  c.message);
        EXPECT_EQ(state(), before);
    }

    // Reopening removes the allocation; the payment stays.
    years.reopen_exercice(2025);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM entries WHERE id = " + std::to_string(affect.affectation_id)),
        0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE id = " + std::to_string(paid.entry_id)), 1);
    // Without the allocation 465 has lost its credit of 160 000 and keeps the debit of 100 000
    // from the payment, so nothing is due.
    EXPECT_EQ(refusal([&] { years.pay_dividendes(Decimal::parse("1"), "521", "465", day); }),
              "Aucun dividende à payer.");
    // Closed again, the result may be allocated again; a loss not to partners.
    years.close_exercice(2025);
    // The allocation went with the closure, so the full result is available again and not 0 as it
    // was after the first allocation.
    EXPECT_EQ(years.resultat_to_affect(2025), 400'000'00);
}

TEST_F(YearEndTest, RightsOfTheSignedInUser) {
    // Posted before a user is set, so the rights tried below concern the year-end operations
    // alone.
    trade_year(2025);
    domain::User clerk;
    clerk.username = "clerk";
    clerk.role = "saisie";
    service.set_current_user(clerk);
    EXPECT_THROW(years.close_exercice(2025), domain::PermissionError);
    // The year is not closed and no dividend is due, so this also shows that the right is checked
    // before the amount owed.
    EXPECT_THROW(years.pay_dividendes(Decimal::parse("1")), domain::PermissionError);
    domain::User accountant;
    accountant.username = "compta";
    accountant.role = "comptable";
    service.set_current_user(accountant);
    const auto summary = years.close_exercice(2025);
    // The name stored with the seal is that of the user signed in at the time of closing.
    EXPECT_EQ(text("SELECT sealed_by FROM closures WHERE year = 2025"), "compta");
    EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'sceau d''inaltérabilité'"),
              "exercice 2025 · " + summary.seal.substr(0, 16) + "…");
}

}  // namespace
}  // namespace ledrino::service
