// `recus`: the cash receipts and payment acknowledgements; `recu imprimer`
// writes one as PDF or HTML.
#include <fmt/format.h>

#include <filesystem>

#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/receipt.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"

namespace ledrino::cli {
namespace {

// args[0] is the program and args[1] the command, so a third element is an extra argument. It is
// refused before the book is opened.
int cmd_recus(const Arguments& args) {
    if (args.size() > 2)
        throw CliInputError(
            fmt::format("Argument inattendu : « {} ». recus n'en prend aucun.", args[2]));
    return with_book([&](service::LedrinoService& book) {
        // The padded columns add up to 72 code points. left cuts a long payer to fit, but right
        // keeps a large amount whole and lets it push the currency and mode along.
        fmt::print("{}{}{}{}{} {}\n", left("Numéro", 14), left("Date", 11), left("Type", 12),
                   left("Payeur", 22), right("Montant", 13), "Mode");
        fmt::print("{}\n", std::string(88, '-'));
        for (const auto& r : service::Receipts(book).receipts()) {
            std::string kind(domain::kind_code(r.kind));
            if (r.is_void()) kind += " ✗";
            fmt::print("{}{}{}{}{} {} {}\n", left(r.number, 14),
                       left(domain::iso_date(r.rec_date), 11), left(kind, 12),
                       left(r.payer.empty() ? "—" : r.payer, 22), amount_column(r.amount_minor, 13),
                       r.currency, r.mode.empty() ? "—" : r.mode);
        }
        return 0;
    });
}

// Exactly five elements are needed: program, command, `imprimer`, receipt number and target file.
// The form and the extension are both checked before with_book.
int cmd_recu(const Arguments& args) {
    if (args.size() != 5 || args[2] != "imprimer")
        throw CliInputError("Usage : recu imprimer <numéro> <fichier.pdf|fichier.html>");
    const std::string number = domain::trim(args[3]);
    const std::filesystem::path path = args[4];
    // Upper-casing makes .pdf and .Pdf compare alike. A path without an extension gives an empty
    // string and is refused just below.
    const std::string ext = domain::upper_ascii(path.extension().string());
    if (ext != ".PDF" && ext != ".HTML")
        throw CliInputError(fmt::format("Format de « {} » non pris en charge : .pdf ou .html.",
                                        path.filename().string()));
    return with_book([&](service::LedrinoService& book) {
        service::Receipts receipts(book);
        const auto receipt = receipts.find_receipt(number);
        if (!receipt) throw CliInputError(fmt::format("Reçu {} introuvable.", number));
        // A CliInputError passes through unchanged. A ValueError from the export is rethrown as
        // one with the same text, so that dispatch answers it with status 2, as for the other
        // input mistakes here.
        try {
            const auto written = ext == ".PDF" ? receipts.export_receipt_pdf(*receipt->id, path)
                                               : receipts.export_receipt_html(*receipt->id, path);
            fmt::print("Reçu écrit : {}\n", written.string());
        } catch (const CliInputError&) {
            throw;
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        }
        return 0;
    });
}

constexpr UsageLine RECUS_USAGE[] = {{"recus", "lister les reçus et quittances"}};
constexpr UsageLine RECU_USAGE[] = {
    {"recu imprimer <numéro> <fichier.pdf|.html>", "imprimer un reçu"}};
// Constructing these objects at program start is what registers the two commands. find_command
// compares whole names, so `recu` and `recus` need a row each.
const CommandRow recus_row{{"recus", RECUS_USAGE, cmd_recus}};
const CommandRow recu_row{{"recu", RECU_USAGE, cmd_recu}};

}  // namespace
}  // namespace ledrino::cli
