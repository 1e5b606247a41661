// The year-end commands run as a user runs them: close, affect, dividends,
// and a closing killed at random instants.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_ledrino;
using testing::TempDir;

// Column order of the `lot` import. Being a std::string, it can be joined to the rows with +.
const std::string HEADER = "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n";

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Opens the program's own database with write access. Callers keep it in a short scope, so that it
// is closed before the next command runs.
data::Database book_of(const fs::path& folder) {
    return data::connect(folder / "ledrino_data" / "ledrino.db");
}

TEST(YearEndCommands, CloseAllocateAndPayDividends) {
    TempDir dir;
    // Capital 10 000, sales 3 000, purchases 500: a profit of 2 500.
    write(dir.path() / "annee.csv",
          HEADER +
              "2025-01-02,BQ,APP,Apport,521,10000,\n2025-01-02,BQ,APP,Apport,101,,10000\n"
              "2025-02-10,VTE,V1,Vente,521,3000,\n2025-02-10,VTE,V1,Vente,701,,3000\n"
              "2025-03-10,ACH,A1,Achat,601,500,\n2025-03-10,ACH,A1,Achat,521,,500\n");
    ASSERT_EQ(run_ledrino({"lot", "annee.csv"}, dir.path()).status, 0);
    {
        data::Database db = book_of(dir.path());
        // The allocation below needs these two accounts. OR IGNORE leaves them untouched if the
        // book already has them.
        db.execute(
            "INSERT OR IGNORE INTO accounts (code, name, side) VALUES "
            "('1061', 'Réserve légale', 'C'), ('110', 'Report à nouveau', 'C')");
    }
    // Taken before the closing, to show below that the closing entry does not alter the statements
    // of its own year.
    const auto etats_before = run_ledrino({"etats", "2025"}, dir.path());

    const auto closed = run_ledrino({"close", "2025"}, dir.path());
    EXPECT_EQ(closed.status, 0) << closed.err;
    // The three imported entries, the closing and the carry-forward bring the number to 5. The
    // accounts carried are 521 at 12,500.00, 101 at 10,000.00 and the result of 2,500.00.
    EXPECT_EQ(closed.out,
              "Exercice 2025 clôturé ✓\n"
              "  Résultat (bénéfice) : 2,500.00 CDF\n"
              "  À-nouveaux 2026 : 3 comptes reportés (écriture n°5).\n");
    EXPECT_EQ(run_ledrino({"etats", "2025"}, dir.path()).out, etats_before.out);
    const auto etats_next = run_ledrino({"etats", "2026"}, dir.path()).out;
    EXPECT_NE(etats_next.find("BILAN   Actif = 12,500.00   Passif = 12,500.00 (équilibré ✓)"),
              std::string::npos)
        << etats_next;
    EXPECT_NE(run_ledrino({"balance"}, dir.path()).out.find("Équilibrée ✓"), std::string::npos);
    EXPECT_EQ(run_ledrino({"close", "2025"}, dir.path()).out,
              "Clôture impossible : L'exercice 2025 est déjà clôturé.\n");

    // 200 + 1800 + 500 uses up the profit of 2,500 exactly. The spaces around 465 check that
    // account codes are trimmed.
    const auto affect =
        run_ledrino({"affect", "2025", "1061=200", "110=1800", " 465 =500"}, dir.path());
    EXPECT_EQ(affect.status, 0) << affect.err;
    EXPECT_EQ(affect.out, "Résultat 2025 affecté ✓  (écriture n°6, 3 imputation(s)).\n");
    // The amount alone would be right, so the refusal can only come from the allocation already
    // made.
    const auto twice = run_ledrino({"affect", "2025", "1061=2500"}, dir.path());
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.out, "Affectation impossible : Le résultat 2025 est déjà affecté.\n");

    EXPECT_EQ(run_ledrino({"dividends"}, dir.path()).out, "Dividendes à payer : 500.00 CDF\n");
    // A decimal comma is accepted, and 500,01 is one hundredth above the 500.00 allocated to 465:
    // the smallest excess possible.
    const auto too_much = run_ledrino({"dividends", "500,01", "521"}, dir.path());
    EXPECT_EQ(too_much.status, 1);
    EXPECT_EQ(too_much.out, "Paiement impossible : Montant supérieur au solde dû (500.00 CDF).\n");
    // The account may be left out. Number 7 follows the 6 of the allocation, so the refused
    // attempts in between used up no number.
    const auto paid = run_ledrino({"dividends", "300"}, dir.path());
    EXPECT_EQ(paid.status, 0) << paid.err;
    EXPECT_EQ(paid.out, "Paiement enregistré ✓ (écriture n°7). Reste dû : 200.00 CDF\n");

    // Every write kept the chain, and the seal of 2025 still holds.
    service::LedrinoService book(testing::book_options(dir.path()));
    EXPECT_TRUE(book.repo().verify_chain().ok);
    EXPECT_TRUE(service::verify_closure(book, 2025).ok);
}

