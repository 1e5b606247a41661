#pragma once
// The result per cost centre from the sums of the class 6 and 7 lines per
// entry tag.
#include <optional>
#include <utility>
#include <vector>

#include "data/cost_center_store.hpp"
#include "domain/cost_center.hpp"

namespace ledrino::reports {

struct CostCenterReport {
    std::vector<domain::CostCenterResult> centers;        // tagged entries, by code
    std::optional<domain::CostCenterResult> unallocated;  // untagged entries, when any
};

// Class 6 adds debit − credit to the charges, class 7 credit − debit to the
// products. Cost centres without lines in the sums do not appear; a tag that
// names no known cost centre shows its id as code.
CostCenterReport analytique_from_rows(const std::vector<data::CostCenterSums>& sums,
                                      const std::vector<domain::CostCenter>& centers);

}  // namespace ledrino::reports
