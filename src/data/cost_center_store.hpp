#pragma once
// The stored side of cost centres: the `cost_centers` rows, the tag an entry
// carries (`entries`.`cost_center_id`) and the sums per tag behind the result
// per cost centre.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/report_queries.hpp"
#include "domain/cost_center.hpp"

namespace ledrino::data {

class Database;

// The lines of one class (6 or 7) of the entries carrying one tag.
struct CostCenterSums {
    std::optional<std::int64_t> cc_id;  // absent: untagged entries
    char account_class = '6';
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

class CostCenterStore {
public:
    explicit CostCenterStore(Database& db) : db_(db) {}

    // By code.
    std::vector<domain::CostCenter> list();
    std::optional<domain::CostCenter> find(std::int64_t id);
    bool code_exists(std::string_view code);
    std::int64_t insert(const domain::CostCenter& center);
    // False when no cost centre has that id.
    bool remove(std::int64_t id);
    // Whether any entry carries the tag.
    bool in_use(std::int64_t id);
    // The entry with that number (ECR-…), or with that id when the text is one.
    std::optional<std::int64_t> find_entry(std::string_view number_or_id);
    // False when no entry has that id.
    bool set_entry_tag(std::int64_t entry_id, std::optional<std::int64_t> id);

private:
    Database& db_;
};

// Sums of the class 6 and class 7 lines in scope, per entry tag and class.
std::vector<CostCenterSums> cost_center_sums(Database& db, const ScopeFilter& filter);

}  // namespace ledrino::data
