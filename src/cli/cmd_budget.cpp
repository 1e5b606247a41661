// `budget [<year> [<month>]]`: the budget against actuals; `budget set <compte>
// <montant> [<year> [<month>]]`: one budget row (month 0 = the whole year).
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/budgets.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// Width of a row in print_block: 6 + 22 for code and name, three columns of 14 and one of 8, plus
// four separating spaces, makes 82.
constexpr std::size_t RULE = 82;

// Minor units as whole major units (half away from zero), grouped by threes.
std::string whole_column(std::int64_t minor, std::size_t width) {
    // The amount is read as hundredths: 150050 is 1500.50 and becomes 1501, and -150050 becomes
    // -1501.
    const domain::Decimal major = domain::Decimal(minor, 2).round(0, domain::Rounding::HalfUp);
    return right(domain::format_grouped(major, 0), width);
}

// An overload of the shared one-argument arg_month, with a lower bound that lets 0 through for the
// whole year. Text that is not a number fails inside arg_int with that function's message, not
// this one.
int arg_month(std::string_view raw, int lowest) {
    const std::int64_t month = arg_int(raw, "Mois");
    if (month < lowest || month > 12)
        throw CliInputError(fmt::format("Mois invalide : « {} ». Indiquez {} à 12{}.", raw, lowest,
                                        lowest == 0 ? " (0 = l'année entière)" : ""));
    return static_cast<int>(month);
}

// The title is printed even when there are no rows, so both sections always appear.
void print_block(std::string_view title, const std::vector<domain::BudgetRow>& rows) {
    fmt::print("{}\n", title);
    for (const domain::BudgetRow& row : rows)
        fmt::print("{}{} {} {} {} {}\n", left(row.code, 6), left(row.name, 22),
                   whole_column(row.budget, 14), whole_column(row.actual, 14),
                   whole_column(row.ecart(), 14), right(row.taux().to_string() + "%", 8));
}

// The arguments are parsed before with_book, but the default year is chosen inside it because it
// comes from the book's own date.
int budget_report(const Arguments& args) {
    const std::optional<int> year =
        args.size() > 2 ? std::optional(arg_year(args[2])) : std::nullopt;
    const std::optional<int> month =
        args.size() > 3 ? std::optional(arg_month(args[3], 0)) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        const int y = year.value_or(static_cast<int>(book.today().year()));
        // A typed 0 and a missing month both become an absent month, so "budget 2026 0" gives the
        // same report as "budget 2026".
        const std::optional<int> m = month && *month != 0 ? month : std::nullopt;
        const domain::Budget budget = service::Budgets(book).budget_report(y, m);
        // Totals first: amounts beyond range refuse the report before anything is printed.
        const std::int64_t planned = budget.resultat_prevu();
        const std::int64_t actual = budget.resultat_realise();
        // With a month the heading is padded to two digits, such as "2026-03"; otherwise it is the
        // year alone.
        fmt::print("BUDGET PRÉVISIONNEL {}\n",
                   m ? fmt::format("{}-{:02}", y, *m) : std::to_string(y));
        fmt::print("{} {} {} {} {}\n", left("", 28), right("Budget", 14), right("Réalisé", 14),
                   right("Écart", 14), right("Taux", 8));
        fmt::print("{}\n", std::string(RULE, '-'));
        if (budget.produits.empty() && budget.charges.empty())
            fmt::print("Aucune ligne de budget pour cette période.\n");
        print_block("PRODUITS", budget.produits);
        print_block("CHARGES", budget.charges);
        fmt::print("{}\n", std::string(RULE, '-'));
        // Width 0 asks for no padding, as these two figures stand inside a sentence.
        fmt::print("  Résultat prévu {} · réalisé {}\n", whole_column(planned, 0),
                   whole_column(actual, 0));
        return 0;
    });
}

// The word "set" occupies args[2], so the operands start at args[3] and the optional year and
// month are two places further than in budget_report.
int budget_set(const Arguments& args) {
    if (args.size() < 5) {
        fmt::print("Usage: ledrino budget set <compte> <montant> [<year> [<month>]]\n");
        return 1;
    }
    const std::string& account = args[3];
    const domain::Decimal amount = arg_amount(args[4], "Montant du budget");
    const std::optional<int> year =
        args.size() > 5 ? std::optional(arg_year(args[5])) : std::nullopt;
    // Here 0 is passed on as it is, because it marks a row for the whole year; budget_report turns
    // it into an absent month instead.
    const int month = args.size() > 6 ? arg_month(args[6], 0) : 0;
    return with_book([&](service::LedrinoService& book) {
        const int y = year.value_or(static_cast<int>(book.today().year()));
        service::Budgets(book).set_budget(y, account, amount, {}, month);
        // The confirmation repeats the year and month actually used, which matters when the year
        // was left out, and converts the amount to minor units only for display.
        fmt::print("Budget {}{} · {} = {}\n", y, month ? fmt::format("-{:02}", month) : "",
                   domain::trim_view(account),
                   domain::format_amount(domain::to_minor(amount), book.currency()));
        return 0;
    });
}

int cmd_budget(const Arguments& args) {
    // Tested first, since budget_report would hand "set" to arg_year and refuse it as a year.
    if (args.size() > 2 && args[2] == "set") return budget_set(args);
    return budget_report(args);
}

constexpr UsageLine USAGE[] = {{"budget [<year>]", "budget prévisionnel vs réalisé"},
                               {"budget set <compte> <montant> [<year>]", ""}};
const CommandRow row{{"budget", USAGE, cmd_budget}};

}  // namespace
}  // namespace ledrino::cli
