// balance, journaux and etats on a small book: a year of trade closed with its
// carry-forward, and the next year open.
#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using domain::EntryLine;
using domain::JournalEntry;
using testing::run_ledrino;
using testing::TempDir;

JournalEntry entry(const char* date, const char* journal, const char* text,
                   std::vector<EntryLine> lines, const char* reference = "") {
    JournalEntry e;
    e.entry_date = *domain::parse_iso_date(date);
    e.journal_code = journal;
    e.description = text;
    e.lines = std::move(lines);
    e.reference = reference;
    return e;
}

EntryLine d(const char* code, std::int64_t minor) {
    return EntryLine(code, "", minor, 0);
}
EntryLine c(const char* code, std::int64_t minor) {
    return EntryLine(code, "", 0, minor);
}

// 2025: capital 10 000 000, sale 1 160 000 with VAT, purchase 580 000 with VAT,
// collection, payment, bank charge; closed into 131 with its carry-forward.
void fill_book(const std::filesystem::path& folder) {
    service::ServiceOptions options;
    options.data_dir = folder / "ledrino_data";
    options.machine_dir = folder / ".machine";
    service::LedrinoService service(options);
    std::vector<JournalEntry> entries{
        entry("2025-01-02", "BQ", "Apport en capital",
              {d("521", 1000000000), c("101", 1000000000)}),
        entry("2025-02-10", "VTE", "Facture 1",
              {d("411", 116000000), c("701", 100000000), c("4431", 16000000)}),
        entry("2025-02-12", "ACH", "Achat marchandises",
              {d("601", 50000000), d("4452", 8000000), c("401", 58000000)}),
        entry("2025-03-01", "BQ", "Encaissement facture 1",
              {d("521", 116000000), c("411", 116000000)}),
        entry("2025-03-05", "BQ", "Règlement fournisseur",
              {d("401", 58000000), c("521", 58000000)}),
        entry("2025-03-31", "BQ", "Frais bancaires", {d("627", 2500000), c("521", 2500000)}),
        // Closing: result 100 000 000 − 50 000 000 − 2 500 000 = 47 500 000.
        entry("2025-12-31", "OD", "Clôture de l'exercice 2025",
              {d("701", 100000000), c("601", 50000000), c("627", 2500000), c("131", 47500000)},
              "CLOTURE"),
        entry("2026-01-01", "AN", "À-nouveaux 2026",
              {d("521", 1055500000), d("4452", 8000000), c("101", 1000000000), c("4431", 16000000),
               c("131", 47500000)},
              "A-NOUVEAU"),
        entry("2026-01-15", "VTE", "Facture 2",
              {d("411", 58000000), c("701", 50000000), c("4431", 8000000)}),
    };
    for (auto& e : entries) service.post(e);
    service.db().exec("INSERT INTO closures (year, resultat) VALUES (2025, 47500000)");
    service.close();
}

TEST(ReportCommands, BalanceJournalsAndStatementsOfASmallBook) {
    TempDir dir;
    fill_book(dir.path());

    const auto balance = run_ledrino({"balance"}, dir.path());
    ASSERT_EQ(balance.status, 0) << balance.err;
    EXPECT_NE(balance.out.find(
                  "521     Banques                               11,160,000.00     605,000.00\n"),
              std::string::npos)
        << balance.out;
    EXPECT_TRUE(balance.out.ends_with("Équilibrée ✓\n")) << balance.out;
    EXPECT_NE(balance.out.find("TOTAUX"), std::string::npos);

    const auto journals = run_ledrino({"journaux", "2025"}, dir.path());
    ASSERT_EQ(journals.status, 0) << journals.err;
    EXPECT_TRUE(journals.out.starts_with("Journal centralisateur · 2025\n")) << journals.out;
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
    EXPECT_NE(
        closed.out.find("  RÉSULTAT NET DE L'EXERCICE                                475,000.00\n"),
        std::string::npos)
        << closed.out;
    EXPECT_NE(closed.out.find("BILAN   Actif = 10,635,000.00   Passif = 10,635,000.00 "
                              "(équilibré ✓)\n"),
              std::string::npos)
        << closed.out;
    EXPECT_NE(closed.out.find("    Opérationnel              555,000.00\n"), std::string::npos)
        << closed.out;
    EXPECT_NE(closed.out.find("    Clôture                10,555,000.00\n"), std::string::npos)
        << closed.out;

    // The next year opens on the carried-forward result.
    const auto next = run_ledrino({"etats", "2026"}, dir.path());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("(équilibré ✓)"), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("    Ouverture              10,555,000.00\n"), std::string::npos)
        << next.out;
    EXPECT_EQ(run_ledrino({"etats", "2025"}, dir.path()).out, closed.out);
}

}  // namespace
}  // namespace ledrino::cli
