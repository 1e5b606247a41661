/*
 * Keeps dated tax parameter sets in one table, identified by a hash of tax, date and data. Adding
 * and checking compute that hash in the same way, so they agree on what counts as already stored.
 * Resolving picks one row by date and country, and the listing returns the rows themselves for one
 * tax or for the whole table.
 */
#include "data/tax_store.hpp"

#include "data/sqlite.hpp"
#include "domain/tax.hpp"

namespace ledrino::data {

bool TaxStore::add_version(std::string_view tax, std::string_view effective_date,
                           std::string_view data, std::string_view source,
                           const std::optional<std::string>& country) {
    const std::string hash = domain::tax_content_hash(tax, effective_date, data);
    // Opened before the lookup so that the check and the insert belong to one unit. The early
    // return leaves without a commit, having written nothing.
    Transaction tx(db_);
    if (db_.query_value<std::int64_t>("SELECT 1 FROM tax_tables WHERE content_hash = ? LIMIT 1",
                                      hash))
        return false;
    db_.execute(
        "INSERT INTO tax_tables (tax, effective_date, data, source, country, content_hash) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        tax, effective_date, data, source, country, hash);
    tx.commit();
    return true;
}

bool TaxStore::contains(std::string_view tax, std::string_view effective_date,
                        std::string_view data) {
    return db_
        .query_value<std::int64_t>("SELECT 1 FROM tax_tables WHERE content_hash = ? LIMIT 1",
                                   domain::tax_content_hash(tax, effective_date, data))
        .has_value();
}

std::optional<std::string> TaxStore::resolve(std::string_view tax, std::string_view date,
                                             std::string_view country) {
    // `country IS NULL` is 0 for a tagged row and 1 for an untagged one, so tagged rows sort
    // first, but only among equal dates. With a tagged version of 2023-01-01 and an untagged one
    // of 2024-01-01, a date in June 2024 gets the untagged one.
    return db_.query_value<std::string>(
        "SELECT data FROM tax_tables WHERE tax = ? AND effective_date <= ? "
        "AND (country IS NULL OR country = ?) "
        "ORDER BY effective_date DESC, country IS NULL, id DESC LIMIT 1",
        tax, date, country);
}

std::vector<StoredTaxVersion> TaxStore::versions(std::string_view tax) {
    Statement st = db_.prepare(
        "SELECT id, tax, effective_date, data, COALESCE(source, '') AS source, country "
        "FROM tax_tables WHERE ? = '' OR tax = ? ORDER BY tax, effective_date DESC, id DESC");
    st.bind_all(tax, tax);
    std::vector<StoredTaxVersion> rows;
    // Columns are read by name here, which is why the COALESCE needs its `source` alias. A null
    // country stays an empty optional.
    while (st.step())
        rows.push_back(StoredTaxVersion{.id = st.get<std::int64_t>("id"),
                                        .tax = st.get<std::string>("tax"),
                                        .effective_date = st.get<std::string>("effective_date"),
                                        .data = st.get<std::string>("data"),
                                        .source = st.get<std::string>("source"),
                                        .country = st.get<std::optional<std::string>>("country")});
    return rows;
}

std::int64_t TaxStore::outside_changes() {
    // SQLite gives this number a meaning only in comparison with an earlier one read on the same
    // connection; the value itself says nothing.
    return db_.query_value<std::int64_t>("PRAGMA data_version").value_or(0);
}

}  // namespace ledrino::data
