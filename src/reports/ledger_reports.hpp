#pragma once
// The basic reports read straight from the ledger: trial balance, general
// ledger with running balance, account composition, condensed income statement
// and balance sheet, general and auxiliary journals, centralising journal.
// Amounts are minor units of the central currency; nothing is cached.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/report_queries.hpp"
#include "reports/period.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::reports {

// Where a read in entry order resumes: after this entry (date, then id).
using data::EntryPosition;

struct TrialBalanceRow {
    std::string code;
    std::string name;
    std::int64_t debit = 0;   // sum of debits in scope
    std::int64_t credit = 0;  // sum of credits in scope

    std::int64_t solde_debiteur() const { return debit > credit ? debit - credit : 0; }
    std::int64_t solde_crediteur() const { return credit > debit ? credit - debit : 0; }
    int account_class() const;  // first digit of the code, 0 when none

    friend bool operator==(const TrialBalanceRow&, const TrialBalanceRow&) = default;
};

struct TrialBalance {
    std::vector<TrialBalanceRow> rows;  // in account-code order

    std::int64_t total_debit() const;
    std::int64_t total_credit() const;
    std::int64_t total_solde_debiteur() const;
    std::int64_t total_solde_crediteur() const;
    // Debits equal credits and debit balances equal credit balances.
    bool is_balanced() const;
};

struct LedgerLine {
    std::string entry_date;
    std::string journal_code;
    std::string description;  // the line's label, or the entry's description when blank
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::int64_t running = 0;  // balance after this line, debit − credit from the first line
    std::int64_t entry_id = 0;
    std::string entry_number;  // empty when none
    std::string account_code;
};

struct IncomeStatement {
    std::int64_t charges = 0;
    std::int64_t produits = 0;
    std::int64_t resultat() const { return produits - charges; }  // a loss is negative
};

// An account with one amount: a balance-sheet line, a statement line, a drill-down row.
struct AccountAmount {
    std::string code;
    std::string name;
    std::int64_t amount = 0;

    friend bool operator==(const AccountAmount&, const AccountAmount&) = default;
};

struct BalanceSheet {
    std::vector<AccountAmount> actif;
    std::vector<AccountAmount> passif;
    std::int64_t total_actif() const;
    std::int64_t total_passif() const;
};

struct JournalRow {
    std::int64_t entry_id = 0;
    std::string entry_date;
    std::string journal_code;
    std::string reference;  // empty when none
    std::string account_code;
    std::string description;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string entry_number;  // empty when none
};

struct JournalTotals {
    std::string journal_code;
    std::string name;  // the journal's name, or its code when unknown
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// Receivers of streamed rows; return false to stop the read early.
using LedgerLineSink = std::function<bool(const LedgerLine&)>;
using JournalRowSink = std::function<bool(const JournalRow&)>;

// Every account with lines in scope whose debit or credit sum is not zero, in
// code order. One aggregate query.
TrialBalance trial_balance(data::Database& db, const Scope& scope, bool pre_closing = false);

// The lines in scope of one account (with `include_sub`, of the account and of
// every longer code beginning with it) by entry date, entry id, line id, with
// the running balance from 0. Streams: one row at a time reaches `sink`.
// Throws ValueError for a blank code.
void grand_livre(data::Database& db, std::string_view code, const Scope& scope, bool include_sub,
                 const LedgerLineSink& sink);
std::vector<LedgerLine> grand_livre(data::Database& db, std::string_view code, const Scope& scope,
                                    bool include_sub = false);

// The order of a general ledger and its running balances, without the lines'
// texts: what a screen needs to show any stretch of a long ledger at once.
struct LedgerIndex {
    std::vector<std::int64_t> line_ids;  // in ledger order
    std::vector<std::int64_t> running;   // balance after each line

    std::size_t size() const { return line_ids.size(); }
};

// One sorted read of the ledger grand_livre would stream. Throws ValueError
// for a blank code.
LedgerIndex grand_livre_index(data::Database& db, std::string_view code, const Scope& scope,
                              bool include_sub = false);

// Lines [first, first + count) of an indexed ledger (fewer at its end), as
// grand_livre gives them; lines deleted since the index was read are skipped.
std::vector<LedgerLine> grand_livre_page(data::Database& db, const LedgerIndex& index,
                                         std::size_t first, std::size_t count);

// The trial-balance rows of the scope whose code equals `code` or begins with it.
std::vector<TrialBalanceRow> account_composition(data::Database& db, std::string_view code,
                                                 const Scope& scope);

// Classes 6, 7 and 8 of pre-closing trial-balance rows: class 7 and 82/84/86/88
// are products, the rest of 6 and 8 charges.
IncomeStatement income_statement_from_rows(const std::vector<TrialBalanceRow>& rows);
IncomeStatement income_statement(data::Database& db, const Scope& scope);

// Classes 1 to 5 by the side of their balance, plus the "12/129" result row.
BalanceSheet balance_sheet_from_rows(const std::vector<TrialBalanceRow>& rows,
                                     std::int64_t resultat);
BalanceSheet balance_sheet(data::Database& db, const Scope& scope);

// The general journal, or one journal's when `journal_code` is given,
// optionally of one month (1..12) of the entry dates; by entry date, entry id,
// line id. Throws ValueError for a month outside 1..12.
// With `after_entry` (date and id of an entry), the rows of the entries that
// come after it only: a long journal is read page by page, each page starting
// where the previous one stopped.
void journal_general(data::Database& db, const Scope& scope,
                     std::optional<std::string_view> journal_code, std::optional<int> month,
                     const JournalRowSink& sink,
                     const std::optional<EntryPosition>& after_entry = std::nullopt);
std::vector<JournalRow> journal_general(data::Database& db, const Scope& scope,
                                        std::optional<std::string_view> journal_code = {},
                                        std::optional<int> month = {});

// Per journal present in scope (optionally one month), the sums of its lines,
// in journal-code order.
std::vector<JournalTotals> journal_centralisateur(data::Database& db, const Scope& scope,
                                                  std::optional<int> month = {});
// The sums of all the journals (code and name empty); ValueError with the
// French "total trop élevé" sentence when they pass the 64-bit range.
JournalTotals journals_total(const std::vector<JournalTotals>& journals);

// Whether the chart holds an account longer than `code` that begins with it.
bool has_sub_accounts(data::Database& db, std::string_view code);

}  // namespace ledrino::reports
