// Bank statement speed.
//
//   bench_bank [N]   a statement of N lines (default 10 000) imported and
//                    matched on a bank account holding 200 000 book lines, in
//                    this process and as the `banque` command (whole process);
//                    then the matcher alone for 10 000 and 100 000 statement
//                    lines against the same book lines, to show its growth.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/sqlite.hpp"
#include "domain/bank_reconciliation.hpp"
#include "service/bank.hpp"
#include "service/ledrino_service.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

// Measures how long a bank statement takes to import and match against a large book, then how the
// matcher alone grows with the statement. The book rows, the OFX file and the matcher's own input
// all derive from a movement index through day_of and amount_of, so they agree without sharing any
// stored data. Changing either function therefore changes all three together. main fills the book,
// copies it, imports through the service, then puts the copy back for the command, so both imports
// start from the same state.
constexpr int BOOK_LINES = 200'000;

// Spreads 10 000 movements over each month and 120 000 over each year: 130 005 falls in 2026,
// month 2, day 2. Days stop at 28, so the date exists in every month and the optional can be read
// unchecked.
domain::Date day_of(int i) {
    return *domain::make_date(2025 + i / 120'000, 1 + static_cast<unsigned>(i / 10'000 % 12),
                              1 + static_cast<unsigned>(i % 28));
}

