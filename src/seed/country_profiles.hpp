#pragma once
// Country profiles: what a book's country decides (its currency, what the
// taxpayer identifier and the taxes are called, the currencies a new book of
// that country starts with, its tax baseline and mobile-money operators).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
// The named profile (exact code), or the default one for any other code.
const CountryProfile& profile(std::string_view code);
// (code, label) of every profile, in order.
std::vector<std::pair<std::string_view, std::string_view>> choices();

// The title of a payroll account in a country's words.
struct PlanAccountName {
    std::string code;
    std::string label;
};
// The payroll accounts a country names: social security (431), the other
// social bodies (438 on the legacy codes, else 433) and the withheld payroll
// tax (442 on the legacy codes, else 447). A code not in the table is the
// default country.
std::vector<PlanAccountName> plan_account_names(std::string_view code, bool legacy);
// Every title the program itself gives the account, in any country, on legacy
// or current codes: what a user has not renamed.
std::vector<std::string> plan_name_variants(std::string_view account);

// The content of a tax baseline shipped with the program (an update file:
// one version object or a list), by its file name; absent when there is none.
std::optional<std::string_view> tax_baseline(std::string_view file_name);

}  // namespace ledrino::seed
