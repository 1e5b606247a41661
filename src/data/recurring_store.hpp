#pragma once
// The stored side of recurring templates: named sets of balanced lines kept in
// `recurring_entries`, the lines as a JSON array in central minor units.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

struct RecurringLine {
    std::string account;
    std::string label;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    friend bool operator==(const RecurringLine&, const RecurringLine&) = default;
};

struct RecurringTemplate {
    std::int64_t id = 0;
    std::string name;
    std::string journal_code;
    std::string description;
    std::vector<RecurringLine> lines;
    std::string created_at;
    // False when the stored lines cannot be read (the file was edited by
    // hand): the template is listed, with no lines, and cannot be posted.
    bool readable = true;
};

// The JSON array of the `data` column, and back. Reading refuses anything but
// an array of objects with a text `account` and integer `debit`/`credit`
// (ValueError "Modèle récurrent illisible.").
std::string recurring_lines_json(const std::vector<RecurringLine>& lines);
std::vector<RecurringLine> recurring_lines_from_json(std::string_view text);

class RecurringStore {
public:
    explicit RecurringStore(Database& db) : db_(db) {}

    std::int64_t insert(std::string_view name, std::string_view journal_code,
                        std::string_view description, const std::vector<RecurringLine>& lines);
    // By name, then id.
    std::vector<RecurringTemplate> list();
    std::optional<RecurringTemplate> find(std::int64_t id);
    // False when no template has that id.
    bool remove(std::int64_t id);

private:
    Database& db_;
};

}  // namespace ledrino::data
