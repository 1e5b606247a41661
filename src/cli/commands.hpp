#pragma once
// The command table and the dispatcher of the `ledrino` program.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::cli {

// The process arguments: [0] the program, [1] the command name, [2..] its own arguments.
using Arguments = std::vector<std::string>;

// A handler reads its own arguments and returns the exit status.
using Handler = int (*)(const Arguments& args);

struct Command {
    std::string_view name;
    Handler handler;
};

// COMMANDS: name -> handler, in the order of the usage text. A command whose
// feature is not built yet is simply absent.
std::span<const Command> commands();
const Command* find_command(std::string_view name);

std::string usage_text();

// How the process was started: from a terminal, or as the installed desktop
// application (whose launcher may add arguments of its own).
enum class Entry { CommandLine, Packaged };

// Runs the command named by args[1] (`run` when absent) and returns the exit
// status. Never throws: every failure ends as one "Erreur : …" line.
int dispatch(const Arguments& args, Entry entry);

}  // namespace ledrino::cli
