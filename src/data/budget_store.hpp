#pragma once
// The stored side of budgets: the `budget_lines` rows, one amount per
// (year, account, month), month 0 meaning the whole year.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/budget.hpp"

namespace ledrino::data {

class Database;

class BudgetStore {
public:
    explicit BudgetStore(Database& db) : db_(db) {}

    // The chart's title of the account; absent when the chart lacks it.
    std::optional<std::string> account_title(std::string_view code);
    // Inserts the row, or replaces the amount and note of the existing one.
    void put(int year, std::string_view account, int month, std::int64_t amount,
             std::string_view note);
    // False when there was no such row.
    bool remove(int year, std::string_view account, int month);
    // Every row of the account in the year (yearly and monthly); how many went.
    int remove_account_year(int year, std::string_view account);
    // The rows of one year and month, by account code.
    std::vector<domain::BudgetLine> lines(int year, int month);
    // Every row of the year, all months, by account code then month.
    std::vector<domain::BudgetLine> year_lines(int year);

private:
    Database& db_;
};

}  // namespace ledrino::data
