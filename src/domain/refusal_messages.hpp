#pragma once
// Refusal sentences that more than one place writes, or that the error
// catalog recognises: built here only, so a store, a service and the catalog
// cannot drift apart.
#include <cstdint>
#include <string>
#include <string_view>

namespace ledrino::domain {

inline constexpr std::string_view READ_ONLY_ROLE =
    "Rôle en lecture seule : enregistrement non autorisé.";

// A report total (or a sum the database computes for one) beyond the 64-bit
// range of amounts.
inline constexpr std::string_view TOTAL_TOO_LARGE_TO_SHOW =
    "Total trop élevé pour être présenté : les montants du livre dépassent la capacité des "
    "totaux.";

std::string closed_year_for_posting(int year);
std::string closed_year_for_deletion(int year);
// Posting in a currency the book does not know.
std::string unknown_currency_for_posting(std::string_view code);
// Any other use of a currency the book does not know (setting its rate, …).
std::string unknown_currency(std::string_view code);
std::string unknown_journal(std::string_view code);
std::string unknown_account(std::string_view code);
std::string inactive_account(std::string_view code);
std::string unknown_cost_center(std::int64_t id);
std::string reserved_revaluation_reference();
std::string reserved_opening_reference();
std::string entry_not_found(std::int64_t id);

}  // namespace ledrino::domain
