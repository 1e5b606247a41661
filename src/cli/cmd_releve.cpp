// `releve <compte> [<year>]`: the statement of account of a third party, with
// its balance brought forward and running balance.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"

namespace ledrino::cli {
namespace {

int cmd_releve(const Arguments& args) {
    if (args.size() < 3) {
        fmt::print("Usage: ledrino releve <compte> [<year>]\n");
        return 1;
    }
    const std::string code = args[2];
    // The year stays empty when it is not given. It is settled before the book opens, and
    // releve_tiers receives it as it is, empty or not.
    const std::optional<int> year = args.size() > 3 ? optional_year(args[3]) : std::nullopt;
    return with_book([&](service::LedrinoService& book) {
        service::Tiers tiers(book);
        const std::string currency = book.currency();
        // The tier serves only the heading, where the code stands in for a missing name. The
        // statement itself is asked for by code, whether or not a tier was found.
        const std::optional<domain::Tier> tier = tiers.get_tier(code);
        const reports::Releve releve = tiers.releve_tiers(code, year);
        const std::string rule(98, '-');
        fmt::print("Relevé de compte — {} (compte {}) · {}\n", tier ? tier->name : code, code,
                   year ? std::to_string(*year) : "tout l’historique");
        fmt::print("{}{}{}{} {} {} {}\n", left("Date", 11), left("Jrnl", 5), left("Pièce", 10),
                   left("Libellé", 28), right("Débit", 13), right("Crédit", 13),
                   right("Solde", 14));
        fmt::print("{}\n", rule);
        // The 26 blanks cover the date, journal and reference columns (11 + 5 + 10), so the
        // caption falls under Libellé and the opening balance under Solde.
        fmt::print("{}{} {} {} {}\n", left("", 26), left("Solde d’ouverture", 28), left("", 13),
                   left("", 13), amount_column(releve.opening, 14));
        for (const reports::ReleveLine& line : releve.lines) {
            // A zero debit or credit prints as 13 blanks rather than 0.00, which keeps the running
            // balance in its column. That balance is read from the line, not added up here.
            fmt::print("{}{}{}{} {} {} {}\n", left(line.entry_date, 11), left(line.journal_code, 5),
                       left(line.reference, 10), left(line.description, 28),
                       line.debit ? amount_column(line.debit, 13) : left("", 13),
                       line.credit ? amount_column(line.credit, 13) : left("", 13),
                       amount_column(line.running, 14));
        }
        fmt::print("{}\n", rule);
        const std::int64_t closing = releve.closing();
        // The side is told by the word, so the sign is dropped: a closing of -1500 minor units
        // prints the amount for 1500 after créditeur. Zero counts as débiteur.
        fmt::print("Totaux D={}  C={}  → Solde {} {} {}\n",
                   domain::format_amount(releve.total_debit(), currency),
                   domain::format_amount(releve.total_credit(), currency),
                   closing >= 0 ? "débiteur" : "créditeur",
                   domain::format_amount(closing < 0 ? -closing : closing, currency), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"releve <compte> [<year>]", "relevé de compte d'un tiers"}};
const CommandRow row{{"releve", USAGE, cmd_releve}};

}  // namespace
}  // namespace ledrino::cli
