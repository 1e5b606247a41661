// `tiers`: the directory of customers and suppliers with their balances;
// `tiers add` creates one, `tiers terms` changes its payment delay.
#include <fmt/format.h>

#include <algorithm>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "domain/tier.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"

namespace ledrino::cli {
namespace {

// The sign becomes a word: -2500 minor units print as the amount for 2500 followed by créd., a
// positive balance gets déb., and zero is a dash without currency.
std::string balance_text(std::int64_t balance, std::string_view currency) {
    if (balance == 0) return "—";
    return fmt::format("{} {}", domain::format_amount(balance < 0 ? -balance : balance, currency),
                       balance > 0 ? "déb." : "créd.");
}

// tiers add <client|fournisseur> "<nom>" [délai]
int add(const Arguments& args) {
    // The size test comes first, so args[3] is read only when it exists. A missing kind and an
    // unknown one get the same message.
    if (args.size() < 4 || !domain::kind_from_code(args[3])) {
        fmt::print("Type de tiers : client | fournisseur\n");
        return 1;
    }
    if (args.size() < 5) {
        fmt::print("Usage: ledrino tiers add <client|fournisseur> \"<nom>\" [délai]\n");
        return 1;
    }
    // Trimming serves only this test for a blank name; add_tier receives the name as typed.
    if (domain::trim(args[4]).empty()) throw CliInputError("Saisissez un nom.");
    // payment_terms keeps the default of TierInput unless the optional argument is made of at most
    // four digits: 45 is taken, while 45j or 12345 is ignored without a message.
    service::TierInput input{.kind = args[3], .name = args[4]};
    // A delay that is not a whole number of days leaves the default.
    if (args.size() > 5 && domain::all_digits(args[5]) && args[5].size() <= 4)
        input.payment_terms = arg_int(args[5], "Délai (jours)");
    return with_book([&](service::LedrinoService& book) {
        // The account code is not part of the input, so the message reads it, with the name and
        // delay, from the tier that add_tier returns.
        const domain::Tier tier = service::Tiers(book).add_tier(input);
        fmt::print("{} « {} » créé — compte {} (délai {} j).\n", tier.kind_label(), tier.name,
                   tier.code, tier.payment_terms);
        return 0;
    });
}

// tiers terms <compte> <jours>
int terms(const Arguments& args) {
    if (args.size() < 5) {
        fmt::print("Usage: ledrino tiers terms <compte> <jours>\n");
        return 1;
    }
    const std::string code = args[3];
    // Unlike in add, the delay is the point of this command, so it goes to arg_int without a digit
    // test that would skip it. This happens before the book is opened.
    const std::int64_t days = arg_int(args[4], "Délai (jours)");
    return with_book([&](service::LedrinoService& book) {
        service::Tiers tiers(book);
        // The tier is looked up first, so an unknown code leaves through the exception and
        // set_payment_terms is not reached.
        if (!tiers.get_tier(code))
            throw domain::ValueError(fmt::format("Tiers {} introuvable.", code));
        tiers.set_payment_terms(code, days);
        fmt::print("Délai de {} mis à {} jours.\n", code, days);
        return 0;
    });
}

int list() {
    return with_book([&](service::LedrinoService& book) {
        const std::string currency = book.currency();
        fmt::print("{}{}{}{}  {}\n", left("Compte", 10), left("Type", 12), left("Nom", 26),
                   right("Délai", 6), right("Solde", 16));
        for (const data::DirectoryRow& row : service::Tiers(book).directory()) {
            // Code, type and name are cut to their columns, whereas the delay and the balance are
            // only padded: a long balance widens its line but keeps all its digits.
            fmt::print("{}{}{}{}  {}\n", left(row.tier.code, 10), left(row.tier.kind_label(), 12),
                       left(row.tier.name, 26),
                       right(fmt::format("{}j", row.tier.payment_terms), 6),
                       right(balance_text(row.balance, currency), 16));
        }
        return 0;
    });
}

// The size is tested before args[2] is read. Any other word after `tiers` falls through to the
// listing.
int cmd_tiers(const Arguments& args) {
    if (args.size() > 2 && args[2] == "add") return add(args);
    if (args.size() > 2 && args[2] == "terms") return terms(args);
    return list();
}

constexpr UsageLine USAGE[] = {
    {"tiers", "lister le répertoire clients/fournisseurs"},
    {"tiers add <client|fournisseur> \"<nom>\" [délai]", "créer un tiers"},
    {"tiers terms <compte> <jours>", "modifier le délai de paiement"},
};
// The row hands the registry one handler for all three usage lines; cmd_tiers tells the
// subcommands apart itself.
const CommandRow row{{"tiers", USAGE, cmd_tiers}};

}  // namespace
}  // namespace ledrino::cli
