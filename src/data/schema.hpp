#pragma once
// The tables and indexes of a book database, in their current shape.
#include <span>
#include <string_view>

namespace ledrino::data {

class Database;

// Default of the currency columns that have one; the application always
// writes the currency itself.
inline constexpr std::string_view SCHEMA_DEFAULT_CURRENCY = "CDF";

struct TableDefinition {
    std::string_view name;
    std::string_view create_sql;  // CREATE TABLE IF NOT EXISTS ...
};

// Every table of the book, parents before the tables that refer to them.
std::span<const TableDefinition> schema_tables();

// Every index except the unique entry-number index, which the numbering of
// old entries creates once the numbers are known to be unique.
std::span<const std::string_view> schema_indexes();

// CREATE ... IF NOT EXISTS for each table: existing tables and rows stay as they are.
void create_tables(Database& db);
void create_indexes(Database& db);

// Fills account_totals for a book whose lines predate it, and installs the
// triggers that keep it equal to the per-account sums of entry_lines.
void keep_account_totals(Database& db);

// Whether a table, an index or a totals trigger is missing, or the totals of
// an older book were never filled; reads only.
bool schema_incomplete(Database& db);

}  // namespace ledrino::data
