// `guichet …`: the counter till's presets and operations from the command line.
#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "domain/till.hpp"
#include "service/ledrino_service.hpp"
#include "service/till.hpp"

namespace ledrino::cli {
namespace {

namespace till = domain::till;
using service::Till;

// Manages the till's presets and records its sales and returns. cmd_guichet picks one function per
// sub-command; those that take arguments read them before the book is opened. The book work then
// runs inside guarded, which turns value and permission refusals into argument errors. Presets are
// typed by key but changed and used by id, so find_preset does the translation. Too few arguments
// print a usage text and return 1, while malformed ones throw CliInputError.
constexpr std::string_view USAGE =
    "Usage : ledrino guichet list | activer|desactiver <clé> | comptes <clé> "
    "[D|C:<compte>:<part%>[:précision] …]\n"
    "        ledrino guichet creer <clé> <libellé> <unité> D:<compte>:100 C:<compte>:100 … [--tva "
    "<taux%>]\n"
    "        ledrino guichet vente|retour <clé> <montant> [devise] [quantité] [tva%] [--client "
    "NOM]\n"
    "        ledrino guichet detail <numéro|id>\n"
    "        ledrino guichet clients\n";

std::string percent_text(double rate) {
    return fmt::format("{:g}", std::round(rate * 1e6) / 1e4);
}

// Value and permission refusals of the book end as "Erreur : …", status 2.
template <class F>
int guarded(F&& work) {
    // Any callable that takes the book and returns a status will do. The conversion happens inside
    // the lambda, before the exception leaves with_book.
    return with_book([&](service::LedrinoService& book) {
        try {
            return work(book);
        } catch (const CliInputError&) {
            // Messages already meant for the user, such as that of find_preset, keep their text.
            throw;
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        } catch (const domain::PermissionError& refusal) {
            throw CliInputError(refusal.what());
        }
    });
}

// Returns the preset by value and throws when the key is unknown, so callers go on to use its id
// without a test.
till::GuichetPreset find_preset(Till& t, std::string_view key) {
    const auto preset = t.preset_by_key(key);
    if (!preset) throw CliInputError(fmt::format("guichet « {} » introuvable.", key));
    return *preset;
}

// Reads one account of a preset from "side:account:share" with an optional label. The expected
// form is prepared first, because several checks below throw it.
till::PresetLine parse_line(const std::string& token) {
    const std::string expected = fmt::format(
        "Compte de guichet « {} » : attendu D:<compte>:<part%>[:précision] ou "
        "C:<compte>:<part%>[:précision].",
        token);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The label may itself hold colons: only the first three separate.
    for (int i = 0; i < 3; ++i) {
        // Up to three pieces are cut here and the remainder is added after the loop:
        // "C:701:100:Vente: détail" gives "C", "701", "100" and "Vente: détail". With only two
        // colons the remainder is the share, and there is no label.
        const std::size_t colon = token.find(':', start);
        if (colon == std::string::npos) break;
        parts.push_back(token.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(token.substr(start));
    // Two pieces or fewer mean that the share is missing.
    if (parts.size() < 3) throw CliInputError(expected);
    // The side may be typed in either case; blank accounts and blank shares are refused with it.
    const std::string side = domain::upper_ascii(domain::trim(parts[0]));
    if ((side != "D" && side != "C") || domain::trim(parts[1]).empty() ||
        domain::trim(parts[2]).empty())
        throw CliInputError(expected);
    till::PresetLine line;
    line.side = std::string(side == "D" ? till::DEBIT : till::CREDIT);
    line.account = domain::trim(parts[1]);
    // Kept as a percentage, so 100 stays 100, unlike the VAT rates in this file, which are divided
    // by 100.
    line.share = arg_amount(domain::trim(parts[2]), "Part %").to_double();
    if (parts.size() == 4) line.label = domain::trim(parts[3]);
    return line;
}

// Shows a preset's accounts as the book knows them, with account names looked up at print time.
// The base differs by side: a debit share applies to the amount with tax, a credit share to the
// amount without it.
void print_lines(service::LedrinoService& book, const till::GuichetPreset& p) {
    fmt::print("{} — TVA {} %\n", p.label, percent_text(p.tva_rate));
    for (const till::PresetLine& line : p.lines()) {
        std::string text =
            fmt::format("  {} {} {} {:g} %",
                        line.side == till::DEBIT ? "débit (part du TTC)" : "crédit (part du HT)",
                        line.account, book.account_name(line.account), line.share);
        if (!line.label.empty()) text += fmt::format(" — {}", line.label);
        fmt::print("{}\n", text);
    }
}

int guichet_list() {
    return guarded([](service::LedrinoService& book) {
        for (const till::GuichetPreset& p : Till(book).presets(false)) {
            // Both words are padded by hand to seven characters, so the keys that follow line up.
            std::string row = fmt::format("{}{}{}{}{}{}{:.1f}%", p.active ? "actif  " : "masqué ",
                                          left(p.key, 16), left(p.label, 34),
                                          left(p.unit_label, 12), left(p.revenue_account, 8),
                                          left(p.treasury_account, 10), p.tva_rate * 100);
            // Accounts held in lines_json do not fit in the row, so it only points to the command
            // that shows them.
            if (!domain::trim(p.lines_json).empty())
                row += fmt::format("  (+ comptes : guichet comptes {})", p.key);
            fmt::print("{}\n", row);
        }
        return 0;
    });
}

// Serves both "activer" and "desactiver"; the dispatcher passes the wanted state.
int guichet_activate(const Arguments& args, bool active) {
    if (args.size() < 4) {
        fmt::print("{}", USAGE);
        return 1;
    }
    const std::string key = domain::trim(args[3]);
    return guarded([&](service::LedrinoService& book) {
        Till t(book);
        // The switch takes an id, so the key is resolved first, and an unknown one stops here with
        // nothing changed.
        const till::GuichetPreset p = find_preset(t, key);
        t.set_preset_active(*p.id, active);
        fmt::print("Guichet « {} » {}\n", key,
                   active ? "activé : il apparaît au guichet."
                          : "masqué : il n'apparaît plus au guichet.");
        return 0;
    });
}

// With a key alone it shows the accounts; with account lines it stores them first, then shows the
// result.
int guichet_accounts(const Arguments& args) {
    if (args.size() < 4) {
        fmt::print("{}", USAGE);
        return 1;
    }
    const std::string key = domain::trim(args[3]);
    std::vector<till::PresetLine> lines;
    // Every line is parsed before the book is opened, so one bad token means that none is stored.
    for (std::size_t i = 4; i < args.size(); ++i) lines.push_back(parse_line(args[i]));
    return guarded([&](service::LedrinoService& book) {
        Till t(book);
        till::GuichetPreset p = find_preset(t, key);
        if (!lines.empty()) {
            // The current key, label and unit are handed back along with the new lines. The
            // returned preset replaces p, so the listing below shows what was stored.
            p = t.update_preset(
                *p.id,
                {.key = p.key, .label = p.label, .unit_label = p.unit_label, .lines = lines});
            fmt::print("Comptes du guichet « {} » enregistrés.\n", key);
        }
        print_lines(book, p);
        return 0;
    });
}

// Pulls --tva out wherever it stands and keeps the remaining words in order: key, label, unit,
// then the account lines.
int guichet_create(const Arguments& args) {
    std::vector<std::string> values;
    std::optional<double> tva;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--tva") {
            if (i + 1 >= args.size()) throw CliInputError("--tva attend une valeur.");
            // Typed as a percentage and kept as a fraction: 16 becomes 0.16. Without the option
            // the optional stays empty, which differs from a rate of 0.
            tva = arg_amount(args[++i], "TVA %").to_double() / 100.0;
        } else {
            values.push_back(args[i]);
        }
    }
    if (values.size() < 3) {
        fmt::print("{}", USAGE);
        return 1;
    }
    std::vector<till::PresetLine> lines;
    // The first three words are the key, label and unit, so the accounts start at index 3.
    for (std::size_t i = 3; i < values.size(); ++i) lines.push_back(parse_line(values[i]));
    return guarded([&](service::LedrinoService& book) {
        Till t(book);
        service::PresetInput input{
            .key = values[0], .label = values[1], .unit_label = values[2], .tva_rate = tva};
        // Left unset when no account was typed, instead of passing an empty list.
        if (!lines.empty()) input.lines = lines;
        const till::GuichetPreset p = t.create_preset(input);
        // The message gives the activation command because a new preset starts hidden.
        fmt::print("Guichet « {} » créé (masqué : « guichet activer {} » pour l'ouvrir).\n", p.key,
                   p.key);
        print_lines(book, p);
        return 0;
    });
}

// Finds one operation by its number or id, then loads the detail by id. The first line comes from
// the operation itself, the others from its detail, including the lines of the accounting entry.
int guichet_detail(const Arguments& args) {
    if (args.size() < 4) {
        fmt::print("{}", USAGE);
        return 1;
    }
    const std::string wanted = domain::trim(args[3]);
    return guarded([&](service::LedrinoService& book) {
        Till t(book);
        const auto op = t.find_operation(wanted);
        if (!op) throw CliInputError("Opération de guichet introuvable.");
        const service::TillOperationDetail d = t.operation_detail(*op->id);
        fmt::print("{} — {} {} : {} {}\n", op->number, op->kind, op->preset_label,
                   domain::format_amount(op->amount_minor, op->currency), op->currency);
        fmt::print("  Horodatage : {} ({}) — {} UTC\n", d.local_time, d.timezone, d.recorded_utc);
        // A place or operator code that was not recorded shows as a dash.
        fmt::print("  Lieu       : {}\n", d.location.empty() ? "—" : d.location);
        fmt::print("  Opérateur  : {} (code : {})\n", d.operator_display_name,
                   d.operator_username.empty() ? "—" : d.operator_username);
        fmt::print("  Écriture   : n° {} — journal {}\n", d.entry_id, d.journal);
        for (const auto& line : d.lines)
            fmt::print("    {}{}{}{}\n", left(line.account, 8), left(line.account_name, 30),
                       amount_column(line.debit, 16), amount_column(line.credit, 16));
        return 0;
    });
}

int guichet_clients() {
    return guarded([](service::LedrinoService& book) {
        for (const std::string& name : Till(book).customers()) fmt::print("{}\n", name);
        return 0;
    });
}

// Records a sale or a return; the two differ only in sub, which is passed on to the service. The
// dispatcher has already matched args[2], so reading it here needs no check.
int guichet_operation(const Arguments& args) {
    const std::string sub = args[2];
    std::vector<std::string> values;
    std::string customer;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--client") {
            // The name must be present and not blank. ++i then consumes it, so it is not counted
            // among the positional values.
            if (i + 1 >= args.size() || domain::trim(args[i + 1]).empty())
                throw CliInputError("--client attend un nom.");
            customer = domain::trim(args[++i]);
        } else {
            values.push_back(args[i]);
        }
    }
    // Counted without --client and its name, so that option may stand anywhere.
    if (values.size() < 2) {
        fmt::print(
            "Usage: ledrino guichet {} <clé> <montant> [devise] [quantité] [tva%] "
            "[--client NOM]\n",
            sub);
        return 1;
    }
    const std::string key = domain::trim(values[0]);
    // Converted to minor units before the book is opened, so an unreadable amount stops here.
    const std::int64_t amount = domain::to_minor(arg_amount(values[1]));
    const std::string currency =
        values.size() > 2 ? domain::upper_ascii(domain::trim(values[2])) : "";
    // Positions are fixed, so a VAT rate needs a currency and a quantity before it: "5000 CDF 2
    // 16" gives quantity 2 and rate 0.16. Left out, the quantity is 1, the currency an empty
    // string and the rate unset.
    const std::int64_t quantity = values.size() > 3 ? arg_int(values[3], "Quantité") : 1;
    std::optional<double> tva;
    if (values.size() > 4) tva = arg_amount(values[4], "TVA %").to_double() / 100.0;
    // A sixth value often comes from a number typed with spaces; it is refused instead of ignored.
    if (values.size() > 5)
        throw CliInputError(fmt::format("Argument inattendu : « {} ».", values[5]));
    return guarded([&](service::LedrinoService& book) {
        Till t(book);
        const till::GuichetPreset p = find_preset(t, key);
        const till::GuichetOperation op = t.post_operation(sub, {.preset_id = *p.id,
                                                                 .amount_minor = amount,
                                                                 .currency = currency,
                                                                 .quantity = quantity,
                                                                 .tva_rate = tva,
                                                                 .customer = customer});
        // Amount, currency and quantity come from the recorded operation, not from the typed
        // values, so defaults filled in by the service are visible.
        std::string line = fmt::format("{} — {} {} : {} {} ({} {})", op.number, sub, p.label,
                                       domain::format_amount(op.amount_minor, op.currency),
                                       op.currency, op.quantity, p.unit_label);
        if (!op.customer.empty()) line += fmt::format(" — {}", op.customer);
        fmt::print("{} → écriture #{}\n", line, op.entry_id.value_or(0));
        return 0;
    });
}

