// `migrate`: the legacy journal files of the working directory into the ledger.
#include <fmt/format.h>

#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/legacy_migration.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {
namespace {

// Error lines shown per file.
constexpr std::size_t SHOWN_ERRORS = 5;

// Imports through LegacyMigration, which calls print_file with the outcome of a file, then closes
// with the balance of the book. Arguments are refused before with_book is called, so a mistaken
// call imports nothing.
int cmd_migrate(const Arguments& args) {
    // The command reads only the two legacy files of the working directory: a
    // file named here would not be the one imported.
    if (args.size() > 2)
        throw CliInputError(fmt::format(
            "Argument inattendu : « {} ». migrate n'en prend aucun : il importe {} et {} du "
            "dossier courant.",
            args[2], migration::LEGACY_FILES[0], migration::LEGACY_FILES[1]));
    return with_book([&](service::LedrinoService& service) {
        const std::string currency = service.currency();
        std::size_t total = 0;
        // Captures total by reference: each call adds its imported entries to the sum printed
        // after the migration. The summary line gives the full number of errors, even though fewer
        // may be listed under it; with 8 errors it says erreurs=8 and shows the first 5.
        const auto print_file = [&total](const service::LegacyFileImport& done) {
            const migration::MigrationReport& report = done.report;
            total += report.imported;
            fmt::print("{} importées={}  ignorées={}  nouveaux comptes={}  erreurs={}\n",
                       left(done.file, 24), report.imported, report.skipped,
                       report.created_accounts, report.errors.size());
            for (std::size_t i = 0; i < report.errors.size() && i < SHOWN_ERRORS; ++i)
                fmt::print("    {}\n", report.errors[i]);
        };
        service::LegacyMigration(service).migrate_legacy_files({}, print_file);
        fmt::print("Total importé : {} écritures.\n", total);
        // Taken after the import and over Scope::all(), so it covers what the book already held as
        // well as the new entries. An imbalance is told in the text only; the status stays 0.
        const auto balance = service::ReportService(service).trial_balance(reports::Scope::all());
        fmt::print("Balance {} (débit {} / crédit {})\n",
                   balance.is_balanced() ? "équilibrée ✓" : "DÉSÉQUILIBRÉE ⚠",
                   domain::format_amount(balance.total_debit(), currency),
                   domain::format_amount(balance.total_credit(), currency));
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"migrate", "import legacy CSV journals into the ledger"}};
const CommandRow row{{"migrate", USAGE, cmd_migrate}};

}  // namespace
}  // namespace ledrino::cli
