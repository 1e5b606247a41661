// `etats [<year>]`: the SYSCOHADA statements (SIG, balance sheet, cash flow).
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/handlers.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {

int cmd_etats(const Arguments& args) {
    const std::optional<int> year = args.size() > 2 ? optional_year(args[2]) : std::nullopt;
    service::LedrinoService service;
    const std::string currency = service.currency();
    const auto statements =
        service::ReportService(service).financial_statements(reports::Scope(year));

    fmt::print("=== ÉTATS FINANCIERS SYSCOHADA · {} · {} ===\n\n",
               year ? std::to_string(*year) : "tous", currency);
    fmt::print("COMPTE DE RÉSULTAT (SIG)\n");
    for (const auto& line : statements.sig.lines()) {
        const std::string indent(line.is_balance ? 2 : 4, ' ');
        fmt::print("{}{}{}\n", indent, left(line.label, 52), amount_column(line.amount, 16));
    }
    const auto& bilan = statements.bilan;
    fmt::print("\nBILAN   Actif = {}   Passif = {} ({})\n",
               domain::format_amount(bilan.total_actif(), currency),
               domain::format_amount(bilan.total_passif(), currency),
               bilan.is_balanced() ? "équilibré ✓" : "DÉSÉQUILIBRE ⚠");
    const auto& flow = statements.cash_flow;
    fmt::print("\nFLUX DE TRÉSORERIE (TFT)\n");
    const std::pair<const char*, std::int64_t> rows[] = {
        {"Ouverture", flow.opening},        {"Opérationnel", flow.operating},
        {"Investissement", flow.investing}, {"Financement", flow.financing},
        {"Variation", flow.variation()},    {"Clôture", flow.closing()},
    };
    for (const auto& [label, amount] : rows)
        fmt::print("    {}{}\n", left(label, 20), amount_column(amount, 16));
    service.close();
    return 0;
}

}  // namespace ledrino::cli
