// `ledrino lot`: a batch file is imported whole or not at all, also when the
// process is killed in the middle.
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
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

const std::string HEADER = "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n";

// Amounts that contain a comma are quoted, or they would split into two columns. "1.234,56" reads
// as 1,234.56 and "12,345" as 12,345.00; with 15.00 the batch totals 13,594.56, the figure
// expected in the preview and the trial balance.
const std::string GOOD_ROWS =
    "2025-01-05,ACH,F1,Achat,601,\"1.234,56\",\n"
    "2025-01-05,ACH,F1,,401,,\"1.234,56\"\n"
    "2025-01-06,VTE,V1,Vente,411,\"12,345\",\n"
    "2025-01-06,VTE,V1,Vente,701,,\"12,345\"\n"
    "2025-01-07,BQ,B1,Frais,627,15,\n"
    "2025-01-07,BQ,B1,Frais,521,,15\n";

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A folder without a book counts as 0, so a test can ask for the count after a preview or a
// refusal whether or not the program created the file.
std::int64_t entry_count(const std::filesystem::path& folder) {
    const auto file = folder / "ledrino_data" / "ledrino.db";
    if (!std::filesystem::exists(file)) return 0;
    data::Database db = data::connect(file);
    return db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(0);
}

TEST(LotCommand, ImportsEveryEntryOfAValidFile) {
    TempDir dir;
    write(dir.path() / "lot.csv", HEADER + GOOD_ROWS);

    // The preview runs before the real import, so the count of 0 after it shows that it posted
    // nothing.
    const auto preview = run_ledrino({"lot", "lot.csv", "--apercu"}, dir.path());
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, "3 écriture·s équilibrée·s prête·s à importer (total 13,594.56 CDF).\n");
    EXPECT_EQ(entry_count(dir.path()), 0);

    const auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "3 écriture·s importée·s avec succès.\n");
    EXPECT_EQ(run.err, "");  // no progress line for a small batch, nor off a terminal

    const auto balance = run_ledrino({"balance"}, dir.path());
    ASSERT_EQ(balance.status, 0) << balance.err;
    // The codes 627 and 521 are searched with a trailing space and without their names, so these
    // two rows are checked for presence only.
    for (const char* row :
         {"401     Fournisseurs", "411     Clients", "601     Achats de marchandises",
          "701     Ventes de marchandises", "627 ", "521 "})
        EXPECT_NE(balance.out.find(row), std::string::npos) << row << "\n" << balance.out;
    EXPECT_NE(
        balance.out.find("TOTAUX                                    13,594.56      13,594.56"),
        std::string::npos)
        << balance.out;
    EXPECT_NE(balance.out.find("Équilibrée ✓"), std::string::npos);
}

TEST(LotCommand, OneBadRowAnywhereWritesNothing) {
    const std::string bad = "2025-01-08,OD,X1,,601,-5,\n";
    // The bad row stands first, then between the first and second entries, then last. The middle
    // file is cut at the first "2025-01-06", which is where the second entry begins, so no good
    // entry is split.
    const std::vector<std::string> files{
        HEADER + bad + GOOD_ROWS,
        HEADER + GOOD_ROWS.substr(0, GOOD_ROWS.find("2025-01-06")) + bad +
            GOOD_ROWS.substr(GOOD_ROWS.find("2025-01-06")),
        HEADER + GOOD_ROWS + bad,
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file gets its own folder, so an entry written by one case cannot be mistaken for a
        // result of the next.
        TempDir dir;
        write(dir.path() / "lot.csv", files[i]);
        // Preview and real import must refuse with the same status and text; only the option
        // differs.
        for (const bool preview : {true, false}) {
            auto args = std::vector<std::string>{"lot", "lot.csv"};
            if (preview) args.push_back("--apercu");
            const auto run = run_ledrino(args, dir.path());
            EXPECT_EQ(run.status, 2) << i;
            EXPECT_TRUE(
                run.out.starts_with("Le lot n'est pas importable (1 problème·s). Rien n'a "
                                    "été enregistré :\n  Ligne "))
                << run.out;
            // One problem is expected although the row also has no counterpart line: the
            // unreadable amount is all that is reported for it.
            EXPECT_NE(run.out.find(" : montant illisible « -5 »"), std::string::npos) << run.out;
            EXPECT_EQ(entry_count(dir.path()), 0) << i;
        }
    }
}

