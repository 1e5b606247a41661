/*
 * Turns accounting reports into CSV rows handed to the caller's sink. The trial balance arrives
 * already computed and is simply walked, while the journal and the account ledger are pulled from
 * the database through a callback that writes each line as it comes. Titles go out first in all
 * three, so a report without lines still yields a file with its header.
 */
#include "documents/report_csv.hpp"

#include "documents/formats.hpp"

namespace ledrino::documents {

void write_balance_csv(const reports::TrialBalance& balance, const ByteSink& sink) {
    CsvWriter csv(sink);
    csv.write_row({"Compte", "Intitulé", "Mvt Débit", "Mvt Crédit", "Solde Débit", "Solde Crédit"});
    for (const auto& r : balance.rows)
        csv.write_row({r.code, r.name, amt(r.debit), amt(r.credit), amt(r.solde_debiteur()),
                       amt(r.solde_crediteur())});
    // The empty first cell keeps TOTAUX under "Intitulé" and the four sums under their own
    // columns.
    csv.write_row({"", "TOTAUX", amt(balance.total_debit()), amt(balance.total_credit()),
                   amt(balance.total_solde_debiteur()), amt(balance.total_solde_crediteur())});
}

std::int64_t write_journal_csv(data::Database& db, const reports::Scope& scope,
                               std::optional<std::string_view> journal_code,
                               std::optional<int> month, const ByteSink& sink) {
    CsvWriter csv(sink);
    csv.write_row({"N°", "Date", "Journal", "Pièce", "Compte", "Libellé", "Débit", "Crédit"});
    std::int64_t count = 0;
    reports::journal_general(db, scope, journal_code, month, [&](const reports::JournalRow& r) {
        // An entry without a number is shown by its id: an empty number with id 42 prints "42".
        const std::string number =
            r.entry_number.empty() ? std::to_string(r.entry_id) : r.entry_number;
        csv.write_row({number, r.entry_date, r.journal_code, r.reference, r.account_code,
                       r.description, amt(r.debit), amt(r.credit)});
        // Counts report lines only; the header row is left out, so an empty scope returns 0.
        ++count;
        return true;
    });
    return count;
}

std::int64_t write_grand_livre_csv(data::Database& db, std::string_view account_code,
                                   const reports::Scope& scope, const ByteSink& sink) {
    CsvWriter csv(sink);
    csv.write_row({"Date", "Journal", "Libellé", "Débit", "Crédit", "Solde"});
    std::int64_t count = 0;
    reports::grand_livre(db, account_code, scope, false, [&](const reports::LedgerLine& l) {
        // The running balance comes with the line from the report; nothing is accumulated here.
        csv.write_row({l.entry_date, l.journal_code, l.description, amt(l.debit), amt(l.credit),
                       amt(l.running)});
        ++count;
        return true;
    });
    return count;
}

}  // namespace ledrino::documents
