// `etats [<year>]`: the SYSCOHADA statements (SIG, balance sheet, cash flow).
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {
namespace {

// Prints the three statements for one year, or for all periods when no year is given. The year is
// read before the book is opened, then a single call to financial_statements returns the income
// statement, the balance sheet and the cash flow for the same scope. The rest is layout: amounts
// are formatted in the book's currency, and nothing is written to the book here.
int cmd_etats(const Arguments& args) {
    // A mistyped year is said, not taken for "every period" (a statement of
    // all years under a title the user did not ask for).
    const std::optional<int> year =
        args.size() > 2 ? std::optional<int>(arg_year(args[2])) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const std::string currency = book.currency();
        const auto statements =
            service::ReportService(book).financial_statements(reports::Scope(year));

        // The title names the scope that was really used: the year, or "tous" when the optional is
        // empty.
        fmt::print("=== ÉTATS FINANCIERS SYSCOHADA · {} · {} ===\n\n",
                   year ? std::to_string(*year) : "tous", currency);
        fmt::print("COMPTE DE RÉSULTAT (SIG)\n");
        for (const auto& line : statements.sig.lines()) {
            // Balance lines are indented by 2 and the others by 4, so the subtotals stand out from
            // their details.
            const std::string indent(line.is_balance ? 2 : 4, ' ');
            fmt::print("{}{}{}\n", indent, left(line.label, 52), amount_column(line.amount, 16));
        }
        // A reference into statements, as is flow below; both stay valid because statements lives
        // until the lambda returns.
        const auto& bilan = statements.bilan;
        fmt::print("\nBILAN   Actif = {}   Passif = {} ({})\n",
                   domain::format_amount(bilan.total_actif(), currency),
                   domain::format_amount(bilan.total_passif(), currency),
                   bilan.is_balanced() ? "équilibré ✓" : "DÉSÉQUILIBRE ⚠");
        const auto& flow = statements.cash_flow;
        fmt::print("\nFLUX DE TRÉSORERIE (TFT)\n");
        // The order of this table is the order on screen. The variation and the closing balance
        // come from methods of the cash flow, while the other four are stored figures.
        const std::pair<const char*, std::int64_t> rows[] = {
            {"Ouverture", flow.opening},        {"Opérationnel", flow.operating},
            {"Investissement", flow.investing}, {"Financement", flow.financing},
            {"Variation", flow.variation()},    {"Clôture", flow.closing()},
        };
        for (const auto& [label, amount] : rows)
            fmt::print("    {}{}\n", left(label, 20), amount_column(amount, 16));
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"etats [<year>]", "états financiers SYSCOHADA (SIG, bilan, TFT)"}};
const CommandRow row{{"etats", USAGE, cmd_etats}};

}  // namespace
}  // namespace ledrino::cli
