// Tax parameters resolved as payroll and invoicing ask for them: once per
// payslip and per invoice line, for a date and a tax key, against a history
// of 200 dated versions.
//
//   bench_tax_params <dossier> [service|sql]
//
// `service`: TaxTables::tax_params (defaults merged, per-date cache);
// `sql`: the bare query of the version in force for each call, nothing merged
// (the baseline). The book is <dossier>/ledrino_data, created when absent with
// the 200 versions. Prints the time of the 100 000 resolutions alone.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "data/sqlite.hpp"
#include "data/tax_store.hpp"
#include "domain/date.hpp"
#include "domain/tax.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace {

constexpr int RESOLUTIONS = 100'000;
constexpr int VERSIONS = 200;

// 50 versions per tax key, one a quarter from 2013 on.
void fill_history(ledrino::service::LedrinoService& service) {
    using namespace ledrino;
    service::TaxTables tax(service);
    if (tax.tax_versions().size() >= VERSIONS) return;
    data::Transaction tx(service.db());
    data::TaxStore store(service.db());
    for (int i = 0; i < VERSIONS / 4; ++i) {
        const std::string date = fmt::format("{}-{:02}-01", 2013 + i / 4, 1 + 3 * (i % 4));
        const double step = i / 1000.0;
        store.add_version("tva", date, domain::canonical_json({{"rate", 0.15 + step}}), "banc",
                          std::nullopt);
        store.add_version("ibp", date, domain::canonical_json({{"rate", 0.25 + step}}), "banc",
                          std::nullopt);
        nlohmann::json ipr = domain::default_params("ipr");
        ipr["brackets"][0][0] = 500000 + i;
        store.add_version("ipr", date, domain::canonical_json(ipr), "banc", std::nullopt);
        store.add_version("social", date,
                          domain::canonical_json({{"cnss_employee", 0.05}, {"plafond", 1000 + i}}),
                          "banc", std::nullopt);
    }
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ledrino;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage : bench_tax_params <dossier> [service|sql]\n");
        return 2;
    }
    const std::string mode = argc == 3 ? argv[2] : "service";
    try {
        service::LedrinoService service(bench::book_options(argv[1]));
        fill_history(service);
        service::TaxTables tax(service);
        data::TaxStore store(service.db());
        // A payroll run and a year of invoices: every day of 2024-2025, the four keys.
        const auto first = std::chrono::sys_days(*domain::make_date(2024, 1, 1));
        const char* keys[] = {"tva", "ibp", "ipr", "social"};
        std::size_t checksum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < RESOLUTIONS; ++i) {
            const domain::Date date{first + std::chrono::days((i / 4) % 730)};
            const char* key = keys[i % 4];
            if (mode == "sql")
                checksum += store.resolve(key, domain::iso_date(date), "RDC").value_or("").size();
            else
                checksum += tax.tax_params(key, date).size();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fmt::print("{} résolutions ({}) sur {} versions : {:.3f} s ({:.2f} µs chacune) [{}]\n",
                   RESOLUTIONS, mode, tax.tax_versions().size(), seconds,
                   seconds * 1e6 / RESOLUTIONS, checksum);
        service.close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tax_params : %s\n", e.what());
        return 1;
    }
}
