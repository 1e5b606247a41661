/*
 * Reads and writes the till's presets and operations, and looks up customer names both in past
 * operations and among the client tiers. Selects go through the rows helper, which binds the
 * values, steps the statement and hands each row to a converter that reads columns by position.
 * The column lists and their converters therefore form pairs that must change together. An
 * operation's number comes from a separate call, next_number, and travels inside the operation
 * handed to insert_operation.
 */
#include "data/till_store.hpp"

#include <fmt/format.h>

#include "data/invoice_store.hpp"
#include "data/sqlite.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

namespace {

using domain::till::GuichetOperation;
using domain::till::GuichetPreset;

// The order here is the index order of preset_from, 0 for id to 12 for activated_by. A column
// inserted in the middle shifts every later index, so add new ones at the end. A null creator is
// read as empty text.
constexpr std::string_view PRESET_COLUMNS =
    "id, key, label, unit_label, revenue_account, treasury_account, tva_rate, currency, active, "
    "builtin, COALESCE(created_by, ''), lines_json, activated_by";

GuichetPreset preset_from(const Statement& st) {
    GuichetPreset p;
    p.id = st.get_int64(0);
    p.key = st.get_text(1);
    p.label = st.get_text(2);
    p.unit_label = st.get_text(3);
    p.revenue_account = st.get_text(4);
    p.treasury_account = st.get_text(5);
    p.tva_rate = st.get_double(6);
    p.currency = st.get_text(7);
    p.active = st.get_int64(8) != 0;
    p.builtin = st.get_int64(9) != 0;
    p.created_by = st.get_text(10);
    p.lines_json = st.get_text(11);
    p.activated_by = st.get_text(12);
    return p;
}

// The o. and p. prefixes oblige each query using this list to alias guichet_operations as o and
// join guichet_presets as p. The label is coalesced because the left join yields null when the
// preset row is missing.
constexpr std::string_view OPERATION_COLUMNS =
    "o.id, o.number, o.op_date, o.preset_id, COALESCE(p.label, ''), o.kind, o.quantity, "
    "o.amount_minor, o.tva_minor, o.currency, o.rate, o.entry_id, o.customer, o.tier_code, "
    "COALESCE(o.created_by, ''), o.created_at";

GuichetOperation operation_from(const Statement& st) {
    GuichetOperation o;
    o.id = st.get_int64(0);
    o.number = st.get_text(1);
    // A stored date that does not parse becomes a default Date, so one bad row does not stop a
    // whole listing.
    o.op_date = domain::parse_iso_date(st.get_text(2)).value_or(domain::Date{});
    o.preset_id = st.get_int64(3);
    o.preset_label = st.get_text(4);
    o.kind = st.get_text(5);
    o.quantity = st.get_int64(6);
    o.amount_minor = st.get_int64(7);
    o.tva_minor = st.get_int64(8);
    o.currency = st.get_text(9);
    o.rate = st.get_double(10);
    // A null entry id leaves the field at its initial value, which keeps "no entry" distinct from
    // a real number.
    if (!st.is_null(11)) o.entry_id = st.get_int64(11);
    o.customer = st.get_text(12);
    o.tier_code = st.get_text(13);
    o.created_by = st.get_text(14);
    o.created_at = st.get_text(15);
    return o;
}

// Values are bound to the question marks in the order given. T must be named by the caller, since
// nothing in the arguments fixes it; no matching row gives an empty vector.
template <class T, class F, class... A>
std::vector<T> rows(Database& db, F&& from, std::string_view sql, const A&... values) {
    Statement st = db.prepare(sql);
    st.bind_all(values...);
    std::vector<T> out;
    while (st.step()) out.push_back(from(st));
    return out;
}

}  // namespace

// The id breaks ties between equal labels, so the order stays the same from one call to the next.
std::vector<GuichetPreset> TillStore::presets(bool active_only) {
    return rows<GuichetPreset>(db_, preset_from,
                               fmt::format("SELECT {} FROM guichet_presets {} ORDER BY label, id",
                                           PRESET_COLUMNS, active_only ? "WHERE active = 1" : ""));
}

