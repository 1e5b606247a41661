// `currencies [rate <code> <taux>]`: the book's currencies and their rates.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/decimal.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

// Lists the book's currencies with their rates, or stores a new rate for one of them. The word
// after the command picks the path in cmd_currencies, and each path opens the book for itself
// through with_book. For the listing, one Currencies object supplies both the rows and the status
// of each rate, which status_note turns into the note at the end of the row; a status it does not
// name is shown as a rate entered by hand, with its date.
std::string status_note(const std::string& status, const std::string& rate_date) {
    if (status == "central") return "  (centrale)";
    if (status == "fixe") return "  (parité fixe)";
    if (status == "indicatif") return "  (taux indicatif : à saisir)";
    if (status == "technique") return "  (technique, non utilisée)";
    return fmt::format("  (saisi le {})", rate_date);
}

// The arguments are read before the book is opened: a mistyped rate leaves
// the book (or an absent data folder) as it was.
int set_rate(const Arguments& args) {
    // The code is args[3] and the rate args[4], so five items are the least that can be read; a
    // bare "currencies rate" ends here.
    if (args.size() < 5) {
        fmt::print("Usage: ledrino currencies rate <code> <taux>\n");
        return 1;
    }
    // "2 850" typed without quotes arrives as two arguments: taking the first
    // would store a rate a thousand times too small.
    if (args.size() > 5)
        throw CliInputError(fmt::format(
            "Argument en trop : « {} ». Usage : currencies rate <code> <taux> (un taux écrit "
            "avec des espaces se met entre guillemets).",
            args[5]));
    // Trimmed and put in capitals, so " usd " is handled as "USD".
    const std::string code = domain::upper_ascii(domain::trim_view(args[3]));
    const double rate = arg_rate(args[4], "Taux");
    return with_book([&](service::LedrinoService& book) {
        try {
            service::Currencies(book).set_rate(code, rate);
        } catch (const domain::ValueError& e) {
            // The book's refusal takes the same form as a mistyped argument, so both are reported
            // by the same route.
            throw CliInputError(e.what());
        }
        // The parsed number is printed, not the typed text, so the user sees how the rate was
        // understood.
        fmt::print("Taux {} = {} {} pour 1 unité.\n", code, domain::float_repr(rate),
                   book.currency());
        return 0;
    });
}

void list_currencies(service::LedrinoService& service) {
    const std::string central = service.currency();
    fmt::print("{}{}{}  Devise\n", left("Code", 6), left("Symbole", 8),
               right("Taux → " + central, 14));
    // The three padded columns take 28 characters and the gap 2, which leaves 24 of the 54 for the
    // name.
    fmt::print("{}\n", std::string(54, '-'));
    service::Currencies currencies(service);
    for (const auto& currency : currencies.list()) {
        const std::string rate =
            domain::format_grouped(domain::Decimal::from_double(currency.rate_to_cdf), 4);
        fmt::print("{}{}{}  {}{}\n", left(currency.code, 6), left(currency.symbol, 8),
                   right(rate, 14), currency.name,
                   status_note(currencies.rate_status(currency.code), currency.rate_date));
    }
}

int cmd_currencies(const Arguments& args) {
    if (args.size() > 2 && args[2] == "rate") return set_rate(args);
    return with_book([](service::LedrinoService& book) {
        list_currencies(book);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"currencies", "lister les devises et taux (CDF central)"},
    {"currencies rate <code> <taux>", "modifier un taux de change"},
};
const CommandRow row{{"currencies", USAGE, cmd_currencies}};

}  // namespace
}  // namespace ledrino::cli