// Starts `ledrino close <year>` in the folder, its output thrown away.
pid_t start_close(const fs::path& folder, const std::string& year) {
    // Forks directly because the test needs the process id to kill the closing midway. The parent
    // receives it and must wait for it; a failed fork gives −1, which the caller checks.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so that it neither runs the exit handlers of the test
        // program nor flushes its buffers a second time.
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("LEDRINO_HOME", (folder / ".machine").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // execl returns only on failure. The child then exits with 127, which is not a death by
        // signal: the round finds the year open without a kill, and fails. The cast is needed
        // because the list of arguments ends on a null pointer of type char*.
        execl(LEDRINO_BINARY, LEDRINO_BINARY, "close", year.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// What a closing changes in the book. Two states are compared to tell a complete closing from one
// that left no trace.
struct BookState {
    std::int64_t entries = 0;
    std::int64_t numbers = 0;  // the sum of the yearly counters
    std::int64_t closures = 0;
};

BookState state_of(const fs::path& folder) {
    data::Database db = book_of(folder);
    // After a kill, this is the first access to the file. SQLite undoes an unfinished transaction
    // when the database is next read, so the counts below describe the recovered book.
    EXPECT_EQ(db.query_value<std::string>("PRAGMA integrity_check"), "ok");
    return {db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(-1),
            db.query_value<std::int64_t>("SELECT COALESCE(SUM(last), 0) FROM entry_sequences")
                .value_or(-1),
            db.query_value<std::int64_t>("SELECT COUNT(*) FROM closures").value_or(-1)};
}

TEST(YearEndCommands, ClosingKilledAtAnyInstantLeavesTheYearClosedOrOpen) {
    TempDir dir;
    constexpr int ENTRIES = 40000;  // 80 000 lines over 40 accounts
    {
        std::ofstream out(dir.path() / "annee.csv", std::ios::binary);
        out << HEADER;
        const char* charges[] = {"601", "602", "605", "611", "622", "624", "627", "641"};
        for (int i = 0; i < ENTRIES; ++i) {
            // Months run from 01 to 12 and days from 10 to 18, so every date exists: i = 8 gives
            // 2025-09-18, i = 11 gives 2025-12-12.
            const std::string date = "2025-" + std::string(i % 12 < 9 ? "0" : "") +
                                     std::to_string(1 + i % 12) + "-1" + std::to_string(i % 9);
            const std::string amount = std::to_string(100 + i % 5000);
            const bool sale = i % 3 == 0;
            // Two lines with the same date, journal and reference form one balanced entry. For i =
            // 0: "2025-01-10,VTE,V0,Op 0,521,100," then "2025-01-10,VTE,V0,,701,,100". The number
            // in the reference keeps the entries apart.
            out << date << (sale ? ",VTE,V" : ",ACH,A") << i << ",Op " << i << ","
                << (sale ? "521" : charges[i % 8]) << "," << amount << ",\n"
                << date << (sale ? ",VTE,V" : ",ACH,A") << i << ",," << (sale ? "701" : "521")
                << ",," << amount << "\n";
        }
    }
    ASSERT_EQ(run_ledrino({"lot", "annee.csv"}, dir.path()).status, 0);
    const BookState open = state_of(dir.path());
    ASSERT_EQ(open.closures, 0);

    // Has its own scope so that the book is closed again before another process opens it.
    auto reopen = [&] {
        service::LedrinoService book(testing::book_options(dir.path()));
        service::YearEnd(book).reopen_exercice(2025);
    };
    // One full run tells how long a closing takes here.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_ledrino({"close", "2025"}, dir.path()).status, 0);
    const auto full = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    reopen();
    // Read again after the reopening rather than taken from the first state, since reopening need
    // not bring entries and counters back to their earlier values.
    BookState before = state_of(dir.path());

    std::mt19937 random(std::random_device{}());
    // A share of the measured time: if a full run takes 500 ms, the kill falls between 100 and 500
    // ms. The lower bound avoids spending rounds on the start of the program.
    std::uniform_real_distribution<double> moment(0.2, 1.0);
    int killed_during = 0;
    // Stops after four kills, or after twelve rounds if the closing often finishes first.
    for (int round = 0; round < 12 && killed_during < 4; ++round) {
        const pid_t pid = start_close(dir.path(), "2025");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(
            static_cast<std::int64_t>(static_cast<double>(full.count()) * moment(random))));
        int status = 0;
        // With WNOHANG, 0 means the child is still running. If it has ended, this call has already
        // collected it and no signal is sent. After the kill, the second wait blocks until the
        // process is gone, so the book is read with no writer left.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Read from the status and not from the call to kill, as the closing may end by itself
        // between the two.
        const bool killed = WIFSIGNALED(status);
        killed_during += killed ? 1 : 0;

        // Fully closed and sealed, with the next two numbers used, or fully
        // open with nothing used; a sound file and an intact chain either way.
        const BookState after = state_of(dir.path());
        service::LedrinoService book(testing::book_options(dir.path()));
        EXPECT_TRUE(book.repo().verify_chain().ok) << round;
        // A kill may also land after the commit, so a closed year is accepted whether or not the
        // process was killed. The two new entries are the closing and the carry-forward.
        if (after.closures == 1) {
            EXPECT_EQ(after.entries, before.entries + 2) << round;
            EXPECT_EQ(after.numbers, before.numbers + 2) << round;
            EXPECT_TRUE(service::verify_closure(book, 2025).ok) << round;
            service::YearEnd(book).reopen_exercice(2025);
            before = state_of(dir.path());
        } else {
            // A closing left to finish must have closed the year; finding it open is acceptable
            // only after a kill.
            EXPECT_TRUE(killed) << round;
            EXPECT_EQ(after.entries, before.entries) << round;
            EXPECT_EQ(after.numbers, before.numbers) << round;
        }
    }
    // Without at least one kill the rounds would have shown nothing about interruption.
    EXPECT_GE(killed_during, 1);
}

}  // namespace
}  // namespace ledrino::cli
