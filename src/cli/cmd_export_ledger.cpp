// `export-ledger [<année>] <fichier>`: the entries of a year, or of every
// period, as a plain-text journal for ledger and hledger.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "cli/arg_parsers.hpp"
#include "cli/handlers.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"

namespace ledrino::cli {

namespace {

constexpr std::string_view USAGE = "Usage : ledrino export-ledger [<année>] <fichier>";

}  // namespace

int cmd_export_ledger(const Arguments& args) {
    std::optional<int> year;
    std::string file;
    if (args.size() == 3) {
        file = args[2];
    } else if (args.size() == 4) {
        year = _arg_year(args[2]);
        file = args[3];
    }
    if (file.empty()) {
        fmt::print("{}\n", USAGE);
        return 1;
    }

    service::LedrinoService service;
    const auto counts = service::ReportService(service).export_ledger(reports::Scope(year), file);
    service.close();
    fmt::print("Export : {} écritures, {} lignes → {}\n", counts.entries, counts.lines, file);
    return 0;
}

}  // namespace ledrino::cli
