/*
 * Stores budget rows through the caller's connection and lists them back with their account
 * titles. Both listings add their own filter and order to one shared SELECT, bind it, and hand the
 * unstepped statement to a common reader. No method opens a transaction, so a caller whose changes
 * must stand or fall together has to hold one around them.
 */
#include "data/budget_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The left join keeps a budget row whose account is missing from the chart, with an empty title.
// read_lines takes these columns by position, so the two change together.
constexpr std::string_view COLUMNS =
    "SELECT b.year, b.account_code, coalesce(a.name, ''), b.month, b.amount,"
    " coalesce(b.note, '') FROM budget_lines b LEFT JOIN accounts a ON a.code = b.account_code ";

std::vector<domain::BudgetLine> read_lines(Statement& st) {
    std::vector<domain::BudgetLine> out;
    while (st.step())
        out.push_back({static_cast<int>(st.get_int64(0)), st.get_text(1), st.get_text(2),
                       static_cast<int>(st.get_int64(3)), st.get_int64(4), st.get_text(5)});
    return out;
}

}  // namespace

std::optional<std::string> BudgetStore::account_title(std::string_view code) {
    return db_.query_value<std::string>("SELECT name FROM accounts WHERE code = ?", code);
}

void BudgetStore::put(int year, std::string_view account, int month, std::int64_t amount,
                      std::string_view note) {
    // The conflict target needs a unique key on exactly these three columns. Putting 500, then
    // 700, under the same key leaves one row holding 700.
    db_.execute(
        "INSERT INTO budget_lines (year, account_code, month, amount, note) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (year, account_code, month)"
        " DO UPDATE SET amount = excluded.amount, note = excluded.note",
        year, account, month, amount, note);
}

bool BudgetStore::remove(int year, std::string_view account, int month) {
    return db_.execute("DELETE FROM budget_lines WHERE year = ? AND account_code = ? AND month = ?",
                       year, account, month) > 0;
}

int BudgetStore::remove_account_year(int year, std::string_view account) {
    return db_.execute("DELETE FROM budget_lines WHERE year = ? AND account_code = ?", year,
                       account);
}

std::vector<domain::BudgetLine> BudgetStore::lines(int year, int month) {
    Statement st = db_.prepare(std::string(COLUMNS) +
                               "WHERE b.year = ? AND b.month = ? ORDER BY b.account_code");
    st.bind_all(year, month);
    return read_lines(st);
}

std::vector<domain::BudgetLine> BudgetStore::year_lines(int year) {
    Statement st =
        db_.prepare(std::string(COLUMNS) + "WHERE b.year = ? ORDER BY b.account_code, b.month");
    st.bind_all(year);
    return read_lines(st);
}

}  // namespace ledrino::data
