#pragma once
// Cost centres: analytical accounting as a tag on whole entries rather than a
// parallel ledger. The tag stays outside the integrity chain, so it can be
// set, changed or cleared at any time, closed years included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::domain {

struct CostCenter {
    std::string code;
    std::string name;
    std::optional<std::int64_t> id{};  // absent until stored
    friend bool operator==(const CostCenter&, const CostCenter&) = default;
};

// The code and name trimmed; a blank code is refused (ValueError).
CostCenter cost_center_input(std::string_view code, std::string_view name);

// Result of one cost centre (absent id: the untagged entries, "—" "Non ventilé").
struct CostCenterResult {
    std::optional<std::int64_t> cc_id;
    std::string code;
    std::string name;
    std::int64_t charges = 0;
    std::int64_t produits = 0;
    std::int64_t resultat() const { return produits - charges; }
};

inline constexpr const char* UNALLOCATED_CODE = "—";
inline constexpr const char* UNALLOCATED_NAME = "Non ventilé";

// Refusals the service gives.
std::string duplicate_cost_center(std::string_view code);
inline constexpr const char* COST_CENTER_IN_USE =
    "Centre de coût utilisé par des écritures : suppression impossible.";

}  // namespace ledrino::domain
