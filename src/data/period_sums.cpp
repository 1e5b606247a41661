/*
 * Builds the SQL that keeps monthly account and cash totals in step with the entry lines, and the
 * helpers that read them. The triggers take an entry's old contribution out before a change and
 * put the new one in after it, with upserts that add to the kept row. A batch instead calls
 * pause_period_sums, inserts its entries, may add finished slices, and ends with
 * resume_period_sums. Rebuilding and checking share the queries that recompute totals from the
 * lines, so both use the same definition of a total. For reports, split_by_month cuts a date
 * window into whole months and edges, and the kind filters give the same selection over kept rows
 * or over entries.
 */
#include "data/period_sums.hpp"

#include <optional>

#include <fmt/format.h>

#include "data/entry_kind_sql.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The kind of an entry (a row of entries named `t`), as stored in the kind columns.
std::string kind_of(std::string_view t) {
    // The first test that holds wins, so an entry matching several is counted under one kind only.
    return fmt::format("CASE WHEN {} THEN {} WHEN {} THEN {} WHEN {} THEN {} ELSE {} END",
                       kind_sql(domain::CARRY_FORWARD, t), int(SumKind::carry_forward),
                       kinds_sql(domain::BOOK_OPENING_KINDS, t), int(SumKind::book_opening),
                       kind_sql(domain::CLOSING, t), int(SumKind::closing), int(SumKind::ordinary));
}

// The cash-flow heading of an entry `t` with treasury lines: a revaluation
// goes to the exchange differences; otherwise the non-treasury line with the
// largest net amount decides by its class (the first in line order on a tie).
std::string heading_of(std::string_view t) {
    // Class 2 gives investing, class 1 financing, and other classes operating. With 1000 of cash
    // against 700 on account 101 and 300 on 401, the 101 line is larger and the entry is
    // financing. An entry with class 5 lines only finds no counterpart, and the coalesce makes it
    // operating.
    return fmt::format(
        "CASE WHEN {} THEN {} ELSE coalesce((SELECT CASE substr(c.account_code, 1, 1)"
        " WHEN '2' THEN {} WHEN '1' THEN {} ELSE {} END FROM entry_lines c"
        " WHERE c.entry_id = {}.id AND substr(c.account_code, 1, 1) <> '5'"
        " ORDER BY abs(c.debit - c.credit) DESC, c.id LIMIT 1), {}) END",
        kind_sql(domain::REVALUATION, t), int(FlowHeading::fx), int(FlowHeading::investing),
        int(FlowHeading::financing), int(FlowHeading::operating), t, int(FlowHeading::operating));
}

// Turns 2024-03-15 into 2024-03. The alias is fixed, so a query using it must name entries `e`.
constexpr std::string_view MONTH_OF_E = "substr(e.entry_date, 1, 7)";

// `column + excluded.column`, refusing a sum that would leave the 64-bit range
// (the engine would otherwise turn it into an inexact REAL).
// Outside a trigger a NULL stands for the refusal: the NOT NULL of the
// column stops the statement.
std::string checked_add(std::string_view column, bool in_trigger = true) {
    // The room left is computed before adding, so the test itself cannot overflow: with
    // 9223372036854775800 kept and 10 to add, the limit is 9223372036854775797 and the sum is
    // refused. The lowest value is written as a subtraction because its digits without the sign do
    // not fit in 64 bits. SQLite accepts RAISE only inside a trigger, hence the two forms.
    return fmt::format(
        "CASE WHEN (excluded.{0} > 0 AND {0} > 9223372036854775807 - excluded.{0})"
        " OR (excluded.{0} < 0 AND {0} < (-9223372036854775807 - 1) - excluded.{0})"
        " THEN {1} ELSE {0} + excluded.{0} END",
        column, in_trigger ? "RAISE(ABORT, 'total trop élevé pour être enregistré')" : "NULL");
}

