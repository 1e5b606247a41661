/*
 * Runs the bank statement service against a real book, from importing a file to saving a
 * reconciliation. The tests write small OFX or CSV files, import them so that lines pair with
 * posted movements, and check both the returned summary and the stored rows. Later tests book the
 * lines left over, learn counterparts from them, and reconcile the book balance with the
 * statement. File amounts are in major units and book amounts in minor ones, so 50000.00 is
 * compared as 5000000.
 */
#include "service/bank.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::day;

// The test book base supplies the folder, the service and the posting helper; this class adds
// statement files and direct SQL counts.
class BankTest : public ::testing::Test, public testing::ServiceBook {
protected:
    BankTest() { open(); }

    // Each call builds a new Bank, so a result that carries over from one call to the next must
    // come from the service, its book or its settings.
    Bank bank() { return Bank(*service); }

    // Binary mode writes the bytes unchanged, which the content with zero bytes below relies on.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::int64_t count(const std::string& sql) {
        // A query without a value gives -1, which cannot be confused with a real count of 0.
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }

    // An OFX statement of account 521 with the given STMTTRN blocks.
    static std::string ofx(const std::string& transactions, const std::string& balance = "") {
        // Follows the SGML form of OFX, where value tags need no closing tag. An empty balance
        // leaves out the whole LEDGERBAL block, giving a statement without a closing balance.
        return "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>CDF\n<BANKTRANLIST>"
               "\n" +
               transactions + "</BANKTRANLIST>" +
               (balance.empty() ? "" : "<LEDGERBAL><BALAMT>" + balance + "</LEDGERBAL>") +
               "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    }
    static std::string trn(const std::string& date, const std::string& amount,
                           const std::string& name, const std::string& fitid = "") {
        return "<STMTTRN><DTPOSTED>" + date + "<TRNAMT>" + amount + "<FITID>" + fitid + "<NAME>" +
               name + "</STMTTRN>\n";
    }
};

TEST_F(BankTest, ImportPairsMovementsAndReimportAddsNothing) {
    // Two identical receipts lie two days either side of the statement line of 12 March, so amount
    // and distance alone cannot choose between them.
    post("2026-03-10", "BQ", "521", "411", 5000000, "Règlement client");
    post("2026-03-14", "BQ", "521", "411", 5000000, "Règlement client");
    post("2026-03-20", "BQ", "601", "521", 300000, "Chèque fournisseur");
    // The two charges are the same down to their FITID, and the last block has a date cut to its
    // year, so three lines are readable and one is reported.
    const auto file =
        write("mars.ofx", ofx(trn("20260312", "50000.00", "VIR CLIENT", "F1") +
                                  trn("20260325", "-12.50", "FRAIS TENUE COMPTE", "F2") +
                                  trn("20260325", "-12.50", "FRAIS TENUE COMPTE", "F2") +
                                  trn("2026", "1", "ILLISIBLE"),
                              "49975.00"));
    const StatementImportSummary first = bank().import_and_match("521", file);
    EXPECT_EQ(first.parsed, 3u);
    EXPECT_EQ(first.inserted, 3u);  // the two identical charges are two lines
    EXPECT_EQ(first.skipped, 0u);
    // Only the 50 000.00 transfer finds a movement. The two charges remain to be booked, while the
    // second receipt and the cheque remain outstanding in the book.
    EXPECT_EQ(first.matched, 1u);
    EXPECT_EQ(first.to_book, 2u);
    EXPECT_EQ(first.outstanding, 2u);
    // 50 000.00 less twice 12.50 is 49 975.00, or 4997500 in minor units.
    EXPECT_EQ(first.closing, 4997500);
    EXPECT_EQ(first.currency, "CDF");
    ASSERT_EQ(first.unread_reasons.size(), 1u);
    EXPECT_EQ(first.unread_reasons[0], "date illisible");
    // The 10 March movement is the one paired (equal distance, first in book order).
    EXPECT_EQ(count("SELECT e.entry_date = '2026-03-10' FROM statement_lines s JOIN entry_lines l "
                    "ON l.id = s.matched_line_id JOIN entries e ON e.id = l.entry_id WHERE "
                    "s.status = 'matched' "
                    "AND l.pointe = 1"),
              1);

    // The same file again: its three lines are recognised and skipped, yet the import itself is
    // recorded, hence two rows in statement_imports.
    const StatementImportSummary again = bank().import_and_match("521", file);
    EXPECT_EQ(again.inserted, 0u);
    EXPECT_EQ(again.skipped, 3u);
    EXPECT_EQ(again.matched, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM statement_lines"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM statement_imports"), 2);
    EXPECT_EQ(bank().statement_closing("521"), 4997500);
}

