#pragma once
// The book's currencies and the rates people typed for them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/currency.hpp"

namespace ledrino::data {

class Database;

// Every row of `currencies`, by code.
std::vector<domain::Currency> list_currencies(Database& db);
std::optional<domain::Currency> find_currency(Database& db, std::string_view code);

// Inserts the row or replaces the one of the same code; an empty rate date is
// stored as NULL (an indicative rate nobody typed).
void upsert_currency(Database& db, const domain::Currency& currency);
void set_currency_rate(Database& db, std::string_view code, double rate,
                       std::string_view rate_date);
void delete_currency(Database& db, std::string_view code);

// Whether any row of the book is expressed in the currency (every table with a
// currency column except `currencies` itself).
bool currency_in_use(Database& db, std::string_view code);

}  // namespace ledrino::data
