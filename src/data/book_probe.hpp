#pragma once
// A look into a book file found on the disk (an earlier installation's, a
// colleague's copy) without trusting or changing it.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ledrino::data {

struct BookSummary {
    bool valid = false;  // the file has the tables entries, entry_lines and accounts
    std::int64_t entries = 0;
    std::int64_t users = 0;
    std::string last_entry;  // latest entry date, empty when there is none
};

// Opens the file read-only (with the engine's defensive settings and an
// untrusted schema), checks the three core tables and only then counts entries
// and users and reads the latest entry date. Never throws and never writes to
// the file: whatever cannot be read keeps its default (a failing count is 0).
BookSummary summarise_book(const std::filesystem::path& db_path) noexcept;

}  // namespace ledrino::data
