// Reading a book wherever it cannot be written: beside another process that
// writes, in a read-only folder, on a full disk; a write that must wait says
// so; the engine's failures reach the user in French; `lot` never reports a
// committed batch as failed.
//
// Read-only folders and full disks are made with a private mount (a user and
// mount namespace, as an ordinary user may): the checks do not depend on who
// runs the tests, and are skipped where the system offers no namespaces.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_ledrino;
using testing::run_program;
using testing::TempDir;

const std::string HEADER = "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n";
// Each pair of rows sharing a reference makes one balanced entry. The amounts mix two notations,
// quoted because the comma also separates columns: "1.234,56" is 1,234.56 and "12,345" is
// 12,345.00.
const std::string GOOD_ROWS =
    "2025-01-05,ACH,F1,Achat,601,\"1.234,56\",\n"
    "2025-01-05,ACH,F1,,401,,\"1.234,56\"\n"
    "2025-01-06,VTE,V1,Vente,411,\"12,345\",\n"
    "2025-01-06,VTE,V1,Vente,701,,\"12,345\"\n"
    "2025-01-07,BQ,B1,Frais,627,15,\n"
    "2025-01-07,BQ,B1,Frais,521,,15\n";
// One more entry of 100.00.
const std::string MORE_ROWS =
    "2025-02-01,ACH,F9,Achat,601,100,\n"
    "2025-02-01,ACH,F9,,401,,100\n";
// Debit and credit totals as `balance` prints them, column spacing included: 1,234.56 + 12,345 +
// 15 = 13,594.56. Changing an amount in GOOD_ROWS means changing both totals.
const std::string TOTAL_BEFORE = "13,594.56      13,594.56";
// The total once MORE_ROWS is imported exactly once; a second import would give 13,794.56.
const std::string TOTAL_AFTER = "13,694.56      13,694.56";

// What the engine says in English; none of it may reach the user.
const std::vector<std::string> ENGINE_ENGLISH = {"database",     "locked",           "readonly",
                                                 "disk is full", "unable to open",   "malformed",
                                                 "no such",      "constraint failed"};

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the raw bytes, so two readings can be compared for an unchanged file. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Both streams are searched, with case taken into account. EXPECT lets the loop go on, so one run
// shows every English word that slipped through.
void expect_french_only(const ProgramResult& run) {
    for (const auto& word : ENGINE_ENGLISH) {
        EXPECT_EQ(run.out.find(word), std::string::npos) << word << " in:\n" << run.out;
        EXPECT_EQ(run.err.find(word), std::string::npos) << word << " in:\n" << run.err;
    }
}

fs::path book_of(const TempDir& dir) {
    return dir.path() / "ledrino_data" / "ledrino.db";
}

