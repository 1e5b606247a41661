/*
 * Checks the sums stored per account against the lines they come from, and rebuilds them. The full
 * comparison and the rebuild use the same query, which leaves out lines whose entry is missing;
 * those lines are reported separately. The sums per month are handed to the period functions.
 */
#include "data/kept_sums_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// Sums of the lines of existing entries, by account.
constexpr std::string_view LINE_SUMS =
    "SELECT l.account_code AS code, sum(l.debit) AS debit, sum(l.credit) AS credit"
    " FROM entry_lines l JOIN entries e ON e.id = l.entry_id GROUP BY l.account_code";

}  // namespace

// Looks at the stored sums alone. Rows of 100/0 and 0/100 pass, 100/0 and 0/90 do not, and an
// empty table passes as 0 = 0.
bool KeptSumsStore::look_balanced() {
    try {
        return db_.query_value<std::int64_t>(
                      "SELECT coalesce(sum(debit), 0) = coalesce(sum(credit), 0)"
                      " AND coalesce(sum(typeof(debit) <> 'integer' OR typeof(credit) <> "
                      "'integer'),"
                      " 0) = 0 FROM account_totals")
                   .value_or(0) != 0;
    } catch (const DatabaseError&) {
        return false;  // sums beyond 64 bits: not what the book's own writes leave
    }
}

std::vector<KeptSumDifference> KeptSumsStore::differences() {
    // The second half compares accounts that have a stored sum but no lines with 0. A missing
    // stored sum has the type 'null', so the typeof test lists it where <> would yield NULL.
    Statement st = db_.prepare(
        "WITH lines AS (" + std::string(LINE_SUMS) +
        ")"
        " SELECT code, kd, kc, ld, lc FROM ("
        "  SELECT lines.code AS code, t.debit AS kd, t.credit AS kc,"
        "         lines.debit AS ld, lines.credit AS lc"
        "  FROM lines LEFT JOIN account_totals t ON t.account_code = lines.code"
        "  UNION ALL"
        "  SELECT t.account_code, t.debit, t.credit, 0, 0 FROM account_totals t"
        "  WHERE t.account_code NOT IN (SELECT code FROM lines))"
        " WHERE typeof(kd) <> 'integer' OR typeof(kc) <> 'integer' OR kd <> ld OR kc <> lc"
        " ORDER BY code");
    std::vector<KeptSumDifference> out;
    while (st.step())
        out.push_back({st.get_text(0), st.is_null(1) ? "—" : st.get_text(1),
                       st.is_null(2) ? "—" : st.get_text(2), st.get_int64(3), st.get_int64(4)});
    return out;
}

OrphanLines KeptSumsStore::orphan_lines(std::size_t ids_shown) {
    OrphanLines out;
    Statement st = db_.prepare(
        "SELECT l.entry_id, count(*) FROM entry_lines l"
        " WHERE NOT EXISTS (SELECT 1 FROM entries e WHERE e.id = l.entry_id)"
        " GROUP BY l.entry_id ORDER BY l.entry_id");
    while (st.step()) {
        // Counts lines, including those of entries beyond the ids shown.
        out.count += st.get_int64(1);
        if (out.entry_ids.size() < ids_shown) out.entry_ids.push_back(st.get_int64(0));
    }
    return out;
}

std::vector<PeriodSumDifference> KeptSumsStore::period_differences(std::size_t limit) {
    return period_sum_differences(db_, limit);
}

// Accounts left without lines get no row.
void KeptSumsStore::rebuild() {
    db_.exec("DELETE FROM account_totals");
    db_.exec("INSERT INTO account_totals (account_code, debit, credit) " + std::string(LINE_SUMS));
    rebuild_period_sums(db_);
}

}  // namespace ledrino::data
