#pragma once
// The book's audit trail: one row per significant change (who, a short French
// action name, a detail); the time is the database engine's UTC clock.
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::data {

class Database;

// Name written for changes made with nobody signed in.
inline constexpr std::string_view SYSTEM_USER = "système";

// Inserts one row inside the caller's transaction, if any (a failure of the
// enclosing work takes the row back with it). An absent or empty user name is
// written as "système".
void append_audit(Database& db, std::optional<std::string_view> username, std::string_view action,
                  std::string_view detail);

}  // namespace ledrino::data
