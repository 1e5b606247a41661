// `banque` and `rapprochement` on a real book: a statement imported, paired,
// imported again, and the reconciliation statement of the account.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

// Binary mode keeps the \r\n line ends of the statement exactly as given. The stream is a
// temporary, so the file is flushed and closed before the next statement can run the program on
// it.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(BankCli, ImportPairsThenReconciles) {
    TempDir book;
    // Opening capital, a customer's transfer, a cheque not yet presented.
    write(book.path() / "lot.csv",
          "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n"
          "2026-03-01,BQ,A1,Apport,521,1000000,\n"
          "2026-03-01,BQ,A1,Apport,101,,1000000\n"
          "2026-03-10,BQ,V1,Virement client,521,250000,\n"
          "2026-03-10,BQ,V1,Virement client,411,,250000\n"
          "2026-03-29,BQ,C12,Chèque 12,601,40000,\n"
          "2026-03-29,BQ,C12,Chèque 12,521,,40000\n");
    // The pairing needs these entries in the book first. Account 521 then stands at 1,000,000 +
    // 250,000 - 40,000 = 1,210,000.
    ASSERT_EQ(run_ledrino({"lot", "lot.csv"}, book.path()).status, 0);
    // From an opening balance of 0, the closing one is 1,000,000 + 250,000 - 1,500 - 1,500 =
    // 1,247,000. The two charges are identical, yet each counts as a line of its own. The `26033X`
    // line must not stop the lines around it from being imported.
    write(book.path() / "mars.sta",
          ":20:MARS\r\n:25:521\r\n:60F:C260228CDF0,\r\n"
          ":61:2603010301C1000000,00NTRFNONREF\r\n:86:APPORT\r\n"
          ":61:2603110311C250000,00NTRFNONREF\r\n:86:VIR CLIENT\r\n"
          ":61:2603310331D1500,NCHGNONREF\r\n:86:FRAIS TENUE DE COMPTE\r\n"
          ":61:2603310331D1500,NCHGNONREF\r\n:86:FRAIS TENUE DE COMPTE\r\n"
          ":61:26033X\r\n"
          ":62F:C260331CDF1247000,\r\n-}\r\n");

    const auto first = run_ledrino({"banque", "521", "mars.sta"}, book.path());
    EXPECT_EQ(first.status, 0) << first.err;
    // The transfer pairs although the statement has it on 11 March and the book on the 10th. The
    // unreadable line is reported apart, not among the 4 read, and the status stays 0.
    EXPECT_EQ(first.out,
              "Relevé « mars.sta » (MT940) — compte 521 · CDF\n"
              "  4 ligne(s) lue(s), 4 importée(s)\n"
              "  ✓ 2 rapprochée(s) automatiquement\n"
              "  • 2 à comptabiliser (frais, agios…)\n"
              "  • 1 mouvement(s) en circulation\n"
              "  Solde du relevé : 1,247,000.00 CDF\n"
              "⚠ 1 ligne(s) du fichier n'ont pas pu être lues et n'ont PAS été importées :\n"
              "  transaction :61: : format non reconnu : « 26033X »\n");
    // All 4 lines are already known by now, so none is added, the twin charges included.
    const auto again = run_ledrino({"banque", "521", "mars.sta"}, book.path());
    EXPECT_NE(again.out.find("4 ligne(s) lue(s), 0 importée(s), 4 doublon(s) ignoré(s)"),
              std::string::npos)
        << again.out;

    // Book 1 210 000, statement 1 247 000, the cheque of 40 000 not yet
    // presented: the two charges of 1 500 the book lacks leave 3 000 apart.
    const auto off = run_ledrino({"rapprochement", "521", "1247000", "2026-03-31"}, book.path());
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out,
              "État de rapprochement — compte 521 au 2026-03-31\n"
              "  Solde comptable               1,210,000.00\n"
              "  Solde relevé bancaire         1,247,000.00\n"
              "  Dépôts en circulation                 0.00\n"
              "  Chèques non débités              40,000.00\n"
              "  → Écart                           3,000.00 (à ajuster)\n");
    // 1,250,000 is the bank balance before the two charges: less the 40,000 cheque it equals the
    // book's 1,210,000, so the gap closes.
    const auto on = run_ledrino({"rapprochement", "521", "1250000", "2026-03-31"}, book.path());
    EXPECT_NE(on.out.find("→ Écart                               0.00 (rapproché ✓)"),
              std::string::npos)
        << on.out;
}

}  // namespace
}  // namespace ledrino::cli