std::optional<GuichetPreset> TillStore::preset(std::int64_t id) {
    auto found = rows<GuichetPreset>(
        db_, preset_from,
        fmt::format("SELECT {} FROM guichet_presets WHERE id = ?", PRESET_COLUMNS), id);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::optional<GuichetPreset> TillStore::preset_by_key(std::string_view key) {
    auto found = rows<GuichetPreset>(
        db_, preset_from,
        fmt::format("SELECT {} FROM guichet_presets WHERE key = ?", PRESET_COLUMNS), key);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Any id in the preset is ignored: the table assigns one, and it is read back straight after the
// insert, before another insert on the connection can replace it.
std::int64_t TillStore::insert_preset(const GuichetPreset& p) {
    db_.execute(
        "INSERT INTO guichet_presets (key, label, unit_label, revenue_account, treasury_account, "
        "tva_rate, currency, active, builtin, created_by, lines_json, activated_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p.key, p.label, p.unit_label, p.revenue_account, p.treasury_account, p.tva_rate, p.currency,
        p.active ? 1 : 0, p.builtin ? 1 : 0, p.created_by, p.lines_json, p.activated_by);
    return db_.last_insert_rowid();
}

// A preset without an id is searched as id 0. An id that matches no row changes nothing and is not
// reported to the caller.
void TillStore::update_preset(const GuichetPreset& p) {
    db_.execute(
        "UPDATE guichet_presets SET label = ?, unit_label = ?, revenue_account = ?, "
        "treasury_account = ?, tva_rate = ?, currency = ?, active = ?, lines_json = ?, "
        "activated_by = ? WHERE id = ?",
        p.label, p.unit_label, p.revenue_account, p.treasury_account, p.tva_rate, p.currency,
        p.active ? 1 : 0, p.lines_json, p.activated_by, p.id.value_or(0));
}

// Switching off leaves activated_by alone, so the name from the last activation stays on the row
// until the next one overwrites it.
void TillStore::set_active(std::int64_t id, bool active, std::string_view activated_by) {
    if (active)
        db_.execute("UPDATE guichet_presets SET active = 1, activated_by = ? WHERE id = ?",
                    activated_by, id);
    else
        db_.execute("UPDATE guichet_presets SET active = 0 WHERE id = ?", id);
}

std::string TillStore::next_number(int year) {
    return next_stored_number(db_, NumberedTable::TillOperations, domain::till::number_stem(year));
}

// The preset's label is not stored: reads take it from the join, so a renamed preset shows its new
// label on old operations too. The date is written as ISO text, the form operation_from parses
// back.
std::int64_t TillStore::insert_operation(const GuichetOperation& o) {
    db_.execute(
        "INSERT INTO guichet_operations (number, preset_id, op_date, kind, quantity, "
        "amount_minor, tva_minor, currency, rate, entry_id, customer, tier_code, created_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        o.number, o.preset_id, domain::iso_date(o.op_date), o.kind, o.quantity, o.amount_minor,
        o.tva_minor, o.currency, o.rate, o.entry_id, o.customer, o.tier_code, o.created_by);
    return db_.last_insert_rowid();
}

// The left join keeps operations whose preset no longer exists. A limit of 0 returns nothing.
std::vector<GuichetOperation> TillStore::operations(std::size_t limit) {
    return rows<GuichetOperation>(
        db_, operation_from,
        fmt::format("SELECT {} FROM guichet_operations o LEFT JOIN guichet_presets p ON "
                    "p.id = o.preset_id ORDER BY o.id DESC LIMIT ?",
                    OPERATION_COLUMNS),
        static_cast<std::int64_t>(limit));
}

std::optional<GuichetOperation> TillStore::operation(std::int64_t id) {
    auto found = rows<GuichetOperation>(
        db_, operation_from,
        fmt::format("SELECT {} FROM guichet_operations o LEFT JOIN guichet_presets p ON "
                    "p.id = o.preset_id WHERE o.id = ?",
                    OPERATION_COLUMNS),
        id);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Should several rows carry the number, the one with the lowest id is returned.
std::optional<GuichetOperation> TillStore::operation_by_number(std::string_view number) {
    auto found = rows<GuichetOperation>(
        db_, operation_from,
        fmt::format("SELECT {} FROM guichet_operations o LEFT JOIN guichet_presets p ON "
                    "p.id = o.preset_id WHERE o.number = ? ORDER BY o.id LIMIT 1",
                    OPERATION_COLUMNS),
        number);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Customers " Awa" with id 3 and "Awa " with id 7 give one group: "Awa", count 2, highest id 7.
// Case is not folded, so "awa" forms its own group. Blank and null names are left out.
std::vector<domain::till::CustomerGroup> TillStore::customer_groups() {
    return rows<domain::till::CustomerGroup>(
        db_,
        [](const Statement& st) {
            return domain::till::CustomerGroup{st.get_text(0), st.get_int64(1), st.get_int64(2)};
        },
        "SELECT trim(customer), count(*), max(id) FROM guichet_operations "
        "WHERE trim(customer) <> '' GROUP BY trim(customer)");
}

std::vector<std::string> TillStore::client_names() {
    return rows<std::string>(
        db_, [](const Statement& st) { return st.get_text(0); },
        "SELECT name FROM tiers WHERE kind = 'client' ORDER BY code");
}

// The ESCAPE character must be the one escape_like writes, so that % and _ in the part match
// literally. An empty part gives "%%" and matches every named customer. The test runs on the
// untrimmed name, so a part with an outer space can match just some rows of a group, and the count
// covers those alone.
std::vector<domain::till::CustomerGroup> TillStore::customer_groups_containing(
    std::string_view part) {
    // LIKE of the engine ignores the case of ASCII letters, as the ranking does.
    return rows<domain::till::CustomerGroup>(
        db_,
        [](const Statement& st) {
            return domain::till::CustomerGroup{st.get_text(0), st.get_int64(1), st.get_int64(2)};
        },
        "SELECT trim(customer), count(*), max(id) FROM guichet_operations "
        "WHERE trim(customer) <> '' AND customer LIKE ? ESCAPE '\\' GROUP BY trim(customer)",
        "%" + escape_like(part) + "%");
}

std::vector<std::string> TillStore::client_names_containing(std::string_view part) {
    return rows<std::string>(
        db_, [](const Statement& st) { return st.get_text(0); },
        "SELECT name FROM tiers WHERE kind = 'client' AND name LIKE ? ESCAPE '\\' ORDER BY code",
        "%" + escape_like(part) + "%");
}

// A blank name returns early, otherwise it would match a client whose own name is blank. With "
// Awa ", the search value is "Awa" and a client stored as "AWA" is found.
std::string TillStore::client_code_for_name(std::string_view name) {
    const std::string wanted = domain::trim(name);
    if (wanted.empty()) return {};
    // lower() of the engine folds ASCII letters only, as wanted.
    return db_
        .query_value<std::string>(
            "SELECT code FROM tiers WHERE kind = 'client' AND lower(trim(name)) = lower(?) "
            "ORDER BY code LIMIT 1",
            wanted)
        .value_or("");
}

}  // namespace ledrino::data
