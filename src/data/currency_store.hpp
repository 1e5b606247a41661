#pragma once
// The book's currencies and the rates people typed for them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/currency.hpp"

namespace ledrino::data {

class Database;

class CurrencyStore {
public:
    explicit CurrencyStore(Database& db) : db_(db) {}

    // Every row of `currencies`, by code.
    std::vector<domain::Currency> list();
    std::optional<domain::Currency> find(std::string_view code);

    // Inserts the row or replaces the one of the same code; an empty rate date
    // is stored as NULL (an indicative rate nobody typed).
    void upsert(const domain::Currency& currency);
    void set_rate(std::string_view code, double rate, std::string_view rate_date);
    void remove(std::string_view code);

    // Whether any row of the book is expressed in the currency (every table
    // with a currency column except `currencies` itself).
    bool in_use(std::string_view code);

private:
    Database& db_;
};

}  // namespace ledrino::data
