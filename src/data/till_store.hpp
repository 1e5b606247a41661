#pragma once
// The stored side of the counter till: the presets, the till's own log of
// operations with its GCH- sequence, and the customer names it has seen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/till.hpp"

namespace ledrino::data {

class Database;

class TillStore {
public:
    explicit TillStore(Database& db) : db_(db) {}

    // Ordered by label (then id); only the active ones when asked.
    std::vector<domain::till::GuichetPreset> presets(bool active_only);
    std::optional<domain::till::GuichetPreset> preset(std::int64_t id);
    std::optional<domain::till::GuichetPreset> preset_by_key(std::string_view key);
    std::int64_t insert_preset(const domain::till::GuichetPreset& preset);
    // Everything but the key, the built-in mark and the creator.
    void update_preset(const domain::till::GuichetPreset& preset);
    void set_active(std::int64_t id, bool active, std::string_view activated_by);

    std::string next_number(int year);
    std::int64_t insert_operation(const domain::till::GuichetOperation& operation);
    // Latest first (highest id), with the preset's label.
    std::vector<domain::till::GuichetOperation> operations(std::size_t limit);
    std::optional<domain::till::GuichetOperation> operation(std::int64_t id);
    std::optional<domain::till::GuichetOperation> operation_by_number(std::string_view number);

    // The till's customers grouped by trimmed name (count, highest id).
    std::vector<domain::till::CustomerGroup> customer_groups();
    // The names of the customer tiers.
    std::vector<std::string> client_names();
    // The same, only the names that contain `part` (ASCII letters in any case).
    std::vector<domain::till::CustomerGroup> customer_groups_containing(std::string_view part);
    std::vector<std::string> client_names_containing(std::string_view part);
    // The lowest code of a customer tier whose trimmed name equals the trimmed
    // name ignoring the case of ASCII letters; empty when none.
    std::string client_code_for_name(std::string_view name);

private:
    Database& db_;
};

}  // namespace ledrino::data
