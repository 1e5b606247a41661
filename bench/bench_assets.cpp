// Fixed-asset register speed.
//
//   bench_assets [N]   on a fresh book of N assets (default 10 000; straight-line
//                      and declining-balance, several accounts): the register
//                      table of a year, the depreciation still to post, and the
//                      yearly depreciation posted as one entry (one transaction:
//                      the entry and one record per asset); then the same entry
//                      posted through the store alone, as a baseline.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/assets.hpp"
#include "service/assets.hpp"
#include "service/ledrino_service.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

struct Kind {
    const char* account;
    const char* amort;
    int years;
    const char* method;
};
constexpr Kind KINDS[] = {{"245", "2845", 5, "lineaire"},
                          {"244", "2844", 3, "degressif"},
                          {"241", "2841", 8, "lineaire"},
                          {"231", "2831", 20, "degressif"}};

// N assets bought over 2020–2025, written as rows in one go.
void fill(service::LedrinoService& service, int n) {
    data::Database& db = service.db();
    data::Transaction tx(db);
    for (int i = 0; i < n; ++i) {
        const Kind& k = KINDS[i % 4];
        db.execute(
            "INSERT INTO assets (name, category_account, acquisition_date, cost, duration_years, "
            "method, residual, amort_account, dotation_account) VALUES (?, ?, ?, ?, ?, ?, 0, ?, "
            "'681')",
            fmt::format("Immobilisation {}", i + 1), k.account,
            fmt::format("{}-{:02}-{:02}", 2020 + i % 6, 1 + i % 12, 1 + i % 28),
            100'000 + 1'000 * static_cast<std::int64_t>(i % 997), k.years, k.method, k.amort);
    }
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int n = argc > 1 ? std::stoi(argv[1]) : 10'000;
        const fs::path folder = bench::fresh_folder("assets");
        service::LedrinoService service(bench::book_options(folder / "register"));
        fill(service, n);
        service::Assets register_(service);

        auto start = Clock::now();
        const auto table = register_.immobilisations_table(2025);
        const double table_s = seconds_since(start);
        start = Clock::now();
        const std::int64_t planned = register_.dotation_planned(2025);
        const double planned_s = seconds_since(start);
        start = Clock::now();
        const std::int64_t id = register_.post_dotations(2025);
        const double posted_s = seconds_since(start);
        const auto entry = service.repo().entry(id);

        // The same entry through the store alone.
        service::LedrinoService other(bench::book_options(folder / "store"));
        domain::JournalEntry copy = *entry;
        copy.id.reset();
        copy.number.clear();
        start = Clock::now();
        other.repo().post(copy);
        const double store_s = seconds_since(start);

        fmt::print("assets                  : {}\n", n);
        fmt::print("register table 2025     : {:.3f} s ({} rows; target <= 0.5)\n", table_s,
                   table.size());
        fmt::print("depreciation to post    : {:.3f} s ({} minor units)\n", planned_s, planned);
        fmt::print("post_dotations 2025     : {:.3f} s (entry {} of {} lines; target <= 2)\n",
                   posted_s, id, entry->lines.size());
        fmt::print("same entry (store)      : {:.3f} s\n", store_s);
        service.close();
        other.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
