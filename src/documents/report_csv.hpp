#pragma once
// The accounting reports as guarded CSV files: the trial balance, the journal
// and an account's general ledger. Amounts are machine amounts.
#include <optional>
#include <string_view>

#include "documents/csv_writer.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/period.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::documents {

// "Compte", "Intitulé", "Mvt Débit", "Mvt Crédit", "Solde Débit", "Solde
// Crédit"; one row per account; a last row "TOTAUX".
void write_balance_csv(const reports::TrialBalance& balance, const ByteSink& sink);

// "N°", "Date", "Journal", "Pièce", "Compte", "Libellé", "Débit", "Crédit":
// one row per line of the scope, optionally of one journal and one month.
// Streams. Returns the number of lines.
std::int64_t write_journal_csv(data::Database& db, const reports::Scope& scope,
                               std::optional<std::string_view> journal_code,
                               std::optional<int> month, const ByteSink& sink);

// "Date", "Journal", "Libellé", "Débit", "Crédit", "Solde": the account's
// lines with their running balance. Streams. Returns the number of lines.
std::int64_t write_grand_livre_csv(data::Database& db, std::string_view account_code,
                                   const reports::Scope& scope, const ByteSink& sink);

}  // namespace ledrino::documents
