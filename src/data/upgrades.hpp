#pragma once
// Bringing a book written by an earlier version to the current shape. Each
// step looks at the columns a table has and acts only when one is missing, so
// running the upgrades again changes nothing.
namespace ledrino::data {

class Database;

// Runs every upgrade step in order, inside the caller's transaction. The
// tables must exist (create_tables first).
void upgrade_schema(Database& db);

// Whether upgrade_schema would change anything; reads only.
bool upgrade_needed(Database& db);

}  // namespace ledrino::data
