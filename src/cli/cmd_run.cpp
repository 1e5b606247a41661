// `run [data folder]`: the desktop application (also what no argument starts).
// The desktop lives in a module loaded only here, so that the other commands
// start without loading Qt and the libraries it brings.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/commands.hpp"

namespace ledrino::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* MODULE_NAME = "ledrino_desktop.so";
constexpr const char* ENTRY_NAME = "ledrino_desktop_main";

using DesktopEntry = int (*)(const char* data_dir, int packaged);

// Beside the program in a build folder, or in lib/ledrino of its installation
// prefix. Only these two places: the module runs with the user's rights, so it
// is never looked up through the working directory or the environment.
fs::path find_module() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const fs::path folder = program.parent_path();
    for (const fs::path& candidate :
         {folder / MODULE_NAME, folder.parent_path() / "lib" / "ledrino" / MODULE_NAME})
        if (fs::is_regular_file(candidate, error)) return candidate;
    return {};
}

int cmd_run(const Arguments& args) {
    // The folder is taken only after the command's own name: a launcher that
    // reached this handler with an argument of its own gives no folder.
    const bool with_folder = args.size() > 2 && args[1] == "run";
    const bool packaged = !args.empty() && args[0].ends_with("ledrino-app");

    const fs::path module = find_module();
    if (module.empty()) {
        std::fprintf(stderr,
                     "Erreur : l'application de bureau est introuvable (module %s absent). "
                     "Réinstallez Ledrino.\n",
                     MODULE_NAME);
        return 1;
    }
    // Never closed: Qt's objects live until the process ends.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "Erreur : l'application de bureau ne peut pas être chargée (%s).\n",
                     why ? why : module.c_str());
        return 1;
    }
    const auto entry = reinterpret_cast<DesktopEntry>(::dlsym(handle, ENTRY_NAME));
    if (!entry) {
        std::fprintf(stderr, "Erreur : le module %s est incomplet.\n", module.c_str());
        return 1;
    }
    return entry(with_folder ? args[2].c_str() : nullptr, packaged ? 1 : 0);
}

constexpr UsageLine USAGE[] = {{"", "launch the desktop app"}};
const CommandRow row{{"run", USAGE, cmd_run}};

}  // namespace
}  // namespace ledrino::cli
