#pragma once
// Entry numbers "ECR-<year>-<sequence on six digits>", one sequence per year.
#include <cstdint>
#include <string>
#include <string_view>

namespace ledrino::domain {

inline constexpr std::string_view ENTRY_NUMBER_PREFIX = "ECR";

// entry_number(2025, 42) == "ECR-2025-000042"; a sequence above 999999 keeps all its digits.
std::string entry_number(int year, std::int64_t sequence);

// Sequence after the last hyphen, 0 when there is no hyphen or it is not a number.
std::int64_t entry_number_seq(std::string_view number);

}  // namespace ledrino::domain
