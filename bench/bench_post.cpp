// Posting speed: N two-line entries posted one by one through the store (each
// its own transaction: checks, number, lines, chained hash), against the same
// rows written with plain prepared statements, one transaction per entry, on a
// book opened the same way.
//
//   bench_post [N]                          both, on fresh books, in one run
//                                           (default 20 000)
//   bench_post <dossier> <N> service|raw    one of them on the book in
//                                           <dossier>/ledrino_data, opened
//                                           through the service (whole-process
//                                           timing by the benchmark driver)
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/entry_number.hpp"
#include "service/ledrino_service.hpp"

#include "bench_support.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

fs::path fresh_folder() {
    return bench::fresh_folder("post");
}

domain::Date date_of(int i, int year = 2025) {
    return *domain::make_date(year, 1 + static_cast<unsigned>(i % 12),
                              1 + static_cast<unsigned>(i % 28));
}

domain::JournalEntry purchase(int i, int year) {
    const std::int64_t amount = 1000 + i;
    domain::JournalEntry e;
    e.entry_date = date_of(i, year);
    e.journal_code = "ACH";
    e.description = fmt::format("Achat n°{}", i);
    e.lines.emplace_back("601", "", amount, 0);
    e.lines.emplace_back("401", "", 0, amount);
    return e;
}

// Writes the rows `post` would write for the entry, with plain statements.
void post_raw(data::Database& db, const domain::JournalEntry& e, std::int64_t sequence,
              const std::string& created_at) {
    static const std::string hash(64, 'a');
    const int year = static_cast<int>(e.entry_date.year());
    db.exec("BEGIN IMMEDIATE");
    {
        data::Statement st = db.prepare(
            "INSERT INTO entries (entry_date, journal_code, description, reference, currency, "
            "rate, created_at, chain_hash, entry_number) VALUES (?, ?, ?, '', 'CDF', 1, ?, ?, ?)");
        st.bind_all(domain::iso_date(e.entry_date), e.journal_code, e.description, created_at, hash,
                    domain::entry_number(year, sequence));
        st.run();
    }
    const std::int64_t id = db.last_insert_rowid();
    for (const auto& line : e.lines) {
        data::Statement st = db.prepare(
            "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) "
            "VALUES (?, ?, '', ?, ?)");
        st.bind_all(id, line.account_code(), line.debit(), line.credit());
        st.run();
    }
    db.exec("COMMIT");
}

// One mode on an existing book, opened as the command line opens it.
int run_on_book(const fs::path& folder, int n, const std::string& mode) {
    service::LedrinoService service(bench::book_options(folder));
    const auto years = service.years();
    const int year = years.empty() ? 2025 : years.front();
    if (mode == "service") {
        for (int i = 0; i < n; ++i) {
            domain::JournalEntry e = purchase(i, year);
            service.post(e);
        }
    } else if (mode == "raw") {
        // Numbers far above the book's so that they never collide.
        const std::string created_at = data::local_now_iso();
        for (int i = 0; i < n; ++i)
            post_raw(service.db(), purchase(i, year), 900'000'000 + i, created_at);
    } else {
        std::fprintf(stderr, "bench_post : mode inconnu (service ou raw)\n");
        return 2;
    }
    service.close();
    return 0;
}

double run_store(const fs::path& file, int n) {
    data::Database db = data::connect(file);
    data::init_db(db);
    data::Repository repo(db);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        domain::JournalEntry e = purchase(i, 2025);
        repo.post(e);
    }
    return seconds_since(start);
}

double run_raw(const fs::path& file, int n) {
    data::Database db = data::connect(file);
    data::init_db(db);
    const std::string created_at = data::local_now_iso();
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) post_raw(db, purchase(i, 2025), i + 1, created_at);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4) return run_on_book(argv[1], std::stoi(argv[2]), argv[3]);
        const int n = argc > 1 ? std::stoi(argv[1]) : 20'000;
        const fs::path folder = fresh_folder();
        const double store = run_store(folder / "store.db", n);
        const double raw = run_raw(folder / "raw.db", n);
        fmt::print("entries posted          : {}\n", n);
        fmt::print("post (store)            : {:.3f} s, {:.0f} entries/s\n", store, n / store);
        fmt::print("raw prepared statements : {:.3f} s, {:.0f} entries/s\n", raw, n / raw);
        fmt::print("ratio store / raw       : {:.2f} (target <= 3)\n", store / raw);
        fs::remove_all(folder);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_post: %s\n", e.what());
        return 1;
    }
}
