#pragma once
// Cost centres of the service: the list, creation (right `post`), deletion
// (right `delete`), the tag of an entry (right `post`, closed years included:
// the tag is outside the integrity chain) and the result per cost centre.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/cost_center.hpp"
#include "reports/cost_center_report.hpp"
#include "reports/period.hpp"

namespace ledrino::service {

class LedrinoService;

class CostCenters {
public:
    explicit CostCenters(LedrinoService& service) : service_(service) {}

    // By code.
    std::vector<domain::CostCenter> cost_centers();
    // Code and name trimmed; a blank or already used code is refused.
    domain::CostCenter add_cost_center(std::string_view code, std::string_view name);
    // Refused while any entry carries it.
    void delete_cost_center(std::int64_t id);
    // The id of the entry with that number (ECR-…) or id; absent when none.
    std::optional<std::int64_t> find_entry(std::string_view number_or_id);
    // Sets the entry's tag, or clears it with nothing.
    void set_entry_cost_center(std::int64_t entry_id, std::optional<std::int64_t> id);
    // Classes 6 and 7 of the scope, closing entry left out, per tag; the
    // untagged entries apart.
    reports::CostCenterReport analytique(const reports::Scope& scope = {});

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
