#pragma once
// The command handlers of the table in commands.cpp, one source file each.
#include "cli/commands.hpp"

namespace ledrino::cli {

int cmd_currencies(const Arguments& args);

}  // namespace ledrino::cli
