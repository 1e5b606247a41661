// `fec [<année>]`: the FEC of a year in the working directory, named from the
// company's tax number.
#include <fmt/format.h>

#include <optional>

#include "cli/arg_parsers.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::cli {
namespace {

int cmd_fec(const Arguments& args) {
    std::optional<int> year;
    if (args.size() > 2) year = arg_year(args[2]);
    return with_book([&](service::LedrinoService& book) {
        service::DocumentService documents(book);
        const int chosen = year ? *year : documents.default_year();
        const auto path = documents.export_fec(documents.fec_file_name(chosen), chosen);
        fmt::print("FEC {} exporté : {}\n", chosen, path.string());
        return 0;
    });
}

constexpr UsageLine USAGE[] = {{"fec [<year>]", "export FEC (fichier des écritures comptables)"}};
const CommandRow row{{"fec", USAGE, cmd_fec}};

}  // namespace
}  // namespace ledrino::cli
