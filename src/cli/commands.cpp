/*
 * Keeps the table of commands, builds the usage text from it and runs the command that the
 * arguments name. CommandRow objects fill the table during static initialisation, and dispatch
 * later looks the name up and calls its handler with the full argument list. Handlers report
 * through their return value or by throwing; dispatch turns each exception into a message on
 * stderr and an exit status, 2 for a CliInputError and 1 for the rest.
 */
#include "cli/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <new>

#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/usage_layout.hpp"
#include "domain/errors.hpp"
#include "service/data_location.hpp"
#include "service/error_catalog.hpp"

namespace ledrino::cli {
namespace {

constexpr std::string_view PROGRAM = "ledrino";
constexpr std::size_t COMMENT_COLUMN = 60;  // where "#" stands when the invocation fits

// Filled by the CommandRow objects while the program starts, in no set order.
std::vector<Command>& registered() {
    // A local static is built on first use, so a CommandRow in another source file can register
    // whatever the order in which the files are initialised.
    static std::vector<Command> table;
    return table;
}

// The position of the command's first row in the usage layout; commands the
// layout does not know come after, by name.
std::size_t layout_rank(std::string_view name) {
    // An unknown name gets layout.size(), one more than the last valid index, and so sorts after
    // every known command.
    const auto layout = usage_layout();
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].command == name) return i;
    return layout.size();
}

void append_usage_line(std::string& text, const UsageLine& line) {
    std::string invocation = fmt::format("  {}", PROGRAM);
    if (!line.invocation.empty()) invocation += fmt::format(" {}", line.invocation);
    if (line.comment.empty()) {
        text += invocation + "\n";
        return;
    }
    // The width is at least one more than the invocation, so left never cuts it and a space always
    // precedes the #. A 63-wide invocation is padded to 64, a short one to 60.
    text += left(invocation, std::max(COMMENT_COLUMN, text_width(invocation) + 1));
    text += fmt::format("# {}\n", line.comment);
}

void print_error_line(std::string_view message) {
    fmt::print(stderr, "Erreur : {}\n", message);
    std::fflush(stderr);
}

}  // namespace

// Rows are constructed before main, outside the try block of dispatch, so a duplicate name ends
// the program at once. The name is printed with an explicit length because a string_view need not
// end in a null character.
CommandRow::CommandRow(const Command& command) {
    if (find_command(command.name)) {
        std::fprintf(stderr, "ledrino: two commands are named \"%.*s\"\n",
                     static_cast<int>(command.name.size()), command.name.data());
        std::abort();
    }
    registered().push_back(command);
}

std::vector<Command> commands() {
    // A copy is sorted, leaving the registry alone. Comparing names within a rank makes the order
    // independent of the order of registration.
    std::vector<Command> table = registered();
    std::stable_sort(table.begin(), table.end(), [](const Command& a, const Command& b) {
        const std::size_t rank_a = layout_rank(a.name);
        const std::size_t rank_b = layout_rank(b.name);
        return rank_a != rank_b ? rank_a < rank_b : a.name < b.name;
    });
    return table;
}

const Command* find_command(std::string_view name) {
    // The returned pointer refers to an element of the registry, so a later registration may
    // invalidate it.
    for (const Command& command : registered())
        if (command.name == name) return &command;
    return nullptr;
}

std::string usage_text() {
    const std::vector<Command> table = commands();
    return usage_text_of(usage_layout(), table);
}

std::string usage_text_of(std::span<const UsageSlot> layout, std::span<const Command> table) {
    const auto find = [&](std::string_view name) -> const Command* {
        for (const Command& command : table)
            if (command.name == name) return &command;
        return nullptr;
    };
    std::string text = "Ledrino — local SYSCOHADA double-entry accounting.\nUsage:\n";
    // A built command's lines take its rows in order; its last row also takes
    // any line beyond them.
    std::map<std::string_view, std::size_t> last_row;
    // Later rows overwrite earlier ones, which leaves the index of each command's last row.
    for (std::size_t i = 0; i < layout.size(); ++i) last_row[layout[i].command] = i;
    std::map<std::string_view, std::size_t> printed;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const UsageSlot& slot = layout[i];
        const Command* command = find(slot.command);
        if (!command) {
            // A command absent from the table still shows its planned line, if the layout gives
            // one.
            if (slot.has_planned_line()) append_usage_line(text, slot.planned);
            continue;
        }
        std::size_t& next = printed[slot.command];
        const std::size_t end = last_row[slot.command] == i
                                    ? command->usage.size()
                                    : std::min(next + 1, command->usage.size());
        for (; next < end; ++next) append_usage_line(text, command->usage[next]);
    }
    // Commands the layout does not know, in the order of the table.
    for (const Command& command : table) {
        if (last_row.contains(command.name)) continue;
        for (const UsageLine& line : command.usage) append_usage_line(text, line);
    }
    return text;
}

int dispatch(const Arguments& args, Entry entry) {
    const std::string name = args.size() > 1 ? args[1] : std::string("run");
    // A write that waits for another process's lock says so.
    service::set_book_busy_notice([] {
        fmt::print(stderr,
                   "Le livre est occupé par un autre enregistrement (autre poste ou autre "
                   "commande) : attente de son tour…\n");
        std::fflush(stderr);
    });
    try {
        const Command* command = find_command(name);
        // A packaged start opens the desktop when the first argument is no command; any other
        // start prints the usage and returns 1.
        if (!command && entry == Entry::Packaged) command = find_command("run");
        if (!command) {
            fmt::print("{}", usage_text());
            std::fflush(stdout);
            return 1;
        }
        const int status = command->handler(args);
        std::fflush(stdout);
        return status;
    } catch (const CliInputError& e) {
        // Flushing stdout first keeps what the handler already printed ahead of the error message.
        std::fflush(stdout);
        print_error_line(e.what());
        return 2;
    } catch (const domain::Error& e) {
        std::fflush(stdout);
        // Errors that do not come from the engine already carry a text for the user and are
        // printed as they are.
        if (!service::is_engine_failure(e)) {
            print_error_line(e.what());
            return 1;
        }
        // The engine's English goes to the diagnostics log; the user reads
        // the catalog's sentence and what to do.
        const service::Resolved resolved = service::resolve(e);
        service::log_technical(service::DEFAULT_DATA_DIR, resolved, "DatabaseError");
        print_error_line(resolved.message);
        if (!resolved.hint.empty()) fmt::print(stderr, "  {}\n", resolved.hint);
        return 1;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, whose branch builds its message with fmt::format; this
        // one passes a fixed text.
        print_error_line("mémoire insuffisante pour terminer l'opération.");
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        print_error_line(fmt::format("erreur inattendue ({}).", e.what()));
        return 1;
    } catch (...) {
        print_error_line("erreur inattendue.");
        return 1;
    }
}

}  // namespace ledrino::cli
