#pragma once
// The codes a book uses for the accounts the program itself posts to: the
// official SYSCOHADA revised numbering, or the earlier numbering of books
// created before it. Decided from the chart itself, nothing is stored.
#include <string_view>

namespace ledrino::domain {

struct PlanCodes {
    bool legacy = false;
    std::string_view result_profit;
    std::string_view result_loss;
    std::string_view report_credit;  // retained earnings carried forward, credit
    std::string_view report_debit;   // retained earnings carried forward, debit
    std::string_view reserve_legal;
    std::string_view reserve_other;
    std::string_view personnel_due;
    std::string_view tax_withheld;
    std::string_view social_other;
    std::string_view social_security = "431";
};

inline constexpr PlanCodes OHADA_CODES{false, "131", "139", "121", "129", "111",
                                       "118", "422", "447", "433", "431"};
inline constexpr PlanCodes LEGACY_CODES{true,   "120", "129", "110", "119", "1061",
                                        "1068", "421", "442", "438", "431"};

// The earlier numbering exactly when the chart has 120 and not 131.
inline constexpr const PlanCodes& resolve_plan_codes(bool has_120, bool has_131) {
    return has_120 && !has_131 ? LEGACY_CODES : OHADA_CODES;
}

}  // namespace ledrino::domain
