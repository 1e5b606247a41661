// balance, journaux and etats on a small book: a year of trade closed with its
// carry-forward, and the next year open.
#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

using domain::JournalEntry;
using testing::credit;
using testing::debit;
using testing::make_entry;
using testing::run_ledrino;
using testing::TempDir;

// 2025: capital 10 000 000, sale 1 160 000 with VAT, purchase 580 000 with VAT,
// collection, payment, bank charge; closed into 131 with its carry-forward.
void fill_book(const std::filesystem::path& folder) {
    // The service is closed before returning, so that the commands run afterwards read a book no
    // longer held open by the test.
    service::LedrinoService service(testing::book_options(folder));
    // Amounts are in hundredths, and the list is posted in this order. The closing and
    // carry-forward entries are written by hand: the closing brings 701, 601 and 627 back to zero,
    // and the carry-forward repeats the balances left at the end of 2025, such as 521 at
    // 10,555,000.00.
    std::vector<JournalEntry> entries{
        make_entry("2025-01-02", "BQ", "Apport en capital",
                   {debit("521", 1000000000), credit("101", 1000000000)}),
        make_entry("2025-02-10", "VTE", "Facture 1",
                   {debit("411", 116000000), credit("701", 100000000), credit("4431", 16000000)}),
        make_entry("2025-02-12", "ACH", "Achat marchandises",
                   {debit("601", 50000000), debit("4452", 8000000), credit("401", 58000000)}),
        make_entry("2025-03-01", "BQ", "Encaissement facture 1",
                   {debit("521", 116000000), credit("411", 116000000)}),
        make_entry("2025-03-05", "BQ", "Règlement fournisseur",
                   {debit("401", 58000000), credit("521", 58000000)}),
        make_entry("2025-03-31", "BQ", "Frais bancaires",
                   {debit("627", 2500000), credit("521", 2500000)}),
        // Closing: result 100 000 000 − 50 000 000 − 2 500 000 = 47 500 000.
        make_entry("2025-12-31", "OD", "Clôture de l'exercice 2025",
                   {debit("701", 100000000), credit("601", 50000000), credit("627", 2500000),
                    credit("131", 47500000)},
                   "CLOTURE"),
        make_entry("2026-01-01", "AN", "À-nouveaux 2026",
                   {debit("521", 1055500000), debit("4452", 8000000), credit("101", 1000000000),
                    credit("4431", 16000000), credit("131", 47500000)},
                   "A-NOUVEAU"),
        make_entry("2026-01-15", "VTE", "Facture 2",
                   {debit("411", 58000000), credit("701", 50000000), credit("4431", 8000000)}),
    };
    for (auto& e : entries) service.post(e);
    // No closing service runs here, so the closure row is added directly. Its result must match
    // the 47500000 credited to 131 above.
    service.db().exec("INSERT INTO closures (year, resultat) VALUES (2025, 47500000)");
    service.close();
}

TEST(ReportCommands, BalanceJournalsAndStatementsOfASmallBook) {
    TempDir dir;
    fill_book(dir.path());

    const auto balance = run_ledrino({"balance"}, dir.path());
    ASSERT_EQ(balance.status, 0) << balance.err;
    // Debits are 10,000,000.00 + 1,160,000.00, credits 580,000.00 + 25,000.00. The carry-forward
    // of 10,555,000.00 is left out; counting it would add the 2025 balance a second time and give
    // 21,715,000.00 of debits.
    EXPECT_NE(balance.out.find(
                  "521     Banques                               11,160,000.00     605,000.00\n"),
              std::string::npos)
        << balance.out;
    EXPECT_TRUE(balance.out.ends_with("Équilibrée ✓\n")) << balance.out;
    EXPECT_NE(balance.out.find("TOTAUX"), std::string::npos);

    const auto journals = run_ledrino({"journaux", "2025"}, dir.path());
    ASSERT_EQ(journals.status, 0) << journals.err;
    EXPECT_TRUE(journals.out.starts_with("Journal centralisateur · 2025\n")) << journals.out;
    // Only the 2025 invoice counts. The second one, 580,000.00 in January 2026, falls outside the
    // year asked for.
    EXPECT_NE(journals.out.find(
                  "VTE   Journal des ventes                      1,160,000.00      1,160,000.00\n"),
              std::string::npos)
        << journals.out;

    const auto closed = run_ledrino({"etats", "2025"}, dir.path());
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_TRUE(closed.out.starts_with(
        "=== ÉTATS FINANCIERS SYSCOHADA · 2025 · CDF ===\n\nCOMPTE DE RÉSULTAT (SIG)\n"
        "    Ventes de marchandises"))
        << closed.out;
    // 1,000,000.00 − 500,000.00 − 25,000.00. The closing entry has emptied these accounts, so the
    // statement has to disregard it or the result would read zero.
    EXPECT_NE(
        closed.out.find("  RÉSULTAT NET DE L'EXERCICE                                475,000.00\n"),
        std::string::npos)
        << closed.out;
    // Assets are 521 at 10,555,000.00 plus 4452 at 80,000.00. Liabilities are capital
    // 10,000,000.00, 4431 at 160,000.00 and the result of 475,000.00. Accounts 411 and 401 are
    // settled and add nothing.
    EXPECT_NE(closed.out.find("BILAN   Actif = 10,635,000.00   Passif = 10,635,000.00 "
                              "(équilibré ✓)\n"),
              std::string::npos)
        << closed.out;
    // Collected 1,160,000.00 less 580,000.00 to the supplier and 25,000.00 of bank charges. The
    // capital paid in is not part of the operating flow.
    EXPECT_NE(closed.out.find("    Opérationnel              555,000.00\n"), std::string::npos)
        << closed.out;
    // Operating flow 555,000.00 plus the 10,000,000.00 of capital; the same figure must come back
    // as the 2026 opening below.
    EXPECT_NE(closed.out.find("    Clôture                10,555,000.00\n"), std::string::npos)
        << closed.out;

    // The next year opens on the carried-forward result.
    const auto next = run_ledrino({"etats", "2026"}, dir.path());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("(équilibré ✓)"), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("    Ouverture              10,555,000.00\n"), std::string::npos)
        << next.out;
    // Producing the 2026 statements leaves those of 2025 identical, character for character.
    EXPECT_EQ(run_ledrino({"etats", "2025"}, dir.path()).out, closed.out);
}

}  // namespace
}  // namespace ledrino::cli
