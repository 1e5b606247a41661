/*
 * Reads entries together with their lines, for a whole year or for one day or piece, and computes
 * the year's debit figures. The entry queries share one SELECT, whose flat rows group_rows folds
 * back into entries and hands to a callback. The yearly read passes that callback through to the
 * caller, while the two searches use it to collect copies in a vector.
 */
#include "data/entry_check_queries.hpp"

#include <fmt/format.h>

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The left join keeps an entry without lines, as one row whose line columns are NULL. The trailing
// space lets each caller append its WHERE directly.
constexpr std::string_view ENTRY_LINES =
    "SELECT e.id, e.entry_date, e.journal_code, COALESCE(e.description, ''), "
    "COALESCE(e.reference, ''), COALESCE(e.entry_number, ''), l.account_code, l.debit, l.credit "
    "FROM entries e LEFT JOIN entry_lines l ON l.entry_id = e.id ";

// Rows of ENTRY_LINES grouped back into entries, in the query's order.
template <class Visit>
void group_rows(Statement& st, Visit&& visit) {
    // One object is reused for all entries, so the reference given to visit holds good only during
    // that call; a visitor that keeps the entry must copy it.
    CheckedEntry current;
    bool any = false;
    while (st.step()) {
        const std::int64_t id = st.get_int64(0);
        // A change of id closes the previous entry, so the query must return each entry's rows
        // side by side. With ids 4, 4, 7, entry 4 is visited on the third row and entry 7 after
        // the loop.
        if (!any || id != current.id) {
            if (any) visit(current);
            any = true;
            current.id = id;
            current.date = st.get_text(1);
            current.journal = st.get_text(2);
            current.description = st.get_text(3);
            current.reference = st.get_text(4);
            current.number = st.get_text(5);
            current.lines.clear();
        }
        // A NULL account means the entry has no lines; it is still visited, with an empty list.
        if (!st.is_null(6))
            current.lines.push_back({st.get_text(6), st.get_int64(7), st.get_int64(8)});
    }
    // No later row closes the last entry, so it is visited here. An empty result visits nothing.
    if (any) visit(current);
}

// Zero padding keeps text order equal to date order. For 2024 the range runs from "2024-01-01" up
// to, but not including, "2025-01-01".
std::string year_start(int year) {
    return fmt::format("{:04d}-01-01", year);
}
std::string next_year_start(int year) {
    return fmt::format("{:04d}-01-01", year + 1);
}

}  // namespace

void EntryCheckQueries::for_each_entry_of_year(
    int year, const std::function<void(const CheckedEntry&)>& visit) {
    Statement st = db_.prepare(std::string(ENTRY_LINES) +
                               "WHERE e.entry_date >= ? AND e.entry_date < ? "
                               "ORDER BY e.entry_date, e.id, l.id");
    st.bind_all(year_start(year), next_year_start(year));
    group_rows(st, visit);
}

DebitStats EntryCheckQueries::debit_stats(int year) {
    // The inner query gives one debit total per entry, and its join drops entries without lines.
    // Entries with debits of 100 + 50 and 30 give a count of 2 and a sum of 180. COALESCE turns
    // the NULL sum of an empty year into 0.
    Statement st = db_.prepare(
        "SELECT COUNT(*), COALESCE(SUM(t), 0) FROM (SELECT SUM(l.debit) AS t "
        "FROM entries e JOIN entry_lines l ON l.entry_id = e.id "
        "WHERE e.entry_date >= ? AND e.entry_date < ? GROUP BY e.id)");
    st.bind_all(year_start(year), next_year_start(year));
    // An aggregate without an outer GROUP BY yields one row even when nothing matches, so there is
    // no empty case to handle.
    st.step();
    return {st.get_int64(0), st.get_int64(1)};
}

std::vector<CheckedEntry> EntryCheckQueries::same_day(std::string_view date,
                                                      std::string_view journal,
                                                      std::int64_t except) {
    // The default exclusion of 0 filters nothing out as long as no entry has id 0.
    Statement st = db_.prepare(std::string(ENTRY_LINES) +
                               "WHERE e.entry_date = ? AND e.journal_code = ? AND e.id <> ? "
                               "ORDER BY e.id, l.id");
    st.bind_all(date, journal, except);
    std::vector<CheckedEntry> out;
    group_rows(st, [&](const CheckedEntry& e) { out.push_back(e); });
    return out;
}

std::vector<CheckedEntry> EntryCheckQueries::same_piece(std::string_view journal,
                                                        std::string_view reference,
                                                        std::string_view date) {
    Statement st = db_.prepare(std::string(ENTRY_LINES) +
                               "WHERE e.reference = ? AND e.journal_code = ? AND e.entry_date = ? "
                               "ORDER BY e.id, l.id");
    // The values follow the placeholders, reference first, not the order of the parameters. An
    // entry whose reference is NULL never matches, even for an empty text.
    st.bind_all(reference, journal, date);
    std::vector<CheckedEntry> out;
    group_rows(st, [&](const CheckedEntry& e) { out.push_back(e); });
    return out;
}

}  // namespace ledrino::data
