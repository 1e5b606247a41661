/*
 * Ties the book to a country by storing its code in the configuration and bringing currencies, tax
 * tables and account titles into line with it. choose_country is the full path: a book without
 * entries takes the profile's currency and starter currencies in one transaction, while a book
 * with entries passes through confirm_country, which leaves the currency alone. Both branches then
 * sync the tax tables and retitle accounts. The pruning and the profile lookups read the country
 * from the configuration, so it must be set there before they are called.
 */
#include "service/country_setup.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "data/account_store.hpp"
#include "data/currency_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "seed/starter_currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::service {

// Trims and upper-cases the stored value before comparing, so a hand-edited lower-case code still
// matches. A code that no profile carries counts as not chosen, even though the key is set.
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

// Walks only the seeded codes, so a currency outside that list is never touched. It does nothing
// while no known country is chosen or when the default one is.
void CountrySetup::prune_starter_currencies() {
    if (!country_chosen()) return;
    const auto& p = country_profile();
    if (p.code == seed::DEFAULT_COUNTRY) return;
    const std::string central = service_.currency();
    data::CurrencyStore store(service_.db());
    for (const auto& starter : seed::SEED_CURRENCIES) {
        const std::string_view code = starter.code;
        // CDF stays whatever the country, as do the profile's own currency, the book's central one
        // and the profile's starters.
        const bool kept =
            code == p.default_currency || code == central || code == "CDF" ||
            std::any_of(p.starter_currencies.begin(), p.starter_currencies.end(),
                        [&](const seed::ProfileCurrency& c) { return c.code == code; });
        // Rows that still refer to the currency protect it from deletion, even when the country
        // has no need of it.
        if (kept || store.in_use(code)) continue;
        store.remove(code);
    }
}

void CountrySetup::apply_country_starter_currencies(std::string_view code) {
    service_.require(domain::Permission::Config);
    const auto& p = service_.profile(code);
    data::Transaction tx(service_.db());
    data::CurrencyStore store(service_.db());
    // The empty rate_date leaves the rate undated, so Currencies::rate_status has no date to go by
    // until someone sets the rate.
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
    // Existing entries are in the book's currency and nothing here converts them, so only a
    // country with that same currency is accepted.
    if (it->default_currency != service_.currency())
        throw domain::ValueError(fmt::format(
            "La devise de ce livre est {} ; celle de ce pays est {}. Changer de devise centrale "
            "n'est possible que sur un livre sans écriture.",
            service_.currency(), it->default_currency));
    service_.config().set("country", c);
    service_.save_config();
    service_.audit("pays du livre", c);
}

// An empty country counts as the default one, but an unknown code does not: it gives false here,
// and country_chosen() is false for it too.
bool CountrySetup::fiscal_applies() const {
    const std::string c =
        domain::upper_ascii(domain::trim_view(service_.config().get_string("country")));
    return c.empty() || c == seed::DEFAULT_COUNTRY;
}

void CountrySetup::choose_country(std::string_view code) {
    service_.require(domain::Permission::Config);
    const std::string c = domain::upper_ascii(domain::trim_view(code));
    const auto all = service_.country_profiles();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.code == c; });
    if (it == all.end())
        throw domain::ValueError("Pays inconnu : choisissez un pays OHADA de la liste.");
    // One entry is enough to rule out a change of central currency, so such a book can only have
    // its country confirmed.
    if (service_.repo().entry_count() > 0) {
        confirm_country(c);
    } else {
        // The currencies and the settings go together: a failure leaves both.
        const std::string old_country = service_.config().get_string("country");
        // Both old values are taken before the try block, because the handler needs them after the
        // settings have been overwritten.
        const std::string old_currency = service_.config().get_string("currency");
        try {
            data::Transaction tx(service_.db());
            data::CurrencyStore store(service_.db());
            for (const auto& cur : it->starter_currencies)
                store.upsert(domain::Currency{.code = std::string(cur.code),
                                              .name = std::string(cur.name),
                                              .symbol = std::string(cur.symbol),
                                              .rate_to_cdf = cur.rate,
                                              .rate_date = {}});
            // Must precede prune_starter_currencies(), which reads the country from the
            // configuration and would otherwise prune for the old one.
            service_.config().set("country", c);
            service_.config().set("currency", std::string(it->default_currency));
            prune_starter_currencies();
            service_.audit("pays du livre", c);
            // Saved before the commit: if writing the file throws, the commit is never reached and
            // the currency rows are not kept.
            service_.save_config();
            tx.commit();
        } catch (...) {
            // The transaction does not cover the settings in memory, so they are put back by hand.
            // An empty old country is erased rather than stored, which returns the book to having
            // none.
            if (old_country.empty())
                service_.config().erase("country");
            else
                service_.config().set("country", old_country);
            service_.config().set("currency", old_currency);
            throw;
        }
    }
    // Runs for both branches, once the new country is stored. The tables are synced before the
    // titles, which are chosen by the country TaxTables reports as active.
    TaxTables(service_).sync_tax_tables();
    localize_plan_labels();
}

// Renames an account only when its present title is one of the program's own variants. A second
// run for the same country finds the titles already right, returns 0 and adds no audit line.
int CountrySetup::localize_plan_labels() {
    service_.require(domain::Permission::Config);
    data::AccountStore accounts(service_.db());
    // True for a chart that has account 120 but not 131; a chart holding both is not legacy. It
    // selects which list of titles applies.
    const bool legacy = accounts.name("120").has_value() && !accounts.name("131").has_value();
    const std::string country = TaxTables(service_).active_country();
    data::Transaction tx(service_.db());
    int changed = 0;
    for (const auto& wanted : seed::plan_account_names(country, legacy)) {
        const std::optional<std::string> current = accounts.name(wanted.code);
        if (!current || *current == wanted.label) continue;
        const auto ours = seed::plan_name_variants(wanted.code);
        // A title outside the known variants was typed by a user and is left as it is.
        if (std::find(ours.begin(), ours.end(), *current) == ours.end()) continue;
        if (accounts.rename(wanted.code, wanted.label)) ++changed;
    }
    if (changed > 0)
        service_.audit("intitulés du pays", fmt::format("{} compte(s) — {}", changed, country));
    tx.commit();
    return changed;
}

}  // namespace ledrino::service
