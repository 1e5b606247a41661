#pragma once
// The command table and the dispatcher of the `ledrino` program.
//
// Each command lives in its own file, cli/cmd_<name>.cpp, and adds itself to
// the table with one row:
//
//     constexpr UsageLine USAGE[] = {{"balance", "print the trial balance to the terminal"}};
//     const CommandRow row{{"balance", USAGE, cmd_balance}};
//
// The row is made when the program starts; the usage text places the lines
// where usage_layout.cpp says (a command it does not know comes last).
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::cli {

// The process arguments: [0] the program, [1] the command name, [2..] its own arguments.
using Arguments = std::vector<std::string>;

// A handler reads its own arguments and returns the exit status.
using Handler = int (*)(const Arguments& args);

// One line of the usage text: "  ledrino {invocation}" and, when there is
// one, "# {comment}" in the comment column.
struct UsageLine {
    std::string_view invocation;  // after the program name
    std::string_view comment;     // empty: no comment
};

struct Command {
    std::string_view name;
    // Lines of the usage text, in order; none for a command that prints its
    // own usage message only.
    std::span<const UsageLine> usage;
    Handler handler;
};

// Adds the command to the table. One static object per command file; two
// commands of one name stop the program at start-up.
class CommandRow {
public:
    explicit CommandRow(const Command& command);
};

// Every command, in the order of the usage text.
std::vector<Command> commands();
const Command* find_command(std::string_view name);

std::string usage_text();

// How the process was started: from a terminal, or as the installed desktop
// application (whose launcher may add arguments of its own).
enum class Entry { CommandLine, Packaged };

// Runs the command named by args[1] (`run` when absent) and returns the exit
// status. Never throws: every failure ends as one "Erreur : …" line.
int dispatch(const Arguments& args, Entry entry);

}  // namespace ledrino::cli
