/*
 * Cleans the text typed for a cost centre and words the refusal for a code already taken.
 */
#include "domain/cost_center.hpp"

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {

CostCenter cost_center_input(std::string_view code, std::string_view name) {
    CostCenter center{std::string(trim(code)), std::string(trim(name))};
    // Tested after trimming, so a code of spaces alone is refused; an empty name passes.
    if (center.code.empty()) throw ValueError("Le code du centre de coût est obligatoire.");
    return center;
}

std::string duplicate_cost_center(std::string_view code) {
    return fmt::format("Le centre de coût « {} » existe déjà : choisissez un autre code.", code);
}

}  // namespace ledrino::domain
