// Payroll from the command line: `paie <salaire> [charges]` simulates a
// payslip with the tables in force today; `paie mois` lists, computes, posts
// or pays a month's payslips; `paie imprimer` writes one as PDF or HTML;
// `employe ajouter` and `employes` keep the list of employees.
#include <fmt/format.h>

#include <functional>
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
#include "domain/payroll.hpp"
#include "domain/tax.hpp"
#include "domain/text.hpp"
#include "service/ledrino_service.hpp"
#include "service/payroll.hpp"

namespace ledrino::cli {
namespace {

namespace payroll = domain::payroll;
using service::Payroll;

// Simulates a payslip, runs a month's payroll, prints a payslip and keeps the employees, each time
// through service::Payroll. Every command follows the same path: check the operands, then enter
// guarded, which opens the book and turns its refusals into CliInputError. Typing mistakes are
// thus caught before the book is touched. Amounts travel as whole minor units from salary_of
// onwards and become text only in money. A wrong number of operands prints the usage and returns
// 1.
constexpr std::string_view PAIE_USAGE =
    "Usage: ledrino paie <salaire> [charges]\n"
    "       ledrino paie mois <AAAA-MM> [generer|comptabiliser|payer <compte> [<date>]]\n"
    "       ledrino paie imprimer <id> <fichier.pdf|.html>\n";
constexpr std::string_view EMPLOYE_USAGE =
    "Usage: ledrino employe ajouter \"<nom>\" <salaire de base> [<personnes à charge>]\n";

// A monthly salary in minor units, positive or zero.
std::int64_t salary_of(std::string_view raw, std::string_view label) {
    // Kept as a Decimal until the sign is checked, and only then converted to minor units. Zero is
    // accepted; label names the operand in the message, since a simulation and a new employee both
    // come here.
    const domain::Decimal amount = arg_amount(raw, label);
    if (amount.sign() < 0)
        throw CliInputError(
            fmt::format("{} invalide : « {} ». Indiquez un montant positif ou nul.", label, raw));
    return domain::to_minor(amount);
}

int dependants_of(std::string_view raw) {
    const std::string_view text = domain::trim_view(raw);
    // Three digits at most keep the value within 0 to 999, so the stoi below can neither fail nor
    // overflow. "007" gives 7; "1000", "-1" and an empty text are refused.
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits)
        throw CliInputError(fmt::format(
            "Personnes à charge invalides : « {} ». Indiquez un nombre entier de 0 à 999.", raw));
    return std::stoi(std::string(text));
}

// A year with a month already checked to be from 1 to 12, as month_of returns it; the zeros are
// only starting values.
struct Month {
    int year = 0;
    int month = 0;
};

Month month_of(std::string_view raw) {
    const std::string_view text = domain::trim_view(raw);
    // The length is tested first, which makes text[4] and both substr calls valid. "2025-03"
    // passes, with 2025 and 03 as its parts; "2025-3" has six characters and fails.
    const bool shape =
        text.size() == 7 && text[4] == '-' &&
        text.substr(0, 4).find_first_not_of("0123456789") == std::string_view::npos &&
        text.substr(5).find_first_not_of("0123456789") == std::string_view::npos;
    if (shape) {
        const int month = std::stoi(std::string(text.substr(5)));
        // A well-formed text with an impossible month, such as 2025-13, falls through to the same
        // error as a malformed one.
        if (month >= 1 && month <= 12) return {arg_year(text.substr(0, 4), "Année"), month};
    }
    throw CliInputError(
        fmt::format("Mois invalide : « {} ». Indiquez AAAA-MM, par exemple 2025-03.", raw));
}

// The book's refusals of what was typed (an unknown payslip, an account that
// is not a treasury account, a closed year) end as "Erreur : …", status 2.
int guarded(const std::function<int(service::LedrinoService&)>& work) {
    return with_book([&](service::LedrinoService& book) {
        try {
            return work(book);
        } catch (const CliInputError&) {
            // Rethrown as it is, ahead of the broader handlers, so that a message already meant
            // for the user is not wrapped again.
            throw;
        } catch (const domain::ValueError& refusal) {
            throw CliInputError(refusal.what());
        } catch (const domain::PermissionError& refusal) {
            throw CliInputError(refusal.what());
        }
    });
}

std::string money(std::int64_t minor, const std::string& currency) {
    return domain::format_amount(minor, currency);
}

// Beginning of a payslip line: two spaces, the text on 16 columns and a colon, so the amounts that
// follow start at the same column.
std::string caption(std::string_view text) {
    return "  " + left(text, 16) + ": ";
}

// `paie <salaire> [charges]`.
int simulate(const Arguments& args) {
    const std::int64_t base = salary_of(args[2], "Salaire");
    const int dependants = args.size() > 3 ? dependants_of(args[3]) : 0;
    // Checked after the operands are read, so with too many operands a bad salary is still
    // reported first.
    if (args.size() > 4) {
        fmt::print("{}", PAIE_USAGE);
        return 1;
    }
    return guarded([&](service::LedrinoService& book) {
        Payroll pay(book);
        const payroll::Payslip p = pay.simulate(base, dependants);
        const domain::Date today = book.today();
        // Read for the first day of the current month. These parameters serve only the display,
        // for the capped base and the employee rate; the payslip above is already computed. Day 1
        // exists in every month, so the date can be dereferenced without a test.
        const payroll::SocialParams social = pay.social_params(
            *domain::make_date(static_cast<int>(today.year()), unsigned(today.month()), 1));
        const service::PayrollWords words = pay.words();
        const std::string currency = book.currency();
        const auto amount = [&](std::int64_t minor) { return right(money(minor, currency), 16); };
        fmt::print("Bulletin (simulation) — {} personne(s) à charge\n", dependants);
        fmt::print("{}{}\n", caption("Salaire brut"), amount(p.brut));
        // The line appears only when the base for social contributions is lower than the gross
        // pay. With a gross of 500 and a base of 300 it shows 300; with equal values it is left
        // out.
        if (const std::int64_t base_social = payroll::assiette_sociale(p.brut, social);
            base_social < p.brut)
            fmt::print("{}{}  (assiette {})\n", caption("dont plafonné à"), amount(base_social),
                       words.social_fund);
        fmt::print("{}{}\n",
                   caption(fmt::format("{} {} %", words.social_fund,
                                       domain::percent_text(social.cnss_employee))),
                   amount(p.cnss_sal));
        fmt::print("{}{}\n", caption(words.ipr), amount(p.ipr));
        fmt::print("{}{} {}\n", caption("→ Net à payer"), amount(p.net), currency);
        fmt::print("{}{}  (coût total {} {})\n", caption("Charges patron."),
                   amount(p.charges_patronales()), money(p.cout_total(), currency), currency);
        return 0;
    });
}

void print_month(Payroll& pay, const Month& m, const std::string& currency) {
    // Read again at each call, so after an action the list shows the payslips as that action left
    // them.
    const auto slips = pay.payslips(m.year, m.month);
    fmt::print("Paie {:04}-{:02} — {} bulletin(s)\n", m.year, m.month, slips.size());
    // A month without payslips gets the heading with its count of 0, and neither columns nor
    // totals.
    if (slips.empty()) return;
    const auto amount = [&](std::int64_t minor) { return right(money(minor, currency), 17); };
    fmt::print("{:>5}  {}{}{}{}{}  {}\n", "#", left("Salarié", 24), right("Brut", 17),
               right("Retenues", 17), right("Net", 17), right("Charges patr.", 17), "État");
    // Summed in minor units, so the totals are exact sums of the rows and carry no rounding of
    // their own.
    std::int64_t brut = 0, retenues = 0, net = 0, charges = 0;
    // Oldest first, as they were computed.
    for (auto it = slips.rbegin(); it != slips.rend(); ++it) {
        const payroll::Payslip& p = *it;
        // The id is dereferenced without a test: the payslips listed here must already have one.
        // An empty employee name is replaced by the employee's number, so the row can still be
        // traced.
        fmt::print(
            "{:>5}  {}{}{}{}{}  {}\n", *p.id,
            left(p.employee_name.empty() ? std::to_string(p.employee_id) : p.employee_name, 24),
            amount(p.brut), amount(p.total_retenues()), amount(p.net),
            amount(p.charges_patronales()), payroll::status_label(p.status));
        brut += p.brut;
        retenues += p.total_retenues();
        net += p.net;
        charges += p.charges_patronales();
    }
    // The empty first cell keeps the totals under their columns, and the currency takes the place
    // of the status.
    fmt::print("{:>5}  {}{}{}{}{}  {}\n", "", left("Total", 24), amount(brut), amount(retenues),
               amount(net), amount(charges), currency);
}

// `paie mois <AAAA-MM> [generer|comptabiliser|payer <compte> [<date>]]`.
int month_command(const Arguments& args) {
    if (args.size() < 4) {
        fmt::print("{}", PAIE_USAGE);
        return 1;
    }
    const Month m = month_of(args[3]);
    // Empty when no action is given: the checks below let it through, no action runs in the book,
    // and the month is simply listed.
    const std::string action = args.size() > 4 ? args[4] : "";
    std::string account = "521";
    std::optional<domain::Date> date;
    // Only payer takes operands of its own: the account is required and the date optional, which
    // makes 6 or 7 arguments. The other actions stop at 5, so "paie mois 2025-03 generer x" gets
    // the usage.
    if (action == "payer") {
        if (args.size() < 6 || args.size() > 7) {
            fmt::print("{}", PAIE_USAGE);
            return 1;
        }
        account = std::string(domain::trim_view(args[5]));
        // Only the form is checked here, digits and nothing else. Whether the account suits a
        // payment is left to the book, whose refusal comes back through guarded.
        if (account.empty() || account.find_first_not_of("0123456789") != std::string::npos)
            throw CliInputError(fmt::format(
                "Compte de trésorerie invalide : « {} ». Indiquez un numéro de compte de la "
                "classe 5, par exemple 521.",
                args[5]));
        // Without a date the optional stays empty and is passed on like that to pay_month.
        if (args.size() == 7) date = arg_date(args[6], "Date de paiement");
    } else if (!action.empty() && action != "generer" && action != "comptabiliser") {
        throw CliInputError(fmt::format(
            "Action inconnue : « {} ». Indiquez generer, comptabiliser ou payer <compte>.",
            action));
    } else if (args.size() > 5) {
        fmt::print("{}", PAIE_USAGE);
        return 1;
    }
    return guarded([&](service::LedrinoService& book) {
        Payroll pay(book);
        if (action == "generer") {
            // The run reports separately the payslips it left alone because they were already
            // posted; the message mentions them only when there are some.
            const auto run = pay.generate_month(m.year, m.month);
            fmt::print("Bulletins calculés : {}", run.done);
            if (run.skipped)
                fmt::print(" ({} déjà comptabilisé(s), laissé(s) tel(s) quel(s))", run.skipped);
            fmt::print(".\n");
        } else if (action == "comptabiliser") {
            const auto run = pay.post_month(m.year, m.month);
            fmt::print("Bulletins comptabilisés : {}.\n", run.done);
        } else if (action == "payer") {
            const auto run = pay.pay_month(m.year, m.month, account, date);
            fmt::print("Bulletins payés depuis le compte {} : {}.\n", account, run.done);
        }
        // Common to all actions and to the plain listing, so each form ends on the state of the
        // month.
        print_month(pay, m, book.currency());
        return 0;
    });
}

// `paie imprimer <id> <fichier.pdf|.html>`.
int print_command(const Arguments& args) {
    if (args.size() != 5) {
        fmt::print("{}", PAIE_USAGE);
        return 1;
    }
    const std::int64_t id = arg_int(args[3], "Numéro de bulletin");
    const std::filesystem::path file = args[4];
    // Put in capitals for comparison only, so "fiche.Pdf" is accepted while the file keeps the
    // name as typed. A name without an extension gives an empty text and is refused before the
    // book is opened.
    const std::string extension = domain::upper_ascii(file.extension().string());
    if (extension != ".PDF" && extension != ".HTML" && extension != ".HTM")
        throw CliInputError(fmt::format(
            "Fichier de sortie invalide : « {} ». Indiquez un fichier .pdf ou .html.", args[4]));
    return guarded([&](service::LedrinoService& book) {
        Payroll pay(book);
        // Only three extensions get this far, so the else branch stands for .html and .htm.
        if (extension == ".PDF")
            pay.export_payslip_pdf(id, file);
        else
            pay.export_payslip_html(id, file);
        fmt::print("Bulletin #{} écrit dans {}.\n", id, file.string());
        return 0;
    });
}

int cmd_paie(const Arguments& args) {
    if (args.size() < 3) {
        fmt::print("{}", PAIE_USAGE);
        return 1;
    }
    // The two words are looked for first; anything else is taken as a salary, and a mistyped word
    // therefore ends in salary_of.
    if (args[2] == "mois") return month_command(args);
    if (args[2] == "imprimer") return print_command(args);
    return simulate(args);
}

// `employe ajouter "<nom>" <salaire de base> [<personnes à charge>]`.
int cmd_employe(const Arguments& args) {
    // The size is tested before args[2] is read; the order of the conditions matters.
    if (args.size() < 5 || args.size() > 6 || args[2] != "ajouter") {
        fmt::print("{}", EMPLOYE_USAGE);
        return 1;
    }
    // Trimmed before the test, so a name made only of blanks counts as missing.
    const std::string name(domain::trim_view(args[3]));
    if (name.empty()) throw CliInputError("Le nom du salarié est obligatoire.");
    const std::int64_t base = salary_of(args[4], "Salaire de base");
    const int dependants = args.size() > 5 ? dependants_of(args[5]) : 0;
    return guarded([&](service::LedrinoService& book) {
        // The fields not named here keep the defaults of their type. The confirmation is built
        // from the returned employee, which carries the new number.
        const auto e = Payroll(book).add_employee(
            {.name = name, .base_salary = base, .dependents = dependants});
        fmt::print("Salarié #{} ajouté : {}, salaire de base {} {}, {} personne(s) à charge.\n",
                   *e.id, e.name, money(e.base_salary, book.currency()), book.currency(),
                   e.dependents);
        return 0;
    });
}

// `employes`.
int cmd_employes(const Arguments& args) {
    if (args.size() > 2) {
        fmt::print("Usage: ledrino employes\n");
        return 1;
    }
    return guarded([&](service::LedrinoService& book) {
        const auto list = Payroll(book).employees();
        if (list.empty()) {
            fmt::print("Aucun salarié.\n");
            return 0;
        }
        const std::string currency = book.currency();
        fmt::print("{:>5}  {}{}{}{}\n", "#", left("Nom", 26), left("Poste", 18),
                   right("Salaire de base", 18), right("Pers. à charge", 16));
        for (const auto& e : list) {
            fmt::print("{:>5}  {}{}{}{}", *e.id, left(e.name, 26), left(e.poste, 18),
                       right(money(e.base_salary, currency), 18),
                       right(std::to_string(e.dependents), 16));
            // Shown only when it differs from 1. The row is printed without its line end so that
            // this note can follow on the same line.
            if (e.parts != 1.0)
                fmt::print("  ({} parts)",
                           domain::Decimal::from_double(e.parts).normalized().to_string());
            fmt::print("\n");
        }
        return 0;
    });
}

constexpr UsageLine PAIE[] = {
    {"paie <salaire> [charges]", "simuler un bulletin (CNSS/IPR/net)"},
};
// One row per command word, each with its own handler. Only paie carries a usage line; the two
// others pass an empty list.
const CommandRow paie_row{{"paie", PAIE, cmd_paie}};
const CommandRow employe_row{{"employe", {}, cmd_employe}};
const CommandRow employes_row{{"employes", {}, cmd_employes}};

}  // namespace
}  // namespace ledrino::cli
