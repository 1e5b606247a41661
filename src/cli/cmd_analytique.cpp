// `analytique [<year>]`: the result per cost centre, the untagged entries last.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/cost_centers.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// Also prints the unallocated result, so that row shares the columns of the centres. The widths 8
// + 26 + 3 × 15 make the 79 dashes of the rule.
void print_result(const domain::CostCenterResult& result) {
    fmt::print("{}{}{}{}{}\n", left(result.code, 8), left(result.name, 26),
               amount_column(result.charges, 15), amount_column(result.produits, 15),
               amount_column(result.resultat(), 15));
}

int cmd_analytique(const Arguments& args) {
    // Text that is not all digits is not an error here: the report then covers every period. An
    // all-digit year outside the accepted range still throws.
    const std::optional<int> year = args.size() > 2 ? optional_year(args[2]) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const reports::CostCenterReport report =
            service::CostCenters(book).analytique(reports::Scope(year));
        const std::string rule(79, '-');
        // The heading names the scope actually used, so "tous" shows the user that a mistyped year
        // was not applied.
        fmt::print("Résultat analytique par centre · {}\n", year ? std::to_string(*year) : "tous");
        fmt::print("{}{}{}{}{}\n", left("Code", 8), left("Centre", 26), right("Charges", 15),
                   right("Produits", 15), right("Résultat", 15));
        fmt::print("{}\n", rule);
        for (const domain::CostCenterResult& result : report.centers) print_result(result);
        if (report.unallocated) print_result(*report.unallocated);
        // Both conditions are needed: a book with no centre results but some untagged amounts has
        // already printed one row above.
        if (report.centers.empty() && !report.unallocated)
            fmt::print("Aucune charge ni aucun produit sur la période.\n");
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"analytique [<year>]", "résultat par centre de coût"}};
const CommandRow row{{"analytique", USAGE, cmd_analytique}};

}  // namespace
}  // namespace ledrino::cli
