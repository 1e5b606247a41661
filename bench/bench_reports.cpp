// Report speed and memory in one process, each report timed on its own, on a
// generated book (one million entry lines over five years by default, see
// book_generator.hpp), against the plain "sum per account" query measured in
// the same run. The whole-process figures come from bench/run.py.
//
//   bench_reports [folder [lines]]   the book is folder/ledrino_data/ledrino.db
//                                    (a fresh temporary folder when none is
//                                    given), generated when absent.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/statements.hpp"

#include "book_generator.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

// The years asked of the generator, both included, hence five. LAST_YEAR is also the year of the
// single-year reports. A reused book is not checked against these bounds.
constexpr int FIRST_YEAR = 2021;
constexpr int LAST_YEAR = 2025;

// --- memory ------------------------------------------------------------------

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size (Linux 4.0+); false when the kernel refuses.
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the write, so the kernel's answer is only known after the flush. A file
    // that failed to open also ends up here as false.
    return static_cast<bool>(clear.flush());
}

// Prefers VmHWM, the figure that reset_peak_rss lowers, and falls back on getrusage, whose
// ru_maxrss is also in KiB on Linux.
long peak_rss_kib() {
    const long hwm = status_kib("VmHWM");
    if (hwm >= 0) return hwm;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// --- timing ------------------------------------------------------------------

struct Measure {
    double seconds = 0;        // best of the runs
    long peak_kib = 0;         // peak resident size during the runs (with mapped file pages)
    long sqlite_peak_kib = 0;  // peak of the engine's own heap: page cache, sorters
};

// Runs the work several times and keeps the shortest time, which is the least disturbed by the
// rest of the machine. The two memory peaks cover all the runs together. As the work is repeated,
// a callback that counts something must restart its count itself.
Measure measure(const std::function<void()>& work, int runs = 3) {
    const bool reset = reset_peak_rss();
    sqlite3_int64 current = 0, highwater = 0;
    // The last argument, 1, brings SQLite's high-water mark down to the memory in use now. Without
    // it, the reading after the runs would still include the peaks of earlier reports.
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 1);
    // The huge starting time makes the first run win the comparison with std::min.
    Measure m{1e300, 0, 0};
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        m.seconds =
            std::min(m.seconds,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // When the reset was refused, the peak could belong to earlier work, so -1 is recorded in its
    // place.
    m.peak_kib = reset ? peak_rss_kib() : -1;
    // Reads the mark without resetting it. SQLite counts in bytes, and the division below rounds
    // down to whole KiB.
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highwater, 0);
    m.sqlite_peak_kib = static_cast<long>(highwater / 1024);
    return m;
}

