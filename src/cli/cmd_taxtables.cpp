// `taxtables [import <fichier>]`: the dated tax-table versions of the book and
// what looks wrong with them, or an update file installed.
#include <fmt/format.h>

#include <filesystem>

#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/tax.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;

int import_update(const Arguments& args) {
    if (args.size() != 4) {
        fmt::print("Usage: ledrino taxtables import <fichier>\n");
        return 1;
    }
    const fs::path path = args[3];
    // The whole file is read and checked before the book is opened: a wrong
    // file leaves the data folder as it was.
    const std::string text = [&] {
        try {
            return service::read_tax_update_file(path);
        } catch (const domain::ValueError& e) {
            throw CliInputError(e.what());
        }
    }();
    try {
        domain::parse_tax_update(text);
    } catch (const domain::ValueError& e) {
        throw CliInputError(fmt::format("{} : {}", path.filename().string(), e.what()));
    }
    return with_book([&](service::LedrinoService& book) {
        int added = 0;
        try {
            added = service::TaxTables(book).import_tax_update(path);
        } catch (const domain::ValueError& e) {
            throw CliInputError(e.what());
        }
        fmt::print("{} version(s) de barème installée(s).\n", added);
        return 0;
    });
}

void list_versions(service::LedrinoService& book) {
    const auto& profile = service::CountrySetup(book).country_profile();
    fmt::print("Pays : {} · devise du livre : {}\n", profile.label, book.currency());
    fmt::print("{}{}Source\n", left("Impôt", 8), left("En vigueur dès", 16));
    fmt::print("{}\n", std::string(60, '-'));
    service::TaxTables tax(book);
    const std::string country = tax.active_country();
    for (const auto& version : tax.tax_versions()) {
        // Another country's baseline (kept from a former choice) never applies here.
        if (version.country && *version.country != country) continue;
        fmt::print("{}{}{}\n", left(domain::upper_ascii(version.tax), 8),
                   left(version.effective_date, 16), version.source);
    }
    const auto warnings = tax.fiscal_warnings();
    if (!warnings.empty()) fmt::print("\n");
    for (const auto& warning : warnings) fmt::print("⚠  {}\n", warning);
}

int cmd_taxtables(const Arguments& args) {
    if (args.size() > 2 && args[2] == "import") return import_update(args);
    return with_book([](service::LedrinoService& book) {
        list_versions(book);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"taxtables", "barèmes fiscaux (versions datées)"},
    {"taxtables import <file>", "installer une mise à jour JSON"},
};
const CommandRow row{{"taxtables", USAGE, cmd_taxtables}};

}  // namespace
}  // namespace ledrino::cli
