#pragma once
// The book's currencies and rates: the list offered to users, the rate of a
// currency for posting and for display, the checks of a typed rate, the rate
// statuses, and the currency each account is shown in. The central currency
// itself is the service's (LedrinoService::currency()).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/currency.hpp"
#include "domain/decimal.hpp"

namespace ledrino::service {

class LedrinoService;

// Largest rate accepted for a currency (exclusive), as for entries.
inline constexpr double MAX_RATE = 1000000000.0;

class Currencies {
public:
    explicit Currencies(LedrinoService& service) : service_(service) {}

    // Central first, then by code; the technical CDF row left out.
    std::vector<domain::Currency> list();
    // The rate of a currency; an unknown one gives 1 for display, but with
    // `strict` (every posting path) fails with "Devise inconnue : …".
    double rate_for(std::string_view code, bool strict = false);
    // The rate checked for the currency: a number strictly between 0 and
    // MAX_RATE, exactly 1 for the central currency.
    double checked_rate(std::string_view code, double rate) const;
    double checked_rate(std::string_view code, std::string_view rate_text) const;
    // Right Config; stored with today's date, which confirms it.
    void set_rate(std::string_view code, double rate);
    // Right Config; a row of the same code is replaced.
    void add_currency(std::string_view code, std::string_view name, std::string_view symbol,
                      double rate);

    // The CDF row of a book whose central currency is not CDF and where nothing
    // is expressed in CDF: kept only because the schema's defaults name it.
    bool is_technical_currency(std::string_view code);
    // "central", "fixe", "confirme", "indicatif" or "technique".
    std::string rate_status(std::string_view code);
    // Among the codes (all listed currencies when empty), those still indicative.
    std::vector<std::string> unconfirmed_rates(std::vector<std::string> codes = {});

    // A major-unit amount in central major units (exact; the caller rounds).
    domain::Decimal to_cdf(const domain::Decimal& amount, std::string_view code);
    // Central minor units shown in another currency (ties to even); display only.
    std::int64_t convert_from_cdf(std::int64_t minor, std::string_view currency);

    // The currency an account's amounts are shown in (the central one unless set).
    std::string account_display_currency(std::string_view account) const;
    // An empty or central currency removes the preference; saved at once.
    void set_account_display_currency(std::string_view account, std::string_view currency);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
