/*
 * Keeps the closure rows of the book's years and answers two year-end questions from the entry
 * lines. A year counts as closed simply because its row exists: record inserts it, set_affectation
 * completes it later, and remove deletes it together with any seal it holds. Seal columns are read
 * here but not written. Each write commits its own Transaction.
 */
#include "data/closure_store.hpp"

#include "data/entry_kind_sql.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {
namespace {

// closure_of_row reads these columns by position, so one added or moved here must follow there. An
// unsealed year reads as empty strings and zeros, while the entry ids and sealed_by stay NULL and
// become empty optionals.
constexpr std::string_view CLOSURE_COLUMNS =
    "SELECT year, COALESCE(closed_at, ''), resultat, cloture_entry_id, anouveaux_entry_id, "
    "affectation_entry_id, COALESCE(seal_hash, ''), COALESCE(seal_last_id, 0), "
    "COALESCE(seal_entry_count, 0), COALESCE(seal_tb_sig, ''), COALESCE(sealed_at, ''), sealed_by "
    "FROM closures ";

ClosureRecord closure_of_row(const Statement& st) {
    ClosureRecord r;
    r.year = static_cast<int>(st.get_int64(0));
    r.closed_at = st.get_text(1);
    r.resultat = st.get_int64(2);
    r.cloture_entry_id = st.get<std::optional<std::int64_t>>(3);
    r.anouveaux_entry_id = st.get<std::optional<std::int64_t>>(4);
    r.affectation_entry_id = st.get<std::optional<std::int64_t>>(5);
    r.seal_hash = st.get_text(6);
    r.seal_last_id = st.get_int64(7);
    r.seal_entry_count = st.get_int64(8);
    r.seal_tb_sig = st.get_text(9);
    r.sealed_at = st.get_text(10);
    r.sealed_by = st.get<std::optional<std::string>>(11);
    return r;
}

}  // namespace

bool ClosureStore::closed(int year) {
    return db_.query_value<int>("SELECT 1 FROM closures WHERE year = ?", year).has_value();
}

std::optional<ClosureRecord> ClosureStore::get(int year) {
    Statement st = db_.prepare(std::string(CLOSURE_COLUMNS) + "WHERE year = ?");
    st.bind(1, year);
    if (!st.step()) return std::nullopt;
    return closure_of_row(st);
}

std::vector<ClosureRecord> ClosureStore::list() {
    std::vector<ClosureRecord> out;
    Statement st = db_.prepare(std::string(CLOSURE_COLUMNS) + "ORDER BY year DESC");
    while (st.step()) out.push_back(closure_of_row(st));
    return out;
}

std::set<int> ClosureStore::closed_years() {
    std::set<int> out;
    Statement st = db_.prepare("SELECT year FROM closures");
    while (st.step()) out.insert(static_cast<int>(st.get_int64(0)));
    return out;
}

void ClosureStore::record(int year, std::int64_t resultat,
                          std::optional<std::int64_t> cloture_entry_id,
                          std::optional<std::int64_t> anouveaux_entry_id) {
    Transaction tx(db_);
    // The columns not named here, closed_at among them, take the table's defaults.
    db_.execute(
        "INSERT INTO closures (year, resultat, cloture_entry_id, anouveaux_entry_id) "
        "VALUES (?, ?, ?, ?)",
        year, resultat, cloture_entry_id, anouveaux_entry_id);
    tx.commit();
}

void ClosureStore::set_affectation(int year, std::int64_t entry_id) {
    Transaction tx(db_);
    // Changes an existing row only, so record has to come first; for a year without one, nothing
    // is updated.
    db_.execute("UPDATE closures SET affectation_entry_id = ? WHERE year = ?", entry_id, year);
    tx.commit();
}

void ClosureStore::remove(int year) {
    Transaction tx(db_);
    db_.execute("DELETE FROM closures WHERE year = ?", year);
    tx.commit();
}

std::optional<std::string> ClosureStore::first_class1_account(std::int64_t entry_id) {
    // Ordering by line id makes the choice repeatable; an entry with no class-1 line gives an
    // empty result.
    return db_.query_value<std::string>(
        "SELECT account_code FROM entry_lines WHERE entry_id = ? AND substr(account_code, 1, 1) "
        "= '1' ORDER BY id LIMIT 1",
        entry_id);
}

std::int64_t ClosureStore::credit_balance_of_prefix(std::string_view prefix) {
    // Codes are ASCII digits: those beginning with the prefix sort in
    // [prefix, prefix + DEL), a range the index on account codes serves.
    const std::string upper = std::string(prefix) + '\x7f';
    // For prefix "12" the range holds 12, 120 and 1299 but not 13, and substr then checks the
    // prefix itself. The join gives kind_sql the entry it tests under alias e. Credits of 1000
    // against debits of 300 give 700, and no matching line gives 0.
    return db_
        .query_value<std::int64_t>(
            "SELECT COALESCE(SUM(l.credit - l.debit), 0) FROM entry_lines l "
            "JOIN entries e ON e.id = l.entry_id "
            "WHERE l.account_code >= ?1 AND l.account_code < ?2 "
            "AND substr(l.account_code, 1, length(?1)) = ?1 AND NOT " +
                kind_sql(domain::CARRY_FORWARD, "e"),
            prefix, upper)
        .value_or(0);
}

}  // namespace ledrino::data
