// Posting speed: N two-line entries posted one by one through the store (each
// its own transaction: checks, number, lines, chained hash), against the same
// rows written with plain prepared statements, one transaction per entry, on a
// book opened the same way, in the same run.
//
//   bench_post [N]   default 20 000
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/entry_number.hpp"

#include "bench_support.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

fs::path fresh_folder() {
    return bench::fresh_folder("post");
}

domain::Date date_of(int i) {
    return *domain::make_date(2025, 1 + static_cast<unsigned>(i % 12),
                              1 + static_cast<unsigned>(i % 28));
}

double run_store(const fs::path& file, int n) {
    data::Database db = data::connect(file);
    data::init_db(db);
    data::Repository repo(db);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        const std::int64_t amount = 1000 + i;
        domain::JournalEntry e;
        e.entry_date = date_of(i);
        e.journal_code = "ACH";
        e.description = fmt::format("Achat n°{}", i);
        e.lines.emplace_back("601", "", amount, 0);
        e.lines.emplace_back("401", "", 0, amount);
        repo.post(e);
    }
    return seconds_since(start);
}

double run_raw(const fs::path& file, int n) {
    data::Database db = data::connect(file);
    data::init_db(db);
    const std::string hash(64, 'a');
    const std::string created_at = data::local_now_iso();
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        const std::int64_t amount = 1000 + i;
        db.exec("BEGIN IMMEDIATE");
        {
            data::Statement st = db.prepare(
                "INSERT INTO entries (entry_date, journal_code, description, reference, currency, "
                "rate, created_at, chain_hash, entry_number) VALUES (?, ?, ?, '', 'CDF', 1, ?, ?, "
                "?)");
            st.bind_all(domain::iso_date(date_of(i)), "ACH", fmt::format("Achat n°{}", i),
                        created_at, hash, domain::entry_number(2025, i + 1));
            st.run();
        }
        const std::int64_t id = db.last_insert_rowid();
        for (int side = 0; side < 2; ++side) {
            data::Statement st = db.prepare(
                "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) "
                "VALUES (?, ?, '', ?, ?)");
            st.bind_all(id, side == 0 ? "601" : "401", side == 0 ? amount : 0,
                        side == 0 ? 0 : amount);
            st.run();
        }
        db.exec("COMMIT");
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    try {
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
