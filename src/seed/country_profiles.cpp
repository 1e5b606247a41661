#include "seed/country_profiles.hpp"

namespace ledrino::seed {

std::span<const CountryProfile> country_profiles() {
    static const std::vector<CountryProfile> PROFILES{
        {.code = "RDC",
         .label = "République démocratique du Congo",
         .default_currency = "CDF",
         .tax_baseline = "baseline.json",
         .tax_id_label = "NIF",
         .labels = {.tva = "TVA",
                    .ibp = "IBP",
                    .ibp_full = "Impôt sur les Bénéfices et Profits (IBP)",
                    .ipr = "IPR",
                    .ipr_full = "Impôt Professionnel sur les Rémunérations (IPR)",
                    .social_fund = "CNSS",
                    .social_fund_full = "Caisse Nationale de Sécurité Sociale (CNSS)"},
         .starter_currencies = {},
         .mobile_money = {"MPESA", "AIRTEL", "ORANGE", "AFRICELL"}},
    };
    return PROFILES;
}

}  // namespace ledrino::seed
