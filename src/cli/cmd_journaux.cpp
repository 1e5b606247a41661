// `journaux [<year>]`: the centralising journal, totals per journal.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {
namespace {

// Prints one row per journal with its debit and credit, then a total row, for one year or for the
// whole book. The optional year is read before the book is opened and becomes the scope of the
// report; without it the scope has no year and the heading says "tous". The rows and the total
// come from the same list, so they cannot describe different data.
int cmd_journaux(const Arguments& args) {
    const std::optional<int> year = args.size() > 2 ? optional_year(args[2]) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const auto journals =
            service::ReportService(book).journal_centralisateur(reports::Scope(year));
        // Before anything is printed: totals beyond range refuse the report whole.
        const auto total = reports::journals_total(journals);
        // As wide as the columns below: 6 + 34 + 2 + 16 + 2 + 16 = 76. A change to one width has
        // to be carried to the heading, the rows, the total and this rule.
        const std::string rule(76, '-');
        fmt::print("Journal centralisateur · {}\n", year ? std::to_string(*year) : "tous");
        fmt::print("{}{}  {}  {}\n", left("Jrnl", 6), left("Libellé", 34), right("Débit", 16),
                   right("Crédit", 16));
        fmt::print("{}\n", rule);
        for (const auto& journal : journals)
            fmt::print("{}{}  {}  {}\n", left(journal.journal_code, 6), left(journal.name, 34),
                       amount_column(journal.debit, 16), amount_column(journal.credit, 16));
        fmt::print("{}\n", rule);
        fmt::print("{}{}  {}  {}\n", left("TOTAL", 6), left("", 34), amount_column(total.debit, 16),
                   amount_column(total.credit, 16));
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"journaux [<year>]", "journal centralisateur (totaux par journal)"}};
const CommandRow row{{"journaux", USAGE, cmd_journaux}};

}  // namespace
}  // namespace ledrino::cli
