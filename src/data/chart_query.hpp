#pragma once
// The chart of accounts as a plain list, for pickers and suggestions.
#include <string>
#include <utility>
#include <vector>

namespace ledrino::data {

class Database;

// Every account of the chart as (code, name), by code.
std::vector<std::pair<std::string, std::string>> chart_accounts(Database& db);

}  // namespace ledrino::data
