/*
 * Keeps the cost centre rows, ties entries to them and totals the tagged postings per account
 * class. Each call goes straight to SQL through the shared database reference and holds nothing
 * between calls. The methods do not check on each other's behalf: insert does not consult
 * code_exists and remove does not consult in_use, so a caller wanting those guarantees asks first.
 */
#include "data/cost_center_store.hpp"

#include <string>

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// The struct takes code, name, id while the queries select id, code, name, hence the crossed
// indexes. Both SELECTs using this helper must keep that column order.
domain::CostCenter read_center(const Statement& st) {
    return {st.get_text(1), st.get_text(2), st.get_int64(0)};
}

}  // namespace

std::vector<domain::CostCenter> CostCenterStore::list() {
    std::vector<domain::CostCenter> out;
    Statement st = db_.prepare("SELECT id, code, name FROM cost_centers ORDER BY code, id");
    while (st.step()) out.push_back(read_center(st));
    return out;
}

std::optional<domain::CostCenter> CostCenterStore::find(std::int64_t id) {
    Statement st = db_.prepare("SELECT id, code, name FROM cost_centers WHERE id = ?");
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    return read_center(st);
}

bool CostCenterStore::code_exists(std::string_view code) {
    return db_.query_value<std::int64_t>("SELECT 1 FROM cost_centers WHERE code = ?", code)
        .has_value();
}

std::int64_t CostCenterStore::insert(const domain::CostCenter& center) {
    db_.execute("INSERT INTO cost_centers (code, name) VALUES (?, ?)", center.code, center.name);
    return db_.last_insert_rowid();
}

bool CostCenterStore::remove(std::int64_t id) {
    return db_.execute("DELETE FROM cost_centers WHERE id = ?", id) > 0;
}

bool CostCenterStore::in_use(std::int64_t id) {
    return db_
        .query_value<std::int64_t>("SELECT 1 FROM entries WHERE cost_center_id = ? LIMIT 1", id)
        .has_value();
}

std::optional<std::int64_t> CostCenterStore::find_entry(std::string_view number_or_id) {
    // The entry number is tried first, so a text of digits that is some entry's number wins over
    // the entry having it as id.
    if (auto id = db_.query_value<std::int64_t>("SELECT id FROM entries WHERE entry_number = ?",
                                                number_or_id))
        return id;
    // Eighteen digits at most (999999999999999999) fit in 64 bits, so stoll cannot overflow, and
    // the digit test keeps it from throwing on empty or other text. "0042" passes and looks up id
    // 42.
    if (number_or_id.empty() || number_or_id.size() > 18 ||
        number_or_id.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return db_.query_value<std::int64_t>("SELECT id FROM entries WHERE id = ?",
                                         std::stoll(std::string(number_or_id)));
}

// An absent id clears the tag. The id itself is not looked up in cost_centers here.
bool CostCenterStore::set_entry_tag(std::int64_t entry_id, std::optional<std::int64_t> id) {
    return db_.execute("UPDATE entries SET cost_center_id = ? WHERE id = ?", id, entry_id) > 0;
}

std::vector<CostCenterSums> cost_center_sums(Database& db, const ScopeFilter& filter) {
    const SqlFragment scope = scope_where(filter);
    // Account codes compare as text: '601' and '7011' fall within the bounds, '57' and '80' do
    // not. The scope text is followed by AND, so it must be a non-empty condition, written against
    // the aliases e and l.
    Statement st = db.prepare(
        "SELECT e.cost_center_id, substr(l.account_code, 1, 1), sum(l.debit), sum(l.credit)"
        " FROM entries e JOIN entry_lines l ON l.entry_id = e.id WHERE " +
        scope.sql +
        " AND l.account_code >= '6' AND l.account_code < '8'"
        " GROUP BY 1, 2 ORDER BY 1, 2");
    // SQL parameters count from 1 and the vector from 0. The values must stand in the order of the
    // placeholders in the scope text.
    for (std::size_t i = 0; i < scope.params.size(); ++i)
        st.bind_text(static_cast<int>(i) + 1, scope.params[i]);
    std::vector<CostCenterSums> out;
    while (st.step()) {
        CostCenterSums sums;
        // GROUP BY puts all NULL tags in one group per class, which leaves cc_id absent.
        if (!st.is_null(0)) sums.cc_id = st.get_int64(0);
        // The lower bound '6' excludes empty account codes, so front() has a character to read.
        sums.account_class = st.get_text(1).front();
        sums.debit = st.get_int64(2);
        sums.credit = st.get_int64(3);
        out.push_back(sums);
    }
    return out;
}

}  // namespace ledrino::data
