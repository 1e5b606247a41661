// `normalisee <année> <mois>`: the month's standardised-invoice control (the
// seller's identity, issued invoices without the device's elements, the VAT
// deductions with what is at risk, recorded invoices changed since).
// `normalisee facture …` and `normalisee achat …` record the elements of an
// issued invoice or of a supplier's standardised invoice on a purchase.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/money.hpp"
#include "service/fiscal_references.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// Checks a month's standardised invoices, or records the elements of one, depending on the first
// operand. cmd_normalisee picks the form and checks the number of operands, so the functions
// behind it index args without testing again. A wrong number of operands prints this text and
// returns 1, while a bad value raises CliInputError. The two recording forms run inside
// refusals_as_errors, which turns the book's ValueError into that same error; the month control
// calls with_book directly and only reads and prints.
constexpr std::string_view USAGE_TEXT =
    "Usage: ledrino normalisee <year> <month>\n"
    "       ledrino normalisee facture <numéro> <NID> <code> <date-heure> [<texte QR>]\n"
    "       ledrino normalisee achat <écriture> <NIF fournisseur> <NID> <code> <date-heure> "
    "[<texte QR>]\n";

int usage() {
    fmt::print("{}", USAGE_TEXT);
    return 1;
}

// A refusal of the book is told like a mistyped argument: one line, status 2.
int refusals_as_errors(const std::function<int(service::LedrinoService&)>& work) {
    // The translation happens inside the callback, so it covers what work throws and not a failure
    // of with_book itself.
    return with_book([&](service::LedrinoService& book) {
        try {
            return work(book);
        } catch (const CliInputError&) {
            // Handlers are tried in order: this one stands first so that an error already worded
            // for the command line passes through untouched, such as the unknown number in
            // record_invoice.
            throw;
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        }
    });
}

int month_control(int year, int month) {
    return with_book([&](service::LedrinoService& book) {
        service::FiscalReferences refs(book);
        // Where the control does not apply, the command explains why and ends with status 0: it is
        // an answer, not an error. regime may be null, hence the second message.
        if (!refs.fiscal_applies()) {
            const auto* regime = refs.fiscal_regime();
            fmt::print("{}\n", regime ? domain::fiscal::coming_soon(*regime)
                                      : std::string("Pas de facture normalisée pour le pays de "
                                                    "ce livre."));
            return 0;
        }
        const std::string currency = book.currency();
        for (const auto& [key, label] : refs.fiscal_identity_gaps())
            fmt::print("⚠ identité de l'émetteur incomplète : {}\n", label);
        const auto invoices = refs.uncertified_invoices(year, month);
        fmt::print("Factures émises sans facture normalisée enregistrée ({:04}-{:02}) : {}\n", year,
                   month, invoices.size());
        for (const auto& inv : invoices)
            fmt::print("  {}  {}  {}  {}\n", left(inv.number, 14), inv.inv_date,
                       left(inv.client, 28), (inv.kind == "avoir" ? "Avoir" : "Facture"));
        // The annex supplies both the totals and the lines printed under them, so the amount at
        // risk and the status of each line come from one computation.
        const service::DeductionAnnex annex = refs.tva_deduction_annex(year, month);
        fmt::print("TVA déductible ({:04}-{:02}) : {} {}, dont {} {} à risque de rejet\n", year,
                   month, domain::format_amount(annex.deductible(), currency), currency,
                   domain::format_amount(annex.at_risk(), currency), currency);
        for (const auto& l : annex.lines) {
            std::string status = l.status_label;
            if (!l.def_nid.empty()) status += " — NID " + l.def_nid;
            fmt::print("  {}  {}  {}  {}  {}\n", l.line.date,
                       left(l.line.reference.empty() ? "—" : l.line.reference, 12),
                       left(l.line.supplier.empty() ? "—" : l.line.supplier, 24),
                       right(domain::format_amount(l.line.deductible, currency), 16), status);
        }
        // Takes no year or month, unlike the calls above: its findings are not narrowed to the
        // month asked for.
        for (const auto& problem : refs.verify_fiscal_references())
            fmt::print("⚠ {} : {}\n", problem.number, problem.problem);
        return 0;
    });
}

int record_invoice(const Arguments& args) {
    const std::string number = args[3];
    return refusals_as_errors([&](service::LedrinoService& book) {
        const auto invoice = service::Invoices(book).find_invoice(number);
        // Both tests are needed before *invoice->id is read below: the search may find nothing,
        // and the id is itself optional.
        if (!invoice || !invoice->id)
            throw CliInputError(fmt::format("Facture {} introuvable.", number));
        service::FiscalReferences(book).record_invoice_certificate(
            *invoice->id, args[4], args[5], args[6], args.size() > 7 ? args[7] : "");
        // Shows the number held by the invoice and falls back to the typed one when that is empty.
        fmt::print("Facture normalisée enregistrée pour {}.\n",
                   invoice->number.empty() ? number : invoice->number);
        return 0;
    });
}

int record_purchase(const Arguments& args) {
    // Converted before the book is opened, so a mistyped entry number stops here.
    const std::int64_t entry = arg_int(args[3], "Écriture");
    return refusals_as_errors([&](service::LedrinoService& book) {
        service::FiscalReferences(book).record_purchase_reference(
            entry, args[4], args[5], args[6], args[7], args.size() > 8 ? args[8] : "");
        fmt::print("Facture normalisée du fournisseur rattachée à l'écriture.\n");
        return 0;
    });
}

int cmd_normalisee(const Arguments& args) {
    if (args.size() < 3) return usage();
    // The two words are tested before the month form because "normalisee facture X" also has four
    // arguments and would otherwise have its second word read as a year.
    if (args[2] == "facture") {
        // The program, the command and the word facture take three places and the required
        // elements four, which makes 7, or 8 with the QR text. A purchase has one element more,
        // the supplier's NIF, hence 8 or 9 below.
        if (args.size() != 7 && args.size() != 8) return usage();
        return record_invoice(args);
    }
    if (args[2] == "achat") {
        if (args.size() != 8 && args.size() != 9) return usage();
        return record_purchase(args);
    }
    if (args.size() != 4) return usage();
    const int year = arg_year(args[2]);
    const int month = arg_month(args[3]);
    return month_control(year, month);
}

const CommandRow row{{"normalisee", {}, cmd_normalisee}};

}  // namespace
}  // namespace ledrino::cli
