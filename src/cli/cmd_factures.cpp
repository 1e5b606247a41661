// `factures`: the invoices and credit notes. `facture …`: invoicing from
// scripts — a new invoice (a draft, or issued at once), issuing a draft,
// a payment, a credit note, the printed document. Every refusal is one
// "Erreur : …" line with status 2, and nothing is written.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"

namespace ledrino::cli {
namespace {

// Lists the invoices and runs the invoicing steps from the command line. cmd_facture passes the
// arguments to one function per sub-command, which checks them before the book is opened. The work
// then runs inside refusals_as_errors, which opens the book and gives its refusals the form of an
// argument error. Sub-commands on an existing invoice turn the typed number into an invoice with
// found, then use its id for the service calls.
constexpr std::string_view NEW_USAGE =
    "Usage : facture nouvelle <code client> \"<désignation>\"=<qté>x<prix HT>[@<taux %>] … "
    "[--devise <code>] [--date <AAAA-MM-JJ>] [--emettre]";

// A book refusal is told like a mistyped argument: one line, status 2.
int refusals_as_errors(const std::function<int(service::LedrinoService&)>& work) {
    // The work runs inside the lambda given to with_book, so its exceptions are converted before
    // they leave with_book. Types not caught here pass through untouched.
    return with_book([&](service::LedrinoService& book) {
        try {
            return work(book);
        } catch (const CliInputError&) {
            // Already worded for the command line, so it goes on as it is.
            throw;
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        }
    });
}

// "12,5" or "12.5" as an exact decimal; nothing for anything else.
std::optional<domain::Decimal> decimal_of(std::string text) {
    // The decimal parser gets a dot in either case: "12,5" becomes "12.5".
    for (char& c : text)
        if (c == ',') c = '.';
    try {
        return domain::Decimal::parse(domain::trim(text));
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

// Reads an amount into minor units, accepting spaces between digits and a decimal comma: "12
// 500,50" is converted from "12500.50". The text itself is left as typed, because the error
// message quotes it.
std::int64_t money_arg(std::string text, std::string_view label) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c == ',' ? '.' : c;
    try {
        const std::int64_t minor = domain::to_minor(std::string_view(digits));
        // Zero is accepted. A negative amount falls through, past the empty catch, to the same
        // message as unreadable text.
        if (minor >= 0) return minor;
    } catch (const domain::Error&) {
    }
    throw CliInputError(fmt::format(
        "{} invalide : « {} ». Indiquez un montant positif, par exemple 12500 ou 12500,50.", label,
        text));
}

// "<désignation>=<qté>x<prix HT>[@<taux %>]"
domain::InvoiceLine line_of(const std::string& token, double proposed_rate) {
    // Builds the exception without throwing it, so each check below can say "throw bad()" and
    // quote the whole token.
    const auto bad = [&token] {
        return CliInputError(
            fmt::format("Ligne de facture invalide : « {} ». Attendu \"<désignation>\"=<qté>x<prix "
                        "HT>[@<taux %>], par exemple \"Ciment 50 kg\"=10x12500@16.",
                        token));
    };
    // The last "=" separates, so the description may hold others: "Tube d=50=10x3" is split into
    // "Tube d=50" and "10x3". A blank description is refused.
    const auto equal = token.rfind('=');
    if (equal == std::string::npos || domain::trim(token.substr(0, equal)).empty()) throw bad();
    domain::InvoiceLine line;
    line.description = domain::trim(token.substr(0, equal));
    std::string rest = token.substr(equal + 1);
    // Stands unless the token gives its own rate after "@".
    line.tva_rate = proposed_rate;
    // The rate is cut off before the quantity and price are split, so that "10x12500@16" leaves
    // "10x12500". Only the part after "=" is searched, so an "@" in the description does no harm.
    if (const auto at = rest.find('@'); at != std::string::npos) {
        const auto percent = decimal_of(rest.substr(at + 1));
        // The percentage may run from 0 to 40, both included; it is stored as a fraction, 16
        // becoming 0.16.
        if (!percent || percent->sign() < 0 || *percent > domain::Decimal(40)) throw bad();
        line.tva_rate = percent->to_double() / 100;
        rest = rest.substr(0, at);
    }
    // The first x, X or * splits quantity from price: "10x12500" gives 10 and 12500.
    const auto times = rest.find_first_of("xX*");
    if (times == std::string::npos) throw bad();
    const auto quantity = decimal_of(rest.substr(0, times));
    // A quantity of zero passes; a negative or unreadable one is refused.
    if (!quantity || quantity->sign() < 0) throw bad();
    line.quantity = quantity->to_double();
    // A bad price is reported by money_arg with its own message, not with the one for the whole
    // line.
    line.unit_price = money_arg(rest.substr(times + 1), "Prix HT");
    return line;
}

// Worded from the invoice the service returns, whose number and entry exist only once it is
// issued. A missing entry id would show as 0.
std::string done_text(const domain::Invoice& issued) {
    return fmt::format("{} {} émise et comptabilisée (écriture n°{}).",
                       issued.kind == domain::InvoiceKind::Avoir ? "Avoir" : "Facture",
                       issued.number, issued.entry_id.value_or(0));
}

// Stops the command before any change when the key matches nothing. Callers can then use the
// invoice without testing for it.
domain::Invoice found(service::Invoices& invoices, const std::string& key) {
    auto invoice = invoices.find_invoice(key);
    if (!invoice) throw CliInputError(fmt::format("Facture {} introuvable.", key));
    return *invoice;
}

// facture nouvelle <client> <lignes…> [--devise X] [--date D] [--emettre]
int nouvelle(const Arguments& args) {
    std::string client;
    std::vector<std::string> tokens;
    std::string currency;
    std::optional<domain::Date> date;
    bool issue = false;
    // The first three items are the program, the command and the sub-command. Options may stand
    // anywhere after them; the first plain word is the client and the later ones are invoice
    // lines.
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--emettre") {
            issue = true;
        } else if (arg == "--devise" || arg == "--date") {
            // The value is taken with ++i below, which also keeps the loop from reading it again
            // as a client or a line.
            if (i + 1 >= args.size())
                throw CliInputError(fmt::format("{} attend une valeur.", arg));
            if (arg == "--devise")
                currency = domain::upper_ascii(domain::trim(args[++i]));
            else
                date = arg_date(args[++i], "Date de facture");
        } else if (arg.starts_with("--")) {
            throw CliInputError(fmt::format("Option inconnue : « {} ». {}", arg, NEW_USAGE));
        } else if (client.empty()) {
            client = domain::trim(arg);
        } else {
            tokens.push_back(arg);
        }
    }
    if (client.empty() || tokens.empty()) throw CliInputError(std::string(NEW_USAGE));
    // The lines are read once the book's VAT rate is known, but checked here
    // first with a neutral one so that a mistyped line never opens the book.
    for (const auto& token : tokens) line_of(token, 0);

