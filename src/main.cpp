#include <string_view>

#include "cli/commands.hpp"
#include "service/data_location.hpp"

int main(int argc, char** argv) {
    ledrino::cli::Arguments args(argv, argv + argc);
    // The installed desktop launcher starts the program under this name; an
    // argument its launcher adds must open the application, not the usage text.
    const std::string_view program = argc > 0 ? std::string_view(argv[0]) : std::string_view();
    const bool packaged = program.ends_with("ledrino-app");
    // Started from a desktop menu the working directory is arbitrary (often
    // the home folder): the installed application keeps its book in its own folder.
    if (packaged) ledrino::service::enter_app_data_root();
    return ledrino::cli::dispatch(
        args, packaged ? ledrino::cli::Entry::Packaged : ledrino::cli::Entry::CommandLine);
}
