#include "data/report_queries.hpp"

#include <algorithm>

#include "data/entry_kind_sql.hpp"
#include "data/period_sums.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The entry kinds, over the entries table aliased `e`.
const std::string CARRY_FORWARD = kind_sql(domain::CARRY_FORWARD);
const std::string BOOK_OPENING = kinds_sql(domain::BOOK_OPENING_KINDS);
const std::string CLOSING = kind_sql(domain::CLOSING);
const std::string REVALUATION = kind_sql(domain::REVALUATION);

// What the ledger and the journals read of a line and its entry.
constexpr std::string_view REPORT_LINE_COLUMNS =
    "SELECT e.id, l.id, e.entry_date, e.journal_code, coalesce(e.reference, ''),"
    " coalesce(e.entry_number, ''), l.account_code,"
    " CASE WHEN trim(coalesce(l.label, '')) = '' THEN coalesce(e.description, '')"
    " ELSE l.label END,"
    " l.debit, l.credit, e.description"
    " FROM entry_lines l JOIN entries e ON e.id = l.entry_id";

// Accumulates an SQL text and its parameters, in placeholder order.
class Query {
public:
    explicit Query(std::string_view head) : sql_(head) {}

    Query& add(std::string_view text) {
        sql_ += text;
        return *this;
    }
    Query& add(const SqlFragment& fragment) {
        sql_ += fragment.sql;
        params_.insert(params_.end(), fragment.params.begin(), fragment.params.end());
        return *this;
    }
    Query& param(std::string value) {
        params_.push_back(std::move(value));
        return *this;
    }

    // Statement from the connection's cache: the texts built here take a small
    // fixed set of shapes, so each is prepared once per connection.
    Statement prepare(Database& db) const {
        Statement st = db.prepare(sql_);
        for (std::size_t i = 0; i < params_.size(); ++i)
            st.bind_text(static_cast<int>(i) + 1, params_[i]);
        return st;
    }

private:
    std::string sql_;
    std::vector<std::string> params_;
};

void read_report_line(const Statement& st, ReportLine& line) {
    line.entry_id = st.get_int64(0);
    line.line_id = st.get_int64(1);
    line.entry_date = st.get_text(2);
    line.journal_code = st.get_text(3);
    line.reference = st.get_text(4);
    line.entry_number = st.get_text(5);
    line.account_code = st.get_text(6);
    line.description = st.get_text(7);
    line.debit = st.get_int64(8);
    line.credit = st.get_int64(9);
    line.entry_description = st.get_text(10);
}

void stream_report_lines(Database& db, const Query& query, const ReportLineSink& sink) {
    Statement st = query.prepare(db);
    ReportLine line;
    while (st.step()) {
        read_report_line(st, line);
        if (!sink(line)) break;
    }
}

std::vector<AccountTotals> read_account_totals(Database& db, const Query& query) {
    std::vector<AccountTotals> rows;
    Statement st = query.prepare(db);
    while (st.step())
        rows.push_back({st.get_text(0), st.get_text(1), st.get_int64(2), st.get_int64(3)});
    return rows;
}

}  // namespace

SqlFragment scope_where(const ScopeFilter& filter) {
    SqlFragment out;
    auto term = [&out](std::string_view text) {
        if (!out.sql.empty()) out.sql += " AND ";
        out.sql += text;
    };
    if (filter.first_day) {
        term("e.entry_date >= ?");
        out.params.push_back(*filter.first_day);
    }
    if (filter.last_day) {
        term("e.entry_date <= ?");
        out.params.push_back(*filter.last_day);
    }
    if (filter.flows) term(std::string("NOT ").append(BOOK_OPENING));
    if (filter.flows || !filter.window_start) {
        term(std::string("NOT ").append(CARRY_FORWARD));
    } else {
        // A carry-forward dated on the window start is the scope's opening balance.
        term(std::string("(NOT ").append(CARRY_FORWARD).append(" OR e.entry_date = ?)"));
        out.params.push_back(*filter.window_start);
    }
    if (filter.pre_closing) term(std::string("NOT ").append(CLOSING));
    out.sql = "(" + out.sql + ")";
    return out;
}

SqlFragment opening_balance_where(std::string_view start, std::string_view end) {
    SqlFragment out;
    out.sql = std::string("((e.entry_date < ? AND NOT ")
                  .append(CARRY_FORWARD)
                  .append(") OR (")
                  .append(BOOK_OPENING)
                  .append(" AND e.entry_date <= ?))");
    out.params = {std::string(start), std::string(end)};
    return out;
}

std::string prefix_upper_bound(std::string_view prefix) {
    // No UTF-8 text contains the byte 0xFF, so every code that begins with the
    // prefix sorts below prefix + 0xFF under the engine's byte-wise order.
    std::string bound(prefix);
    bound.push_back('\xFF');
    return bound;
}

