/*
 * Maintains the currency table and converts amounts between a currency and the book's central one.
 * Codes are trimmed and upper-cased before use, and set_rate and add_currency pass each rate
 * through checked_rate before it reaches the store. A rate is the number of central units for one
 * unit of the currency, so the central currency counts as 1 without its row being read. This holds
 * for to_cdf and convert_from_cdf too: amounts in the central currency pass through them
 * unchanged, even when that is not CDF. The display currency of an account lives in the
 * configuration, not in the table.
 */
#include "service/currencies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "data/currency_store.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {
namespace {

using domain::ValueError;

std::string upper_code(std::string_view code) {
    return domain::upper_ascii(domain::trim_view(code));
}

// Expects a code already in upper case: "usd" fails, "USD" passes.
bool is_three_letters(std::string_view code) {
    return code.size() == 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// CDF is hidden as technical only while another currency is central and no row uses it. Once a row
// does, it shows up in list() like the rest.
bool Currencies::is_technical_currency(std::string_view code) {
    return upper_code(code) == "CDF" && service_.currency() != "CDF" &&
           !data::CurrencyStore(service_.db()).in_use("CDF");
}

std::vector<domain::Currency> Currencies::list() {
    const std::string central = service_.currency();
    std::vector<domain::Currency> rows;
    std::optional<domain::Currency> central_row;
    for (auto& row : data::CurrencyStore(service_.db()).list()) {
        if (row.code == central) {
            // Set aside during the walk so that it can go first; the others keep the store's
            // order. Without a row for the central currency, the list simply lacks it.
            central_row = std::move(row);
        } else if (!is_technical_currency(row.code)) {
            rows.push_back(std::move(row));
        }
    }
    if (central_row) rows.insert(rows.begin(), std::move(*central_row));
    return rows;
}

// An unknown code is refused when strict, as posting at a made-up rate would falsify the amount.
// Otherwise it counts as 1, which suits display.
double Currencies::rate_for(std::string_view code, bool strict) {
    const std::string c = upper_code(code);
    if (c.empty() || c == service_.currency()) return 1.0;
    if (auto row = data::CurrencyStore(service_.db()).find(c)) return row->rate_to_cdf;
    if (strict) throw ValueError(domain::unknown_currency_for_posting(c));
    return 1.0;
}

double Currencies::checked_rate(std::string_view code, double rate) const {
    const std::string c = upper_code(code);
    if (!std::isfinite(rate)) throw ValueError(fmt::format("Taux {} : un nombre est attendu.", c));
    if (c == service_.currency()) {
        if (rate != 1.0)
            throw ValueError(fmt::format("{} est la devise centrale : son taux est fixé à 1.", c));
        return rate;
    }
    // Both bounds are excluded: zero would make the division in convert_from_cdf impossible, and
    // MAX_RATE itself is refused.
    if (!(rate > 0.0 && rate < MAX_RATE))
        throw ValueError(
            fmt::format("Taux {} : un nombre positif et raisonnable est attendu (ex. 2850).", c));
    return rate;
}

double Currencies::checked_rate(std::string_view code, std::string_view rate_text) const {
    std::string text;
    // Accepts a decimal comma: "2850,5" is parsed as 2850.5.
    for (char ch : domain::trim_view(rate_text)) text.push_back(ch == ',' ? '.' : ch);
    double rate = 0;
    try {
        rate = domain::Decimal::parse(text).to_double();
    } catch (const domain::Error&) {
        throw ValueError(fmt::format("Taux {} : un nombre est attendu.", upper_code(code)));
    }
    // Outside the try block, so that the range and central-currency messages reach the caller
    // instead of being replaced by "un nombre est attendu".
    return checked_rate(code, rate);
}

void Currencies::set_rate(std::string_view code, double rate) {
    service_.require(domain::Permission::Config);
    const std::string c = upper_code(code);
    data::CurrencyStore store(service_.db());
    if (!store.find(c)) throw ValueError(domain::unknown_currency(c));
    const double checked = checked_rate(c, rate);
    // Stamps today's date along with the rate; rate_status later relies on that date.
    store.set_rate(c, checked, domain::iso_date(service_.today()));
}

void Currencies::add_currency(std::string_view code, std::string_view name, std::string_view symbol,
                              double rate) {
    service_.require(domain::Permission::Config);
    const std::string c = upper_code(code);
    if (!is_three_letters(c)) throw ValueError("Code devise : trois lettres (ISO 4217), ex. USD.");
    if (domain::trim_view(name).empty()) throw ValueError("Indiquez le nom de la devise.");
    const double checked = checked_rate(c, rate);
    // An upsert, so adding a code that already exists replaces its name, symbol and rate.
    data::CurrencyStore(service_.db())
        .upsert(domain::Currency{.code = c,
                                 .name = domain::trim(name),
                                 .symbol = domain::trim(symbol),
                                 .rate_to_cdf = checked,
                                 .rate_date = domain::iso_date(service_.today())});
}

// A missing row and a row with an empty date are treated alike: both hand over no date.
std::string Currencies::rate_status(std::string_view code) {
    const std::string c = upper_code(code);
    if (is_technical_currency(c)) return "technique";
    std::optional<std::string> rate_date;
    if (auto row = data::CurrencyStore(service_.db()).find(c); row && !row->rate_date.empty())
        rate_date = row->rate_date;
    return std::string(domain::rate_status(c, service_.currency(), rate_date));
}

// An empty argument means every currency of list(). The codes returned are upper-cased, and a code
// given twice is reported twice.
std::vector<std::string> Currencies::unconfirmed_rates(std::vector<std::string> codes) {
    if (codes.empty())
        for (const auto& row : list()) codes.push_back(row.code);
    std::vector<std::string> unconfirmed;
    for (const auto& code : codes)
        if (rate_status(code) == "indicatif") unconfirmed.push_back(upper_code(code));
    return unconfirmed;
}

domain::Decimal Currencies::to_cdf(const domain::Decimal& amount, std::string_view code) {
    const std::string c = upper_code(code);
    if (c.empty() || c == service_.currency()) return amount;
    // Strict, so an unknown currency throws instead of being converted at 1. With CDF central and
    // USD at 2850, 10 USD gives 28500.
    return amount * domain::Decimal::from_double(rate_for(c, true));
}

std::int64_t Currencies::convert_from_cdf(std::int64_t minor, std::string_view display) {
    const std::string c = upper_code(display);
    if (c.empty() || c == service_.currency()) return minor;
    const double rate = rate_for(c);
    if (rate == 0.0) return minor;
    // Rounds to a whole number, ties going to the even neighbour: at a rate of 2850, 7125 is 2.5
    // and gives 2, while 9975 is 3.5 and gives 4.
    return domain::Decimal(minor)
        .divide(domain::Decimal::from_double(rate), 0, domain::Rounding::HalfEven)
        .to_int64();
}

// Falls back to the central currency when the setting is absent or not an object, or when the
// account has no text value in it.
std::string Currencies::account_display_currency(std::string_view account) const {
    const auto map = service_.config().get_json("account_display_currency");
    if (map.is_object()) {
        auto it = map.find(std::string(account));
        if (it != map.end() && it->is_string()) return it->get<std::string>();
    }
    return service_.currency();
}

void Currencies::set_account_display_currency(std::string_view account, std::string_view display) {
    // Works on a copy, so the change takes effect only when it is set back below. A value that is
    // not an object is replaced by an empty one.
    auto map = service_.config().get_json("account_display_currency");
    if (!map.is_object()) map = nlohmann::ordered_json::object();
    const std::string c = upper_code(display);
    // The central currency is stored as no entry at all, so the account goes on following the
    // book's currency.
    if (c.empty() || c == service_.currency())
        map.erase(std::string(account));
    else
        map[std::string(account)] = c;
    service_.config().set("account_display_currency", map);
    service_.save_config();
}

}  // namespace ledrino::service
