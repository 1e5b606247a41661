#pragma once
// The SQL behind the reports: which entries a reporting scope counts, the
// aggregates (trial balance, journal totals, opening treasury) and the streamed
// line reads (ledger, journals, cash-flow lines). The reports folder turns these
// rows into report records; every value here travels as a bound parameter.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

// Which entries a scope counts, as plain values (dates are AAAA-MM-JJ text).
struct ScopeFilter {
    std::optional<std::string> first_day;     // entry date on or after, when given
    std::optional<std::string> last_day;      // entry date on or before, when given
    std::optional<std::string> window_start;  // carry-forwards count only when dated this day
    bool flows = false;        // leave out book openings and carry-forwards (movements only)
    bool pre_closing = false;  // leave out the closing entry
};

// A boolean SQL expression over the entries table (alias `e`) and the values
// of its `?` placeholders, in order.
struct SqlFragment {
    std::string sql;
    std::vector<std::string> params;
};

// The condition of a scope filter.
SqlFragment scope_where(const ScopeFilter& filter);

// The entries forming the opening balance of the window [start, end]: dated
// before `start` and not a carry-forward, or a book opening dated on or before `end`.
SqlFragment opening_balance_where(std::string_view start, std::string_view end);

// Upper bound (exclusive) of the codes that begin with `prefix`, for a range
// condition `code >= prefix AND code < bound` that an index can serve.
std::string prefix_upper_bound(std::string_view prefix);

// --- aggregates -------------------------------------------------------------

struct AccountTotals {
    std::string code;
    std::string name;  // empty when the chart has no such account
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// Per account with lines in scope, the sums of debits and credits, accounts
// whose both sums are zero left out, in code order. With `code_prefix`, only
// the codes that equal it or begin with it.
std::vector<AccountTotals> account_totals(Database& db, const ScopeFilter& filter,
                                          std::optional<std::string_view> code_prefix = {});

struct JournalSums {
    std::string journal_code;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// Per journal code present in scope (optionally one month, "01".."12"), the
// sums of its lines, in journal-code order.
std::vector<JournalSums> journal_sums(Database& db, const ScopeFilter& filter,
                                      std::optional<std::string_view> month = {});

// Σ(debit − credit) of the lines on codes beginning with `code_prefix` in the
// entries forming the opening balance of the window [start, end].
std::int64_t opening_balance_of(Database& db, std::string_view code_prefix, std::string_view start,
                                std::string_view end);

// Whether the chart holds a code that begins with `code` and is longer.
bool has_longer_codes(Database& db, std::string_view code);

// Every title of the chart, by account code.
std::map<std::string, std::string> account_titles(Database& db);

// --- streamed line reads ----------------------------------------------------

// One line with what the ledger and the journals show of its entry. The same
// object is refilled for each row: copy what must outlive the call.
struct ReportLine {
    std::int64_t entry_id = 0;
    std::int64_t line_id = 0;
    std::string entry_date;
    std::string journal_code;
    std::string reference;     // empty when none
    std::string entry_number;  // empty when none
    std::string account_code;
    std::string description;  // the line's label, or the entry's description when it is blank
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string entry_description;  // the entry's own description
};

// Receives each row; returns false to stop the read.
using ReportLineSink = std::function<bool(const ReportLine&)>;

// Lines in scope on `code` (with `include_sub`, also on every longer code that
// begins with it), by entry date, entry id, line id.
void for_each_account_line(Database& db, const ScopeFilter& filter, std::string_view code,
                           bool include_sub, const ReportLineSink& sink);

// Where a read in entry order resumes: after this entry (date, then id).
struct EntryPosition {
    std::string entry_date;
    std::int64_t entry_id = 0;
};

// Lines in scope, optionally of one journal and one month ("01".."12"), by
// entry date, entry id, line id; with `after`, only the entries that come
// after that one (the date index takes the read straight there).
void for_each_journal_line(Database& db, const ScopeFilter& filter,
                           std::optional<std::string_view> journal_code,
                           std::optional<std::string_view> month, const ReportLineSink& sink,
                           const std::optional<EntryPosition>& after = std::nullopt);

// The ids and amounts (debit − credit) of the lines for_each_account_line
// reads, in the same order, without their texts.
void for_each_account_line_amount(
    Database& db, const ScopeFilter& filter, std::string_view code, bool include_sub,
    const std::function<void(std::int64_t line_id, std::int64_t net)>& sink);

// The lines with these ids, in no particular order.
void for_each_line_by_id(Database& db, const std::vector<std::int64_t>& line_ids,
                         const ReportLineSink& sink);

// A line as the cash-flow classification needs it.
struct FlowLine {
    std::int64_t entry_id = 0;
    bool revaluation = false;  // the entry is a currency revaluation (or its reversal)
    std::string account_code;
    std::int64_t net = 0;  // debit − credit
};

using FlowLineSink = std::function<void(const FlowLine&)>;

// Lines in scope of the entries that touch a code beginning with
// `treasury_prefix`, by entry date, entry id, line id: the lines of one entry
// arrive together, in line order.
void for_each_treasury_entry_line(Database& db, const ScopeFilter& filter,
                                  std::string_view treasury_prefix, const FlowLineSink& sink);

}  // namespace ledrino::data
