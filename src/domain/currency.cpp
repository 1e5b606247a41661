/*
 * Classifies a currency against the central one, comparing codes trimmed and in upper case.
 */
#include "domain/currency.hpp"

#include "domain/text.hpp"

namespace ledrino::domain {

namespace {

std::string norm(std::string_view code) {
    return upper_ascii(trim_view(code));
}

bool is_cfa(std::string_view code) {
    return code == "XOF" || code == "XAF";
}

}  // namespace

bool Currency::is_central(std::string_view central) const {
    return norm(code) == norm(central);
}

bool is_pegged(std::string_view code, std::string_view central) {
    const std::string c = norm(code), k = norm(central);
    if (c == k) return true;
    // EUR counts as pegged here when it is `code` and the CFA or KMF currency is central.
    if (c == "EUR" && (is_cfa(k) || k == "KMF")) return true;
    return is_cfa(c) && is_cfa(k);
}

std::string_view rate_status(std::string_view code, std::string_view central,
                             std::optional<std::string_view> rate_date) {
    // Must come before the peg test: is_pegged also accepts equal codes, so the central currency
    // would otherwise read "fixe".
    if (norm(code) == norm(central)) return "central";
    if (is_pegged(code, central)) return "fixe";
    if (rate_date && !trim_view(*rate_date).empty()) return "confirme";
    return "indicatif";
}

}  // namespace ledrino::domain
