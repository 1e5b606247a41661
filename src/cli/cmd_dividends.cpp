// `dividends [<montant> [<compte_trésorerie>]]`: what is owed to the partners,
// or a payment of it from a treasury account.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"

namespace ledrino::cli {
namespace {

// Shows the dividends still owed, or pays some of them when an amount is given. The amount is
// parsed before the book is opened, and its absence is what selects the display. A payment goes
// through the same YearEnd object, whose result gives the entry number and the balance left.
int cmd_dividends(const Arguments& args) {
    std::optional<domain::Decimal> amount;
    if (args.size() > 2) amount = arg_amount(args[2], "Montant des dividendes");
    // The account is the second argument, so it can be chosen only after an amount; otherwise the
    // domain's default treasury account is used.
    const std::string treasury =
        args.size() > 3 ? args[3] : std::string(domain::DIVIDENDS_TREASURY);
    return with_book([&](service::LedrinoService& book) {
        service::YearEnd year_end(book);
        const std::string currency = book.currency();
        if (!amount) {
            fmt::print("Dividendes à payer : {} {}\n",
                       domain::format_amount(year_end.dividendes_a_payer(), currency), currency);
            return 0;
        }
        service::DividendPayment payment;
        try {
            payment = year_end.pay_dividendes(*amount, treasury);
        } catch (const domain::Error& e) {
            // Engine failures go on to the callers; a refusal by the book becomes one line and
            // status 1.
            if (service::is_engine_failure(e)) throw;
            fmt::print("Paiement impossible : {}\n", e.what());
            return 1;
        }
        fmt::print("Paiement enregistré ✓ (écriture n°{}). Reste dû : {} {}\n", payment.entry_id,
                   domain::format_amount(payment.remaining, currency), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"dividends [<montant> [<compte_trésorerie>]]", "payer les dividendes dus"}};
const CommandRow row{{"dividends", USAGE, cmd_dividends}};

}  // namespace
}  // namespace ledrino::cli
