#pragma once
// Pointing a bank statement against the book: the one-to-one matcher, the
// counterpart suggested for a line to book, the conversion of a ledger
// movement into the statement's currency and the reconciliation statement.
// Pure rules over plain values; amounts in minor units.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/date.hpp"

namespace ledrino::domain::bank {

// Statuses of a stored statement line.
inline constexpr std::string_view UNMATCHED = "unmatched";
inline constexpr std::string_view MATCHED = "matched";
inline constexpr std::string_view BOOKED = "booked";

// One operation of a bank statement as read from the bank's export. Amounts
// in minor units (hundredths), signed from the account's side: positive when
// money enters the account.
struct StatementLine {
    Date op_date;
    std::string label;
    std::int64_t amount = 0;
    std::string reference;
    std::optional<std::int64_t> running_balance;
};

struct StoredStatementLine {
    std::int64_t id = 0;
    std::int64_t import_id = 0;
    std::string account_code;
    Date op_date;
    std::string label;
    std::string reference;
    std::int64_t amount = 0;
    std::optional<std::int64_t> running_balance;
    std::string status;
    std::optional<std::int64_t> matched_line_id;
    std::string currency;
};

// A ledger line of a treasury account as the reconciliation reads it.
struct BankLine {
    std::int64_t line_id = 0;
    Date entry_date;
    std::string journal_code;
    std::string description;  // the line's label, else the entry's description
    std::string reference;
    std::int64_t debit = 0;  // central currency
    std::int64_t credit = 0;
    bool pointe = false;
    double rate = 1.0;
    std::string currency;
};

struct SavedReconciliation {
    std::int64_t id = 0;
    std::string account_code;
    std::string statement_date;
    std::int64_t statement_balance = 0;
    std::int64_t book_balance = 0;
    std::int64_t ecart = 0;
    std::string created_at;
};

// Days either side of a statement line within which a movement may match it.
inline constexpr int DEFAULT_WINDOW_DAYS = 3;

// A statement line waiting to be paired (signed: positive = money in).
struct StatementItem {
    std::int64_t id = 0;
    Date op_date;
    std::int64_t amount = 0;
};

// An unpointed ledger line of the account, its debit − credit in the
// statement's currency.
struct BookMovement {
    std::int64_t line_id = 0;
    Date op_date;
    std::int64_t net = 0;
};

struct MatchResult {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;  // statement line id, ledger line id
    std::vector<std::int64_t> unmatched_statement;             // statement line ids, to book
    std::vector<std::int64_t> unmatched_book;                  // ledger line ids, outstanding
};

// The key under which a statement line is known across imports: SHA-1 (hex)
// of "{account}|{date}|{amount}|{label}|{reference}". The n-th identical line
// of one file (n > 1) adds "|{n}": two equal operations on one day stay two
// lines, while importing the same file again finds every key already there.
std::string dedup_hash(std::string_view account, Date date, std::int64_t amount,
                       std::string_view label, std::string_view reference, int occurrence = 1);

// Greedy one-to-one pairing: statement lines in the given order (date, id)
// each take the unused movement of exactly the same amount whose date is
// nearest, at most `window_days` away; on a tie the first in book order
// (date, line id) — the order `book` must come in. O((n + m) log m).
MatchResult match_statement(const std::vector<StatementItem>& statement,
                            const std::vector<BookMovement>& book,
                            int window_days = DEFAULT_WINDOW_DAYS);

// A ledger amount (debit − credit, central minor units) in the statement's
// currency: unchanged when the statement is in the central currency; divided
// by the book's rate of the statement currency when the entry is in another
// currency and that rate is known and not zero; else divided by the entry's
// own rate (unchanged without one). Rounded half to even.
std::int64_t central_in(std::int64_t amount, std::string_view entry_currency,
                        std::optional<double> entry_rate, std::string_view statement_currency,
                        std::string_view central, std::optional<double> statement_currency_rate);

// Shortest learned pattern that is ever used.
inline constexpr std::size_t LEARNED_MIN_LEN = 6;
inline constexpr std::string_view FALLBACK_COUNTERPART = "471";

// The counterpart account suggested for a statement label: the longest
// learned pattern (upper-cased, at least LEARNED_MIN_LEN characters) found
// in the label, else the first keyword rule that applies (bank charges 627,
// interest 771), else 471. `learned` is in the configuration's order.
std::string suggest_counterpart(std::string_view label,
                                const std::vector<std::pair<std::string, std::string>>& learned);

// The key a booking is learned under: the label trimmed, upper-cased, cut to
// its first 60 characters (empty: nothing to learn).
std::string learned_key(std::string_view label);

// Letters upper-cased, accented French letters included (é → É).
std::string upper_label(std::string_view text);

struct Reconciliation {
    std::string account_code;
    Date statement_date;
    std::string currency;
    std::int64_t statement_balance = 0;
    std::int64_t book_balance = 0;
    std::int64_t unpointed_debit = 0;
    std::int64_t unpointed_credit = 0;

    std::int64_t unpointed_net() const { return unpointed_debit - unpointed_credit; }
    std::int64_t ecart() const { return book_balance - statement_balance - unpointed_net(); }
    bool is_reconciled() const { return ecart() == 0; }
};

// A ledger line of the account as the reconciliation reads it.
struct PointedNet {
    std::int64_t net = 0;  // statement currency
    bool pointe = false;
};

// Book balance and unpointed totals over the account's lines up to the date.
Reconciliation reconcile(std::string account_code, Date statement_date, std::string currency,
                         std::int64_t statement_balance, const std::vector<PointedNet>& lines);

}  // namespace ledrino::domain::bank