// The conflict columns are the key of a kept row, and must stay the same as the grouping in the
// queries that feed it. The closing semicolon is needed in a trigger body.
std::string period_upsert(bool in_trigger = true) {
    return fmt::format(
        " ON CONFLICT (month, journal_code, account_code, kind) DO UPDATE"
        " SET debit = {}, credit = {};",
        checked_add("debit", in_trigger), checked_add("credit", in_trigger));
}

// One line added to (sign "") or taken from (sign "-") its entry's month.
std::string period_line(std::string_view row, std::string_view sign) {
    // `row` is NEW or OLD. Removing a line with a debit of 500 adds -500 to the kept row, which
    // may stay behind as zero. If the entry no longer exists, the SELECT yields nothing and no
    // total changes.
    return fmt::format(
        "INSERT INTO period_totals (month, journal_code, account_code, kind, debit, credit)"
        " SELECT {0}, e.journal_code, {1}.account_code, {2}, {3}{1}.debit, {3}{1}.credit"
        " FROM entries e WHERE e.id = {1}.entry_id{4}",
        MONTH_OF_E, row, kind_of("e"), sign, period_upsert());
}

// Every line of the entry `id` added or taken, under the entry as it stands.
std::string period_entry(std::string_view id, std::string_view sign) {
    // Month, journal and kind are read from the entries table when the trigger runs: before an
    // update that gives the old key, after it the new one. Grouping leaves one upsert per account.
    return fmt::format(
        "INSERT INTO period_totals (month, journal_code, account_code, kind, debit, credit)"
        " SELECT {0}, e.journal_code, l.account_code, {1}, {2}sum(l.debit), {2}sum(l.credit)"
        " FROM entries e JOIN entry_lines l ON l.entry_id = e.id WHERE e.id = {3}"
        " GROUP BY l.account_code{4}",
        MONTH_OF_E, kind_of("e"), sign, id, period_upsert());
}

// The cash the entry `id` moves, as its lines stand, added or taken.
std::string flow_entry(std::string_view id, std::string_view sign,
                       std::string_view condition = "") {
    // A transfer between two class 5 accounts nets to zero and writes nothing. An entry without
    // class 5 lines has a NULL sum, which also fails the `<> 0` test. `condition` is appended to
    // the WHERE, so it must begin with AND.
    return fmt::format(
        "INSERT INTO flow_totals (month, kind, heading, amount)"
        " SELECT {0}, {1}, {2}, {3}s.treasury FROM entries e JOIN"
        " (SELECT sum(debit - credit) AS treasury FROM entry_lines"
        "  WHERE entry_id = {4} AND substr(account_code, 1, 1) = '5') s"
        " WHERE e.id = {4} AND s.treasury <> 0{5}"
        " ON CONFLICT (month, kind, heading) DO UPDATE SET amount = {6};",
        MONTH_OF_E, kind_of("e"), heading_of("e"), sign, id, condition, checked_add("amount"));
}

// Each statement in `body` must bring its own semicolon. IF NOT EXISTS leaves a trigger of the
// same name as it is, so a changed text takes effect only once the old trigger is dropped.
std::string trigger(std::string_view name, std::string_view event, const std::string& body) {
    return fmt::format("CREATE TRIGGER IF NOT EXISTS {} {}\nBEGIN\n{}\nEND", name, event, body);
}

// A batch pauses the line triggers and adds its entries once at its end.
constexpr std::string_view UNLESS_PAUSED = " WHEN NOT EXISTS (SELECT 1 FROM kept_sums_pause)";

