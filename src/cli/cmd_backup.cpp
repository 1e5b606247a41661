// `backup [encrypt <file.ldx> | restore <file.ldx>]`: a plain copy of the book
// in its `backups` folder, an encrypted backup, or the restore of one. Pass
// phrases are asked on the terminal, never taken from the command line.
#include <fmt/format.h>

#include <string>

#include "cli/cli_input_error.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "cli/password_prompt.hpp"
#include "domain/errors.hpp"
#include "service/backups.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view USAGE =
    "Usage : ledrino backup [encrypt <fichier.ldx> | restore <fichier.ldx>]";

// Asks for the phrase twice, since a typing slip would otherwise lock the user out of the backup.
// A prompt without an answer counts as an empty string. A mismatch returns 1 before the export is
// called. Unlike restore, errors from the export are not caught here.
int encrypt(service::Backups& backups, const std::string& file) {
    const std::string first = ask_secret("Mot de passe de chiffrement : ").value_or(std::string());
    const std::string second = ask_secret("Confirmez : ").value_or(std::string());
    if (first != second) {
        fmt::print("Les mots de passe ne correspondent pas.\n");
        return 1;
    }
    const auto path = backups.export_encrypted_backup(file, first);
    fmt::print("Sauvegarde chiffrée créée : {}\n", path.string());
    return 0;
}

int restore(service::Backups& backups, const std::string& file) {
    const std::string pass = ask_secret("Mot de passe de la sauvegarde : ").value_or(std::string());
    // A domain error, whatever its cause, ends as one "Échec" line and status 1.
    try {
        const service::RestoreResult result = backups.restore_encrypted_backup(file, pass);
        fmt::print("Sauvegarde restaurée avec succès.\n");
        // The restore replaces the current book, so the path of the copy kept from it is shown: it
        // is the user's way back. Warnings follow it but leave the status at 0.
        fmt::print("Copie de sécurité de la base remplacée : {}\n", result.safety_copy.string());
        for (const std::string& warning : result.warnings) fmt::print("⚠ {}\n", warning);
        return 0;
    } catch (const domain::Error& e) {
        fmt::print("Échec : {}\n", e.what());
        return 1;
    }
}

// Checks the whole command line before with_book, so neither a wrong action nor a missing file
// gets as far as a password prompt.
int cmd_backup(const Arguments& args) {
    const std::string action = args.size() > 2 ? args[2] : std::string();
    // An empty action means the plain copy, whether the word is missing or typed as an empty
    // string.
    if (!action.empty() && action != "encrypt" && action != "restore")
        throw CliInputError(std::string(USAGE));
    // The lambda reads args[3] without a check of its own and relies on this one. It comes after
    // the test of the action, so an unknown word gets the usage rather than a request for a file.
    if (!action.empty() && (args.size() < 4 || args[3].empty()))
        throw CliInputError(fmt::format("indiquez le fichier .ldx. {}", USAGE));
    return with_book([&](service::LedrinoService& book) {
        service::Backups backups(book);
        if (action == "encrypt") return encrypt(backups, args[3]);
        if (action == "restore") return restore(backups, args[3]);
        // Reached only with an empty action, as the two others have returned and anything else was
        // refused earlier.
        fmt::print("Sauvegarde (non chiffrée) : {}\n", backups.backup().string());
        return 0;
    });
}

constexpr UsageLine USAGE_LINES[] = {
    {"backup", "copie de sécurité (non chiffrée)"},
    {"backup encrypt <file.ldx>", "sauvegarde chiffrée (mot de passe demandé)"},
    {"backup restore <file.ldx>", "restaurer une sauvegarde chiffrée"},
};
const CommandRow row{{"backup", USAGE_LINES, cmd_backup}};

}  // namespace
}  // namespace ledrino::cli
