// The month's VAT as `tva <année> <mois>` computes it: 50 000 lines in the
// month asked, a year and two months of VAT before it for the carried credit.
// Then the month's VAT return built from the book and written as its sealed
// filing package (XML, JSON, PDF form, manifest).
//
//   bench_tva [dossier]
//
// The book is <dossier>/ledrino_data (a fresh temporary folder when absent),
// filled once. Prints the time of one computation (the best of five, each on
// the open book) and of the first one after opening.
#include <cstdio>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "book_generator.hpp"
#include "data/sqlite.hpp"
#include "service/declarations.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"

namespace {

constexpr int MONTH_LINES = 50'000;
constexpr int EARLIER_LINES_PER_MONTH = 20'000;

// Sales of three lines (411 / 701 / 4431) and purchases of three (601 / 4452 / 401).
void fill(ledrino::data::Database& db, const std::string& month, int lines) {
    ledrino::data::Transaction tx(db);
    for (int i = 0; i < lines / 3; ++i) {
        const std::string date = fmt::format("{}-{:02}", month, 1 + i % 28);
        const bool sale = i % 2 == 0;
        db.execute(
            "INSERT INTO entries (entry_date, journal_code, description, reference) "
            "VALUES (?, ?, 'Banc', '')",
            date, std::string(sale ? "VTE" : "ACH"));
        const std::int64_t id = db.last_insert_rowid();
        const std::int64_t vat = 1'600 + i % 100;
        const auto line = [&](const char* account, std::int64_t debit, std::int64_t credit) {
            db.execute(
                "INSERT INTO entry_lines (entry_id, account_code, debit, credit)"
                " VALUES (?, ?, ?, ?)",
                id, std::string(account), debit, credit);
        };
        if (sale) {
            line("411", 6 * vat, 0);
            line("701", 0, 5 * vat);
            line("4431", 0, vat);
        } else {
            line("601", 5 * vat, 0);
            line("4452", vat, 0);
            line("401", 0, 6 * vat);
        }
    }
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ledrino;
    try {
        const std::filesystem::path folder =
            argc > 1 ? std::filesystem::path(argv[1]) : bench::fresh_folder("tva");
        {
            service::LedrinoService service(bench::book_options(folder));
            if (service.db()
                    .query_value<std::int64_t>("SELECT COUNT(*) FROM entries")
                    .value_or(0) == 0) {
                for (int m = 1; m <= 14; ++m)
                    fill(service.db(),
                         fmt::format("{}-{:02}", 2025 + (m - 1) / 12, 1 + (m - 1) % 12),
                         EARLIER_LINES_PER_MONTH);
                fill(service.db(), "2026-03", MONTH_LINES);
            }
            service.close();
        }
        service::LedrinoService service(bench::book_options(folder));
        auto start = bench::Clock::now();
        auto d = service::TaxSettlement(service).tva_declaration(2026, 3);
        const double first = bench::seconds_since(start);
        double best = first;
        for (int i = 0; i < 5; ++i) {
            start = bench::Clock::now();
            d = service::TaxSettlement(service).tva_declaration(2026, 3);
            best = std::min(best, bench::seconds_since(start));
        }
        const auto lines =
            service.db().query_value<std::int64_t>("SELECT COUNT(*) FROM entry_lines").value_or(0);
        fmt::print(
            "TVA 2026-03 ({} lignes dans le mois, {} dans le livre) : {:.3f} s (première "
            "{:.3f} s) ; collectée {}, déductible {}, crédit antérieur {}\n",
            MONTH_LINES / 3 * 3, lines, best, first, d.collectee, d.deductible, d.credit_anterieur);

        service::Declarations returns(service);
        double best_build = 1e9, best_package = 1e9;
        for (int i = 0; i < 5; ++i) {
            start = bench::Clock::now();
            const auto decl = returns.declaration("TVA", 2026, 3);
            best_build = std::min(best_build, bench::seconds_since(start));
            returns.declaration_package(decl, folder / "teledeclarations");
            best_package = std::min(best_package, bench::seconds_since(start));
        }
        fmt::print(
            "Déclaration TVA 2026-03 : construite en {:.3f} s, construite et scellée (XML, JSON, "
            "PDF, manifeste) en {:.3f} s (objectif ≤ 0,3 s{})\n",
            best_build, best_package, best_package <= 0.3 ? "" : ", NON atteint");
        service.close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tva : %s\n", e.what());
        return 1;
    }
}
