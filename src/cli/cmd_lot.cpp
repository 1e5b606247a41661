// `lot <fichier.csv> [--apercu] [--forcer]`: batch import of entries from a CSV
// file (commas, semicolons or tabs), all or nothing; with --apercu only the
// preview, nothing written. A piece the book already holds is refused unless
// --forcer says to import it again.
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "cli/cli_input_error.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "importers/batch_reader.hpp"
#include "service/batch_import.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view USAGE_MESSAGE = "Usage : lot <fichier.csv> [--apercu] [--forcer]";
// Problems listed before the rest are only counted.
constexpr std::size_t SHOWN_PROBLEMS = 12;
// Above this many rows the import shows its progress on a terminal.
constexpr std::size_t PROGRESS_ROWS = 10000;

void print_problems(const std::vector<std::string>& problems) {
    fmt::print("Le lot n'est pas importable ({} problème·s). Rien n'a été enregistré :\n",
               problems.size());
    for (std::size_t i = 0; i < problems.size() && i < SHOWN_PROBLEMS; ++i)
        fmt::print("  {}\n", problems[i]);
    if (problems.size() > SHOWN_PROBLEMS)
        fmt::print("  … (+{} autres)\n", problems.size() - SHOWN_PROBLEMS);
}

// Checks the batch against the book, then shows the preview or imports it.
int import_batch(service::LedrinoService& book, importers::BatchRead& read, bool preview_only,
                 bool again) {
    service::BatchImport batch(book);

    const std::vector<std::string> problems = batch.problems(read);
    if (!problems.empty()) {
        print_problems(problems);
        return 2;
    }
    const std::vector<std::string> present = batch.already_in_book(read);
    if (!present.empty() && !again) {
        fmt::print(
            "Le lot contient {} pièce·s déjà présente·s dans le livre. Rien n'a été enregistré :\n",
            present.size());
        for (std::size_t i = 0; i < present.size() && i < SHOWN_PROBLEMS; ++i)
            fmt::print("  {}\n", present[i]);
        if (present.size() > SHOWN_PROBLEMS)
            fmt::print("  … (+{} autres)\n", present.size() - SHOWN_PROBLEMS);
        fmt::print("Pour les importer une seconde fois, relancez avec --forcer.\n");
        return 2;
    }
    if (read.entries.empty()) {
        fmt::print("Aucune écriture trouvée dans le fichier.\n");
        return 2;
    }
    const std::size_t count = read.entries.size();
    if (preview_only) {
        // Each entry's total fits an amount; the sum of a huge batch may not.
        std::int64_t total = 0;
        bool beyond = false;
        domain::Decimal exact;
        for (const auto& entry : read.entries) {
            const std::int64_t debit = entry.total_debit();
            beyond = beyond || __builtin_add_overflow(total, debit, &total);
            exact += domain::from_minor(debit);
        }
        const std::string currency = book.currency();
        fmt::print("{} écriture·s équilibrée·s prête·s à importer (total {} {}).\n", count,
                   beyond ? domain::format_grouped(exact, domain::display_decimals(currency))
                          : domain::format_amount(total, currency),
                   currency);
        return 0;
    }

    // A long import tells where it is, on a terminal only (a carriage return
    // rewrites the line; a log file would collect every step).
    const bool show_progress = read.rows > PROGRESS_ROWS && isatty(STDERR_FILENO) == 1;
    service::BatchProgress progress;
    if (show_progress)
        progress = [](std::size_t done, std::size_t all) {
            fmt::print(stderr, "\rEnregistrement : {} / {} écritures ({} %)", done, all,
                       done * 100 / all);
            std::fflush(stderr);
        };
    service::BatchImportResult result;
    try {
        result = batch.import(read, progress, again);
    } catch (...) {
        if (show_progress) fmt::print(stderr, "\n");
        throw;
    }
    if (show_progress) fmt::print(stderr, "\n");
    if (!result.ok) {
        print_problems(result.errors);
        return 2;
    }
    fmt::print("{} écriture·s importée·s avec succès.\n", result.posted);
    std::fflush(stdout);
    for (const std::string& warning : result.warnings)
        fmt::print(stderr, "Attention : {}\n", warning);
    return 0;
}

int cmd_lot(const Arguments& args) {
    std::string file;
    bool preview_only = false;
    bool again = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--apercu") {
            preview_only = true;
        } else if (args[i] == "--forcer") {
            again = true;
        } else if (file.empty() && !args[i].starts_with("--")) {
            file = args[i];
        } else {
            throw CliInputError(std::string(USAGE_MESSAGE));
        }
    }
    if (file.empty()) throw CliInputError(std::string(USAGE_MESSAGE));

    // The file is read before the book is opened: an unreadable file leaves
    // the data folder as it was.
    importers::BatchRead read;
    try {
        read = importers::parse_batch(file);
    } catch (const domain::ValueError& e) {
        std::fflush(stdout);
        fmt::print(stderr, "Erreur : {}\n", e.what());
        return 2;
    }
    return with_book([&](service::LedrinoService& book) {
        return import_batch(book, read, preview_only, again);
    });
}

constexpr UsageLine USAGE[] = {
    {"lot <fichier.csv> [--apercu] [--forcer]",
     "importer un lot d'écritures (CSV à virgules, points-virgules ou tabulations ; au plus 128 "
     "Mo, libellé de 1000 caractères, autres colonnes de 100 ; --forcer réimporte les pièces "
     "déjà présentes)"}};
const CommandRow row{{"lot", USAGE, cmd_lot}};

}  // namespace
}  // namespace ledrino::cli
