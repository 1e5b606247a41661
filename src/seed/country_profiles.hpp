#pragma once
// Country profiles: what a book's country decides (its currency, what the
// taxpayer identifier and the taxes are called, the currencies a new book of
// that country starts with).
#include <span>
#include <string_view>
#include <vector>

namespace ledrino::seed {

struct ProfileCurrency {
    std::string_view code;
    std::string_view name;
    std::string_view symbol;
    double rate;  // units of the book currency per unit
};

struct FiscalLabels {
    std::string_view tva;
    std::string_view ibp;
    std::string_view ibp_full;
    std::string_view ipr;
    std::string_view ipr_full;
    std::string_view social_fund;
    std::string_view social_fund_full;
};

struct CountryProfile {
    std::string_view code;
    std::string_view label;
    std::string_view default_currency;
    std::string_view tax_baseline;  // file name of the country's tax baseline
    std::string_view tax_id_label;
    FiscalLabels labels;
    std::vector<ProfileCurrency> starter_currencies;
    std::vector<std::string_view> mobile_money;
};

inline constexpr std::string_view DEFAULT_COUNTRY = "RDC";

// The profiles a book may choose, in the order offered to the user.
std::span<const CountryProfile> country_profiles();

}  // namespace ledrino::seed
