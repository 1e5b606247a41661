// `run [data folder]`: the desktop application (also what no argument starts).
#include <filesystem>
#include <optional>

#include "cli/handlers.hpp"
#include "ui/desktop.hpp"

namespace ledrino::cli {

int cmd_run(const Arguments& args) {
    // The folder is taken only after the command's own name: a launcher that
    // reached this handler with an argument of its own gives no folder.
    std::optional<std::filesystem::path> data_dir;
    if (args.size() > 2 && args[1] == "run") data_dir = std::filesystem::path(args[2]);
    const bool packaged = !args.empty() && args[0].ends_with("ledrino-app");
    return ui::run_desktop(data_dir, packaged ? ui::Launch::Packaged : ui::Launch::CommandLine);
}

}  // namespace ledrino::cli
