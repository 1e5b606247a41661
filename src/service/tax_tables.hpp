#pragma once
// Tax parameters of the book: the set in force for a tax at a date (the
// built-in defaults overlaid by the dated version in force), the version
// history, update files (by hand or dropped into the data folder's
// `tax_updates`, installed at each opening with the country's baseline), the
// warnings the book can detect, and the payroll-tax calculator.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/tax_store.hpp"
#include "domain/date.hpp"
#include "domain/tax.hpp"

namespace ledrino::service {

class LedrinoService;

// The drop-in folder of update files, inside the data folder.
inline constexpr std::string_view TAX_UPDATES_FOLDER = "tax_updates";
inline constexpr std::string_view ONBOARDING_SOURCE = "Configuration initiale (assistant)";

class TaxTables {
public:
    explicit TaxTables(LedrinoService& service) : service_(service) {}

    // The parameter set of a tax key on the date (today when absent).
    nlohmann::json tax_params(std::string_view tax, std::optional<domain::Date> when = {});
    // `rate` of the `tva` set, 0.16 when it has none.
    domain::Decimal tva_rate(std::optional<domain::Date> when = {});
    // Stored versions of one key (all when empty), by key, newest first.
    std::vector<data::StoredTaxVersion> tax_versions(std::string_view tax = {});

    // Right "config". One version for every country; false when that content
    // was already stored. The date and the parameters are checked first.
    bool add_tax_version(std::string_view tax, std::string_view effective_date,
                         const nlohmann::json& data, std::string_view source);
    // Right "config". Installs every version of the file, all or none, and
    // returns how many were new; `country` tags a baseline. ValueError with a
    // French sentence for a missing, oversized or malformed file. Audit "mise à
    // jour barèmes" when something was added by a signed-in user.
    int import_tax_update(const std::filesystem::path& path,
                          const std::optional<std::string>& country = std::nullopt);

    // The country's baseline, then every *.json of tax_updates by name; a file
    // that fails is recorded with its name and the others go on. Replaces the
    // notes and errors of the last run; returns how many versions were new.
    // Never throws.
    int sync_tax_tables();
    // What the last synchronisation installed from tax_updates and what failed.
    const std::vector<std::string>& sync_notes();
    const std::vector<std::string>& sync_errors();

    // Tax inconsistencies the book can detect, as finished sentences.
    std::vector<std::string> fiscal_warnings();

    // The payroll tax of a base with the scale in force at `when` (today when
    // absent), one part. ValueError for a negative base.
    domain::IprResult ipr(const domain::Decimal& base, int dependents,
                          domain::Periodicite periodicite = domain::Periodicite::Mensuel,
                          std::optional<domain::Date> when = std::nullopt);

    // The fiscal step of the first-run wizard. Right "config". `percent` is
    // typed ("18", "19,25"); "Taux de TVA invalide." otherwise. Written into
    // `tva_rate`, and stored as a `tva` version from 1 January of `start_year`
    // when it differs from the rate in force then.
    void set_onboarding_vat_rate(std::string_view percent, int start_year);

    // The configured country code, or the default one when none is set.
    std::string active_country() const;

private:
    // Adds the versions not stored yet in one transaction, with `audit(n)` in
    // it when some were; returns how many. Nothing new takes no write lock, so
    // the opening of a book another workstation is writing does not wait.
    int install(const std::vector<domain::TaxVersion>& versions,
                const std::optional<std::string>& country,
                const std::function<void(int)>& audit = {});
    void forget_resolved();

    LedrinoService& service_;
};

// Reads an update file whole, refusing what is not one before parsing it: a
// missing file, a folder, more than MAX_TAX_UPDATE_BYTES, nesting deeper than
// the JSON guard.
std::string read_tax_update_file(const std::filesystem::path& path);

}  // namespace ledrino::service
