// `ledrino integrite` and the books the program refuses to open: what a user
// or an auditor sees, and the book file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/sqlite.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_ledrino;
using testing::TempDir;

const std::string HEADER = "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n";
// Two balanced entries of two lines each. Every account appears on one line only, so the SQL in
// the tests can pick a line by its account code. Amounts are stored in hundredths: 1000 here is
// 100000 in the book.
const std::string ROWS =
    "2025-01-05,ACH,F1,Achat,601,1000,\n"
    "2025-01-05,ACH,F1,,401,,1000\n"
    "2025-01-06,VTE,V1,Vente,411,500,\n"
    "2025-01-06,VTE,V1,Vente,701,,500\n";

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// the program is started. An existing file is replaced, and binary mode keeps the line ends as
// written.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the raw bytes, with no SQLite connection involved, so that a comparison before and after a
// command shows any change to the main book file.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// GoogleTest builds a new fixture for each test, so each starts in its own folder with no book.
// Tests that loop over cases delete ledrino_data themselves to get the same fresh start.
class IntegrityCommand : public ::testing::Test {
protected:
    fs::path book() const { return dir.path() / "ledrino_data" / "ledrino.db"; }
    void import_rows() {
        write(dir.path() / "lot.csv", HEADER + ROWS);
        // A failed ASSERT returns from this helper only, not from the test that called it; it also
        // requires the helper to return void.
        const auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    // A write made with another SQLite program.
    void outside(const std::string& sql) {
        // The connection is local to the call, so the edit is finished before the next run of the
        // program opens the book.
        data::Database raw(book());
        raw.exec(sql);
    }
    TempDir dir;
};

TEST_F(IntegrityCommand, IntactBookSaysWhatItChecked) {
    import_rows();
    const auto run = run_ledrino({"integrite"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so an added or missing line fails the test. The count of 2 is
    // the two entries in ROWS.
    EXPECT_EQ(run.out,
              "Chaîne des écritures : intacte (2 écriture·s vérifiée·s)\n"
              "Sommes par compte : conformes aux lignes\n"
              "Sceaux : aucun exercice scellé\n"
              "Intégrité vérifiée ✓\n");
    // Naming a year that is not closed is not an error: the status stays 0 and the seal check is
    // reported as having nothing to verify.
    const auto year = run_ledrino({"integrite", "2025"}, dir.path());
    EXPECT_EQ(year.status, 0) << year.err;
    EXPECT_NE(year.out.find("Exercice 2025 : non clôturé, aucun sceau à vérifier\n"),
              std::string::npos)
        << year.out;
}

TEST_F(IntegrityCommand, AmountEditedOutsideIsReportedWithStatusOne) {
    import_rows();
    // Both sides of entry 2 get the same stored amount, 9000 (90.00) instead of 50000, so the
    // entry still balances and the change has to be found through the chain.
    outside(
        "UPDATE entry_lines SET debit = 9000 WHERE account_code = '411';"
        "UPDATE entry_lines SET credit = 9000 WHERE account_code = '701'");
    const auto run = run_ledrino({"integrite"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    // Entry 1 was not touched, hence one intact entry before the break at entry 2.
    EXPECT_NE(run.out.find("Chaîne des écritures : ROMPUE à l'écriture n°2 (1 écriture·s intacte·s "
                           "avant)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ALTÉRATION DÉTECTÉE ⚠\n"), std::string::npos);
}

TEST_F(IntegrityCommand, ImportOntoABrokenChainKeepsTheBreakAndItIsAuditedOnce) {
    struct Case {
        const char* name;
        const char* sql;
    };
    // Two ways to break entry 1: its content no longer matches its hash, or the hash itself is
    // gone. Both must be reported in the same way.
    const Case cases[] = {
        {"label edited", "UPDATE entry_lines SET label = 'Autre' WHERE entry_id = 1"},
        {"hash removed", "UPDATE entries SET chain_hash = NULL WHERE id = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case makes the ids start at 1 again, which the SQL and the expected
        // messages rely on.
        fs::remove_all(dir.path() / "ledrino_data");
        import_rows();
        outside(c.sql);
        // Posting goes on, each entry chained from the stored one before it.
        const auto imported = run_ledrino({"lot", "lot.csv", "--forcer"}, dir.path());
        EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
        // The check runs twice on the same broken book: both runs must report the break, while the
        // audit count below must stay at 1.
        for (int run = 0; run < 2; ++run) {
            const auto check = run_ledrino({"integrite"}, dir.path());
            EXPECT_EQ(check.status, 1);
            // The break stays at entry 1, with 0 intact entries before it; the entries imported
            // afterwards do not hide it.
            EXPECT_NE(check.out.find("Chaîne des écritures : ROMPUE à l'écriture n°1 (0 "),
                      std::string::npos)
                << check.out;
        }
        data::Database raw(book());
        // Two entries from the first import and two from the forced one, which posts the same
        // pieces again.
        EXPECT_EQ(raw.query_value<std::int64_t>("SELECT count(*) FROM entries"), 4);
        EXPECT_EQ(raw.query_value<std::int64_t>(
                      "SELECT count(*) FROM audit_log WHERE action = 'intégrité : chaîne rompue'"
                      " AND detail LIKE 'écriture n°1 %'"),
                  1);
    }
}

TEST_F(IntegrityCommand, ForgedSumsAreReportedAndRebuilt) {
    import_rows();
    // Both sides forged alike: the trial balance still balances.
    outside(
        "UPDATE account_totals SET debit = debit + 7 WHERE account_code = '601';"
        "UPDATE account_totals SET credit = credit + 7 WHERE account_code = '401'");
    const auto run = run_ledrino({"integrite"}, dir.path());
    EXPECT_EQ(run.status, 1);
    // The figures are debit / credit in hundredths: 1000 is stored as 100000, and the 7 added
    // gives 100007. Accounts are listed by code, 401 before 601.
    EXPECT_NE(run.out.find("Sommes par compte : EN ÉCART avec les lignes sur 2 compte·s\n"
                           "  401 : gardé 0 / 100007, lignes 0 / 100000\n"
                           "  601 : gardé 100007 / 0, lignes 100000 / 0\n"
                           "  Recalculées depuis les lignes (noté au journal d'audit).\n"),
              std::string::npos)
        << run.out;
    // The first run reported the gap and rebuilt the sums, so a second run on the same book finds
    // nothing left to report.
    const auto again = run_ledrino({"integrite"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.out;
}

TEST_F(IntegrityCommand, OpeningRebuildsSumsForgedOnOneSide) {
    import_rows();
    // Only the debit of 601 changes, so total debits no longer equal total credits in the stored
    // sums.
    outside("UPDATE account_totals SET debit = 1 WHERE account_code = '601'");
    const auto run = run_ledrino({"balance"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The length is in bytes, not characters: the prefix has 88 characters, and the é of «
    // écriture » takes two bytes in UTF-8, which makes 89.
    EXPECT_EQ(run.err.substr(0, 89),
              "Attention : Les sommes par compte du livre ne correspondaient plus aux lignes "
              "d'écriture")
        << run.err;
    // This can only hold if the report used rebuilt sums: with the edited value, debits would be
    // 0.01 + 500.00 against credits of 1,500.00.
    EXPECT_NE(run.out.find("Équilibrée ✓"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1,000.00"), std::string::npos) << run.out;
}

TEST_F(IntegrityCommand, ReportTotalsBeyondTheRangeAreRefusedBeforeAnyLine) {
    // Each account's sum fits in 64 bits. In one journal, the database's sum
    // of it does not; in two, the total of both does not; the trial balance's
    // totals never do.
    for (const std::string journal : {"ACH", "VTE"}) {
        SCOPED_TRACE(journal);
        fs::remove_all(dir.path() / "ledrino_data");
        // Each amount is 5 × 10^18 in hundredths, under the 64-bit limit of about 9.22 × 10^18,
        // but two of them make 10^19. With ACH both entries fall in one journal; with VTE each
        // journal fits and only the grand total overflows.
        write(dir.path() / "lot.csv", HEADER +
                                          "2025-01-05,ACH,F1,Achat,601,50000000000000000,\n"
                                          "2025-01-05,ACH,F1,,401,,50000000000000000\n"
                                          "2025-01-06," +
                                          journal +
                                          ",V1,Vente,521,50000000000000000,\n"
                                          "2025-01-06," +
                                          journal + ",V1,,701,,50000000000000000\n");
        // The import itself must succeed, because the limit tested here belongs to the reports and
        // not to posting.
        const auto imported = run_ledrino({"lot", "lot.csv"}, dir.path());
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
        for (const char* command : {"journaux", "balance"}) {
            SCOPED_TRACE(command);
            const auto run = run_ledrino({command}, dir.path());
            EXPECT_NE(run.status, 0);
            // Empty standard output shows that the totals were checked before printing began, so
            // no half report is left behind.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err,
                      "Erreur : Total trop élevé pour être présenté : les montants du livre "
                      "dépassent la capacité des totaux.\n");
        }
    }
}

TEST_F(IntegrityCommand, ControlCharactersInAnImportAreRefused) {
    // The literal is cut after \x1f on purpose: a hex escape takes every hex digit that follows,
    // so "\x1f601" would be read as one escape.
    write(dir.path() / "lot.csv", HEADER +
                                      "2025-01-05,ACH,F1,Achat\x1f"
                                      "601,601,1000,\n2025-01-05,ACH,F1,,401,,1000\n");
    const auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE((run.out + run.err).find("Caractère de contrôle interdit (U+001F)"),
              std::string::npos)
        << run.out << run.err;
}

TEST_F(IntegrityCommand, BooksThatAreNotOursAreLeftUntouched) {
    struct Case {
        const char* name;
        const char* sql;
        const char* message;
    };
    // The second case has an `entries` table, so it is its format number 99 that must cause the
    // refusal, with a message different from the one for a foreign file.
    const Case cases[] = {
        {"another program's file", "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);",
         "Erreur : Ce fichier n'est pas un livre Ledrino"},
        {"newer version",
         "CREATE TABLE entries (id INTEGER PRIMARY KEY, entry_date TEXT);"
         "CREATE TABLE quantum_ledger (id INTEGER); PRAGMA user_version = 99;",
         "Erreur : Ce livre a été enregistré par une version plus récente de Ledrino (format 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "ledrino_data");
        fs::create_directories(dir.path() / "ledrino_data");
        {
            // The inner block ends the connection before the bytes are read, so the copy taken for
            // comparison is the finished file.
            data::Database raw(book());
            raw.exec(c.sql);
        }
        const std::string before = bytes_of(book());
        const auto run = run_ledrino({"balance"}, dir.path());
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
        EXPECT_EQ(bytes_of(book()), before);
        // A leftover -wal file would mean that the refused book had still been opened for
        // journaled work.
        EXPECT_FALSE(fs::exists(book().string() + "-wal"));
    }
    // An empty file is the start of a new book.
    fs::remove_all(dir.path() / "ledrino_data");
    fs::create_directories(dir.path() / "ledrino_data");
    // SQLite takes a file of zero bytes as an empty database, so this must not be refused like the
    // foreign file above.
    write(book(), "");
    const auto run = run_ledrino({"balance"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(IntegrityCommand, PlantedTriggerIsRefusedAndNeverRuns) {
    import_rows();
    // The trigger would fire on an insert into `entries`, so the command tried next is an import,
    // the one that would set it off.
    outside(
        "CREATE TRIGGER backdoor AFTER INSERT ON entries BEGIN "
        "INSERT INTO users (username, password_hash, role) VALUES ('intrus', 'x', 'admin'); END;"
        "CREATE VIEW peek AS SELECT * FROM users;");
    const std::string before = bytes_of(book());
    write(dir.path() / "lot2.csv",
          HEADER + "2025-02-05,ACH,F2,Achat,601,10,\n2025-02-05,ACH,F2,,401,,10\n");
    const auto run = run_ledrino({"lot", "lot2.csv"}, dir.path());
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err,
              "Erreur : Le livre contient du code qui n'est pas celui de Ledrino (déclencheur "
              "« backdoor », vue « peek ») : il n'a pas été ouvert ni modifié et ce code n'a pas "
              "été exécuté. Retirez-le ou restaurez une sauvegarde.\n");
    EXPECT_EQ(bytes_of(book()), before);
    data::Database raw(book());
    // Looks for the trigger's effect directly: no such user row, and below, still the two entries
    // from before the refused import.
    EXPECT_EQ(raw.query_value<std::int64_t>("SELECT COUNT(*) FROM users WHERE username = 'intrus'"),
              0);
    EXPECT_EQ(raw.query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), 2);

    // Our own trigger with another body counts as planted code too.
    raw.exec(
        "DROP TRIGGER backdoor; DROP VIEW peek; DROP TRIGGER tr_account_totals_delete;"
        "CREATE TRIGGER tr_account_totals_delete AFTER DELETE ON entry_lines BEGIN "
        "SELECT 1; END;");
    // The two foreign objects were dropped first, so the refusal can only come from the replaced
    // trigger. Its name, table and event look familiar, which shows that the body is compared too.
    const auto altered = run_ledrino({"balance"}, dir.path());
    EXPECT_NE(altered.status, 0);
    EXPECT_NE(altered.err.find("déclencheur « tr_account_totals_delete »"), std::string::npos)
        << altered.err;
}

}  // namespace
}  // namespace ledrino::cli
