#pragma once
// The reports of the open book, as the front ends ask for them. Reports only
// read and need no right; each reads the book's current state.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/journal_export.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/period.hpp"
#include "reports/statements.hpp"

namespace ledrino::service {

class LedrinoService;

class ReportService {
public:
    explicit ReportService(LedrinoService& service) : service_(service) {}

    reports::TrialBalance trial_balance(const reports::Scope& scope, bool pre_closing = false);
    std::vector<reports::LedgerLine> grand_livre(std::string_view code, const reports::Scope& scope,
                                                 bool include_sub = false);
    void grand_livre(std::string_view code, const reports::Scope& scope, bool include_sub,
                     const reports::LedgerLineSink& sink);
    // A long ledger shown a stretch at a time: one sorted read, then pages.
    reports::LedgerIndex grand_livre_index(std::string_view code, const reports::Scope& scope,
                                           bool include_sub = false);
    std::vector<reports::LedgerLine> grand_livre_page(const reports::LedgerIndex& index,
                                                      std::size_t first, std::size_t count);
    std::vector<reports::TrialBalanceRow> account_composition(std::string_view code,
                                                              const reports::Scope& scope);
    reports::IncomeStatement income_statement(const reports::Scope& scope);
    reports::BalanceSheet balance_sheet(const reports::Scope& scope);
    std::vector<reports::JournalRow> journal_general(const reports::Scope& scope,
                                                     std::optional<std::string_view> journal = {},
                                                     std::optional<int> month = std::nullopt);
    // Streamed; with `after_entry`, from the entry after that one.
    void journal_general(const reports::Scope& scope, std::optional<std::string_view> journal,
                         std::optional<int> month, const reports::JournalRowSink& sink,
                         const std::optional<reports::EntryPosition>& after_entry = std::nullopt);
    std::vector<reports::JournalTotals> journal_centralisateur(
        const reports::Scope& scope, std::optional<int> month = std::nullopt);
    bool has_sub_accounts(std::string_view code);
    // Every account of the chart as (code, name), by code.
    std::vector<std::pair<std::string, std::string>> chart_accounts();

    reports::SIG sig(const reports::Scope& scope);
    reports::Bilan bilan(const reports::Scope& scope);
    reports::CashFlow cash_flow(const reports::Scope& scope);
    // SIG, balance sheet and cash flow from one consistent read.
    reports::FinancialStatements financial_statements(const reports::Scope& scope);
    std::vector<reports::AccountAmount> sig_line_accounts(std::string_view label,
                                                          const reports::Scope& scope);

    // The entries of the scope as a ledger / hledger journal in `file`, written
    // whole or not at all (FileWriteError, the target left as it was). Refuses
    // (ValueError) a target that is the book's own database or settings file.
    reports::JournalExportCounts export_ledger(const reports::Scope& scope,
                                               const std::filesystem::path& file);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
