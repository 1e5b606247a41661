// `close <year>`: closes the year (closing and carry-forward entries, seal),
// after a plain copy of the book.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"

namespace ledrino::cli {
namespace {

// Closes one year of the book and reports what the close did. The year is checked and converted
// first, then with_book runs the lambda on the opened book, where YearEnd does the close and
// returns a CloseSummary. The printing below works from that summary alone, apart from the book's
// currency. The status is 1 for bad usage or a refused close and 0 once the year is closed.
int cmd_close(const Arguments& args) {
    if (args.size() < 3 || !domain::all_digits(args[2])) {
        fmt::print("Usage: ledrino close <year>\n");
        return 1;
    }
    const int year = arg_year(args[2]);
    return with_book([&](service::LedrinoService& book) {
        service::CloseSummary summary;
        try {
            summary = service::YearEnd(book).close_exercice(year);
        } catch (const domain::Error& e) {
            // An engine failure is rethrown unchanged for the callers above; other domain errors
            // are told as a refusal of the close, with status 1.
            if (service::is_engine_failure(e)) throw;
            fmt::print("Clôture impossible : {}\n", e.what());
            return 1;
        }
        const std::string currency = book.currency();
        const std::int64_t result = summary.resultat;
        fmt::print("Exercice {} clôturé ✓\n", year);
        // The word carries the sign, so the amount is made positive: a result of -150000 is passed
        // on as 150000 beside "perte". Zero counts as "bénéfice".
        fmt::print("  Résultat ({}) : {} {}\n", result >= 0 ? "bénéfice" : "perte",
                   domain::format_amount(result < 0 ? -result : result, currency), currency);
        // The id is read only when there is a carry-forward entry. That entry belongs to the next
        // year: closing 2025 reports under 2026.
        if (summary.anouveaux_id)
            fmt::print("  À-nouveaux {} : {} comptes reportés (écriture n°{}).\n", year + 1,
                       summary.reported_accounts, *summary.anouveaux_id);
        else
            fmt::print("  À-nouveaux {} : aucun compte reporté.\n", year + 1);
        for (const auto& warning : summary.warnings) fmt::print("  ⚠ {}\n", warning);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"close <year>", "clôture: solder cl.6/7 + générer les à-nouveaux"}};
const CommandRow row{{"close", USAGE, cmd_close}};

}  // namespace
}  // namespace ledrino::cli
