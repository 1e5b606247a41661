/*
 * Streams entry lines, each joined with its entry, account and third party, to a callback without
 * gathering them in a list. One SELECT is put together from a fixed column list, a filter that
 * depends on whether a year is given, and a fixed sort. The loop then reads the columns by index,
 * so the column list and the loop must change together.
 */
#include "data/fec_queries.hpp"

#include <fmt/format.h>

#include "data/entry_kind_sql.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// Third parties are sub-accounts of 40 and 41 only.
constexpr std::string_view COLUMNS =
    "SELECT e.id, e.journal_code, coalesce(e.entry_number, ''), e.entry_date, l.account_code, "
    "a.name,"
    " CASE WHEN substr(l.account_code, 1, 2) IN ('40', '41') THEN coalesce(t.name, '') ELSE ''"
    " END,"
    " coalesce(e.reference, ''), coalesce(l.label, ''), coalesce(e.description, ''),"
    " l.debit, l.credit, coalesce(l.lettre, ''), coalesce(e.currency, ''), e.rate"
    " FROM entries e"
    " JOIN entry_lines l ON l.entry_id = e.id"
    " JOIN accounts a ON a.code = l.account_code"
    " LEFT JOIN tiers t ON t.code = l.account_code";

}  // namespace

// The sink runs while the statement is still open, and a sink that keeps a line must copy it.
void for_each_fec_line(Database& db, std::optional<int> year, const FecLineSink& sink) {
    std::string sql(COLUMNS);
    if (year)
        sql += " WHERE e.entry_date >= ? AND e.entry_date <= ?";
    else
        sql += " WHERE NOT " + kind_sql(domain::CARRY_FORWARD);
    sql += " ORDER BY e.entry_date, e.id, l.id";
    Statement st = db.prepare(sql);
    // Only the year filter contains placeholders, so binding without a year would have no target.
    // Both bounds are included: 2025 runs from "2025-01-01" to "2025-12-31".
    if (year) {
        st.bind_text(1, fmt::format("{:04}-01-01", *year));
        st.bind_text(2, fmt::format("{:04}-12-31", *year));
    }
    FecLine line;
    while (st.step()) {
        line.entry_id = st.get_int64(0);
        line.journal_code = st.get_text(1);
        line.entry_number = st.get_text(2);
        line.entry_date = st.get_text(3);
        line.account_code = st.get_text(4);
        line.account_name = st.get_text(5);
        line.tier_name = st.get_text(6);
        line.reference = st.get_text(7);
        line.label = st.get_text(8);
        line.entry_description = st.get_text(9);
        line.debit = st.get_int64(10);
        line.credit = st.get_int64(11);
        line.lettre = st.get_text(12);
        line.currency = st.get_text(13);
        line.rate = st.get_double(14);
        sink(line);
    }
}

}  // namespace ledrino::data
