#pragma once
// Currencies every book starts with, with an indicative rate in CDF for one
// unit (no rate date: nobody typed these rates).
#include <array>
#include <string_view>

namespace ledrino::seed {

struct StarterCurrency {
    std::string_view code;
    std::string_view name;
    std::string_view symbol;
    double rate;  // CDF for one unit
};

extern const std::array<StarterCurrency, 7> SEED_CURRENCIES;

// The starter row of that code, or null.
const StarterCurrency* find_seed_currency(std::string_view code);

}  // namespace ledrino::seed
