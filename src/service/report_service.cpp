/*
 * Gives the front ends one place to ask for reports on the open book. Nearly all methods hand
 * their arguments unchanged to the function of the same name, adding the service's database, so
 * calculations and row order are decided there and not here. Long reports come in two forms, one
 * returning a vector and one passing rows to a sink, and the general ledger can also be read
 * through an index and pages. The ledger export is the exception: it guards its target and writes
 * a file.
 */
#include "service/report_service.hpp"

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/chart_query.hpp"
#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

// The one list taken straight from the data layer; it involves no scope.
std::vector<std::pair<std::string, std::string>> ReportService::chart_accounts() {
    return data::chart_accounts(service_.db());
}

reports::TrialBalance ReportService::trial_balance(const reports::Scope& scope, bool pre_closing) {
    return reports::trial_balance(service_.db(), scope, pre_closing);
}

// Holds the complete ledger in memory as a vector. For a long account, the overload with a sink or
// the index and its pages avoid that.
std::vector<reports::LedgerLine> ReportService::grand_livre(std::string_view code,
                                                            const reports::Scope& scope,
                                                            bool include_sub) {
    return reports::grand_livre(service_.db(), code, scope, include_sub);
}

// Returns nothing: the lines reach the caller through `sink` alone, during the call.
void ReportService::grand_livre(std::string_view code, const reports::Scope& scope,
                                bool include_sub, const reports::LedgerLineSink& sink) {
    reports::grand_livre(service_.db(), code, scope, include_sub, sink);
}

// First step of paged reading. The account, scope and sub-account choice are fixed here, since
// grand_livre_page takes none of them.
reports::LedgerIndex ReportService::grand_livre_index(std::string_view code,
                                                      const reports::Scope& scope,
                                                      bool include_sub) {
    return reports::grand_livre_index(service_.db(), code, scope, include_sub);
}

// The index must come from grand_livre_index on the same book, as it alone tells which ledger is
// being paged. To show another account or scope, build a new index; to move within the ledger,
// change `first` only.
std::vector<reports::LedgerLine> ReportService::grand_livre_page(const reports::LedgerIndex& index,
                                                                 std::size_t first,
                                                                 std::size_t count) {
    return reports::grand_livre_page(service_.db(), index, first, count);
}

std::vector<reports::TrialBalanceRow> ReportService::account_composition(
    std::string_view code, const reports::Scope& scope) {
    return reports::account_composition(service_.db(), code, scope);
}

reports::IncomeStatement ReportService::income_statement(const reports::Scope& scope) {
    return reports::income_statement(service_.db(), scope);
}

reports::BalanceSheet ReportService::balance_sheet(const reports::Scope& scope) {
    return reports::balance_sheet(service_.db(), scope);
}

std::vector<reports::JournalRow> ReportService::journal_general(
    const reports::Scope& scope, std::optional<std::string_view> journal,
    std::optional<int> month) {
    return reports::journal_general(service_.db(), scope, journal, month);
}

// Streaming form of the journal. With no `after_entry` it starts at the beginning, and a caller
// that stopped part way can pass the position of the last entry it handled to carry on.
void ReportService::journal_general(const reports::Scope& scope,
                                    std::optional<std::string_view> journal,
                                    std::optional<int> month, const reports::JournalRowSink& sink,
                                    const std::optional<reports::EntryPosition>& after_entry) {
    reports::journal_general(service_.db(), scope, journal, month, sink, after_entry);
}

std::vector<reports::JournalTotals> ReportService::journal_centralisateur(
    const reports::Scope& scope, std::optional<int> month) {
    return reports::journal_centralisateur(service_.db(), scope, month);
}

bool ReportService::has_sub_accounts(std::string_view code) {
    return reports::has_sub_accounts(service_.db(), code);
}

reports::SIG ReportService::sig(const reports::Scope& scope) {
    return reports::sig(service_.db(), scope);
}

reports::Bilan ReportService::bilan(const reports::Scope& scope) {
    return reports::bilan(service_.db(), scope);
}

reports::CashFlow ReportService::cash_flow(const reports::Scope& scope) {
    return reports::cash_flow(service_.db(), scope);
}

reports::FinancialStatements ReportService::financial_statements(const reports::Scope& scope) {
    return reports::financial_statements(service_.db(), scope);
}

std::vector<reports::AccountAmount> ReportService::sig_line_accounts(std::string_view label,
                                                                     const reports::Scope& scope) {
    return reports::sig_line_accounts(service_.db(), label, scope);
}

// Works in two steps: refuse a target that belongs to the book, then stream the journal into an
// atomic writer and commit. The returned counts come from the export itself.
reports::JournalExportCounts ReportService::export_ledger(const reports::Scope& scope,
                                                          const std::filesystem::path& file) {
    // Replacing the open book by its own export would lose the book.
    const std::filesystem::path database = service_.database_path();
    // SQLite names its write-ahead log and shared-memory files by adding a suffix to the whole
    // database name: "book.db" goes with "book.db-wal" and "book.db-shm". Overwriting one of them
    // can damage the book just as overwriting the database would.
    const std::filesystem::path own_files[] = {database, database.string() + "-wal",
                                               database.string() + "-shm", service_.config_path()};
    for (const auto& own : own_files) {
        // With an error code, a comparison that fails does not throw. This matters for ordinary
        // use: a target or a log file that does not exist yet simply counts as different.
        std::error_code ignored;
        // Compares the files themselves and not the spelling of their paths, so a relative path, a
        // symbolic link or a hard link to the database is refused too.
        if (std::filesystem::equivalent(file, own, ignored))
            throw domain::ValueError(fmt::format(
                "« {} » est un fichier du livre lui-même : choisissez un autre fichier pour "
                "l'export.",
                file.filename().string()));
    }
    data::AtomicFileWriter writer(file);
    // The text goes to the writer piece by piece as the entries are read, so the journal is not
    // built up in memory here. Amounts need the central currency, hence the third argument.
    const auto counts =
        reports::export_journal(service_.db(), scope, service_.currency(),
                                [&writer](std::string_view text) { writer.write(text); });
    // Reached only when the export ran to its end. An exception before this line skips the commit,
    // and the target keeps its earlier content.
    writer.commit();
    return counts;
}

}  // namespace ledrino::service
