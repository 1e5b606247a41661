#pragma once
// Sums kept per month: per account and journal (period_totals) and the cash
// moved per cash-flow heading (flow_totals), each split by the entry kinds the
// reporting scopes treat apart (carry-forwards, book openings, closings). The
// database keeps them with triggers in the same transaction as the lines, so a
// report of a period reads its whole months here and only the lines of the
// partial months at its edges.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

// The kind column of both tables.
enum class SumKind : int { ordinary = 0, carry_forward = 1, book_opening = 2, closing = 3 };

// The heading column of flow_totals: where the cash of an entry goes in the
// cash-flow table (revaluations apart, then the class of its largest
// non-treasury line).
enum class FlowHeading : int { operating = 0, investing = 1, financing = 2, fx = 3 };

// The CREATE TRIGGER IF NOT EXISTS statements that keep both tables, and
// their earlier texts (replaced at the next opening that writes).
const std::vector<std::string>& period_sum_triggers();
const std::vector<std::string>& former_period_sum_triggers();

// Inside a transaction that only adds new entries (ids from `from_id` on):
// the line triggers stand aside, and the new entries' sums are added once at
// the end, grouped, instead of line by line.
void pause_period_sums(Database& db);
void resume_period_sums(Database& db, std::int64_t from_id);
// While paused, the sums of the entries from_id ≤ id < to_id added already
// (a long batch adds them a slice at a time, so that grouping never holds
// more than a slice's lines); resume_period_sums then starts at to_id.
void add_paused_period_sums(Database& db, std::int64_t from_id, std::int64_t to_id);

// Whether a book with lines has no period sums yet (written by a version
// without them); reads only.
bool period_sums_missing(Database& db);

// Both tables recomputed from the lines of existing entries, inside the
// caller's transaction.
void rebuild_period_sums(Database& db);

// One kept row that is not what the lines give: a month of one account in one
// journal, or a month of one cash-flow heading (account_code empty).
struct PeriodSumDifference {
    std::string month;  // AAAA-MM
    std::string journal_code;
    std::string account_code;
    int kind = 0;
    int heading = -1;  // flow_totals rows only
};

// Every kept row that differs from the lines (a non-integer is a difference),
// at most `limit` of them, months in order. Sums beyond 64 bits fail with a
// DatabaseError.
std::vector<PeriodSumDifference> period_sum_differences(Database& db, std::size_t limit = 50);

// A date window cut at month boundaries: the whole months it covers (AAAA-MM,
// open at an absent end) and the partial months at its edges (AAAA-MM-JJ,
// both ends inclusive). Dates that are not AAAA-MM-JJ give a single edge.
struct MonthSplit {
    bool has_months = false;
    std::optional<std::string> first_month, last_month;
    std::vector<std::pair<std::string, std::string>> edges;
};
MonthSplit split_by_month(const std::optional<std::string>& first_day,
                          const std::optional<std::string>& last_day);

// The day before an AAAA-MM-JJ date; absent before 0000-01-01 or for a date
// that is not of that form.
std::optional<std::string> day_before(std::string_view date);

// Which kinds a read counts.
struct KindSet {
    bool ordinary = true;
    bool carry_forward = false;
    bool book_opening = true;
    bool closing = true;
};

// "kind IN (…)" for the kept tables.
std::string kind_in(const KindSet& kinds);
// The same test over an entry aliased `e`, built from the entry kinds.
std::string kind_condition(const KindSet& kinds);

// Cash moved per heading (index = FlowHeading) over the whole months
// [first, last] (open at an absent end), for entries of the kinds.
std::array<std::int64_t, 4> kept_flow_sums(Database& db, const std::optional<std::string>& first,
                                           const std::optional<std::string>& last,
                                           const KindSet& kinds);

}  // namespace ledrino::data