    return refusals_as_errors([&](service::LedrinoService& book) {
        service::Invoices invoices(book);
        domain::Invoice inv;
        inv.client_code = client;
        // Set before the due date and the lines, since both depend on it.
        inv.inv_date = date.value_or(book.today());
        // Without payment terms for the client, the due date is left as it was. The sum is done on
        // a day count, so it carries over month ends: 2025-01-20 plus 30 days is 2025-02-19.
        if (const auto terms = service::Tiers(book).payment_terms_for(client))
            inv.due_date =
                domain::Date{std::chrono::sys_days{inv.inv_date} + std::chrono::days{*terms}};
        inv.currency = currency;
        if (!currency.empty() && currency != book.currency()) inv.rate = 0;  // the stored rate
        // The proposed VAT rate is asked for the invoice date, so a back-dated invoice gets the
        // rate proposed for that day. It applies to lines without "@".
        for (const auto& token : tokens)
            inv.lines.push_back(line_of(token, invoices.proposed_tva_rate(inv.inv_date)));
        // With --emettre the invoice is created and issued in a single service call; otherwise a
        // draft is saved.
        if (issue) {
            fmt::print("{}\n", done_text(invoices.issue_new(inv)));
        } else {
            // A draft is announced by its id, which is what "facture emettre" expects. The total
            // is taken from the saved copy, in that copy's currency.
            const domain::Invoice saved = invoices.save_invoice(inv);
            fmt::print("Brouillon n°{} enregistré ({}, TTC {} {}).\n", *saved.id, saved.client_code,
                       domain::format_amount(saved.total_ttc(), saved.currency), saved.currency);
        }
        return 0;
    });
}

// Takes the id of the draft, not an invoice number, and reads it before the book is opened.
int emettre(const Arguments& args) {
    if (args.size() != 4) throw CliInputError("Usage : facture emettre <n° de brouillon>");
    const std::int64_t id = arg_int(args[3], "Brouillon");
    return refusals_as_errors([&](service::LedrinoService& book) {
        fmt::print("{}\n", done_text(service::Invoices(book).issue_invoice(id)));
        return 0;
    });
}

// The arguments are positional, so an account can be given only after an amount. Without one,
// account 521 is used.
int payer(const Arguments& args) {
    if (args.size() < 4 || args.size() > 6)
        throw CliInputError("Usage : facture payer <numéro> [<montant>] [<compte>]");
    const std::string key = args[3];
    std::optional<std::int64_t> amount;
    if (args.size() > 4) amount = money_arg(args[4], "Montant");
    const std::string account = args.size() > 5 ? args[5] : "521";
    return refusals_as_errors([&](service::LedrinoService& book) {
        service::Invoices invoices(book);
        const domain::Invoice inv = found(invoices, key);
        // Without an amount the optional goes on empty, leaving the sum to the service. The
        // balance is read after the payment, so it shows what is still due.
        const std::int64_t entry = invoices.pay_invoice(*inv.id, account, {}, amount);
        const std::int64_t due = invoices.invoice_balance(*inv.id);
        fmt::print("Règlement enregistré (écriture n°{}) — reste dû : {} {}.\n", entry,
                   domain::format_amount(due, inv.currency), inv.currency);
        // The invoice is read again because inv was loaded before the payment and still holds the
        // old status.
        if (invoices.get_invoice(*inv.id)->status == domain::InvoiceStatus::Paid)
            fmt::print("Facture {} réglée et lettrée.\n", inv.number);
        return 0;
    });
}

// Looks up the invoice by its number and has the service make the credit note from its id. The new
// note comes back with its own number and entry, which are the ones printed.
int avoir(const Arguments& args) {
    if (args.size() != 4) throw CliInputError("Usage : facture avoir <numéro>");
    const std::string key = args[3];
    return refusals_as_errors([&](service::LedrinoService& book) {
        service::Invoices invoices(book);
        const domain::Invoice note = invoices.create_avoir(*found(invoices, key).id);
        fmt::print("Avoir {} créé et comptabilisé (écriture n°{}).\n", note.number,
                   note.entry_id.value_or(0));
        return 0;
    });
}

int imprimer(const Arguments& args) {
    if (args.size() != 5)
        throw CliInputError("Usage : facture imprimer <numéro> <fichier.pdf|fichier.html>");
    const std::string key = args[3];
    const std::filesystem::path path = args[4];
    // Compared in capitals, so "facture.Pdf" is accepted. The check comes before the book is
    // opened, and the same value later picks the exporter.
    const std::string ext = domain::upper_ascii(path.extension().string());
    if (ext != ".PDF" && ext != ".HTML")
        throw CliInputError(fmt::format("Format de « {} » non pris en charge : .pdf ou .html.",
                                        path.filename().string()));
    return refusals_as_errors([&](service::LedrinoService& book) {
        service::Invoices invoices(book);
        const domain::Invoice inv = found(invoices, key);
        const auto written = ext == ".PDF" ? invoices.export_invoice_pdf(*inv.id, path)
                                           : invoices.export_invoice_html(*inv.id, path);
        // Names the path returned by the export, not the one typed.
        fmt::print("{} : {}\n",
                   inv.kind == domain::InvoiceKind::Avoir ? "Avoir écrit" : "Facture écrite",
                   written.string());
        return 0;
    });
}

// A missing sub-command becomes an empty string, which matches no case and ends in the usage
// error, like an unknown word.
int cmd_facture(const Arguments& args) {
    const std::string sub = args.size() > 2 ? args[2] : "";
    if (sub == "nouvelle") return nouvelle(args);
    if (sub == "emettre") return emettre(args);
    if (sub == "payer") return payer(args);
    if (sub == "avoir") return avoir(args);
    if (sub == "imprimer") return imprimer(args);
    throw CliInputError(
        "Usage : facture nouvelle|emettre|payer|avoir|imprimer … (voir « ledrino » sans "
        "argument).");
}

// Refuses extra words, so that "factures payer", typed for "facture payer", is not answered with a
// plain list.
int cmd_factures(const Arguments& args) {
    if (args.size() > 2)
        throw CliInputError(
            fmt::format("Argument inattendu : « {} ». factures n'en prend aucun.", args[2]));
    return with_book([&](service::LedrinoService& book) {
        fmt::print("{}{}{}{}{}\n", left("Numéro", 14), left("Date", 11), left("Client", 22),
                   left("Statut", 10), right("TTC", 13));
        // The columns take 70 of the 78 characters; the rest is for the space and the currency
        // code.
        fmt::print("{}\n", std::string(78, '-'));
        // A draft has no number yet and shows "(brouillon)" instead. A row without a client name
        // falls back to the client code.
        for (const auto& row : service::Invoices(book).invoices())
            fmt::print("{}{}{}{}{} {}\n", left(row.number.empty() ? "(brouillon)" : row.number, 14),
                       left(row.inv_date, 11),
                       left(row.client_name.empty() ? row.client_code : row.client_name, 22),
                       left(domain::status_label(row.status), 10), amount_column(row.total_ttc, 13),
                       row.currency);
        return 0;
    });
}

constexpr UsageLine FACTURES_USAGE[] = {{"factures", "lister les factures / avoirs"}};
constexpr UsageLine FACTURE_USAGE[] = {
    {"facture nouvelle <client> <libellé>=<qté>x<prix>[@tva%] …", "brouillon de facture"},
    {"facture nouvelle … [--devise <code>] [--date <jour>] --emettre", "facture émise aussitôt"},
    {"facture emettre <n° brouillon>", "émettre un brouillon"},
    {"facture payer <numéro> [<montant>] [<compte>]", "encaisser un règlement"},
    {"facture avoir <numéro>", "avoir sur une facture"},
    {"facture imprimer <numéro> <fichier.pdf|.html>", "imprimer une facture"},
};
const CommandRow factures_row{{"factures", FACTURES_USAGE, cmd_factures}};
const CommandRow facture_row{{"facture", FACTURE_USAGE, cmd_facture}};

}  // namespace
}  // namespace ledrino::cli
