// Entries from operation templates: building each entry from its template
// (VAT rate of the date, amounts, validation) and posting it, against posting
// the same entries built beforehand; then the consistency checks of a whole
// year (ledger_anomalies) on a generated book.
//
//   bench_templates [N] [LIGNES]   N template entries (default 10 000) and a
//                                  year of LIGNES lines (default 100 000)
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "book_generator.hpp"
#include "domain/operation_templates.hpp"
#include "service/assisted_entries.hpp"
#include "service/ledrino_service.hpp"

#include "bench_support.hpp"

namespace fs = std::filesystem;
using namespace ledrino;

namespace {

using bench::Clock;
using bench::seconds_since;

// One operation as a user would enter it: a template key and its parameters, all as text. The same
// plan feeds both sides of the comparison.
struct Planned {
    std::string key;
    domain::TemplateParams params;
};

// A mix of the everyday operations: sales and purchases with VAT, expenses,
// settlements and transfers.
std::vector<Planned> plan(int count) {
    std::vector<Planned> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The month changes with each entry and the day every twelve: 0 gives 2025-01-01, 12 gives
        // 2025-01-02, 13 gives 2025-02-02. Days stop at 28, so every date exists in every month,
        // but the entries do not come in date order.
        const std::string date =
            fmt::format("2025-{:02d}-{:02d}", 1 + i % 12, 1 + (i / 12) % 28);
        // Amounts run from 1000.00 to 5999.99, with cents that vary: 5123 gives "1123.23".
        const std::string amount = fmt::format("{}.{:02d}", 1000 + i % 5000, i % 100);
        domain::TemplateParams p{{"entry_date", date}, {"reference", fmt::format("P-{}", i)}};
        std::string key;
        // Out of every five operations, two are sales and the other three are a purchase, an
        // expense and a customer settlement. Parameter names depend on the template: montant_ht
        // for the first two kinds, montant for the others.
        switch (i % 5) {
            case 0:
            case 1:
                key = "vente";
                p.insert({{"montant_ht", amount}, {"compte_contrepartie", "411"},
                          {"compte_produit", "701"}, {"echeance_jours", "30"}});
                break;
            case 2:
                key = "achat";
                p.insert({{"montant_ht", amount}, {"compte_charge", "601"},
                          {"compte_contrepartie", "401"}});
                break;
            case 3:
                key = "depense";
                p.insert({{"montant", amount}, {"compte_charge", "605"},
                          {"compte_paiement", "571"}});
                break;
            default:
                key = "reglement_client";
                p.insert({{"montant", amount}, {"compte_client", "411"},
                          {"compte_tresorerie", "521"}});
                break;
        }
        out.push_back({key, std::move(p)});
    }
    return out;
}

// Keeps both directories inside the given folder, so deleting that folder removes everything the
// options point to.
service::ServiceOptions options_in(const fs::path& folder) {
    service::ServiceOptions options;
    options.data_dir = folder / "ledrino_data";
    options.machine_dir = folder / ".machine";
    return options;
}

// Both sides post through the service, each into its own new book. The difference between the two
// times is therefore the cost of building the entries from their templates.
void templates_against_direct(int count) {
    const std::vector<Planned> planned = plan(count);

    // The same entries, built before the clock starts.
    std::vector<domain::JournalEntry> direct;
    direct.reserve(planned.size());
    for (const auto& p : planned) {
        // Works on a copy because the rate is added to it. The plan itself stays without tva_rate,
        // so the timed side does not receive a ready-made rate.
        domain::TemplateParams params = p.params;
        params["tva_rate"] = "0.16";
        // Dereferencing the parsed date relies on plan producing only valid dates.
        direct.push_back(domain::operation_template(p.key).build(
            *domain::parse_iso_date(params["entry_date"]), params));
    }

    const fs::path a = bench::fresh_folder("templates");
    const fs::path b = bench::fresh_folder("direct");
    double templated = 0, plain = 0;
    {
        service::LedrinoService book(options_in(a));
        service::AssistedEntries assisted(book);
        const auto start = Clock::now();
        for (const auto& p : planned) {
            // Building happens inside the timed loop, unlike the direct side, whose entries are
            // ready before its clock starts.
            domain::JournalEntry e = assisted.build_from_template(p.key, p.params);
            book.post(e);
        }
        templated = seconds_since(start);
        book.close();
    }
    {
        service::LedrinoService book(options_in(b));
        const auto start = Clock::now();
        for (auto& e : direct) book.post(e);
        plain = seconds_since(start);
        book.close();
    }
    fs::remove_all(a);
    fs::remove_all(b);
    // A ratio of 1.25, such as 1.5 s against 1.2 s, means that building adds a quarter to the
    // posting time.
    fmt::print(
        "{} écritures par modèle (construction + comptabilisation) : {:.2f} s ; les mêmes "
        "comptabilisées directement : {:.2f} s ; rapport {:.2f}\n",
        count, templated, plain, templated / plain);
}

// Times only the ledger_anomalies call: generating the book and opening it come before the clock
// starts.
void year_checks(std::int64_t lines) {
    const fs::path folder = bench::fresh_folder("anomalies");
    bench::BookShape shape;
    shape.lines = lines;
    shape.first_year = 2025;
    // A single year, 2025, with none closed. It must stay the same year as the one passed to
    // ledger_anomalies.
    shape.years = 1;
    shape.closed_years = 0;
    const bench::BookSummary made = bench::generate_book(folder, shape);
    {
        service::LedrinoService book(bench::book_options(folder));
        service::AssistedEntries assisted(book);
        const auto start = Clock::now();
        const auto flagged = assisted.ledger_anomalies(2025);
        const double took = seconds_since(start);
        // Prints the line and entry counts reported by the generator rather than the number asked
        // for.
        fmt::print(
            "ledger_anomalies sur une année de {} lignes ({} écritures) : {:.3f} s, {} écriture(s) "
            "signalée(s)\n",
            made.lines, made.entries, took, flagged.size());
        book.close();
    }
    // The inner block has ended by now, so the service is gone before its folder is deleted.
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 10'000;
    const std::int64_t lines = argc > 2 ? atoll(argv[2]) : 100'000;
    // The two parts share no book, so either can be run or changed without affecting the other.
    templates_against_direct(count);
    year_checks(lines);
    return 0;
}
