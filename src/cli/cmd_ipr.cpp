// `ipr <rémunération> [charges] [mensuel|annuel]`: the payroll tax of a pay
// with the scale in force today.
#include <fmt/format.h>

#include <charconv>
#include <climits>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/decimal.hpp"
#include "domain/money.hpp"
#include "domain/tax.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::cli {
namespace {

// Turns a pay, an optional number of dependants and an optional period into a printed tax
// calculation. cmd_ipr reads these operands before it calls with_book, so a refused amount or
// period never reaches the book. period_of serves twice there: first to see whether the word after
// the pay is already the period, then to read the period itself. TaxTables computes the figures;
// the rest only lays them out in the book's currency.
std::optional<domain::Periodicite> period_of(std::string_view word) {
    if (word == "mensuel") return domain::Periodicite::Mensuel;
    if (word == "annuel") return domain::Periodicite::Annuel;
    return std::nullopt;
}

// Digits give the number of dependants (a huge one counts as many); anything
// else counts as none.
int dependants_of(std::string_view raw) {
    // Trimmed first because from_chars skips no leading blanks and the check below wants the whole
    // text consumed.
    const std::string_view text = domain::trim_view(raw);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Must come before the range test: from_chars consumes all the digits even when they overflow,
    // so a long negative number would otherwise end as INT_MAX. "12x" and "+3" also leave here
    // with 0.
    if (text.empty() || end != text.data() + text.size() || text.front() == '-') return 0;
    if (ec == std::errc::result_out_of_range) return INT_MAX;
    return ec == std::errc{} ? static_cast<int>(std::min<long long>(value, INT_MAX)) : 0;
}

int cmd_ipr(const Arguments& args) {
    if (args.size() < 3) {
        fmt::print("Usage: ledrino ipr <rémunération> [charges] [mensuel|annuel]\n");
        return 1;
    }
    const domain::Decimal base = arg_amount(args[2], "Rémunération");
    if (base < domain::Decimal())
        throw CliInputError(fmt::format(
            "Rémunération invalide : « {} ». Indiquez un montant positif ou nul.", args[2]));
    int dependants = 0;
    domain::Periodicite period = domain::Periodicite::Mensuel;
    // Index of the next operand to read. In "ipr 1200000 3 annuel", args[3] is no period, so it
    // gives 3 dependants and next moves to 4, where annuel is read; without the 3, next stays at
    // 3.
    std::size_t next = 3;
    // "ipr 1200000 annuel": the period may come without the dependants.
    if (args.size() > next && !period_of(args[next])) dependants = dependants_of(args[next++]);
    if (args.size() > next) {
        // A mistyped period would silently tax the pay as monthly: twelve times off.
        const auto p = period_of(args[next]);
        if (!p)
            throw CliInputError(fmt::format(
                "Périodicité invalide : « {} ». Indiquez mensuel ou annuel.", args[next]));
        period = *p;
    }
    return with_book([&](service::LedrinoService& book) {
        const auto result = service::TaxTables(book).ipr(base, dependants, period);
        const std::string label(service::CountrySetup(book).fiscal_labels().ipr);
        const std::string currency = book.currency();
        const auto amount = [&](const domain::Decimal& value) {
            return domain::format_amount(domain::to_minor(value), currency);
        };
        fmt::print("{} ({}) sur {} {}, {} personne(s) à charge\n", label,
                   period == domain::Periodicite::Mensuel ? "mensuel" : "annuel",
                   amount(result.base), currency, dependants);
        // The caption and the value are each laid out on 16 columns, which keeps the four amounts
        // under one another.
        const auto line = [](std::string_view caption, const std::string& value) {
            return "  " + left(caption, 16) + ": " + right(value, 16);
        };
        fmt::print("{}\n", line(label + " brut", amount(result.brut)));
        fmt::print("{}\n", line("Réduction", amount(result.reduction)));
        fmt::print("{}  (taux effectif {} %)\n", line(label + " dû", amount(result.ipr)),
                   result.taux_effectif().to_string());
        fmt::print("{} {}\n", line("Net à payer", amount(result.net)), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"ipr <rémunération> [charges] [mensuel|annuel]", "calcul IPR"},
};
const CommandRow row{{"ipr", USAGE, cmd_ipr}};

}  // namespace
}  // namespace ledrino::cli
