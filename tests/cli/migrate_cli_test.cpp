// `ledrino migrate`: the two legacy journal files of the working directory.
#include <gtest/gtest.h>

#include <fstream>

#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

// Both legacy files share this column order: Debit and Credit come before the account code, and
// each row carries one account only.
constexpr const char* HEADER = "Date,Debit,Credit,Acc. Code,Operation,Libele,Name,No\n";

// Binary mode keeps the bytes as given, the byte order mark included. The temporary stream closes
// at the end of the statement, so the file is complete before the program starts.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MigrateCommand, ImportsBothLegacyFilesAndChecksTheBalance) {
    TempDir dir;
    // Covers a leading UTF-8 byte order mark and two date forms, one with a time and one as
    // 11/3/23. Neither may cost a row: both are imported with no error.
    write(dir.path() / "journal_data_Old.csv",
          "\xEF\xBB\xBF" + std::string(HEADER) +
              "2023-11-02 08:00:00,250000,,56,Apport,Capital,Associé,1\n"
              "11/3/23,,12000,57,Retrait,Caisse,,2\n");
    // One sound row, one with an unreadable date, one with an unreadable amount and one sale. Only
    // 6011 has to be created as an account.
    write(dir.path() / "journal_data.csv",
          std::string(HEADER) +
              "2024-01-05,5000,,6011,Achat,Fournitures,Papeterie,10\n"
              "le 6 janvier,700,,601,Achat,Encre,,11\n"
              "2024-01-07,abc,,601,Achat,,,12\n"
              "2024-01-08,,300,701,Vente,,Client,13\n");
    const auto run = run_ledrino({"migrate"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("journal_data_Old.csv     importées=2  ignorées=0  nouveaux comptes=0  "
                           "erreurs=0\n"),
              std::string::npos)
        << run.out;
    // Imported and in error are not exclusive. Row 2 counts in both, since a bad date is replaced
    // by the current day, while row 3 is dropped because no amount can be assumed: 3 imported, 1
    // ignored, 2 errors.
    EXPECT_NE(run.out.find("journal_data.csv         importées=3  ignorées=1  nouveaux comptes=1  "
                           "erreurs=2\n"
                           "    Row 2: date illisible « le 6 janvier » — importée avec la date du "
                           "jour, à corriger.\n"
                           "    Row 3: montant illisible « abc » — ligne ignorée.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Total importé : 5 écritures.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Balance équilibrée ✓"), std::string::npos) << run.out;

    const auto balance = run_ledrino({"balance"}, dir.path());
    // The 250000 was entered under the legacy code 56 and is found here under 521, so old codes
    // are translated during the import.
    EXPECT_NE(balance.out.find("521     Banques                                  250,000.00"),
              std::string::npos)
        << balance.out;
    EXPECT_NE(balance.out.find("6011 "), std::string::npos) << balance.out;
}

// A missing file is an error in the report, one for each file, but not a failure of the command:
// the status stays 0.
TEST(MigrateCommand, MissingFilesAreReported) {
    TempDir dir;
    const auto run = run_ledrino({"migrate"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares what precedes the balance check. If "Balance" were not printed, find would give
    // npos and the whole output would be compared.
    EXPECT_EQ(run.out.substr(0, run.out.find("Balance")),
              "journal_data_Old.csv     importées=0  ignorées=0  nouveaux comptes=0  erreurs=1\n"
              "    File not found: journal_data_Old.csv\n"
              "journal_data.csv         importées=0  ignorées=0  nouveaux comptes=0  erreurs=1\n"
              "    File not found: journal_data.csv\n"
              "Total importé : 0 écritures.\n");
}

}  // namespace
}  // namespace ledrino::cli
