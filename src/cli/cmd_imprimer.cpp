// `imprimer <document> [<année>] [--compte <n°>] <fichier>`: a report document
// written by the same writers as the desktop, in the format the file's
// extension names.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/text.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view USAGE_MESSAGE =
    "Usage : ledrino imprimer <balance|etats|journal|grand-livre|attestation> [<année>] "
    "[--compte <n°>] <fichier>";

struct DocumentKind {
    std::string_view name;
    std::string_view done;  // printed once the file is written
    std::array<std::string_view, 4> formats;  // extensions it is written in
};

constexpr std::array<DocumentKind, 5> DOCUMENTS{{
    {"balance", "Balance écrite", {".pdf", ".xlsx", ".csv"}},
    {"etats", "États financiers écrits", {".pdf", ".html", ".xlsx"}},
    {"journal", "Journal écrit", {".pdf", ".xlsx", ".csv"}},
    {"grand-livre", "Grand livre écrit", {".pdf", ".xlsx", ".csv"}},
    {"attestation", "Attestation d'inaltérabilité écrite", {".pdf"}},
}};

std::string formats_text(const DocumentKind& kind) {
    std::string out;
    for (const auto format : kind.formats) {
        if (format.empty()) continue;
        if (!out.empty()) out += ", ";
        out += format;
    }
    return out;
}

int cmd_imprimer(const Arguments& args) {
    if (args.size() < 3) {
        fmt::print("{}\n", USAGE_MESSAGE);
        return 1;
    }
    const auto kind = std::find_if(DOCUMENTS.begin(), DOCUMENTS.end(),
                                   [&](const DocumentKind& k) { return k.name == args[2]; });
    if (kind == DOCUMENTS.end())
        throw CliInputError(fmt::format(
            "document inconnu « {} » (balance, etats, journal, grand-livre ou attestation).",
            args[2]));

    std::optional<int> year;
    std::optional<std::string> account;
    std::string file;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--compte") {
            if (i + 1 >= args.size()) throw CliInputError("--compte attend un numéro de compte.");
            account = domain::trim(args[++i]);
        } else if (!year && file.empty() && !arg.empty() &&
                   std::all_of(arg.begin(), arg.end(),
                               [](char c) { return c >= '0' && c <= '9'; })) {
            year = arg_year(arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            throw CliInputError(fmt::format("argument en trop « {} ».", arg));
        }
    }
    if (file.empty()) {
        fmt::print("{}\n", USAGE_MESSAGE);
        return 1;
    }
    std::string extension = std::filesystem::path(file).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (std::find(kind->formats.begin(), kind->formats.end(), extension) == kind->formats.end() ||
        extension.empty())
        throw CliInputError(fmt::format("format « {} » non disponible pour « {} » ({}).",
                                        extension.empty() ? file : extension, kind->name,
                                        formats_text(*kind)));
    if (kind->name == "grand-livre" && (!account || account->empty()))
        throw CliInputError("grand-livre : indiquez le compte avec --compte <n°>.");
    if (kind->name == "attestation" && !year)
        throw CliInputError("attestation : indiquez l'exercice scellé.");

    return with_book([&](service::LedrinoService& book) {
        service::DocumentService documents(book);
        const std::filesystem::path path(file);
        const std::string_view name = kind->name;
        if (name == "balance") {
            if (extension == ".pdf") documents.export_balance_pdf(path, year);
            if (extension == ".xlsx") documents.export_balance_xlsx(path, year);
            if (extension == ".csv") documents.export_balance_csv(path, year);
        } else if (name == "etats") {
            if (extension == ".pdf") documents.export_etats_pdf(path, year);
            if (extension == ".html") documents.export_etats_sysco_html(path, year);
            if (extension == ".xlsx") documents.export_etats_xlsx(path, year);
        } else if (name == "journal") {
            if (extension == ".pdf") documents.export_journal_pdf(path, year);
            if (extension == ".xlsx") documents.export_journal_xlsx(path, year);
            if (extension == ".csv") documents.export_journal_csv(path, year);
        } else if (name == "grand-livre") {
            if (extension == ".pdf") documents.export_grand_livre_pdf(*account, path, year);
            if (extension == ".xlsx") documents.export_grand_livre_xlsx(*account, path, year);
            if (extension == ".csv") documents.export_grand_livre_csv(*account, path, year);
        } else {
            documents.export_integrity_certificate(*year, path);
        }
        fmt::print("{} : {}\n", kind->done, path.string());
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"imprimer <balance|etats|journal|grand-livre|attestation> [<année>] [--compte <n°>] "
     "<fichier>",
     "documents PDF, HTML, xlsx ou CSV"}};
const CommandRow row{{"imprimer", USAGE, cmd_imprimer}};

}  // namespace
}  // namespace ledrino::cli
