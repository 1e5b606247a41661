#pragma once
// The stored side of bank statements and their reconciliation: imports and
// their lines, the pointing of ledger lines, the account's movements as the
// matcher and the reconciliation read them, saved reconciliations.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bank_reconciliation.hpp"
#include "domain/date.hpp"

namespace ledrino::data {

class Database;

using domain::bank::BankLine;
using domain::bank::SavedReconciliation;
using domain::bank::StoredStatementLine;

struct StatementImportResult {
    std::int64_t import_id = 0;
    std::size_t inserted = 0;
    std::size_t duplicates = 0;
    std::optional<std::int64_t> closing;
};

class BankStore {
public:
    explicit BankStore(Database& db) : db_(db) {}

    // The import record and its new lines (the caller's transaction): lines
    // already known for the account, or repeated with the same key in this
    // file, are counted as duplicates. Closing: the given one, else the
    // running balance of the last line that has one.
    StatementImportResult create_statement_import(
        std::string_view account, std::string_view source,
        const std::vector<domain::bank::StatementLine>& lines, std::optional<std::int64_t> closing,
        std::string_view currency);

    std::vector<StoredStatementLine> statement_lines(std::string_view account);
    std::optional<StoredStatementLine> statement_line(std::int64_t id);
    // The account's lines still to pair, by (date, id).
    std::vector<domain::bank::StatementItem> unmatched_statement_items(std::string_view account);
    // Currency of the account's most recent statement line.
    std::optional<std::string> last_statement_currency(std::string_view account);
    // Closing balance of the most recent import that states one.
    std::optional<std::int64_t> statement_closing(std::string_view account);

    // Lines of the account, carry-forward and revaluation entries left out,
    // up to the date when given, by (entry date, line id).
    std::vector<BankLine> bank_lines(std::string_view account,
                                     std::optional<domain::Date> up_to = {});
    // Lines of the account not yet pointed, carry-forward entries left out, by
    // (entry date, line id): only what the matcher needs of them.
    struct UnpointedLine {
        std::int64_t line_id = 0;
        domain::Date entry_date;
        std::int64_t net = 0;  // debit − credit, central currency
        std::string currency;
        double rate = 1.0;
    };
    std::vector<UnpointedLine> unpointed_lines(std::string_view account);

    // The statement line takes the status and the ledger line; the ledger line is pointed.
    void apply_statement_match(std::int64_t statement_line_id, std::int64_t entry_line_id,
                               std::string_view status);
    // The same for many (statement line id, ledger line id) pairs.
    void apply_statement_matches(const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs,
                                 std::string_view status);
    void set_pointe(const std::vector<std::int64_t>& line_ids, bool pointe);
    // The entry's first line on the account.
    std::optional<std::int64_t> entry_line_on_account(std::int64_t entry_id,
                                                      std::string_view account);

    std::int64_t save_reconciliation(const domain::bank::Reconciliation& r);
    std::vector<SavedReconciliation> reconciliations(std::string_view account);

    // Active accounts of class 5, by code: code and name.
    std::vector<std::pair<std::string, std::string>> bank_accounts();

private:
    std::vector<BankLine> ledger_lines(std::string_view account, std::string_view condition,
                                       std::optional<domain::Date> up_to);
    Database& db_;
};

}  // namespace ledrino::data
