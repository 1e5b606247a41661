#pragma once
// The accounting reports as workbooks: trial balance (optionally against a
// prior scope), the SYSCOHADA statements (three sheets), an account's general
// ledger and the general journal. Each gives the workbook's bytes.
#include <optional>
#include <string>
#include <string_view>

#include "documents/document_context.hpp"
#include "reports/period.hpp"
#include "reports/statements.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::documents {

// "{company}  ·  {period}", without a dangling separator when one is empty.
std::string xlsx_subtitle(std::string_view company, std::string_view period);

std::string balance_xlsx(data::Database& db, const reports::Scope& scope,
                         const std::optional<reports::Scope>& prior, const DocumentContext& ctx);
std::string etats_xlsx(data::Database& db, const reports::Scope& scope,
                       const std::optional<reports::Scope>& previous, const DocumentContext& ctx);
std::string grand_livre_xlsx(data::Database& db, std::string_view code, std::string_view name,
                             const reports::Scope& scope, const DocumentContext& ctx);
std::string journal_xlsx(data::Database& db, const reports::Scope& scope,
                         const DocumentContext& ctx);

}  // namespace ledrino::documents
