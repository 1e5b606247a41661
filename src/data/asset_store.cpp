/*
 * Maps the `assets` and `dotations` tables to domain values and back. A dotation is identified by
 * asset and year, and counts as posted once its `entry_id` is set; the totals and the set of
 * posted assets rest on that test alone. Writes touching several rows run inside one transaction,
 * the others are single statements.
 */
#include "data/asset_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

using domain::assets::Asset;

// The order is a contract with asset_from, which reads by position: a column added in the middle
// shifts every index after it. A missing disposal price is read as 0.
constexpr std::string_view COLUMNS =
    "id, name, category_account, acquisition_date, cost, duration_years, method, residual, "
    "amort_account, dotation_account, disposal_date, COALESCE(disposal_price, 0)";

Asset asset_from(const Statement& st) {
    Asset a;
    a.id = st.get<domain::AssetId>(0);
    a.name = st.get_text(1);
    a.category_account = st.get_text(2);
    // A date that does not parse becomes the default Date instead of failing the whole read.
    a.acquisition_date = domain::parse_iso_date(st.get_text(3)).value_or(domain::Date{});
    a.cost = st.get_int64(4);
    a.duration_years = static_cast<int>(st.get_int64(5));
    a.method = st.get_text(6);
    a.residual = st.get_int64(7);
    a.amort_account = st.get_text(8);
    a.dotation_account = st.get_text(9);
    // An absent disposal date means the asset is still held; the price of 0 alone does not tell.
    if (!st.is_null(10)) a.disposal_date = domain::parse_iso_date(st.get_text(10));
    a.disposal_price = st.get_int64(11);
    return a;
}

}  // namespace

std::vector<Asset> AssetStore::assets() {
    // The id settles the order of assets acquired on the same day.
    Statement st = db_.prepare(std::string("SELECT ") + std::string(COLUMNS) +
                               " FROM assets ORDER BY acquisition_date, id");
    std::vector<Asset> out;
    while (st.step()) out.push_back(asset_from(st));
    return out;
}

std::optional<Asset> AssetStore::asset(domain::AssetId id) {
    Statement st =
        db_.prepare(std::string("SELECT ") + std::string(COLUMNS) + " FROM assets WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return asset_from(st);
}

// The disposal fields of the argument are not written; they go through set_disposal.
domain::AssetId AssetStore::insert(const Asset& a) {
    db_.execute(
        "INSERT INTO assets (name, category_account, acquisition_date, cost, duration_years, "
        "method, residual, amort_account, dotation_account) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        a.name, a.category_account, domain::iso_date(a.acquisition_date), a.cost, a.duration_years,
        a.method, a.residual, a.amort_account, a.dotation_account);
    // Must be read before any other insert on this connection, which would change the value.
    return domain::AssetId(db_.last_insert_rowid());
}

void AssetStore::remove(domain::AssetId id) {
    // Both deletes are committed together, so no dotation is left without its asset.
    Transaction tx(db_);
    db_.execute("DELETE FROM dotations WHERE asset_id = ?", id);
    db_.execute("DELETE FROM assets WHERE id = ?", id);
    tx.commit();
}

void AssetStore::set_disposal(domain::AssetId id, domain::Date date, std::int64_t price) {
    db_.execute("UPDATE assets SET disposal_date = ?, disposal_price = ? WHERE id = ?",
                domain::iso_date(date), price, id);
}

// Date and price are cleared together, which makes asset_from report the asset as held, at price
// 0.
void AssetStore::clear_disposal(domain::AssetId id) {
    db_.execute("UPDATE assets SET disposal_date = NULL, disposal_price = NULL WHERE id = ?", id);
}

std::optional<DotationRecord> AssetStore::dotation(domain::AssetId asset_id, int year) {
    Statement st =
        db_.prepare("SELECT amount, entry_id FROM dotations WHERE asset_id = ? AND year = ?");
    st.bind_all(asset_id, year);
    if (!st.step()) return std::nullopt;
    DotationRecord r{asset_id, year, st.get_int64(0), std::nullopt};
    // Without an entry the amount is recorded but not posted.
    if (!st.is_null(1)) r.entry_id = st.get_int64(1);
    return r;
}

// The upsert also replaces the entry: a record without `entry_id` turns a posted year back into an
// unposted one.
void AssetStore::record_dotation(const DotationRecord& r) {
    db_.execute(
        "INSERT INTO dotations (asset_id, year, amount, entry_id) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (asset_id, year) DO UPDATE SET amount = excluded.amount, "
        "entry_id = excluded.entry_id",
        r.asset_id, r.year, r.amount, r.entry_id);
}

// Same upsert as record_dotation, prepared once for the batch and committed as a whole. Two
// records for one asset and year leave the later one.
void AssetStore::record_dotations(const std::vector<DotationRecord>& records) {
    Transaction tx(db_);
    Statement st = db_.prepare(
        "INSERT INTO dotations (asset_id, year, amount, entry_id) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (asset_id, year) DO UPDATE SET amount = excluded.amount, "
        "entry_id = excluded.entry_id");
    for (const DotationRecord& r : records) {
        st.bind_all(r.asset_id, r.year, r.amount, r.entry_id);
        st.step();
        // The statement must be reset before its next parameters can be bound.
        st.reset();
    }
    tx.commit();
}

void AssetStore::remove_dotation(domain::AssetId asset_id, int year) {
    db_.execute("DELETE FROM dotations WHERE asset_id = ? AND year = ?", asset_id, year);
}

std::set<domain::AssetId> AssetStore::posted_assets(int year) {
    Statement st =
        db_.prepare("SELECT asset_id FROM dotations WHERE year = ? AND entry_id IS NOT NULL");
    st.bind(1, year);
    std::set<domain::AssetId> out;
    while (st.step()) out.insert(st.get<domain::AssetId>(0));
    return out;
}

// With 300 posted for one year and 200 recorded without an entry for the next, the result is 300.
// SUM over no rows is NULL, hence the COALESCE to 0.
std::int64_t AssetStore::posted_total(domain::AssetId asset_id) {
    return db_
        .query_value<std::int64_t>(
            "SELECT COALESCE(SUM(amount), 0) FROM dotations WHERE asset_id = ? "
            "AND entry_id IS NOT NULL",
            asset_id)
        .value_or(0);
}

// An asset with nothing posted has no key here, whereas posted_total gives 0 for it.
std::map<domain::AssetId, std::int64_t> AssetStore::posted_totals() {
    Statement st = db_.prepare(
        "SELECT asset_id, SUM(amount) FROM dotations WHERE entry_id IS NOT NULL "
        "GROUP BY asset_id");
    std::map<domain::AssetId, std::int64_t> out;
    while (st.step()) out[st.get<domain::AssetId>(0)] = st.get_int64(1);
    return out;
}

// Several entries may share a reference, so the result is a list, empty when none matches.
std::vector<std::int64_t> AssetStore::entries_with_reference(std::string_view reference) {
    Statement st = db_.prepare("SELECT id FROM entries WHERE reference = ? ORDER BY id");
    st.bind(1, reference);
    std::vector<std::int64_t> out;
    while (st.step()) out.push_back(st.get_int64(0));
    return out;
}

}  // namespace ledrino::data