TEST(LotCommand, BookProblemsAreListedTwelveAtMost) {
    TempDir dir;
    std::string text = HEADER;
    // Fifteen entries, each balanced, each with one unknown account: P0 uses 9990, P11 uses 99911,
    // P14 uses 99914. The amounts and dates are fine, so the problems come from the chart of
    // accounts.
    for (int i = 0; i < 15; ++i)
        text += "2025-02-01,OD,P" + std::to_string(i) + ",,601,1,\n2025-02-01,OD,P" +
                std::to_string(i) + ",,999" + std::to_string(i) + ",,1\n";
    write(dir.path() / "lot.csv", text + GOOD_ROWS);
    const auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(
        run.out.starts_with("Le lot n'est pas importable (15 problème·s). Rien n'a été "
                            "enregistré :\n  Pièce « P0 » (2025-02-01) : compte inconnu "
                            "9990\n"))
        << run.out;
    // Twelve problems are printed, P0 to P11, and the other three are summed up: 15 - 12 = 3. The
    // opening line still gives the full count of 15.
    EXPECT_NE(
        run.out.find("  Pièce « P11 » (2025-02-01) : compte inconnu 99911\n  … (+3 autres)\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("P12"), std::string::npos) << run.out;
    // The valid GOOD_ROWS at the end of the file are held back as well.
    EXPECT_EQ(entry_count(dir.path()), 0);
}

TEST(LotCommand, UsageMissingFileAndEmptyBatch) {
    TempDir dir;
    auto run = run_ledrino({"lot"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Erreur : Usage : lot <fichier.csv> [--apercu] [--forcer]\n");

    // A second file name is a usage error, not a request to import both.
    run = run_ledrino({"lot", "a.csv", "b.csv"}, dir.path());
    EXPECT_EQ(run.status, 2);

    run = run_ledrino({"lot", "absent.csv"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("Erreur : ")) << run.err;
    EXPECT_NE(run.err.find("absent.csv"), std::string::npos) << run.err;

    // A header with no rows and a file of zero bytes get different messages: the first is readable
    // but holds no entry, the second is reported as a problem of the file.
    write(dir.path() / "vide.csv", HEADER);
    run = run_ledrino({"lot", "vide.csv"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Aucune écriture trouvée dans le fichier.\n");

    write(dir.path() / "rien.csv", "");
    run = run_ledrino({"lot", "rien.csv"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out,
              "Le lot n'est pas importable (1 problème·s). Rien n'a été enregistré :\n"
              "  Fichier vide.\n");

    // An unknown command prints the general usage on standard output, whereas the usage error of
    // `lot` above goes to standard error.
    const auto usage = run_ledrino({"inconnue"}, dir.path());
    EXPECT_NE(usage.out.find("  ledrino lot <fichier.csv> [--apercu] [--forcer]"),
              std::string::npos);
    EXPECT_NE(usage.out.find("# importer un lot d'écritures (CSV à virgules, points-virgules ou "
                             "tabulations ; au plus 128 Mo, libellé de 1000 caractères, autres "
                             "colonnes de 100 ; --forcer réimporte les pièces déjà présentes)\n"),
              std::string::npos);
}

TEST(LotCommand, ASemicolonBatchImportsOnceThenOnlyWhenForced) {
    TempDir dir;
    // With semicolons between columns the decimal comma needs no quotes. The headings « Pièce »
    // and « Compte » stand here for « Référence » and « Compte général », and both must be
    // accepted.
    write(dir.path() / "lot.csv",
          "Date;Journal;Pièce;Libellé;Compte;Débit;Crédit\n"
          "2025-01-05;ACH;F1;Achat;601;1 234,56;\n"
          "2025-01-05;ACH;F1;;401;;1 234,56\n"
          "2025-01-07;BQ;B1;Frais;627;15;\n"
          "2025-01-07;BQ;B1;Frais;521;;15\n");
    auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "2 écriture·s importée·s avec succès.\n");

    const std::string refused =
        "Le lot contient 2 pièce·s déjà présente·s dans le livre. Rien n'a été enregistré :\n"
        "  Pièce « F1 » (2025-01-05) : déjà présente dans le livre (écriture ECR-2025-000001).\n"
        "  Pièce « B1 » (2025-01-07) : déjà présente dans le livre (écriture ECR-2025-000002).\n"
        "Pour les importer une seconde fois, relancez avec --forcer.\n";
    // A preview of a batch already in the book is refused with the same text as the import, so the
    // user learns of the duplicates before trying to post.
    for (const auto& args : {std::vector<std::string>{"lot", "lot.csv"},
                             std::vector<std::string>{"lot", "lot.csv", "--apercu"}}) {
        run = run_ledrino(args, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, refused);
        EXPECT_EQ(entry_count(dir.path()), 2);
    }
    // --forcer lifts the refusal but does not cancel --apercu: the status becomes 0 and the count
    // stays at 2.
    run = run_ledrino({"lot", "lot.csv", "--apercu", "--forcer"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(entry_count(dir.path()), 2);
    // The option may also come before the file name. This time the batch is posted again, and 2 +
    // 2 makes 4.
    run = run_ledrino({"lot", "--forcer", "lot.csv"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(entry_count(dir.path()), 4);
}

// Makes two rows per entry, so `count` entries give 2 × `count` rows. The prefix goes into the
// references: another prefix gives pieces that the book does not hold yet, which can be imported
// without --forcer.
std::string many_entries(int count, const std::string& prefix = "M") {
    std::string text = HEADER;
    for (int i = 0; i < count; ++i)
        text += "2025-03-01,OD," + prefix + std::to_string(i) + ",,601,1,\n2025-03-01,OD," +
                prefix + std::to_string(i) + ",,401,,1\n";
    return text;
}

// Runs `ledrino lot <file>` with its standard error on a terminal (a
// pseudo-terminal read here) and returns what the terminal showed.
std::string lot_on_terminal(const std::filesystem::path& folder, const std::string& file) {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The other
    // side can be opened only after grantpt and unlockpt. On failure the text returned has no
    // progress line, and the entry counts checked by the caller fail too.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "(pas de terminal)";
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
    // at once.
    const std::string slave_name = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        // In a new session the child has no link to the terminal from which the tests were
        // started.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        const int null = open("/dev/null", O_WRONLY);
        if (slave < 0 || chdir(folder.c_str()) != 0) _exit(126);
        // Only standard error goes to the pseudo-terminal; the result line on standard output is
        // dropped, so the text returned holds nothing else.
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        setenv("LEDRINO_HOME", (folder / ".machine").c_str(), 1);
        // The argument list ends with a null that must be typed as char*, because a variadic call
        // does not convert it.
        execl(LEDRINO_BINARY, LEDRINO_BINARY, "lot", file.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves without flushing the buffers copied from the
        // parent by fork, which could otherwise print test output twice.
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // The output is read to its end before waitpid: a child with more to print than the terminal
    // can buffer would block, and waiting for it first would never end.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has closed the terminal
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // Collects the ended child so that no zombie stays. Its status is not passed on; callers check
    // the number of entries instead.
    waitpid(pid, &status, 0);
    return shown;
}

TEST(LotCommand, ProgressOfALargeBatchOnlyOnATerminal) {
    TempDir dir;
    write(dir.path() / "lot.csv", many_entries(6000));  // 12 000 rows
    const std::string shown = lot_on_terminal(dir.path(), "lot.csv");
    // The percentage is rounded down: 512 / 6000 is 8.53 %, shown as 8. The carriage return makes
    // each update overwrite the one before.
    EXPECT_NE(shown.find("\rEnregistrement : 512 / 6000 écritures (8 %)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\rEnregistrement : 6000 / 6000 écritures (100 %)"), std::string::npos)
        << shown;
    EXPECT_EQ(entry_count(dir.path()), 6000);

    // The same file has to be forced, as its pieces are now in the book. With standard error off a
    // terminal, a batch just as large must print no progress.
    const auto piped = run_ledrino({"lot", "lot.csv", "--forcer"}, dir.path());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(entry_count(dir.path()), 12000);

    // Below 10 000 rows, no progress even on a terminal.
    write(dir.path() / "petit.csv", many_entries(4000, "S"));
    // 4000 entries make 8000 rows. The prefix S gives new references, so the import goes through
    // without --forcer and the total becomes 12000 + 4000.
    EXPECT_EQ(lot_on_terminal(dir.path(), "petit.csv").find("Enregistrement"), std::string::npos);
    EXPECT_EQ(entry_count(dir.path()), 16000);
}

// Starts `ledrino lot <file>` in the folder, its output thrown away.
pid_t start_lot(const std::filesystem::path& folder, const std::string& file) {
    // The call returns while the program is still running, so the caller has to wait for the pid.
    // If fork fails, the -1 goes back to the caller, which must test for it.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        // Set in the child only, so the environment of the test process does not change.
        setenv("LEDRINO_HOME", (folder / ".machine").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(LEDRINO_BINARY, LEDRINO_BINARY, "lot", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(LotCommand, KilledDuringALargeImportLeavesTheBookAsBefore) {
    TempDir dir;
    // A small book first, so that "as before" is not just "empty".
    write(dir.path() / "debut.csv", HEADER + GOOD_ROWS);
    ASSERT_EQ(run_ledrino({"lot", "debut.csv"}, dir.path()).status, 0);
    const std::int64_t before = entry_count(dir.path());
    ASSERT_EQ(before, 3);

    constexpr int ENTRIES = 100000;  // 200 000 lines
    {
        std::ofstream out(dir.path() / "gros.csv", std::ios::binary);
        out << HEADER;
        // Months run from 01 to 12 and days from 10 to 18, so every date exists. For i = 9 the
        // month is 10, which needs no leading zero, and the day is 10: 2025-10-10. Amounts go from
        // 100 to 5099, and i makes each reference unique.
        for (int i = 0; i < ENTRIES; ++i) {
            const std::string date = "2025-" + std::string(i % 12 < 9 ? "0" : "") +
                                     std::to_string(1 + i % 12) + "-1" + std::to_string(i % 9);
            const std::string amount = std::to_string(100 + i % 5000);
            out << date << ",ACH,G" << i << ",Achat " << i << ",601," << amount << ",\n"
                << date << ",ACH,G" << i << ",,401,," << amount << "\n";
        }
    }

    // One full run tells how long an import takes here; the kills then land
    // at random moments of it, most of them while the batch is being written.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_ledrino({"lot", "gros.csv"}, dir.path()).status, 0);
    const auto full = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // The book now holds the 3 first entries and the 100000 of the timed run. From here on,
    // `expected` follows what has been committed, round after round.
    std::int64_t expected = before + ENTRIES;

    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(0.3, 0.95);
    double pace = 1.0;  // shortened when an import outran its kill
    int killed_during = 0;
    // Stops at three kills, or after eight rounds so that a machine with irregular timing cannot
    // keep the test going for ever.
    for (int round = 0; round < 8 && killed_during < 3; ++round) {
        const pid_t pid = start_lot(dir.path(), "gros.csv");
        ASSERT_GT(pid, 0);
        // With a timed run of 4000 ms, a pace of 1 and a draw of 0.5, the wait is 2000 ms. After a
        // run that finished first the pace is halved, and the same draw gives 1000 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(
            static_cast<std::int64_t>(static_cast<double>(full.count()) * pace * moment(random))));
        int status = 0;
        // WNOHANG returns 0 while the child is still running, and only then is the signal sent; a
        // child already collected may have given its pid back to the system. The second waitpid
        // fills in the final status.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (finished) {
            expected += ENTRIES;  // done before the kill: the whole batch is there
            pace /= 2;
        } else {
            // Any other ending, such as a refusal with status 2 or a failed exec, stops the test
            // here instead of being counted as a kill.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            ++killed_during;
        }

        // The book is exactly as before or, had the batch committed (a kill
        // may land after the commit, while the book is being closed), as
        // after: no partial batch, no damage, the chain whole.
        data::Database db = data::connect(dir.path() / "ledrino_data" / "ledrino.db");
        // SQLite returns the single row "ok" when it finds the file's structure sound. The
        // connection is opened only after the child is gone, so it sees what a user would find at
        // the next start.
        EXPECT_EQ(db.query_value<std::string>("PRAGMA integrity_check"), "ok");
        if (!finished &&
            db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries") == expected + ENTRIES)
            expected += ENTRIES;
        EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), expected)
            << "tour " << round << (finished ? ", terminé" : ", interrompu");
        // Every entry in both files has exactly two lines, so a different ratio would mean an
        // entry cut in half.
        EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM entry_lines"), expected * 2)
            << round;
        // The first book uses the references F1, V1 and B1, so a G at the start marks the lines of
        // the large file alone.
        EXPECT_EQ(
            db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries WHERE reference LIKE 'G%'"),
            expected - before);
        data::Repository repo(db);
        EXPECT_TRUE(repo.verify_chain().ok) << round;
        // The numbering must agree with the entries present: numbers taken by an import that did
        // not commit must not remain used.
        EXPECT_EQ(
            db.query_value<std::int64_t>("SELECT COALESCE(SUM(last), 0) FROM entry_sequences"),
            expected)
            << round;
    }
    // Fails if the rounds ran out before three kills, so that a test whose imports kept finishing
    // first does not pass.
    EXPECT_EQ(killed_during, 3);
}

}  // namespace
}  // namespace ledrino::cli