TEST_F(BankTest, PreviewKeepsNothing) {
    post("2026-03-10", "BQ", "521", "411", 5000000);
    const auto file = write("mars.ofx", ofx(trn("20260310", "50000", "VIR")));
    // A preview returns the counts a real import would give, but neither the lines nor the ticks
    // on the movements may remain afterwards.
    const StatementImportSummary preview = bank().import_and_match("521", file, {.preview = true});
    EXPECT_EQ(preview.inserted, 1u);
    EXPECT_EQ(preview.matched, 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM statement_lines"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines WHERE pointe = 1"), 0);
}

TEST_F(BankTest, RefusalsComeFirstAndWriteNothing) {
    const auto file = write("mars.ofx", ofx(trn("20260310", "50000", "VIR")));
    EXPECT_THROW(bank().import_and_match("999", file), domain::ValueError);
    EXPECT_THROW(bank().import_and_match("601", file), domain::ValueError);
    // The length 7 covers "%PDF" and three zero bytes; without it the string would stop at the
    // first zero.
    EXPECT_THROW(bank().import_and_match("521", write("vide.pdf", std::string("%PDF\0\0\0", 7))),
                 domain::ValueError);
    UserAccounts accounts(*service);
    accounts.create_user("lea", "Lea-secret-12", "", "lecture");
    ASSERT_TRUE(accounts.login("lea", "Lea-secret-12"));
    // The file does not exist, yet the error is about permission: the user's right is checked
    // before the file is looked for.
    EXPECT_THROW(bank().import_and_match("521", dir.path() / "absent.ofx"),
                 domain::PermissionError);
    EXPECT_THROW(bank().save_csv_profile("521", importers::CsvMapping{}), domain::PermissionError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM statement_imports"), 0);
}

TEST_F(BankTest, CsvProfileIsSavedPerAccountAndUsed) {
    importers::CsvMapping m;
    m.delimiter = ",";
    m.amount_mode = "signed";
    m.date_format = "%Y-%m-%d";
    m.decimal = ".";
    bank().save_csv_profile("521", m);
    open();  // read back from config.json
    EXPECT_EQ(bank().csv_profile("521"), m);
    // A profile belongs to one exact account code. 5211 does not inherit from 521 and gets the
    // default mapping.
    EXPECT_EQ(bank().csv_profile("5211"), importers::CsvMapping{});
    const auto file = write("releve.csv", "Date,Libellé,Montant\n2026-03-02,Agios,-1.25\n");
    // The currency given by the caller applies to this CSV file, and lower case is stored as upper
    // case.
    const StatementImportSummary s = bank().import_and_match("521", file, {.currency = "usd"});
    EXPECT_EQ(s.inserted, 1u);
    EXPECT_EQ(s.currency, "USD");
    EXPECT_EQ(bank().statement_currency("521"), "USD");
}

TEST_F(BankTest, BookingALineLearnsAndPointsIt) {
    const auto file = write("mars.ofx", ofx(trn("20260325", "-1250.00", "FRAIS TENUE COMPTE MARS") +
                                            trn("20260326", "-5.00", "VIREMENT EMIS")));
    bank().import_and_match("521", file);
    const auto lines = bank().statement_lines("521");
    ASSERT_EQ(lines.size(), 2u);
    // Nothing has been learned yet, so 627 comes from the built-in rules for this label.
    EXPECT_EQ(bank().suggest_counterpart(lines[0].label), "627");
    service->db().execute(
        "INSERT INTO accounts (code, name, side) VALUES ('6278', 'Autres frais bancaires', 'D')");

    // Books to an account other than the suggested one, so that the learned choice can be told
    // apart from the rule.
    const std::int64_t entry = bank().book_statement_line(lines[0].id, "6278", "521");
    // Expects two rows: 6278 debited and 521 credited with 125000 for the -1250.00 line, dated as
    // on the statement. Only the bank side is ticked, since it is the one the statement confirms.
    EXPECT_EQ(
        count(
            "SELECT COUNT(*) FROM entry_lines l JOIN entries e ON e.id = l.entry_id WHERE e.id = " +
            std::to_string(entry) +
            " AND e.journal_code = 'BQ' AND e.entry_date = '2026-03-25' AND ((l.account_code = "
            "'6278' AND "
            "l.debit = 125000) OR (l.account_code = '521' AND l.credit = 125000 AND l.pointe = "
            "1))"),
        2);
    EXPECT_EQ(bank().statement_line(lines[0].id)->status, "booked");
    // The prefix, letter case and year differ from the booked label, yet the learned 6278 now wins
    // over 627.
    EXPECT_EQ(bank().suggest_counterpart("Prlv frais tenue compte mars 2027"), "6278");

    // Booked once only; unknown line or counterpart refused; a refused posting leaves the line as
    // it was.
    EXPECT_THROW(bank().book_statement_line(lines[0].id, "6278", "521"), domain::ValueError);
    EXPECT_THROW(bank().book_statement_line(999, "627", "521"), domain::ValueError);
    EXPECT_THROW(bank().book_statement_line(lines[1].id, "6999", "521"), domain::ValueError);
    // With the account switched off, the counterpart still exists but the entry cannot be posted,
    // so the failure comes later than for the unknown 6999.
    service->db().execute("UPDATE accounts SET active = 0 WHERE code = '627'");
    EXPECT_ANY_THROW(bank().book_statement_line(lines[1].id, "627", "521"));
    EXPECT_EQ(bank().statement_line(lines[1].id)->status, "unmatched");
    // No rule or learned choice fits this label, and its refused bookings taught nothing, so the
    // fallback 471 is returned.
    EXPECT_EQ(bank().suggest_counterpart("VIREMENT EMIS"), "471");
}

TEST_F(BankTest, BookingStandsWhenTheLearnedCounterpartCannotBeSaved) {
    const auto file = write("mars.ofx", ofx(trn("20260325", "-1250.00", "FRAIS TENUE COMPTE MARS")));
    bank().import_and_match("521", file);
    const auto lines = bank().statement_lines("521");
    ASSERT_EQ(lines.size(), 1u);
    service->mark_chain();  // a book that has posted before
    // Settings that cannot be written: a folder holds the settings file's name.
    const auto config = service->config_path();
    // The file goes first because a folder cannot be created over it. The inner folder keeps the
    // new one from being empty, so a rename cannot replace it.
    std::filesystem::remove(config);
    std::filesystem::create_directories(config / "bloque");

    const std::int64_t entry = bank().book_statement_line(lines[0].id, "627", "521");
    EXPECT_GT(entry, 0);
    EXPECT_EQ(bank().statement_line(lines[0].id)->status, "booked");
    // The failed save must reach the user as a notice and not as an exception, because the entry
    // is already posted and booking it again would be refused.
    ASSERT_FALSE(service->notices().empty());
    EXPECT_NE(service->notices().back().find("La ligne est comptabilisée"), std::string::npos);
}

TEST_F(BankTest, ReconciliationWithDepositsInTransitAndUnpresentedCheques) {
    post("2026-03-01", "BQ", "521", "101", 10000000, "Apport");
    post("2026-03-28", "BQ", "521", "411", 2000000, "Remise en banque");  // deposit in transit
    post("2026-03-29", "BQ", "601", "521", 500000, "Chèque n° 12");       // unpresented cheque
    const auto file = write("mars.ofx", ofx(trn("20260301", "100000", "APPORT"), "100000"));
    bank().import_and_match("521", file);

    const domain::bank::Reconciliation r =
        bank().reconciliation("521", 10000000, day("2026-03-31"));
    // 10 000 000 + 2 000 000 - 500 000, with the movements the bank has not seen still included.
    EXPECT_EQ(r.book_balance, 11500000);
    EXPECT_EQ(r.unpointed_debit, 2000000);
    EXPECT_EQ(r.unpointed_credit, 500000);
    // Taking out the deposit in transit and putting back the cheque gives 11 500 000 - 2 000 000 +
    // 500 000 = 10 000 000, the statement's figure.
    EXPECT_EQ(r.ecart(), 0);
    EXPECT_TRUE(r.is_reconciled());
    // A statement lower by 1 000 000 gives a positive gap: the adjusted book balance minus the
    // statement balance.
    EXPECT_EQ(bank().reconciliation("521", 9000000, day("2026-03-31")).ecart(), 1000000);
    // Up to the 28th the cheque is not counted.
    EXPECT_EQ(bank().reconciliation("521", 10000000, day("2026-03-28")).book_balance, 12000000);

    const std::int64_t id = bank().save_reconciliation(r);
    const auto saved = bank().reconciliations("521");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, id);
    EXPECT_EQ(saved[0].ecart, 0);

    const auto overview = bank().reconciliation_overview(day("2026-03-31"));
    ASSERT_FALSE(overview.empty());
    EXPECT_EQ(overview[0].code, "521");
    // No balance is passed in here; it comes from the closing balance stored with the imported
    // file.
    EXPECT_EQ(overview[0].statement, 10000000);
    EXPECT_EQ(overview[0].unpointed, 2u);
    EXPECT_TRUE(
        overview[0].reconciled);  // the file's closing, once the unpointed lines are counted

    // Ticks the cheque by hand. The lookup is dereferenced unchecked, so it relies on the cheque
    // posted above.
    bank().set_pointe(
        {*service->db().query_value<std::int64_t>(
            "SELECT id FROM entry_lines WHERE account_code = '521' AND credit = 500000")},
        true);
    EXPECT_EQ(bank().reconciliation("521", 10000000, day("2026-03-31")).unpointed_credit, 0);
}

}  // namespace
}  // namespace ledrino::service
