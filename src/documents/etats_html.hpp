#pragma once
// The printable page of the SYSCOHADA statements: SIG, balance sheet side by
// side, cash-flow table. Machine amounts.
#include <string>
#include <string_view>

#include "documents/document_context.hpp"
#include "reports/statements.hpp"

namespace ledrino::documents {

// `period` is the scope's title ("Exercice 2025", "Tous exercices").
std::string etats_sysco_html(const reports::FinancialStatements& statements,
                             std::string_view period, const DocumentContext& ctx);

}  // namespace ledrino::documents
