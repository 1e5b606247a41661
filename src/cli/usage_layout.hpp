#pragma once
// The order of the usage text. Each row names the command whose next usage
// line stands there. A built command prints its own lines (its rows carry no
// text); a command still to come keeps its line here, printed as it is, until
// its file lands. When it lands nothing here needs to change: its lines take
// these rows in order (a test checks they read the same).
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.hpp"

namespace ledrino::cli {

struct UsageSlot {
    std::string_view command;
    UsageLine planned{};  // the line of a command not built yet

    bool has_planned_line() const {
        return !planned.invocation.empty() || !planned.comment.empty();
    }
};

std::span<const UsageSlot> usage_layout();

// The usage text of `table` laid out by `layout`: usage_text() is this with
// the program's own layout and commands.
std::string usage_text_of(std::span<const UsageSlot> layout, std::span<const Command> table);

}  // namespace ledrino::cli