namespace {

// Without a date window the scope leaves out only a few entries (carry-forwards,
// and the closing or the openings as asked): the sums of every line, which
// account_totals keeps per account, minus the lines of those entries. The
// second sum is driven by the entries (CROSS JOIN fixes that order): the
// planner would otherwise walk every line in account order to spare itself a
// sort of the few lines it keeps. Every entry kind a scope can leave out is in
// AN or OD, so the journal index finds them without reading the other entries.
std::vector<AccountTotals> account_totals_without_window(Database& db, const ScopeFilter& filter,
                                                         std::optional<std::string_view> prefix) {
    Query query(
        "SELECT t.code, coalesce(a.name, ''), t.debit - coalesce(x.debit, 0),"
        " t.credit - coalesce(x.credit, 0) FROM"
        " (SELECT account_code AS code, debit, credit FROM account_totals");
    if (prefix) {
        query.add(" WHERE account_code >= ? AND account_code < ?")
            .param(std::string(*prefix))
            .param(prefix_upper_bound(*prefix));
    }
    query.add(
        ") t LEFT JOIN"
        " (SELECT l.account_code AS code, sum(l.debit) AS debit, sum(l.credit) AS credit"
        " FROM entries e CROSS JOIN entry_lines l ON l.entry_id = e.id"
        " WHERE e.journal_code IN ('AN', 'OD') AND NOT ");
    query.add(scope_where(filter));
    if (prefix) {
        query.add(" AND l.account_code >= ? AND l.account_code < ?")
            .param(std::string(*prefix))
            .param(prefix_upper_bound(*prefix));
    }
    query.add(
        " GROUP BY l.account_code) x ON x.code = t.code"
        " LEFT JOIN accounts a ON a.code = t.code"
        " WHERE t.debit - coalesce(x.debit, 0) <> 0 OR t.credit - coalesce(x.credit, 0) <> 0"
        " ORDER BY t.code");
    return read_account_totals(db, query);
}

}  // namespace

namespace {

struct Sums {
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};
using SumsByKey = std::map<std::string, Sums>;

void add_to(SumsByKey& out, std::string key, std::int64_t debit, std::int64_t credit) {
    Sums& sums = out[std::move(key)];
    if (__builtin_add_overflow(sums.debit, debit, &sums.debit) ||
        __builtin_add_overflow(sums.credit, credit, &sums.credit))
        throw DatabaseError("integer overflow");
}

// What a read of sums groups by, and what it narrows to.
struct SumsRead {
    bool by_journal = false;                 // else by account
    std::optional<std::string_view> prefix;  // codes equal to it or beginning with it
    std::optional<std::string_view> month;   // "01".."12": that month of every year
};

// The sums kept for the whole months of a split.
void add_kept_months(Database& db, const MonthSplit& split, const KindSet& kinds,
                     const SumsRead& read, SumsByKey& out) {
    Query query(read.by_journal ? "SELECT journal_code" : "SELECT account_code");
    query.add(", sum(debit), sum(credit) FROM period_totals WHERE month >= ? AND month <= ? AND ")
        .param(split.first_month.value_or(""))
        .param(split.last_month.value_or("\xFF"))
        .add(kind_in(kinds));
    if (read.prefix) {
        query.add(" AND account_code >= ? AND account_code < ?")
            .param(std::string(*read.prefix))
            .param(prefix_upper_bound(*read.prefix));
    }
    if (read.month) query.add(" AND substr(month, 6, 2) = ?").param(std::string(*read.month));
    query.add(" GROUP BY 1");
    Statement st = query.prepare(db);
    while (st.step()) add_to(out, st.get_text(0), st.get_int64(1), st.get_int64(2));
}

// The sums of the lines of the entries of those kinds dated [first, last],
// read from the lines through the date index.
void add_line_sums(Database& db, const std::string& first, const std::string& last,
                   const KindSet& kinds, const SumsRead& read, SumsByKey& out) {
    Query query(read.by_journal ? "SELECT e.journal_code" : "SELECT l.account_code");
    query
        .add(
            ", sum(l.debit), sum(l.credit) FROM entries e JOIN entry_lines l ON l.entry_id = e.id"
            " WHERE e.entry_date >= ? AND e.entry_date <= ? AND ")
        .param(first)
        .param(last)
        .add(kind_condition(kinds));
    if (read.prefix) {
        query.add(" AND l.account_code >= ? AND l.account_code < ?")
            .param(std::string(*read.prefix))
            .param(prefix_upper_bound(*read.prefix));
    }
    if (read.month)
        query.add(" AND substr(e.entry_date, 6, 2) = ?").param(std::string(*read.month));
    query.add(" GROUP BY 1");
    Statement st = query.prepare(db);
    while (st.step()) add_to(out, st.get_text(0), st.get_int64(1), st.get_int64(2));
}

// Sums of the lines of the entries of those kinds dated [first, last] (open at
// an absent end): the kept sums of the whole months, the lines of the partial
// months at the edges.
void add_window_sums(Database& db, const std::optional<std::string>& first,
                     const std::optional<std::string>& last, const KindSet& kinds,
                     const SumsRead& read, SumsByKey& out) {
    const MonthSplit split = split_by_month(first, last);
    if (split.has_months) add_kept_months(db, split, kinds, read, out);
    for (const auto& [from, to] : split.edges) add_line_sums(db, from, to, kinds, read, out);
}

// The sums a scope filter counts. A carry-forward counts only on the window
// start: its few lines are read apart, through the date index.
SumsByKey scope_sums(Database& db, const ScopeFilter& filter, const SumsRead& read) {
    SumsByKey out;
    const KindSet kinds{.ordinary = true,
                        .carry_forward = false,
                        .book_opening = !filter.flows,
                        .closing = !filter.pre_closing};
    add_window_sums(db, filter.first_day, filter.last_day, kinds, read, out);
    if (!filter.flows && filter.window_start &&
        (!filter.first_day || *filter.window_start >= *filter.first_day) &&
        (!filter.last_day || *filter.window_start <= *filter.last_day)) {
        const KindSet carry{
            .ordinary = false, .carry_forward = true, .book_opening = false, .closing = false};
        add_line_sums(db, *filter.window_start, *filter.window_start, carry, read, out);
    }
    return out;
}

}  // namespace

