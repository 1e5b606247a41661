#include "service/country_setup.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "data/currency_store.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "seed/starter_currencies.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

bool CountrySetup::country_chosen() const {
    const std::string c =
        domain::upper_ascii(domain::trim_view(service_.config().get_string("country")));
    const auto all = service_.country_profiles();
    return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.code == c; });
}

const seed::CountryProfile& CountrySetup::country_profile() const {
    return service_.profile(service_.config().get_string("country", seed::DEFAULT_COUNTRY));
}

const seed::FiscalLabels& CountrySetup::fiscal_labels() const {
    return country_profile().labels;
}

void CountrySetup::prune_starter_currencies() {
    if (!country_chosen()) return;
    const auto& p = country_profile();
    if (p.code == seed::DEFAULT_COUNTRY) return;
    const std::string central = service_.currency();
    data::CurrencyStore store(service_.db());
    for (const auto& starter : seed::SEED_CURRENCIES) {
        const std::string_view code = starter.code;
        const bool kept =
            code == p.default_currency || code == central || code == "CDF" ||
            std::any_of(p.starter_currencies.begin(), p.starter_currencies.end(),
                        [&](const seed::ProfileCurrency& c) { return c.code == code; });
        if (kept || store.in_use(code)) continue;
        store.remove(code);
    }
}

void CountrySetup::apply_country_starter_currencies(std::string_view code) {
    service_.require(domain::Permission::Config);
    const auto& p = service_.profile(code);
    data::Transaction tx(service_.db());
    data::CurrencyStore store(service_.db());
    for (const auto& c : p.starter_currencies)
        store.upsert(domain::Currency{.code = std::string(c.code),
                                      .name = std::string(c.name),
                                      .symbol = std::string(c.symbol),
                                      .rate_to_cdf = c.rate,
                                      .rate_date = {}});
    prune_starter_currencies();
    tx.commit();
}

void CountrySetup::confirm_country(std::string_view code) {
    service_.require(domain::Permission::Config);
    const std::string c = domain::upper_ascii(domain::trim_view(code));
    const auto all = service_.country_profiles();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.code == c; });
    if (it == all.end())
        throw domain::ValueError("Pays inconnu : choisissez un pays OHADA de la liste.");
    if (it->default_currency != service_.currency())
        throw domain::ValueError(fmt::format(
            "La devise de ce livre est {} ; celle de ce pays est {}. Changer de devise centrale "
            "n'est possible que sur un livre sans écriture.",
            service_.currency(), it->default_currency));
    service_.config().set("country", c);
    service_.save_config();
    service_.audit("pays du livre", c);
}

}  // namespace ledrino::service