// A baseline of 0 leaves the ratio column blank, which is how the baseline prints its own row and
// which avoids dividing by zero. A target of 0 prints the ratio alone. For example, 0.30 s against
// 0.20 s with a target of 2 gives "1.50x (target <= 2x)".
void print(const std::string& name, const Measure& m, double baseline, const std::string& note = {},
           double target = 0) {
    std::string ratio;
    if (baseline > 0)
        ratio = target > 0
                    ? fmt::format("{:6.2f}x (target <= {:.0f}x)", m.seconds / baseline, target)
                    : fmt::format("{:6.2f}x", m.seconds / baseline);
    fmt::print("{:<42} {:7.3f} s  {:<26} RSS {:>6} KiB  engine {:>6} KiB  {}\n", name, m.seconds,
               ratio, m.peak_kib, m.sqlite_peak_kib, note);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path folder;
        bool temporary = false;
        // A folder named on the command line is kept, so its book can serve again in a later run.
        // Only the temporary one is removed at the end.
        if (argc > 1) {
            folder = argv[1];
            fs::create_directories(folder);
        } else {
            std::string pattern = (fs::temp_directory_path() / "ledrino-bench-XXXXXX").string();
            // mkdtemp replaces the X's in place, so it needs the string's own modifiable buffer.
            // Afterwards pattern holds the real path.
            if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            folder = pattern;
            temporary = true;
        }
        const fs::path file = folder / "ledrino_data" / "ledrino.db";
        // Only the presence of the file decides. For an existing book the line count argument has
        // no effect, so another size needs another folder.
        if (!fs::exists(file)) {
            bench::BookShape shape;
            shape.lines = argc > 2 ? std::stoll(argv[2]) : 1'000'000;
            shape.first_year = FIRST_YEAR;
            shape.years = LAST_YEAR - FIRST_YEAR + 1;
            const auto t0 = std::chrono::steady_clock::now();
            const bench::BookSummary book = bench::generate_book(folder, shape);
            fmt::print(
                "generated {} entries, {} lines in {:.1f} s\n", book.entries, book.lines,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        } else {
            fmt::print("reusing the book in {}\n", file.string());
        }

        // A fresh connection, as a report request of the program would find it.
        data::Database db = data::connect(file);
        data::init_db(db);  // brought up to date as the program does on opening
        fmt::print("book {} ({:.0f} MiB), {} accounts\n", file.string(),
                   static_cast<double>(fs::file_size(file)) / (1 << 20),
                   db.query_value<std::int64_t>("SELECT count(*) FROM accounts").value_or(0));
        fmt::print("resident size before the reports: {} KiB (anonymous {} KiB)\n\n",
                   status_kib("VmRSS"), status_kib("RssAnon"));

        // The account with the most lines makes the longest general ledger, so it is picked for
        // the grand_livre timings. Its line count is kept to print beside the number of rows
        // delivered.
        std::string busiest;
        std::int64_t busiest_lines = 0;
        {
            // The braces end the statement's life before the measurements begin.
            data::Statement st = db.prepare(
                "SELECT account_code, count(*) FROM entry_lines GROUP BY account_code"
                " ORDER BY 2 DESC LIMIT 1");
            if (st.step()) {
                busiest = st.get_text(0);
                busiest_lines = st.get_int64(1);
            }
        }

        std::int64_t sink = 0;  // keeps the work observable
        // Reads entry_lines alone, with no period or join to entries. Every later ratio is divided
        // by this time, so changing this query shifts all of them.
        const Measure baseline = measure([&] {
            data::Statement st = db.prepare(
                "select account_code, sum(debit), sum(credit) from entry_lines group by "
                "account_code");
            while (st.step()) sink += st.get_int64(1);
        });
        print("baseline: sum per account (no scope)", baseline, 0);

        // The whole book again, now as a finished report, held to twice the baseline.
        const Measure tb = measure(
            [&] { sink += reports::trial_balance(db, reports::Scope::all()).total_debit(); });
        print("trial_balance(all periods)", tb, baseline.seconds, "", 2);

        const Measure tb_year =
            measure([&] { sink += reports::trial_balance(db, LAST_YEAR).total_debit(); });
        print(fmt::format("trial_balance({})", LAST_YEAR), tb_year, baseline.seconds);

        // Three separate calls, each computing its report on its own. The combined measure that
        // follows obtains the same three figures from one call, so the two rows show what sharing
        // the work gains.
        const Measure etats = measure([&] {
            sink += reports::sig(db, LAST_YEAR).resultat_net;
            sink += reports::bilan(db, LAST_YEAR).total_actif();
            sink += reports::cash_flow(db, LAST_YEAR).closing();
        });
        print(fmt::format("sig + bilan + cash_flow({})", LAST_YEAR), etats, baseline.seconds, "",
              3);

        const Measure combined = measure([&] {
            const auto s = reports::financial_statements(db, LAST_YEAR);
            sink += s.sig.resultat_net + s.bilan.total_actif() + s.cash_flow.closing();
        });
        print(fmt::format("financial_statements({})", LAST_YEAR), combined, baseline.seconds);

        const Measure cf_all =
            measure([&] { sink += reports::cash_flow(db, reports::Scope::all()).closing(); });
        print("cash_flow(all periods)", cf_all, baseline.seconds);

        // The years given to the generator, expressed as dates from 2021-01-01 to 2025-12-31.
        // Compared with the all-periods row, it shows the cost of selecting by date range.
        const Measure tb_range = measure([&] {
            const reports::Period whole =
                reports::make_period(std::nullopt, fmt::format("{}-01-01", FIRST_YEAR),
                                     fmt::format("{}-12-31", LAST_YEAR));
            sink += reports::trial_balance(db, whole).total_debit();
        });
        print(fmt::format("trial_balance({}-01-01..{}-12-31)", FIRST_YEAR, LAST_YEAR), tb_range,
              baseline.seconds);

        const Measure central_all = measure([&] {
            for (const auto& j : reports::journal_centralisateur(db, reports::Scope::all()))
                sink += j.debit;
        });
        print("journal_centralisateur(all periods)", central_all, baseline.seconds);

        const Measure central = measure([&] {
            for (const auto& j : reports::journal_centralisateur(db, LAST_YEAR)) sink += j.debit;
        });
        print(fmt::format("journal_centralisateur({})", LAST_YEAR), central, baseline.seconds);

        // Shared by the three streamed reports below. Each callback sets it back to zero because
        // measure calls it three times: without that, a ledger of 1 000 rows would be printed as 3
        // 000.
        std::int64_t rows = 0;
        // The lines go to the callback one at a time and none is kept here, so the memory peaks
        // reflect the report and not a list built by the benchmark.
        const Measure ledger = measure([&] {
            rows = 0;
            reports::grand_livre(db, busiest, reports::Scope::all(), false,
                                 [&](const reports::LedgerLine& line) {
                                     sink += line.running;
                                     ++rows;
                                     return true;
                                 });
        });
        print(fmt::format("grand_livre({}, all periods)", busiest), ledger, baseline.seconds,
              fmt::format("{} rows of {}", rows, busiest_lines));

        const Measure ledger_year = measure([&] {
            rows = 0;
            reports::grand_livre(db, busiest, LAST_YEAR, false,
                                 [&](const reports::LedgerLine& line) {
                                     sink += line.running;
                                     ++rows;
                                     return true;
                                 });
        });
        print(fmt::format("grand_livre({}, {})", busiest, LAST_YEAR), ledger_year, baseline.seconds,
              fmt::format("{} rows", rows));

        // No period, and both optional filters left empty. The callback again only adds and
        // counts, so the whole journal passes through without being stored here.
        const Measure journal = measure([&] {
            rows = 0;
            reports::journal_general(db, reports::Scope::all(), std::nullopt, std::nullopt,
                                     [&](const reports::JournalRow& row) {
                                         sink += row.debit;
                                         ++rows;
                                         return true;
                                     });
        });
        print("journal_general(all periods), streamed", journal, baseline.seconds,
              fmt::format("{} rows", rows));

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        fmt::print(
            "\nprocess peak RSS (getrusage, includes generation): {} KiB; now {} KiB (anonymous {} "
            "KiB)\n",
            usage.ru_maxrss, status_kib("VmRSS"), status_kib("RssAnon"));
        // Printing the sum uses the result of every report, so the compiler cannot drop the work.
        // It includes all the repeated runs and is not an accounting total.
        fmt::print("checksum {}\n", sink);

        // The database is closed before its folder may be deleted.
        db.close();
        if (temporary) fs::remove_all(folder);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reports: %s\n", e.what());
        return 1;
    }
}