std::vector<AccountTotals> account_totals(Database& db, const ScopeFilter& filter,
                                          std::optional<std::string_view> code_prefix) {
    if (!filter.first_day && !filter.last_day)
        return account_totals_without_window(db, filter, code_prefix);
    const SumsByKey sums =
        scope_sums(db, filter, {.by_journal = false, .prefix = code_prefix, .month = {}});
    std::vector<AccountTotals> rows;
    if (sums.empty()) return rows;
    // Amounts on a code missing from the chart still count, without a title.
    const auto titles = account_titles(db);
    for (const auto& [code, total] : sums) {
        if (total.debit == 0 && total.credit == 0) continue;
        const auto title = titles.find(code);
        rows.push_back({code, title == titles.end() ? std::string() : title->second, total.debit,
                        total.credit});
    }
    return rows;
}

std::vector<JournalSums> journal_sums(Database& db, const ScopeFilter& filter,
                                      std::optional<std::string_view> month) {
    std::vector<JournalSums> rows;
    for (const auto& [journal, total] :
         scope_sums(db, filter, {.by_journal = true, .prefix = {}, .month = month})) {
        // Kept rows of zeros remain where lines were deleted; a posted line
        // always carries an amount, so a journal with lines in scope never sums to zero.
        if (total.debit == 0 && total.credit == 0) continue;
        rows.push_back({journal, total.debit, total.credit});
    }
    return rows;
}

std::int64_t opening_balance_of(Database& db, std::string_view code_prefix, std::string_view start,
                                std::string_view end) {
    // Before the start, every entry but the carry-forwards; then the book
    // openings up to the end.
    SumsByKey sums;
    const SumsRead read{.by_journal = false, .prefix = code_prefix, .month = {}};
    if (const auto before = day_before(start)) {
        add_window_sums(
            db, std::nullopt, before,
            {.ordinary = true, .carry_forward = false, .book_opening = true, .closing = true}, read,
            sums);
    }
    add_window_sums(
        db, std::string(start), std::string(end),
        {.ordinary = false, .carry_forward = false, .book_opening = true, .closing = false}, read,
        sums);
    std::int64_t total = 0;
    for (const auto& [code, s] : sums) {
        if (__builtin_add_overflow(total, s.debit, &total) ||
            __builtin_sub_overflow(total, s.credit, &total))
            throw DatabaseError("integer overflow");
    }
    return total;
}

bool has_longer_codes(Database& db, std::string_view code) {
    Statement st = db.prepare("SELECT EXISTS (SELECT 1 FROM accounts WHERE code > ? AND code < ?)");
    st.bind_text(1, code);
    st.bind_text(2, prefix_upper_bound(code));
    return st.step() && st.get_int64(0) != 0;
}

std::map<std::string, std::string> account_titles(Database& db) {
    std::map<std::string, std::string> titles;
    Statement st = db.prepare("SELECT code, name FROM accounts");
    while (st.step()) titles.emplace(st.get_text(0), st.get_text(1));
    return titles;
}

