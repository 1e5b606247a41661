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

int cmd_journaux(const Arguments& args) {
    const std::optional<int> year = args.size() > 2 ? optional_year(args[2]) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const auto journals =
            service::ReportService(book).journal_centralisateur(reports::Scope(year));
        const std::string rule(76, '-');
        fmt::print("Journal centralisateur · {}\n", year ? std::to_string(*year) : "tous");
        fmt::print("{}{}  {}  {}\n", left("Jrnl", 6), left("Libellé", 34), right("Débit", 16),
                   right("Crédit", 16));
        fmt::print("{}\n", rule);
        std::int64_t debit = 0;
        std::int64_t credit = 0;
        for (const auto& journal : journals) {
            fmt::print("{}{}  {}  {}\n", left(journal.journal_code, 6), left(journal.name, 34),
                       amount_column(journal.debit, 16), amount_column(journal.credit, 16));
            debit += journal.debit;
            credit += journal.credit;
        }
        fmt::print("{}\n", rule);
        fmt::print("{}{}  {}  {}\n", left("TOTAL", 6), left("", 34), amount_column(debit, 16),
                   amount_column(credit, 16));
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"journaux [<year>]", "journal centralisateur (totaux par journal)"}};
const CommandRow row{{"journaux", USAGE, cmd_journaux}};

}  // namespace
}  // namespace ledrino::cli