std::vector<std::string> make_triggers(bool pausable) {
    // Only the two insert triggers get this condition. Deletes and updates still adjust the totals
    // during a pause, so a batch must do nothing but add.
    const std::string paused(pausable ? UNLESS_PAUSED : "");
    // A line changes the cash heading of its whole entry (its largest
    // counterpart may change), so the entry's cash is taken before and put
    // back after. A deleted entry takes its lines with it before the cascade
    // removes them; the lines' own triggers then find no entry and do nothing.
    constexpr std::string_view LINE_COLUMNS = "account_code, debit, credit, entry_id";
    // Updating other columns of an entry fires nothing. A column that comes to affect the month,
    // the journal or the kind must be added here.
    constexpr std::string_view ENTRY_COLUMNS = "entry_date, journal_code, reference";
    // Limits the second entry to lines that really change entry. Without it, cash going from 300
    // to 500 within one entry would be taken twice and put back twice, adding 400 instead of 200.
    const std::string moved = " AND NEW.entry_id <> OLD.entry_id";
    // Line amounts need no "before" step on insert, but cash does, since the new line can change
    // the heading: 1000 moves from operating to investing as -1000 on one row and +1000 on the
    // other.
    return {
        trigger("tr_period_lines_before_insert", "BEFORE INSERT ON entry_lines" + paused,
                flow_entry("NEW.entry_id", "-")),
        trigger("tr_period_lines_insert", "AFTER INSERT ON entry_lines" + paused,
                period_line("NEW", "") + "\n" + flow_entry("NEW.entry_id", "")),
        trigger("tr_period_lines_before_delete", "BEFORE DELETE ON entry_lines",
                flow_entry("OLD.entry_id", "-")),
        trigger("tr_period_lines_delete", "AFTER DELETE ON entry_lines",
                period_line("OLD", "-") + "\n" + flow_entry("OLD.entry_id", "")),
        trigger("tr_period_lines_before_update",
                fmt::format("BEFORE UPDATE OF {} ON entry_lines", LINE_COLUMNS),
                flow_entry("OLD.entry_id", "-") + "\n" + flow_entry("NEW.entry_id", "-", moved)),
        trigger("tr_period_lines_update",
                fmt::format("AFTER UPDATE OF {} ON entry_lines", LINE_COLUMNS),
                period_line("OLD", "-") + "\n" + period_line("NEW", "") + "\n" +
                    flow_entry("OLD.entry_id", "") + "\n" + flow_entry("NEW.entry_id", "", moved)),
        trigger("tr_period_entries_before_delete", "BEFORE DELETE ON entries",
                period_entry("OLD.id", "-") + "\n" + flow_entry("OLD.id", "-")),
        trigger("tr_period_entries_before_update",
                fmt::format("BEFORE UPDATE OF {} ON entries", ENTRY_COLUMNS),
                period_entry("OLD.id", "-") + "\n" + flow_entry("OLD.id", "-")),
        trigger("tr_period_entries_update",
                fmt::format("AFTER UPDATE OF {} ON entries", ENTRY_COLUMNS),
                period_entry("NEW.id", "") + "\n" + flow_entry("NEW.id", "")),
    };
}

// The sums of the lines of existing entries (with `from_id`, of the entries
// from that id on; with `to_id` too, of those before it), as the tables keep them.
std::string computed_period_rows(std::string_view from_id = "", std::string_view to_id = "") {
    // The 1 keeps the WHERE valid without a lower bound and lets the upper bound follow with AND.
    // Bounds are on entry ids, so an entry is never split between two slices.
    std::string where = from_id.empty() ? "1" : fmt::format("e.id >= {}", from_id);
    if (!to_id.empty()) where += fmt::format(" AND e.id < {}", to_id);
    return fmt::format(
        "SELECT {} AS month, e.journal_code AS journal_code, l.account_code AS account_code,"
        " {} AS kind, sum(l.debit) AS debit, sum(l.credit) AS credit"
        " FROM entry_lines l JOIN entries e ON e.id = l.entry_id WHERE {} GROUP BY 1, 2, 3, 4",
        MONTH_OF_E, kind_of("e"), where);
}

std::string computed_flow_rows(std::string_view from_id = "", std::string_view to_id = "") {
    // The bounds apply inside the subquery, before grouping. Cash is netted per entry first
    // because the heading belongs to the entry; only then are entries summed by month, kind and
    // heading.
    std::string where = from_id.empty() ? "" : fmt::format(" AND entry_id >= {}", from_id);
    if (!to_id.empty()) where += fmt::format(" AND entry_id < {}", to_id);
    return fmt::format(
        "SELECT {} AS month, {} AS kind, {} AS heading, sum(s.treasury) AS amount"
        " FROM (SELECT entry_id, sum(debit - credit) AS treasury FROM entry_lines"
        "  WHERE substr(account_code, 1, 1) = '5'{} GROUP BY entry_id) s"
        " JOIN entries e ON e.id = s.entry_id WHERE s.treasury <> 0 GROUP BY 1, 2, 3",
        MONTH_OF_E, kind_of("e"), heading_of("e"), where);
}

