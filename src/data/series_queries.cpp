/*
 * Reads debit and credit sums into BucketSums rows, either per account class or for one account.
 * Month and year sums come from period_totals, day sums from the entry lines themselves. The month
 * and day reads run in two passes: the kinds of YEAR_KINDS first, then the 1 January carry-forward
 * appended by add_carry_forward. The result can therefore hold two rows with the same bucket and
 * key, the later one out of sorted order, and a caller has to add them up.
 */
#include "data/series_queries.hpp"

#include <fmt/format.h>

#include "data/entry_kind_sql.hpp"
#include "data/period_sums.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The closing left out; carry-forwards read apart (only 1 January's counts).
const KindSet YEAR_KINDS{
    .ordinary = true, .carry_forward = false, .book_opening = true, .closing = false};

// Relies on the column order shared by the queries here: bucket, key, debit, credit. A row whose
// debit and credit are equal but not zero is kept, since it did have movement.
void read_rows(Statement& st, std::vector<BucketSums>& out) {
    while (st.step()) {
        const std::int64_t debit = st.get_int64(2), credit = st.get_int64(3);
        // Kept rows of zeros remain where lines were deleted.
        if (debit == 0 && credit == 0) continue;
        out.push_back({st.get_text(0), st.get_text(1), debit, credit});
    }
}

// The key column and the condition on the account, over a column `code`.
std::string key_of(std::string_view code, bool one_account) {
    // `code` is a column name pasted into the SQL, not a value to bind. For account 571 the key is
    // "5" by class, or "571" when one account is asked for.
    return one_account ? std::string(code) : fmt::format("substr({}, 1, 1)", code);
}

// Lines of the year's carry-forward dated 1 January, as one bucket `bucket`.
void add_carry_forward(Database& db, int year, std::optional<std::string_view> account,
                       std::string_view bucket, std::vector<BucketSums>& out) {
    // GROUP BY 2 groups on the key alone, the bucket being a bound constant. It also means a year
    // without carry-forward gives no row, where a bare sum would give one row of NULLs.
    Statement st = db.prepare(fmt::format(
        "SELECT ?, {}, sum(l.debit), sum(l.credit) FROM entries e"
        " JOIN entry_lines l ON l.entry_id = e.id WHERE e.entry_date = ? AND {}{} GROUP BY 2",
        key_of("l.account_code", account.has_value()), kind_sql(domain::CARRY_FORWARD),
        account ? " AND l.account_code = ?" : ""));
    st.bind_text(1, bucket);
    st.bind_text(2, fmt::format("{:04d}-01-01", year));
    if (account) st.bind_text(3, *account);
    read_rows(st, out);
}

}  // namespace

std::vector<BucketSums> month_sums(Database& db, int year,
                                   std::optional<std::string_view> account) {
    std::vector<BucketSums> out;
    Statement st = db.prepare(
        fmt::format("SELECT month, {}, sum(debit), sum(credit) FROM period_totals"
                    " WHERE month >= ? AND month <= ? AND {}{} GROUP BY 1, 2 ORDER BY 1, 2",
                    key_of("account_code", account.has_value()), kind_in(YEAR_KINDS),
                    account ? " AND account_code = ?" : ""));
    // Zero-padded months compare as text in calendar order, so these two bounds enclose exactly
    // the twelve months.
    st.bind_text(1, fmt::format("{:04d}-01", year));
    st.bind_text(2, fmt::format("{:04d}-12", year));
    if (account) st.bind_text(3, *account);
    read_rows(st, out);
    // If class 4 moved 500 in January and carried 200 forward, the result holds both rows under
    // the same month, 700 together.
    add_carry_forward(db, year, account, fmt::format("{:04d}-01", year), out);
    return out;
}

std::vector<BucketSums> day_sums(Database& db, int year, std::optional<std::string_view> account) {
    std::vector<BucketSums> out;
    // period_totals has no finer grain than the month, so days are summed from the lines, through
    // the entry dates.
    Statement st = db.prepare(fmt::format(
        "SELECT e.entry_date, {}, sum(l.debit), sum(l.credit) FROM entries e"
        " JOIN entry_lines l ON l.entry_id = e.id"
        " WHERE e.entry_date >= ? AND e.entry_date <= ? AND {}{} GROUP BY 1, 2 ORDER BY 1, 2",
        key_of("l.account_code", account.has_value()), kind_condition(YEAR_KINDS),
        account ? " AND l.account_code = ?" : ""));
    st.bind_text(1, fmt::format("{:04d}-01-01", year));
    st.bind_text(2, fmt::format("{:04d}-12-31", year));
    if (account) st.bind_text(3, *account);
    read_rows(st, out);
    add_carry_forward(db, year, account, fmt::format("{:04d}-01-01", year), out);
    return out;
}

std::vector<BucketSums> year_sums(Database& db, std::optional<std::string_view> account) {
    std::vector<BucketSums> out;
    // No carry-forward pass follows here: it restates balances of earlier years, which these rows
    // already contain as movements.
    Statement st = db.prepare(
        fmt::format("SELECT substr(month, 1, 4), {}, sum(debit), sum(credit) FROM period_totals"
                    " WHERE {}{} GROUP BY 1, 2 ORDER BY 1, 2",
                    key_of("account_code", account.has_value()), kind_in(YEAR_KINDS),
                    account ? " AND account_code = ?" : ""));
    if (account) st.bind_text(1, *account);
    read_rows(st, out);
    return out;
}

std::vector<int> entry_years(Database& db) {
    // Hops from year to year up the date index instead of reading every entry.
    std::vector<int> years;
    std::string bound;
    for (;;) {
        const auto date = db.query_value<std::string>(
            "SELECT entry_date FROM entries WHERE entry_date >= ? ORDER BY entry_date LIMIT 1",
            bound);
        // A date too short to hold a year ends the walk, as does running out of entries.
        if (!date || date->size() < 4) break;
        const std::string head = date->substr(0, 4);
        bool numeric = true;
        for (char c : head) numeric = numeric && c >= '0' && c <= '9';
        // A head that is not four digits is left out of the result, but the walk still moves past
        // it.
        if (numeric) years.push_back(std::stoi(head));
        // The byte FF sorts after the "-" of a date, so "2024\xFF" lies beyond 2024-12-31 and
        // before 2025-01-01. Each year thus costs one lookup, however many entries it has.
        bound = head + "\xFF";
    }
    return years;
}

std::optional<std::string> account_side(Database& db, std::string_view code) {
    return db.query_value<std::string>("SELECT side FROM accounts WHERE code = ?", code);
}

}  // namespace ledrino::data
