// `ibp <année>`: the year's profit tax, with the parameters in force on
// 31 December and the country's label.
#include <fmt/format.h>

#include <algorithm>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "domain/tax.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"

namespace ledrino::cli {
namespace {

int cmd_ibp(const Arguments& args) {
    const bool digits =
        args.size() >= 3 && !args[2].empty() &&
        std::all_of(args[2].begin(), args[2].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        fmt::print("Usage: ledrino ibp <year>\n");
        return 1;
    }
    const int year = arg_year(args[2]);
    return with_book([&](service::LedrinoService& book) {
        const auto f = service::TaxSettlement(book).ibp(year);
        const std::string label(service::CountrySetup(book).fiscal_labels().ibp);
        const std::string currency = book.currency();
        // A longer caption pushes its colon out rather than being cut.
        const auto line = [&](std::string_view caption, std::int64_t minor) {
            const std::size_t width = text_width(caption);
            return "  " + std::string(caption) + std::string(width < 20 ? 20 - width : 0, ' ') +
                   ": " + right(domain::format_amount(minor, currency), 16);
        };
        fmt::print("{} {}\n", label, year);
        fmt::print("{}\n", line("Résultat avant impôt", f.resultat_avant_impot));
        fmt::print("{}\n", line("Chiffre d'affaires", f.chiffre_affaires));
        fmt::print("{}\n",
                   line(fmt::format("{} {} %", label, domain::percent_text(f.rate)), f.theorique));
        fmt::print("{}\n", line(fmt::format("Minimum {} % du CA", domain::percent_text(f.min_rate)),
                                f.minimum));
        fmt::print("{} {}\n", line(label + " dû", f.du), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"ibp <year>", "impôt sur les bénéfices (IBP)"},
};
const CommandRow row{{"ibp", USAGE, cmd_ibp}};

}  // namespace
}  // namespace ledrino::cli