// Checks the shape only: 2024-13-45 passes, so the code that uses the parts must cope with such
// values. The length test comes first and keeps the indexes inside the text.
bool is_iso_day(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (date[i] < '0' || date[i] > '9') return false;
    return true;
}

// Expects digits only and does not check them; callers pass two or four characters of a date that
// passed is_iso_day.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// A month outside 1 to 12 can arrive from a date checked for shape alone; returning 31 avoids
// reading outside the table. 2024 and 2000 give February 29 days, 1900 gives it 28.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// The zero padding makes text order the same as date order, which the month comparisons here and
// in SQL rely on.
std::string month_text(int year, int month) {
    return fmt::format("{:04d}-{:02d}", year, month);
}

std::string next_month(int year, int month) {
    return month == 12 ? month_text(year + 1, 1) : month_text(year, month + 1);
}

std::string previous_month(int year, int month) {
    return month == 1 ? month_text(year - 1, 12) : month_text(year, month - 1);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::string>& period_sum_triggers() {
    static const std::vector<std::string> triggers = make_triggers(true);
    return triggers;
}

// The trigger names are the same as in the current set; the texts differ only in lacking the pause
// condition on the insert triggers.
const std::vector<std::string>& former_period_sum_triggers() {
    static const std::vector<std::string> triggers = make_triggers(false);
    return triggers;
}

// The pause is a row in the database, because that is what the triggers can see. Rolling back the
// transaction removes it with the rest.
void pause_period_sums(Database& db) {
    db.exec("INSERT OR IGNORE INTO kept_sums_pause (id) VALUES (1)");
}

namespace {

// These upserts add to what is kept, so passing the same entries twice counts them twice. An
// absent `to_id` leaves the range open above.
void add_sums(Database& db, std::int64_t from_id, std::optional<std::int64_t> to_id) {
    const std::string from = std::to_string(from_id);
    const std::string to = to_id ? std::to_string(*to_id) : std::string();
    db.exec("INSERT INTO period_totals (month, journal_code, account_code, kind, debit, credit) " +
            computed_period_rows(from, to) + period_upsert(false));
    db.exec("INSERT INTO flow_totals (month, kind, heading, amount) " +
            computed_flow_rows(from, to) +
            fmt::format(" ON CONFLICT (month, kind, heading) DO UPDATE SET amount = {};",
                        checked_add("amount", false)));
}

}  // namespace

void add_paused_period_sums(Database& db, std::int64_t from_id, std::int64_t to_id) {
    add_sums(db, from_id, to_id);
}

// `from_id` must be the first entry not yet added. For new entries 100 to 249 with a slice 100 to
// 200 already added, resume from 200: the slice stopped before that id.
void resume_period_sums(Database& db, std::int64_t from_id) {
    add_sums(db, from_id, std::nullopt);
    db.exec("DELETE FROM kept_sums_pause");
}

// A single kept row is enough to answer no, without comparing figures; period_sum_differences does
// that. A book without lines is not missing anything, and lines without an entry do not count.
bool period_sums_missing(Database& db) {
    return !db.query_value<int>("SELECT 1 FROM period_totals LIMIT 1") &&
           db.query_value<int>(
               "SELECT 1 FROM entry_lines l JOIN entries e ON e.id = l.entry_id LIMIT 1");
}

// The tables are emptied first because these inserts have no conflict clause. The grouping gives
// one row per key, so they cannot collide with each other.
void rebuild_period_sums(Database& db) {
    db.exec("DELETE FROM period_totals");
    db.exec("INSERT INTO period_totals (month, journal_code, account_code, kind, debit, credit) " +
            computed_period_rows());
    db.exec("DELETE FROM flow_totals");
    db.exec("INSERT INTO flow_totals (month, kind, heading, amount) " + computed_flow_rows());
}

// Kept rows and recomputed rows are stacked with zeros in each other's columns, then grouped by
// key. A kept debit of 500 against lines of 450 shows as 500 <> 450, and a key present on one side
// only is compared with zero.
std::vector<PeriodSumDifference> period_sum_differences(Database& db, std::size_t limit) {
    std::vector<PeriodSumDifference> out;
    // A kept row of zeros is the same as no row (what remains of deleted lines).
    Statement periods = db.prepare(
        "SELECT month, journal_code, account_code, kind FROM ("
        " SELECT month, journal_code, account_code, kind, debit AS kd, credit AS kc,"
        "  0 AS ld, 0 AS lc, typeof(debit) <> 'integer' OR typeof(credit) <> 'integer' AS odd"
        " FROM period_totals UNION ALL"
        " SELECT month, journal_code, account_code, kind, 0, 0, debit, credit, 0 FROM (" +
        computed_period_rows() +
        "))"
        " GROUP BY 1, 2, 3, 4 HAVING max(odd) OR sum(kd) <> sum(ld) OR sum(kc) <> sum(lc)"
        " ORDER BY 1, 3, 2, 4");
    // The size is tested before stepping, so a limit of 0 returns nothing. Both loops share the
    // limit: after 48 account differences out of 50, at most 2 cash ones follow.
    while (out.size() < limit && periods.step())
        out.push_back({periods.get_text(0), periods.get_text(1), periods.get_text(2),
                       static_cast<int>(periods.get_int64(3)), -1});
    periods.reset();
    Statement flows = db.prepare(
        "SELECT month, kind, heading FROM ("
        " SELECT month, kind, heading, amount AS ka, 0 AS la,"
        "  typeof(amount) <> 'integer' AS odd FROM flow_totals UNION ALL"
        " SELECT month, kind, heading, 0, amount, 0 FROM (" +
        computed_flow_rows() +
        "))"
        " GROUP BY 1, 2, 3 HAVING max(odd) OR sum(ka) <> sum(la) ORDER BY 1, 3, 2");
    while (out.size() < limit && flows.step())
        out.push_back({flows.get_text(0), "", "", static_cast<int>(flows.get_int64(1)),
                       static_cast<int>(flows.get_int64(2))});
    flows.reset();
    return out;
}

MonthSplit split_by_month(const std::optional<std::string>& first_day,
                          const std::optional<std::string>& last_day) {
    // From 2024-01-15 to 2024-03-31, the head is 2024-01-15 to 2024-01-31, the whole months are
    // 2024-02 to 2024-03, and there is no tail.
    MonthSplit split;
    if ((first_day && !is_iso_day(*first_day)) || (last_day && !is_iso_day(*last_day))) {
        split.edges.emplace_back(first_day.value_or("0000-01-01"), last_day.value_or("9999-12-31"));
        return split;
    }
    if (first_day && last_day && *first_day > *last_day) return split;  // nothing in the window
    std::optional<std::string> first_month, last_month;
    std::optional<std::pair<std::string, std::string>> head, tail;
    if (first_day) {
        const int y = number(first_day->substr(0, 4)), m = number(first_day->substr(5, 2));
        if (first_day->substr(8, 2) == "01") {
            first_month = first_day->substr(0, 7);
        } else {
            first_month = next_month(y, m);
            head = {*first_day,
                    fmt::format("{}-{:02d}", first_day->substr(0, 7), days_in_month(y, m))};
        }
    }
    if (last_day) {
        const int y = number(last_day->substr(0, 4)), m = number(last_day->substr(5, 2));
        // The comparison is >= so that a day past the real end, such as 2024-02-31, still counts
        // as the whole month.
        if (number(last_day->substr(8, 2)) >= days_in_month(y, m)) {
            last_month = last_day->substr(0, 7);
        } else {
            // An end on 2024-03-10 makes 2024-02 the last whole month, with a tail from 2024-03-01
            // to 2024-03-10.
            last_month = previous_month(y, m);
            tail = {last_day->substr(0, 7) + "-01", *last_day};
        }
    }
    // From 2024-03-05 to 2024-03-20, the first whole month would be 2024-04 and the last 2024-02.
    // Keeping head and tail here would read days outside the window, so one edge covers it all.
    if (first_month && last_month && *first_month > *last_month) {
        // No whole month inside: the window is read from its lines.
        split.edges.emplace_back(*first_day, *last_day);
        return split;
    }
    // An absent end leaves its month unset, meaning no bound on that side; with both absent there
    // are no edges at all.
    split.has_months = true;
    split.first_month = first_month;
    split.last_month = last_month;
    if (head) split.edges.push_back(*head);
    if (tail) split.edges.push_back(*tail);
    return split;
}

// Crosses month and year ends: 2024-03-01 gives 2024-02-29, and 2024-01-01 gives 2023-12-31.
std::optional<std::string> day_before(std::string_view date) {
    if (!is_iso_day(date)) return std::nullopt;
    int y = number(date.substr(0, 4)), m = number(date.substr(5, 2)), d = number(date.substr(8, 2));
    if (d > 1) return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d - 1);
    if (m > 1) return fmt::format("{:04d}-{:02d}-{:02d}", y, m - 1, days_in_month(y, m - 1));
    if (y == 0) return std::nullopt;
    return fmt::format("{:04d}-12-31", y - 1);
}

