// `balance`: the trial balance of every period.
#include <fmt/format.h>

#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {
namespace {

// Further arguments are ignored: the scope is always the whole book.
int cmd_balance(const Arguments&) {
    return with_book([](service::LedrinoService& book) {
        const auto balance = service::ReportService(book).trial_balance(reports::Scope::all());
        // Before anything is printed: totals beyond range refuse the report whole.
        const std::int64_t total_debit = balance.total_debit();
        const std::int64_t total_credit = balance.total_credit();
        // 74 is the width of a row: 8 + 36 for code and name, then two columns of 14, each
        // preceded by one space.
        const std::string rule(74, '-');
        fmt::print("{}{} {} {}\n", left("Compte", 8), left("Intitulé", 36), right("Débit", 14),
                   right("Crédit", 14));
        fmt::print("{}\n", rule);
        for (const auto& row : balance.rows)
            fmt::print("{}{} {} {}\n", left(row.code, 8), left(row.name, 36),
                       amount_column(row.debit, 14), amount_column(row.credit, 14));
        fmt::print("{}\n", rule);
        // The empty first cell keeps the totals under their columns. They are the values computed
        // before printing began, not sums of the displayed text.
        fmt::print("{}{} {} {}\n", left("", 8), left("TOTAUX", 36), amount_column(total_debit, 14),
                   amount_column(total_credit, 14));
        // An unbalanced book is still printed in full and the status stays 0, so a script has to
        // read this line to notice it.
        fmt::print("{}\n", balance.is_balanced() ? "Équilibrée ✓" : "DÉSÉQUILIBRÉE ⚠");
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"balance", "print the trial balance to the terminal"}};
const CommandRow row{{"balance", USAGE, cmd_balance}};

}  // namespace
}  // namespace ledrino::cli
