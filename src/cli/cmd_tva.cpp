// `tva <année> <mois>`: the month's VAT with the credit carried from the
// months before it.
#include <fmt/format.h>

#include "cli/arg_parsers.hpp"
#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"

namespace ledrino::cli {
namespace {

// Year and month are both required and are parsed before the book is opened.
int cmd_tva(const Arguments& args) {
    if (args.size() < 4) {
        fmt::print("Usage: ledrino tva <year> <month>\n");
        return 1;
    }
    const int year = arg_year(args[2]);
    const int month = arg_month(args[3]);
    return with_book([&](service::LedrinoService& book) {
        const auto d = service::TaxSettlement(book).tva_declaration(year, month);
        const std::string currency = book.currency();
        // A longer caption pushes its colon out rather than being cut.
        const auto line = [&](std::string_view caption, std::int64_t minor) {
            // The width counts code points, not bytes: "TVA collectée" has 13 and gets three
            // spaces. "Crédit reportable" has 17, and without the test 16 - 17 would wrap to a
            // huge unsigned count.
            const std::size_t width = text_width(caption);
            return "  " + std::string(caption) + std::string(width < 16 ? 16 - width : 0, ' ') +
                   ": " + right(domain::format_amount(minor, currency), 16);
        };
        fmt::print("Déclaration TVA {:04}-{:02}\n", year, month);
        fmt::print("{}\n", line("TVA collectée", d.collectee));
        fmt::print("{}\n", line("TVA déductible", d.deductible));
        // Just one of the two results is printed. Whenever the amount to pay is not positive, the
        // credit line appears, even if there is nothing to carry. Only this last line names the
        // currency.
        if (d.a_payer() > 0)
            fmt::print("{} {}\n", line("TVA à payer", d.a_payer()), currency);
        else
            fmt::print("{} {}\n", line("Crédit reportable", d.credit_reportable()), currency);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"tva <year> <month>", "déclaration de TVA du mois"},
};
const CommandRow row{{"tva", USAGE, cmd_tva}};

}  // namespace
}  // namespace ledrino::cli
