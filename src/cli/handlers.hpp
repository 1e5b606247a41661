#pragma once
// The command handlers of the table in commands.cpp, one source file each.
#include "cli/commands.hpp"

namespace ledrino::cli {

int cmd_balance(const Arguments& args);
int cmd_currencies(const Arguments& args);
int cmd_etats(const Arguments& args);
int cmd_export_ledger(const Arguments& args);
int cmd_journaux(const Arguments& args);
int cmd_lot(const Arguments& args);
int cmd_migrate(const Arguments& args);
int cmd_reset_admin(const Arguments& args);
int cmd_run(const Arguments& args);
int cmd_users(const Arguments& args);

}  // namespace ledrino::cli
