#pragma once
// The budget against what the books show, from the stored rows and the sums
// of the period's lines per account.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/budget.hpp"

namespace ledrino::reports {

// Debit and credit of one account's own lines in the period.
struct ActualSums {
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// `lines`: the budget rows of the year (every month) or of the one month
// asked for, by account code. Without a month, an account's budget is the sum
// of its monthly rows when that sum is not 0, else its yearly row. Class 7
// accounts take credit − debit and go to the products; every other account
// takes debit − credit and goes to the charges.
domain::Budget budget_from_rows(int year, std::optional<int> month,
                                const std::vector<domain::BudgetLine>& lines,
                                const std::map<std::string, ActualSums>& actuals);

}  // namespace ledrino::reports
