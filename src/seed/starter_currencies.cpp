/*
 * Keeps the fixed table of starter currencies and looks rows up in it by code.
 */
#include "seed/starter_currencies.hpp"

namespace ledrino::seed {

// Rates are in CDF, hence 1.0 for CDF itself; 100 USD come to 285,000 CDF.
const std::array<StarterCurrency, 7> SEED_CURRENCIES{{
    {"CDF", "Franc Congolais", "FC", 1.0},
    {"USD", "Dollar américain", "$", 2850.0},
    {"EUR", "Euro", "€", 3100.0},
    {"CNY", "Yuan (Renminbi)", "¥", 395.0},
    {"XAF", "Franc CFA (FCFA)", "FCFA", 4.73},
    {"KES", "Shilling (kényan)", "KSh", 22.0},
    {"ZAR", "Rand", "R", 155.0},
}};

// The match is exact, so "usd" finds nothing. The pointer refers to the static table and must not
// be freed.
const StarterCurrency* find_seed_currency(std::string_view code) {
    for (const auto& c : SEED_CURRENCIES)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace ledrino::seed