// A folder with a book holding the three entries of GOOD_ROWS.
void make_book(const TempDir& dir) {
    write(dir.path() / "lot.csv", HEADER + GOOD_ROWS);
    // Only lot.csv is imported here; more.csv is left beside it for the tests that need one
    // further write.
    write(dir.path() / "more.csv", HEADER + MORE_ROWS);
    const auto run = run_ledrino({"lot", "lot.csv"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
}

fs::path unshare_program() {
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"})
        if (fs::exists(candidate)) return candidate;
    // An empty path means the tool is absent; namespaces_available() checks for it before anything
    // is run.
    return {};
}

// Private mounts for one run: skipped where unavailable.
bool namespaces_available() {
    // The static makes the probe run once per test process, and later calls reuse the answer. The
    // tool may be installed while the system refuses namespaces, so `true` is really run inside
    // one.
    static const bool available = [] {
        const fs::path unshare = unshare_program();
        if (unshare.empty()) return false;
        TempDir probe;
        return run_program(unshare, {"-rm", "true"}, probe.path()).status == 0;
    }();
    return available;
}

// Runs `script` (sh) in a private user and mount namespace in `cwd`, with
// $L naming the program under test.
ProgramResult in_namespace(const std::string& script, const fs::path& cwd) {
    // After `-c` and the script, "sh" becomes $0 and the program's path $1. The path is kept in L
    // and shifted away before the script starts. Mounts made by the script disappear with its
    // namespace.
    return run_program(
        unshare_program(),
        {"-rm", "sh", "-c", "L=\"$1\"; shift; " + script, "sh", testing::ledrino_binary().string()},
        cwd);
}

// The same with the program's own arguments after the mount commands.
ProgramResult ledrino_after(const std::string& mounts, const std::vector<std::string>& args,
                            const fs::path& cwd) {
    // Here the program's path is $0 and its arguments follow from $1, so "$@" passes them on
    // unsplit. `exec` makes the status that of the program itself; if a mount fails, `&&` keeps
    // the program from running on an ordinary folder.
    std::vector<std::string> argv{"-rm", "sh", "-c", mounts + " && exec \"$0\" \"$@\"",
                                  testing::ledrino_binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(unshare_program(), argv, cwd);
}

// Commands that only read the book. The export writes out.ledger into the working folder, outside
// ledrino_data, so it can succeed while the book's folder is read-only.
const std::vector<std::vector<std::string>> READING_COMMANDS = {
    {"balance"}, {"etats", "2025"}, {"journaux"}, {"export-ledger", "2025", "out.ledger"}};

// The caller supplies how to launch a command, so the same checks serve a plain run and a run
// behind private mounts.
void expect_readings_work(
    const std::function<ProgramResult(const std::vector<std::string>&)>& run) {
    for (const auto& args : READING_COMMANDS) {
        SCOPED_TRACE(args.front());
        const ProgramResult result = run(args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // An empty standard error also proves that no waiting notice was shown, since that notice
        // goes there.
        EXPECT_EQ(result.err, "");
        if (args.front() == "balance") {
            EXPECT_NE(result.out.find(TOTAL_BEFORE), std::string::npos) << result.out;
        }
    }
}

TEST(BookAccess, ReadingCommandsDoNotWaitForAWriter) {
    TempDir dir;
    make_book(dir);
    // Another process in the middle of a write transaction.
    data::Database writer = data::connect(book_of(dir));
    // IMMEDIATE takes the write lock at once instead of at the first write. The insert then leaves
    // an uncommitted change pending while the readings run.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO audit_log (action) VALUES ('autre poste')");
    const auto start = std::chrono::steady_clock::now();
    expect_readings_work([&](const auto& args) { return run_ledrino(args, dir.path()); });
    // No reader waited for the lock (the engine would have waited seconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    writer.exec("ROLLBACK");
}

TEST(BookAccess, AWriteWaitsForAnotherWriterAndSaysSo) {
    TempDir dir;
    make_book(dir);
    data::Database writer = data::connect(book_of(dir));
    // The lock is taken before the thread starts, so the import cannot get in ahead of it. Until
    // join(), only the thread touches this connection.
    writer.exec("BEGIN IMMEDIATE");
    std::thread release([&] {
        // Long enough for the import to meet the lock and announce its wait, short enough for it
        // to succeed afterwards. The transaction is empty, so COMMIT merely frees the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        writer.exec("COMMIT");
    });
    const auto run = run_ledrino({"lot", "more.csv"}, dir.path());
    release.join();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "1 écriture·s importée·s avec succès.\n");
    // Comparing the whole text proves the notice appears once, and on standard error, leaving
    // standard output with the result alone.
    EXPECT_EQ(run.err,
              "Le livre est occupé par un autre enregistrement (autre poste ou autre commande) : "
              "attente de son tour…\n");
    const auto balance = run_ledrino({"balance"}, dir.path());
    EXPECT_NE(balance.out.find(TOTAL_AFTER), std::string::npos) << balance.out;
}

TEST(BookAccess, ReadOnlyFolderIsReadAndRefusesWritesInFrench) {
    if (!namespaces_available()) GTEST_SKIP() << "no user and mount namespaces here";
    TempDir dir;
    make_book(dir);
    // Binding the folder onto itself makes it a mount of its own, so the remount turns only
    // ledrino_data read-only and the working folder stays writable. Each run repeats this, as its
    // namespace ends with it.
    const std::string read_only =
        "mount --bind ledrino_data ledrino_data && mount -o remount,bind,ro ledrino_data";
    expect_readings_work(
        [&](const auto& args) { return ledrino_after(read_only, args, dir.path()); });
    // F1 is a reference from GOOD_ROWS: the export really reached the working folder with the
    // book's entries in it.
    EXPECT_NE(read(dir.path() / "out.ledger").find("F1"), std::string::npos);

    const auto lot = ledrino_after(read_only, {"lot", "more.csv"}, dir.path());
    EXPECT_EQ(lot.status, 1);
    EXPECT_EQ(lot.out, "");
    // rfind with position 0 can match only at the start, so this reads as "begins with".
    EXPECT_EQ(lot.err.rfind("Erreur : Le livre est en lecture seule", 0), 0u) << lot.err;
    expect_french_only(lot);
    const auto balance = run_ledrino({"balance"}, dir.path());
    EXPECT_NE(balance.out.find(TOTAL_BEFORE), std::string::npos) << balance.out;
}

TEST(BookAccess, FullDiskIsReadAndARetryAfterItImportsOnce) {
    if (!namespaces_available()) GTEST_SKIP() << "no user and mount namespaces here";
    TempDir dir;
    make_book(dir);
    // The book copied onto a small file system that is then filled up; the
    // outputs go to the working folder, outside it.
    const std::string script = R"SH(
set -u
mkdir staged && cp -a ledrino_data/. staged/ || exit 90
mount -t tmpfs -o size=2m tmpfs ledrino_data && cp -a staged/. ledrino_data/ || exit 91
cat /dev/zero > ledrino_data/filler 2>/dev/null
run() { name=$1; shift; "$L" "$@" > "$name.out" 2> "$name.err"; echo $? > "$name.rc"; }
run balance balance
run etats etats 2025
run journaux journaux
run export export-ledger 2025 out.ledger
run lot1 lot more.csv
run balance1 balance
rm ledrino_data/filler
run lot2 lot more.csv
run balance2 balance
)SH";
    // One shell runs the whole sequence, because the small file system vanishes with the
    // namespace. Exit codes 90 and 91 tell a failed copy or mount apart; the status of each
    // command goes to its own .rc file instead.
    const auto shell = in_namespace(script, dir.path());
    ASSERT_EQ(shell.status, 0) << shell.out << shell.err;
    // Rebuilds a run from the three files the script's `run` function leaves in the working
    // folder. The book on the small file system is gone by now, so these files are the only
    // evidence.
    const auto result = [&](const std::string& name) {
        return ProgramResult{std::stoi(read(dir.path() / (name + ".rc"))),
                             read(dir.path() / (name + ".out")),
                             read(dir.path() / (name + ".err"))};
    };
    for (const char* name : {"balance", "etats", "journaux", "export"}) {
        SCOPED_TRACE(name);
        const auto run = result(name);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(result("balance").out.find(TOTAL_BEFORE), std::string::npos);

    const auto refused = result("lot1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("Erreur : Disque plein", 0), 0u) << refused.err;
    expect_french_only(refused);
    EXPECT_NE(result("balance1").out.find(TOTAL_BEFORE), std::string::npos);
    // Nothing was written: the retry imports the batch once.
    const auto retried = result("lot2");
    EXPECT_EQ(retried.status, 0) << retried.out << retried.err;
    EXPECT_NE(result("balance2").out.find(TOTAL_AFTER), std::string::npos)
        << result("balance2").out;
}

TEST(BookAccess, LotReportsACommittedBatchAsImportedWhenTheSettingsCannotBeSaved) {
    if (!namespaces_available()) GTEST_SKIP() << "no user and mount namespaces here";
    TempDir dir;
    write(dir.path() / "lot.csv", HEADER + GOOD_ROWS);
    // A new book: its first entries make the import record the integrity
    // chain in config.json after the commit, and the file cannot be replaced
    // (a read-only mount point; the folder itself stays writable).
    ASSERT_EQ(run_ledrino({"balance"}, dir.path()).status, 0);
    const fs::path config = dir.path() / "ledrino_data" / "config.json";
    // A bind mount needs an existing target, so a minimal settings file is put there if the first
    // command made none.
    if (!fs::exists(config)) write(config, "{}\n");
    // The setting must not be on yet; otherwise the import would have no change to save and the
    // failure under test would not occur.
    ASSERT_EQ(read(config).find("integrity_chain\": true"), std::string::npos);
    const std::string frozen_settings =
        "mount --bind ledrino_data/config.json ledrino_data/config.json && "
        "mount -o remount,bind,ro ledrino_data/config.json";
    const auto lot = ledrino_after(frozen_settings, {"lot", "lot.csv"}, dir.path());
    // Status 0 although the settings were not saved: the entries are committed, and reporting a
    // failure would invite the user to import them a second time.
    EXPECT_EQ(lot.status, 0) << lot.out << lot.err;
    EXPECT_EQ(lot.out, "3 écriture·s importée·s avec succès.\n");
    EXPECT_EQ(lot.err.rfind("Attention : les 3 écriture(s) du lot sont enregistrées, mais les "
                            "paramètres n'ont pas pu être mis à jour : ",
                            0),
              0u)
        << lot.err;
    EXPECT_NE(lot.err.find("Ne réimportez pas ce fichier."), std::string::npos);
    expect_french_only(lot);
    const auto balance = run_ledrino({"balance"}, dir.path());
    EXPECT_NE(balance.out.find(TOTAL_BEFORE), std::string::npos) << balance.out;
}

TEST(BookAccess, EngineFailuresReachTheUserInFrench) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& book)> spoil;
        std::vector<std::string> args;
        std::string message;  // start of the standard error
    };
    const std::vector<Case> cases = {
        {"not a database",
         [](const fs::path& book) {
             // The file keeps its name and place but holds only the letter x, without the header
             // that marks an SQLite file.
             fs::remove(book);
             write(book, std::string(4096, 'x'));
         },
         {"balance"},
         "Erreur : Ce fichier n'est pas un livre Ledrino"},
        {"missing column",
         [](const fs::path& book) {
             data::Database raw(book);
             raw.exec("ALTER TABLE accounts DROP COLUMN name");
         },
         {"balance"},
         "Erreur : Le livre n'a pas la forme attendue"},
        {"damaged book refused for writing",
         [](const fs::path& book) {
             std::int64_t root = 0, page = 0;
             {
                 // The inner block ends this connection before the file is changed underneath it
                 // as plain bytes.
                 data::Database raw(book);
                 root = raw.query_value<std::int64_t>(
                               "SELECT rootpage FROM sqlite_master WHERE name = 'entries'")
                            .value();
                 page = raw.query_value<std::int64_t>("PRAGMA page_size").value();
             }
             // Opening for both reading and writing keeps the existing content; writing alone
             // would empty the file first.
             std::fstream f(book, std::ios::in | std::ios::out | std::ios::binary);
             // SQLite numbers pages from 1: with root 5 and pages of 4096 bytes, the junk starts
             // at 4 * 4096 = 16384. It covers the root page of `entries` only, so the file header
             // stays valid.
             f.seekp((root - 1) * page);
             const std::string junk(static_cast<std::size_t>(page), '\xA5');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         {"lot", "more.csv"},
         "Erreur : Le livre est endommagé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_book(dir);
        c.spoil(book_of(dir));
        // Taken after the damage: the program must leave a spoiled book byte for byte as it found
        // it, even when asked to write.
        const std::string before = read(book_of(dir));
        const auto run = run_ledrino(c.args, dir.path());
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        expect_french_only(run);
        EXPECT_EQ(read(book_of(dir)), before);
        // The engine's own text is kept for support.
        EXPECT_FALSE(read(dir.path() / "ledrino_data" / "ledrino-errors.log").empty());
    }
}

// Two processes import, two read, on one folder: no reader ever fails, every
// import that said so is in the book exactly once, the others not at all.
// LEDRINO_LOAD_SECONDS lengthens the run (60 for the full acceptance run).
TEST(BookAccess, ImportsAndReportsSideBySide) {
    TempDir dir;
    make_book(dir);
    // The duration must leave time for at least two imports and five readings, which the counts
    // further down require.
    int seconds = 15;
    if (const char* env = std::getenv("LEDRINO_LOAD_SECONDS")) seconds = std::atoi(env);
    // clang-format off
    const std::string script = "end=$(( $(date +%s) + " + std::to_string(seconds) + " ))\n" + R"SH(
importer() {
  i=0
  while [ "$(date +%s)" -lt "$end" ]; do
    i=$((i + 1)); f="batch-$1-$i.csv"
    printf 'Date,Journal,Référence,Libellé,Compte,Débit,Crédit\n' > "$f"
    n=0
    while [ $n -lt 40 ]; do
      n=$((n + 1))
      printf '2025-03-01,OD,L%s-%s-%s,Charge,601,10,\n2025-03-01,OD,L%s-%s-%s,,401,,10\n' \
        "$1" "$i" "$n" "$1" "$i" "$n" >> "$f"
    done
    "$L" lot "$f" > "import-$1-$i.out" 2>&1
    echo "$? $1-$i" >> imports.log
  done
}
reader() {
  while [ "$(date +%s)" -lt "$end" ]; do
    for c in balance journaux "etats 2025"; do
      $L $c > "read-$1.out" 2>&1
      rc=$?
      echo "$rc $c" >> reads.log
      if [ $rc -ne 0 ] || grep -qi 'locked\|occupé' "read-$1.out"; then
        cat "read-$1.out" >> reader-failures.log
      fi
    done
  done
}
importer a & importer b & reader c & reader d &
wait
)SH";
    // clang-format on
    const auto shell = run_program(
        "/bin/sh", {"-c", "L=\"$1\"; shift; " + script, "sh", testing::ledrino_binary().string()},
        dir.path());
    // A bare `wait` returns 0 whatever the background jobs did, so this only shows that the script
    // ran. The outcome of the commands is in the log files read below.
    ASSERT_EQ(shell.status, 0) << shell.err;

    // The readers create this file only on a failed status or an output mentioning a lock, so its
    // mere existence is a failure.
    EXPECT_FALSE(fs::exists(dir.path() / "reader-failures.log"))
        << read(dir.path() / "reader-failures.log");
    std::istringstream reads(read(dir.path() / "reads.log"));
    int read_runs = 0;
    for (std::string line; std::getline(reads, line);) {
        ++read_runs;
        EXPECT_EQ(line.rfind("0 ", 0), 0u) << line;
    }
    EXPECT_GT(read_runs, 4);

    std::set<std::string> imported, refused;
    std::istringstream imports(read(dir.path() / "imports.log"));
    for (std::string line; std::getline(imports, line);) {
        // A line such as "0 a-3" holds the status, then the batch: a-3 goes to `imported`, and
        // with any other status to `refused`.
        const auto space = line.find(' ');
        (line.substr(0, space) == "0" ? imported : refused).insert(line.substr(space + 1));
    }
    EXPECT_GT(imported.size(), 1u);
    for (const auto& batch : refused)
        ADD_FAILURE() << "import " << batch
                      << " failed: " << read(dir.path() / ("import-" + batch + ".out"));

    data::Database db = data::connect(book_of(dir));
    std::map<std::string, std::int64_t> per_batch;
    // The entries of make_book have references F1, V1 and B1, so the filter leaves only those of
    // the importers.
    data::Statement st = db.prepare(
        "SELECT reference, COUNT(*) FROM entries WHERE reference LIKE 'L%' GROUP BY reference");
    while (st.step()) {
        EXPECT_EQ(st.get_int64(1), 1) << st.get_text(0);  // never doubled
        // Turns the reference back into the batch name used in imports.log: La-3-17 loses its L,
        // then its last part, giving a-3.
        const std::string reference = st.get_text(0).substr(1);
        per_batch[reference.substr(0, reference.rfind('-'))] += 1;
    }
    for (const auto& batch : imported) EXPECT_EQ(per_batch[batch], 40) << batch;
    // count() looks without inserting, whereas per_batch[batch] would add an empty batch and upset
    // the size compared next.
    for (const auto& batch : refused) EXPECT_EQ(per_batch.count(batch), 0u) << batch;
    // Catches a batch present in the book that no import reported as successful.
    EXPECT_EQ(per_batch.size(), imported.size());
    std::printf("%d s: %zu batches of 40 entries imported, %zu refused, %d reports read\n", seconds,
                imported.size(), refused.size(), read_runs);
}

}  // namespace
}  // namespace ledrino::cli
