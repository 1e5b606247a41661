// `activite [<year>]`: the activity report, the year against the year before.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/activity.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// "+12%", "-5%", "+0%": whole percent, signed.
std::string signed_pct(const reports::ActivityLine& line) {
    const domain::Decimal pct = line.variation_pct(0);
    // to_string supplies the minus sign itself, so only the plus has to be added; testing for a
    // negative sign leaves zero on the plus side.
    return fmt::format("{}{}%", pct.sign() < 0 ? "" : "+", pct.to_string());
}

// The widths 32 + 14 + 14 + 8 add up to the 68 dashes of the rule and match the heading in
// cmd_activite. Change them together or the columns drift apart.
void print_line(const reports::ActivityLine& line) {
    fmt::print("{}{}{}{}\n", left(line.label, 32), whole_amount_column(line.current, 14),
               whole_amount_column(line.previous, 14), right(signed_pct(line), 8));
}

// The year is parsed before with_book is entered, so a bad argument fails first. Without one, the
// choice of year is left to the service.
int cmd_activite(const Arguments& args) {
    // A mistyped year is said, not taken for the default year.
    const std::optional<int> year =
        args.size() > 2 ? std::optional<int>(arg_year(args[2])) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const auto report = service::ActivityReports(book).activity_report(year);
        const std::string rule(68, '-');
        // The headings take report.year, not the argument, because the argument may be absent.
        fmt::print("RAPPORT D'ACTIVITÉ — {} vs {}\n", report.year, report.year - 1);
        fmt::print("{}{}{}{}\n", left("Rubrique", 32), right(std::to_string(report.year), 14),
                   right(std::to_string(report.year - 1), 14), right("Var. %", 8));
        fmt::print("{}\n", rule);
        // headline() yields pointers and groups holds the lines themselves, hence the dereference
        // in this loop only.
        for (const auto* line : report.headline()) print_line(*line);
        fmt::print("-- détail par groupe --\n");
        for (const auto& line : report.groups) print_line(line);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"activite [<year>]", "rapport d'activité (comparatif N / N-1)"}};
const CommandRow row{{"activite", USAGE, cmd_activite}};

}  // namespace
}  // namespace ledrino::cli