// An absent or unknown sub-command prints the usage and returns 1 without opening the book.
int cmd_guichet(const Arguments& args) {
    const std::string sub = args.size() > 2 ? args[2] : "";
    if (sub == "list") return guichet_list();
    if (sub == "activer" || sub == "desactiver") return guichet_activate(args, sub == "activer");
    if (sub == "comptes") return guichet_accounts(args);
    if (sub == "creer") return guichet_create(args);
    if (sub == "detail") return guichet_detail(args);
    if (sub == "clients") return guichet_clients();
    if (sub == "vente" || sub == "retour") return guichet_operation(args);
    fmt::print("{}", USAGE);
    return 1;
}

constexpr UsageLine GUICHET_USAGE[] = {
    {"guichet list", "guichets (actifs et masqués)"},
    {"guichet activer|desactiver <clé>", "ouvrir ou masquer un guichet"},
    {"guichet comptes <clé> [D|C:<compte>:<part%>[:précision] …]", "comptes d'un guichet"},
    {"guichet creer <clé> <libellé> <unité> <lignes…> [--tva <taux%>]", "créer un guichet"},
    {"guichet vente|retour <clé> <montant> [devise] [qté] [tva%] [--client NOM]",
     "vente ou retour au guichet"},
    {"guichet detail <numéro|id>", "détail d'une opération"},
    {"guichet clients", "clients connus du guichet"},
};
const CommandRow guichet_row{{"guichet", GUICHET_USAGE, cmd_guichet}};

}  // namespace
}  // namespace ledrino::cli
