/*
 * Keeps recurring templates as rows whose lines are packed into one JSON text column. insert
 * writes that text with recurring_lines_json, and list and find parse it back through read_row,
 * which turns a refusal into a flag on the template. insert stores the lines as given, without
 * checking that debits and credits balance.
 */
#include "data/recurring_store.hpp"

#include <nlohmann/json.hpp>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"

namespace ledrino::data {

namespace {

RecurringTemplate read_row(const Statement& st) {
    RecurringTemplate t{st.get_int64(0), st.get_text(1), st.get_text(2), st.get_text(3), {},
                        st.get_text(5)};
    // Catching the refusal here lets list go on past one bad row. The throw comes before the
    // assignment, so lines stays empty.
    try {
        t.lines = recurring_lines_from_json(st.get_text(4));
    } catch (const domain::ValueError&) {
        t.readable = false;
    }
    return t;
}

// Ends in a space so that list and find can append their clause directly. read_row reads by
// position: data is index 4, created_at index 5.
constexpr std::string_view COLUMNS =
    "SELECT id, name, journal_code, COALESCE(description, ''), data, created_at "
    "FROM recurring_entries ";

}  // namespace

std::string recurring_lines_json(const std::vector<RecurringLine>& lines) {
    // Starting from an explicit array makes an empty vector "[]" and not "null", which the reader
    // would refuse.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& l : lines)
        out.push_back(
            {{"account", l.account}, {"label", l.label}, {"debit", l.debit}, {"credit", l.credit}});
    return out.dump();
}

std::vector<RecurringLine> recurring_lines_from_json(std::string_view text) {
    const auto unreadable = [] { return domain::ValueError("Modèle récurrent illisible."); };
    // With exceptions turned off, malformed text gives a discarded value; that is not an array, so
    // it meets the same refusal below.
    const nlohmann::json data = nlohmann::json::parse(text, nullptr, false);
    if (!data.is_array()) throw unreadable();
    std::vector<RecurringLine> lines;
    for (const auto& item : data) {
        if (!item.is_object()) throw unreadable();
        const auto account = item.find("account");
        const auto debit = item.find("debit");
        const auto credit = item.find("credit");
        // Each end() test comes before its iterator is dereferenced. A debit of 1500 passes, while
        // 1500.0 or "1500" is refused.
        if (account == item.end() || !account->is_string() || debit == item.end() ||
            !debit->is_number_integer() || credit == item.end() || !credit->is_number_integer())
            throw unreadable();
        const auto label = item.find("label");
        // A label that is absent or not text becomes empty and does not refuse the template.
        lines.push_back(
            {account->get<std::string>(),
             label != item.end() && label->is_string() ? label->get<std::string>() : std::string(),
             debit->get<std::int64_t>(), credit->get<std::int64_t>()});
    }
    return lines;
}

std::int64_t RecurringStore::insert(std::string_view name, std::string_view journal_code,
                                    std::string_view description,
                                    const std::vector<RecurringLine>& lines) {
    db_.execute(
        "INSERT INTO recurring_entries (name, journal_code, description, data) VALUES (?, ?, ?, ?)",
        name, journal_code, description, recurring_lines_json(lines));
    return db_.last_insert_rowid();
}

std::vector<RecurringTemplate> RecurringStore::list() {
    std::vector<RecurringTemplate> out;
    Statement st = db_.prepare(std::string(COLUMNS) + "ORDER BY name, id");
    while (st.step()) out.push_back(read_row(st));
    return out;
}

std::optional<RecurringTemplate> RecurringStore::find(std::int64_t id) {
    Statement st = db_.prepare(std::string(COLUMNS) + "WHERE id = ?");
    st.bind_all(id);
    if (!st.step()) return std::nullopt;
    return read_row(st);
}

bool RecurringStore::remove(std::int64_t id) {
    return db_.execute("DELETE FROM recurring_entries WHERE id = ?", id) > 0;
}

}  // namespace ledrino::data
