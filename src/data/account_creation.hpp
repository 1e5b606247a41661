#pragma once
// Creating an account that an import needs, when the chart lacks it.
#include <string_view>

#include "domain/account.hpp"

namespace ledrino::data {

class Database;

// Writes the account (active) unless an account with this code exists, inside
// the caller's transaction if any; true when it was written.
bool add_account_if_absent(Database& db, std::string_view code, std::string_view name,
                           domain::Side side);

}  // namespace ledrino::data
