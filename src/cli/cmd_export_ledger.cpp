// `export-ledger [<année>] <fichier>`: the entries of a year, or of every
// period, as a plain-text journal for ledger and hledger.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "cli/arg_parsers.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {
namespace {

// Writes the entries of one year, or of every period, to a journal file through ReportService. The
// number of arguments decides which one is the file, and an empty file name is the sign of bad
// usage. The counts returned by the export make up the closing message.
constexpr std::string_view USAGE_MESSAGE = "Usage : ledrino export-ledger [<année>] <fichier>";

int cmd_export_ledger(const Arguments& args) {
    std::optional<int> year;
    std::string file;
    // A lone argument is the file even if it looks like a year: "export-ledger 2025" writes every
    // period to a file named 2025.
    if (args.size() == 3) {
        file = args[2];
    } else if (args.size() == 4) {
        year = arg_year(args[2]);
        file = args[3];
    }
    // Reached with an empty name when the count fits neither form, or when the file argument
    // itself is empty.
    if (file.empty()) {
        fmt::print("{}\n", USAGE_MESSAGE);
        return 1;
    }

    return with_book([&](service::LedrinoService& book) {
        const auto counts = service::ReportService(book).export_ledger(reports::Scope(year), file);
        fmt::print("Export : {} écritures, {} lignes → {}\n", counts.entries, counts.lines, file);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"export-ledger [<année>] <fichier>", "export au format ledger / hledger"}};
const CommandRow row{{"export-ledger", USAGE, cmd_export_ledger}};

}  // namespace
}  // namespace ledrino::cli
