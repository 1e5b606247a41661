#pragma once
// The tables and indexes of a book database, in their current shape.
#include <cstdint>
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
// triggers that keep it equal to the per-account sums of entry_lines and
// refuse amounts that are not integers (an earlier version's are replaced).
void keep_account_totals(Database& db);

// The shape of the book this version writes, kept in the file's user_version.
inline constexpr std::int64_t BOOK_FORMAT_VERSION = 1;

// Before anything else reads or writes the file: refuses (domain::ValueError,
// French) a SQLite file of another program (tables, none of ours), a book of
// a newer format, and a book holding triggers or views that are not the
// program's own (they would run inside its writes). An empty file passes.
void refuse_foreign_book(Database& db);
// Records BOOK_FORMAT_VERSION in the file (inside the caller's transaction).
void mark_book_format(Database& db);

// Whether a table, an index or a totals trigger is missing, or the totals of
// an older book were never filled; reads only.
bool schema_incomplete(Database& db);

}  // namespace ledrino::data
