#pragma once
// Bank statements in the service: importing an export and pairing its lines
// with the book's movements, booking the lines the book lacks (charges,
// interest) with a suggested counterpart that learns from the user, manual
// pointing, and the reconciliation statement of a treasury account.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bank_reconciliation.hpp"
#include "domain/date.hpp"
#include "importers/bank_statement.hpp"

namespace ledrino::service {

class LedrinoService;

struct StatementImportSummary {
    std::size_t parsed = 0;    // lines read from the file
    std::size_t inserted = 0;  // new lines stored
    std::size_t skipped = 0;   // already imported
    std::optional<std::int64_t> closing;
    std::string currency;
    std::size_t matched = 0;      // paired by this import
    std::size_t to_book = 0;      // statement lines of the account still unpaired
    std::size_t outstanding = 0;  // book movements of the account still unpointed
    std::size_t unread = 0;
    std::vector<importers::UnreadRow> unread_rows;  // every one, file order
    std::vector<std::string> unread_reasons;        // the first 10
    importers::StatementFormat format = importers::StatementFormat::Csv;
};

struct StatementImportOptions {
    std::optional<importers::CsvMapping> mapping;  // absent: the account's saved profile
    int window_days = domain::bank::DEFAULT_WINDOW_DAYS;
    std::string currency;    // of a CSV statement; empty: the central currency
    bool preview = false;    // the same figures, nothing kept
    bool keep_empty = true;  // record the import of a file that yielded no line
};

struct AccountReconciliationSummary {
    std::string code, name, currency;
    std::int64_t book = 0;
    std::optional<std::int64_t> statement;
    std::int64_t ecart = 0;
    bool reconciled = false;
    std::size_t unpointed = 0;
};

class Bank {
public:
    explicit Bank(LedrinoService& service) : service_(service) {}

    // Right `post`, checked before the file is read. Reads the file, stores
    // the new lines and pairs the account's unpaired lines with its unpointed
    // movements, in one transaction.
    StatementImportSummary import_and_match(std::string_view account,
                                            const std::filesystem::path& file,
                                            const StatementImportOptions& options = {});

    importers::CsvMapping csv_profile(std::string_view account) const;
    // Right `post`; saved in the configuration at once.
    void save_csv_profile(std::string_view account, const importers::CsvMapping& mapping);

    std::string statement_currency(std::string_view account);
    std::vector<domain::bank::StoredStatementLine> statement_lines(std::string_view account);
    std::optional<domain::bank::StoredStatementLine> statement_line(std::int64_t id);
    std::optional<std::int64_t> statement_closing(std::string_view account);

    std::vector<std::pair<std::string, std::string>> bank_accounts();
    std::vector<domain::bank::BankLine> bank_lines(std::string_view account,
                                                   std::optional<domain::Date> up_to = {});
    // A ledger line's debit − credit in the currency.
    std::int64_t net_in(const domain::bank::BankLine& line, std::string_view currency);

    // Right `post`.
    void set_pointe(const std::vector<std::int64_t>& line_ids, bool pointe);
    std::string suggest_counterpart(std::string_view label) const;
    // Right `post`: posts the counterpart entry in BQ and pairs the line with
    // it (status "booked"), in one transaction; then learns the choice.
    std::int64_t book_statement_line(std::int64_t statement_line_id, std::string_view counterpart,
                                     std::string_view treasury);

    domain::bank::Reconciliation reconciliation(std::string_view account,
                                                std::int64_t statement_balance,
                                                std::optional<domain::Date> date = {},
                                                std::string_view currency = {});
    // Right `post`.
    std::int64_t save_reconciliation(const domain::bank::Reconciliation& r);
    std::vector<domain::bank::SavedReconciliation> reconciliations(std::string_view account);
    std::vector<AccountReconciliationSummary> reconciliation_overview(
        std::optional<domain::Date> date = {});

private:
    void check_treasury_account(std::string_view account);
    std::optional<double> book_rate(std::string_view currency);
    std::vector<domain::bank::BookMovement> unpointed_movements(std::string_view account,
                                                                std::string_view currency);

    LedrinoService& service_;
};

}  // namespace ledrino::service