// Even indexes are receipts and odd ones payments: 0 gives 10 000 and 1 gives -10 037. The step of
// 37 gives each movement an amount of its own.
std::int64_t amount_of(int i) {
    return (i % 2 ? -1 : 1) * (10'000 + 37 * static_cast<std::int64_t>(i));
}

// 200 000 movements on 521 against 411/401, written as rows in one go.
void fill_book(service::LedrinoService& service) {
    data::Database& db = service.db();
    data::Transaction tx(db);
    // Both statements are prepared once and reused for all the rows, hence the reset before each
    // new binding, which SQLite requires after a run.
    data::Statement entry = db.prepare(
        "INSERT INTO entries (entry_date, journal_code, description, reference, entry_number) "
        "VALUES (?, 'BQ', 'Mouvement', ?, ?)");
    data::Statement line = db.prepare(
        "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) VALUES (?, ?, '', "
        "?, ?)");
    for (int i = 0; i < BOOK_LINES; ++i) {
        const std::int64_t amount = amount_of(i);
        entry.reset();
        entry.bind_all(domain::iso_date(day_of(i)), fmt::format("P{}", i),
                       fmt::format("BQ-{:07}", i));
        entry.run();
        // Read before the two lines are inserted, since each insert replaces the last row id.
        const std::int64_t id = db.last_insert_rowid();
        const auto add = [&](const char* account, std::int64_t debit, std::int64_t credit) {
            line.reset();
            line.bind_all(id, account, debit, credit);
            line.run();
        };
        // The two lines mirror each other, so the entry balances: -10 037 credits 521 and debits
        // 401, while a positive amount debits 521 and credits 411.
        add("521", amount > 0 ? amount : 0, amount < 0 ? -amount : 0);
        add(amount > 0 ? "411" : "401", amount < 0 ? -amount : 0, amount > 0 ? amount : 0);
    }
    tx.commit();
}

// An OFX statement of n lines: every other one the amount of a book
// movement a day later, the rest bank charges the book lacks.
void write_statement(const fs::path& file, int n) {
    std::string text =
        "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>CDF\n<BANKTRANLIST>\n";
    for (int k = 0; k < n; ++k) {
        // Spreads the statement over the whole book: with 10 000 lines the step is 20 and the last
        // index is 199 980. The division is whole, so above 200 000 lines the step is zero and
        // every line falls on movement 0.
        const int i = k * (BOOK_LINES / n);
        const bool matching = k % 2 == 0;
        const domain::Date d = day_of(i);
        const std::int64_t amount = matching ? amount_of(i) : -(500 + k);
        // The sign comes from the whole part and the cents are made positive, so -501 is written
        // -5.01. This holds because no amount here lies between -99 and -1, where the whole part
        // would be 0 and lose the sign.
        text += fmt::format(
            "<STMTTRN><DTPOSTED>{:04}{:02}{:02}<TRNAMT>{}.{:02}<FITID>T{}<NAME>{}</STMTTRN>\n",
            static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
            static_cast<unsigned>(d.day()), amount / 100, std::llabs(amount % 100), k,
            matching ? "VIREMENT" : "FRAIS BANCAIRES");
    }
    text += "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything imports it.
    std::ofstream(file, std::ios::binary) << text;
}

double time_matcher(int statement_lines) {
    std::vector<domain::bank::BookMovement> book;
    for (int i = 0; i < BOOK_LINES; ++i) book.push_back({i + 1, day_of(i), amount_of(i)});
    std::vector<domain::bank::StatementItem> statement;
    for (int k = 0; k < statement_lines; ++k) {
        // Multiplied in 64 bits: 99 999 times 200 000 is about 20 billion, beyond a 32-bit int.
        const int i = static_cast<int>(static_cast<std::int64_t>(k) * BOOK_LINES / statement_lines);
        statement.push_back({k + 1, day_of(i), k % 2 ? amount_of(i) : -(500 + k)});
    }
    // The clock starts once both lists are built, so only the matching is timed.
    const auto start = Clock::now();
    const auto result = domain::bank::match_statement(statement, book);
    const double seconds = seconds_since(start);
    if (result.pairs.empty()) throw std::runtime_error("nothing matched");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int n = argc > 1 ? std::stoi(argv[1]) : 10'000;
        const fs::path folder = bench::fresh_folder("bank");
        {
            service::LedrinoService service(bench::book_options(folder));
            fill_book(service);
            service.close();
        }
        write_statement(folder / "releve.ofx", n);
        // Taken while the book is closed and before the import, which changes it.
        fs::copy(folder / "ledrino_data", folder / "copy", fs::copy_options::recursive);

        double in_process = 0;
        service::StatementImportSummary summary;
        {
            service::LedrinoService service(bench::book_options(folder));
            const auto start = Clock::now();
            summary = service::Bank(service).import_and_match("521", folder / "releve.ofx");
            in_process = seconds_since(start);
            service.close();
        }
        fmt::print("statement lines         : {} against {} book lines\n", n, BOOK_LINES);
        fmt::print("import and match        : {:.3f} s in process ({} matched, {} to book)\n",
                   in_process, summary.matched, summary.to_book);

        // The same import as the command, on the book as it was before.
        fs::remove_all(folder / "ledrino_data");
        fs::rename(folder / "copy", folder / "ledrino_data");
        // The program is expected one folder above the one holding this benchmark. canonical
        // throws when argv[0] does not resolve to an existing file.
        const fs::path program =
            fs::canonical(fs::path(argv[0])).parent_path().parent_path() / "ledrino";
        if (fs::exists(program)) {
            const std::string command =
                fmt::format("cd '{}' && '{}' banque 521 releve.ofx > /dev/null", folder.string(),
                            program.string());
            const auto start = Clock::now();
            // The time includes starting the shell. The status is the raw value from system, so on
            // Linux an exit code of 1 shows as 256.
            const int status = std::system(command.c_str());
            fmt::print(
                "ledrino banque          : {:.3f} s whole process, status {} (target <= 2)\n",
                seconds_since(start), status);
        }

        const double small = time_matcher(10'000);
        const double large = time_matcher(100'000);
        fmt::print(
            "matcher 10 000 / 100 000: {:.4f} s / {:.4f} s, ratio {:.1f} (the 200 000 movements, "
            "indexed once, dominate; each statement line costs one lookup)\n",
            small, large, large / small);
        // Setting the variable is enough, even to an empty value. After an exception the folder
        // stays on disk too.
        if (std::getenv("LEDRINO_BENCH_KEEP"))
            fmt::print("book kept in {}\n", folder.string());
        else
            fs::remove_all(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bank: %s\n", e.what());
        return 1;
    }
    return 0;
}