namespace {

// `head` (a SELECT over lines `l` joined to entries `e`) narrowed to the lines
// of an account (or of its prefix) in scope, in ledger order.
Query account_lines_query(std::string_view head, const ScopeFilter& filter, std::string_view code,
                          bool include_sub) {
    Query query(head);
    if (include_sub) {
        query.add(" WHERE l.account_code >= ? AND l.account_code < ? AND ")
            .param(std::string(code))
            .param(prefix_upper_bound(code));
    } else {
        query.add(" WHERE l.account_code = ? AND ").param(std::string(code));
    }
    query.add(scope_where(filter)).add(" ORDER BY e.entry_date, e.id, l.id");
    return query;
}

}  // namespace

void for_each_account_line(Database& db, const ScopeFilter& filter, std::string_view code,
                           bool include_sub, const ReportLineSink& sink) {
    stream_report_lines(db, account_lines_query(REPORT_LINE_COLUMNS, filter, code, include_sub),
                        sink);
}

void for_each_journal_line(Database& db, const ScopeFilter& filter,
                           std::optional<std::string_view> journal_code,
                           std::optional<std::string_view> month, const ReportLineSink& sink,
                           const std::optional<EntryPosition>& after) {
    Query query(REPORT_LINE_COLUMNS);
    query.add(" WHERE ").add(scope_where(filter));
    if (journal_code) query.add(" AND e.journal_code = ?").param(std::string(*journal_code));
    if (month) query.add(" AND substr(e.entry_date, 6, 2) = ?").param(std::string(*month));
    if (after) {
        query.add(" AND (e.entry_date, e.id) > (?, CAST(? AS INTEGER))")
            .param(after->entry_date)
            .param(std::to_string(after->entry_id));
    }
    query.add(" ORDER BY e.entry_date, e.id, l.id");
    stream_report_lines(db, query, sink);
}

void for_each_account_line_amount(
    Database& db, const ScopeFilter& filter, std::string_view code, bool include_sub,
    const std::function<void(std::int64_t line_id, std::int64_t net)>& sink) {
    Statement st = account_lines_query(
                       "SELECT l.id, l.debit - l.credit"
                       " FROM entry_lines l JOIN entries e ON e.id = l.entry_id",
                       filter, code, include_sub)
                       .prepare(db);
    while (st.step()) sink(st.get_int64(0), st.get_int64(1));
}

void for_each_line_by_id(Database& db, const std::vector<std::int64_t>& line_ids,
                         const ReportLineSink& sink) {
    // Bound in groups that stay under the engine's smallest parameter limit;
    // two statement shapes at most (a full group and the remainder).
    constexpr std::size_t GROUP = 500;
    ReportLine line;
    for (std::size_t start = 0; start < line_ids.size(); start += GROUP) {
        const std::size_t n = std::min(GROUP, line_ids.size() - start);
        std::string sql(REPORT_LINE_COLUMNS);
        sql += " WHERE l.id IN (?";
        for (std::size_t i = 1; i < n; ++i) sql += ",?";
        sql += ")";
        Statement st = db.prepare(sql);
        for (std::size_t i = 0; i < n; ++i)
            st.bind_int64(static_cast<int>(i) + 1, line_ids[start + i]);
        while (st.step()) {
            read_report_line(st, line);
            if (!sink(line)) return;
        }
    }
}

void for_each_treasury_entry_line(Database& db, const ScopeFilter& filter,
                                  std::string_view treasury_prefix, const FlowLineSink& sink) {
    Query query(std::string("SELECT l.entry_id, ")
                    .append(REVALUATION)
                    .append(", l.account_code, l.debit - l.credit"
                            " FROM entries e JOIN entry_lines l ON l.entry_id = e.id WHERE "));
    query.add(scope_where(filter));
    // Entries without a treasury line cannot move cash: they are not read at all.
    query
        .add(
            " AND EXISTS (SELECT 1 FROM entry_lines t WHERE t.entry_id = e.id"
            " AND t.account_code >= ? AND t.account_code < ?)")
        .param(std::string(treasury_prefix))
        .param(prefix_upper_bound(treasury_prefix));
    // Date order keeps each entry's lines together and in line order, which is
    // all the grouping needs, and it is the order the date index already gives:
    // no sort of the window's lines.
    query.add(" ORDER BY e.entry_date, e.id, l.id");

    Statement st = query.prepare(db);
    FlowLine line;
    while (st.step()) {
        line.entry_id = st.get_int64(0);
        line.revaluation = st.get_int64(1) != 0;
        line.account_code = st.get_text(2);
        line.net = st.get_int64(3);
        sink(line);
    }
}

}  // namespace ledrino::data
