/*
 * Stores currencies with their rate and date, keyed by code, and tells whether the book still
 * refers to one. Reads share one SELECT text and one row reader, so the column order of the two
 * must change together. Writes are single statements with no transaction of their own, and
 * removing a currency does not check in_use, which is left to the caller.
 */
#include "data/currency_store.hpp"

#include <array>

#include "data/sqlite.hpp"

namespace ledrino::data {
namespace {

// A NULL rate reads as 1.0, so an amount of 250 would convert to 250 rather than to zero.
domain::Currency read_currency(const Statement& st) {
    return domain::Currency{
        .code = st.get_text(0),
        .name = st.get_text(1),
        .symbol = st.get_text(2),
        .rate_to_cdf = st.is_null(3) ? 1.0 : st.get_double(3),
        .rate_date = st.get_text(4),
    };
}

constexpr std::string_view SELECT_CURRENCY =
    "SELECT code, name, symbol, rate_to_cdf, rate_date FROM currencies";

}  // namespace

std::vector<domain::Currency> CurrencyStore::list() {
    std::vector<domain::Currency> rows;
    Statement st = db_.prepare(std::string(SELECT_CURRENCY) + " ORDER BY code");
    while (st.step()) rows.push_back(read_currency(st));
    return rows;
}

std::optional<domain::Currency> CurrencyStore::find(std::string_view code) {
    Statement st = db_.prepare(std::string(SELECT_CURRENCY) + " WHERE code = ?");
    st.bind_all(code);
    if (!st.step()) return std::nullopt;
    return read_currency(st);
}

void CurrencyStore::upsert(const domain::Currency& currency) {
    // The optional holds a view into the currency's own string, which stays alive through the
    // execute call below.
    const std::optional<std::string_view> date =
        currency.rate_date.empty() ? std::nullopt
                                   : std::optional<std::string_view>(currency.rate_date);
    // The conflict clause updates the existing row in place instead of deleting and inserting it
    // again. It relies on a unique constraint on code.
    db_.execute(
        "INSERT INTO currencies (code, name, symbol, rate_to_cdf, rate_date) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(code) DO UPDATE SET name = excluded.name, "
        "symbol = excluded.symbol, rate_to_cdf = excluded.rate_to_cdf, "
        "rate_date = excluded.rate_date",
        currency.code, currency.name, currency.symbol, currency.rate_to_cdf, date);
}

// Only the rate and its date change; name and symbol stay. A code with no row changes nothing, and
// the caller is not told.
void CurrencyStore::set_rate(std::string_view code, double rate, std::string_view rate_date) {
    db_.execute("UPDATE currencies SET rate_to_cdf = ?, rate_date = ? WHERE code = ?", rate,
                rate_date, code);
}

void CurrencyStore::remove(std::string_view code) {
    db_.execute("DELETE FROM currencies WHERE code = ?", code);
}

bool CurrencyStore::in_use(std::string_view code) {
    // The tables of the schema that hold a currency column.
    static constexpr std::array<std::string_view, 6> QUERIES{
        "SELECT 1 FROM entries WHERE currency = ? LIMIT 1",
        "SELECT 1 FROM invoices WHERE currency = ? LIMIT 1",
        "SELECT 1 FROM receipts WHERE currency = ? LIMIT 1",
        "SELECT 1 FROM statement_lines WHERE currency = ? LIMIT 1",
        "SELECT 1 FROM guichet_presets WHERE currency = ? LIMIT 1",
        "SELECT 1 FROM guichet_operations WHERE currency = ? LIMIT 1",
    };
    // The first table with a match ends the search, and LIMIT 1 stops each query at its first row.
    // A new table with a currency column needs its own query in the array, or in_use would miss
    // its rows.
    for (std::string_view sql : QUERIES)
        if (db_.query_value<int>(sql, code)) return true;
    return false;
}

}  // namespace ledrino::data
