// `affect <year> <compte>=<montant> …`: allocates a closed year's result.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"

namespace ledrino::cli {
namespace {

// Reads every allocation before entering with_book, so a malformed token at the end of the line
// stops the command before any of them is applied.
int cmd_affect(const Arguments& args) {
    // A forgotten year puts a token such as "1061=200" in this place; it is not all digits, so the
    // usage is shown. The range of the year is left to arg_year.
    if (args.size() < 4 || !domain::all_digits(args[2])) {
        fmt::print(
            "Usage: ledrino affect <year> <compte>=<montant> [<compte>=<montant> ...]\n"
            "Exemple: ledrino affect 2025 1061=200 110=1800\n");
        return 1;
    }
    const int year = arg_year(args[2]);
    std::vector<service::AllocationRequest> allocations;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& token = args[i];
        // The split is at the first equals sign: "1061=200" gives account "1061" and amount 200.
        // In "1061=" the amount is empty, and arg_amount throws instead of returning 1.
        const auto equals = token.find('=');
        if (equals == std::string::npos) {
            fmt::print("Allocation invalide : {} (attendu compte=montant)\n", token);
            return 1;
        }
        // Tokens are kept in the order typed and are not merged, so an account named twice gives
        // two requests.
        allocations.push_back({domain::trim(std::string_view(token).substr(0, equals)),
                               arg_amount(std::string_view(token).substr(equals + 1))});
    }
    return with_book([&](service::LedrinoService& book) {
        service::AffectSummary summary;
        try {
            summary = service::YearEnd(book).affect_resultat(year, allocations);
        } catch (const domain::Error& e) {
            // Only refusals by the domain are turned into a message and status 1. An engine
            // failure is rethrown with its type intact for the caller to handle.
            if (service::is_engine_failure(e)) throw;
            fmt::print("Affectation impossible : {}\n", e.what());
            return 1;
        }
        fmt::print("Résultat {} affecté ✓  (écriture n°{}, {} imputation(s)).\n", year,
                   summary.affectation_id, summary.lines);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"affect <year> <compte>=<montant> ...", "affectation du résultat"}};
const CommandRow row{{"affect", USAGE, cmd_affect}};

}  // namespace
}  // namespace ledrino::cli