// The default set gives "kind IN (0, 2, 3)". An empty set gives a test that is never true, so
// nothing is selected rather than everything.
std::string kind_in(const KindSet& kinds) {
    std::string list;
    auto add = [&list](bool wanted, SumKind kind) {
        if (!wanted) return;
        if (!list.empty()) list += ", ";
        list += std::to_string(int(kind));
    };
    add(kinds.ordinary, SumKind::ordinary);
    add(kinds.carry_forward, SumKind::carry_forward);
    add(kinds.book_opening, SumKind::book_opening);
    add(kinds.closing, SumKind::closing);
    return list.empty() ? "0 = 1" : "kind IN (" + list + ")";
}

// Ordinary has no test of its own: it is whatever fails the other three. The outer parentheses
// hold the ORs together when a caller joins the result with AND.
std::string kind_condition(const KindSet& kinds) {
    const std::string carry = kind_sql(domain::CARRY_FORWARD);
    const std::string opening = kinds_sql(domain::BOOK_OPENING_KINDS);
    const std::string closing = kind_sql(domain::CLOSING);
    std::string out;
    auto add = [&out](bool wanted, const std::string& test) {
        if (!wanted) return;
        out += out.empty() ? "(" : " OR ";
        out += test;
    };
    add(kinds.ordinary, fmt::format("NOT ({} OR {} OR {})", carry, opening, closing));
    add(kinds.carry_forward, carry);
    add(kinds.book_opening, opening);
    add(kinds.closing, closing);
    return out.empty() ? "(0 = 1)" : out + ")";
}

std::array<std::int64_t, 4> kept_flow_sums(Database& db, const std::optional<std::string>& first,
                                           const std::optional<std::string>& last,
                                           const KindSet& kinds) {
    // Starts at zero, so a heading without rows in the range reads as 0.
    std::array<std::int64_t, 4> sums{};
    Statement st = db.prepare(
        "SELECT heading, sum(amount) FROM flow_totals WHERE month >= ? AND month <= ? AND " +
        kind_in(kinds) + " GROUP BY heading");
    st.bind_text(1, first.value_or(""));
    // The byte 0xFF sorts after any digit, so an absent last month leaves the range open above.
    st.bind_text(2, last.value_or("\xFF"));
    while (st.step()) {
        const std::int64_t heading = st.get_int64(0);
        // The heading comes from stored data and is used as an index, so a value outside 0 to 3 is
        // skipped.
        if (heading >= 0 && heading < 4) sums[static_cast<std::size_t>(heading)] += st.get_int64(1);
    }
    return sums;
}

}  // namespace ledrino::data
