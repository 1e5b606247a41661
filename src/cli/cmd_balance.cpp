// `balance`: the trial balance of every period.
#include <fmt/format.h>

#include "cli/columns.hpp"
#include "cli/handlers.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {

int cmd_balance(const Arguments&) {
    service::LedrinoService service;
    const auto balance = service::ReportService(service).trial_balance(reports::Scope::all());
    const std::string rule(74, '-');
    fmt::print("{}{} {} {}\n", left("Compte", 8), left("Intitulé", 36), right("Débit", 14),
               right("Crédit", 14));
    fmt::print("{}\n", rule);
    for (const auto& row : balance.rows)
        fmt::print("{}{} {} {}\n", left(row.code, 8), left(row.name, 36),
                   amount_column(row.debit, 14), amount_column(row.credit, 14));
    fmt::print("{}\n", rule);
    fmt::print("{}{} {} {}\n", left("", 8), left("TOTAUX", 36),
               amount_column(balance.total_debit(), 14), amount_column(balance.total_credit(), 14));
    fmt::print("{}\n", balance.is_balanced() ? "Équilibrée ✓" : "DÉSÉQUILIBRÉE ⚠");
    service.close();
    return 0;
}

}  // namespace ledrino::cli
