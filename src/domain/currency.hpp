#pragma once
// Currencies and how each relates to the book's central currency.
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::domain {

struct Currency {
    std::string code{};
    std::string name{};
    std::string symbol{};
    // Central-currency units per unit of this currency (the name is historical
    // and kept whatever the central currency is).
    double rate_to_cdf = 1.0;
    // Day a person last typed the rate (AAAA-MM-JJ); empty while it is the seeded figure.
    std::string rate_date{};

    bool is_central(std::string_view central) const;
};

// Same code; EUR against XOF, XAF or KMF; XOF against XAF and back.
bool is_pegged(std::string_view code, std::string_view central);

// "central", "fixe" (pegged), "confirme" (a rate date is known) or "indicatif".
std::string_view rate_status(std::string_view code, std::string_view central,
                             std::optional<std::string_view> rate_date = std::nullopt);

}  // namespace ledrino::domain
