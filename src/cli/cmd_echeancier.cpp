// `echeancier [client|fournisseur]`: open receivables and payables by due
// date, settlements applied oldest first, with the totals per bucket.
#include <fmt/format.h>

#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "domain/tier.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"

namespace ledrino::cli {
namespace {

// Prints the open client and supplier items with their due dates, then the totals per bucket. The
// optional kind is checked before the book is opened. Tiers returns the items in one vector, which
// is used both for the rows and for echeancier_buckets, so the totals cover exactly the rows
// shown. status_text words the delay of one row.
std::string status_text(const reports::EcheanceItem& item) {
    // Days count down to the due date, so the sign is turned for late items: -3 reads "EN RETARD
    // 3j".
    if (item.overdue()) return fmt::format("EN RETARD {}j", -item.days);
    // Late items have already returned, so this covers the near ones: 7 gives "≤7j (7)" and 8
    // falls through to "8j".
    if (item.days <= 7) return fmt::format("≤7j ({})", item.days);
    return fmt::format("{}j", item.days);
}

int cmd_echeancier(const Arguments& args) {
    // Stays empty without an argument, and the query is then not narrowed to one kind. An unknown
    // word is refused instead of being taken for "both".
    std::optional<domain::TierKind> kind;
    if (args.size() > 2) {
        kind = domain::kind_from_code(args[2]);
        if (!kind) {
            fmt::print("Type de tiers : client | fournisseur\n");
            return 1;
        }
    }
    return with_book([&](service::LedrinoService& book) {
        const std::string currency = book.currency();
        service::Tiers tiers(book);
        const std::vector<reports::EcheanceItem> items = tiers.echeancier(std::nullopt, kind);
        // The five columns take 63 of the 80 characters and the gap 2, which leaves 15 for the
        // status.
        const std::string rule(80, '-');
        fmt::print("{}{}{}{}{}  {}\n", left("Tiers", 22), left("Type", 10), left("Échéance", 11),
                   right("Jours", 6), right("Montant", 14), "Statut");
        fmt::print("{}\n", rule);
        for (const reports::EcheanceItem& item : items) {
            // Code and name share one column, so a long name has less room after a long code.
            fmt::print("{}{}{}{}{}  {}\n", left(fmt::format("{} {}", item.code, item.name), 22),
                       left(item.kind == domain::TierKind::Client ? "Client" : "Fourn.", 10),
                       left(item.due_date, 11), right(std::to_string(item.days), 6),
                       amount_column(item.amount, 14), status_text(item));
        }
        fmt::print("{}\n", rule);
        const reports::EcheanceBuckets buckets = reports::echeancier_buckets(items);
        fmt::print("En retard {} | ≤7j {} | 8–30j {} | >30j {} {}\n",
                   domain::format_amount(buckets.retard, currency),
                   domain::format_amount(buckets.j0_7, currency),
                   domain::format_amount(buckets.j8_30, currency),
                   domain::format_amount(buckets.j30p, currency), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"echeancier [client|fournisseur]", "créances/dettes par échéance"}};
const CommandRow row{{"echeancier", USAGE, cmd_echeancier}};

}  // namespace
}  // namespace ledrino::cli
