#pragma once
// What the checks of entries read from the book: a year's entries with their
// lines, the debit totals behind the large-amount threshold, the entries a new
// one may duplicate, and the pieces a batch may hold again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entry_checks.hpp"

namespace ledrino::data {

class Database;

struct CheckedEntry {
    std::int64_t id = 0;
    std::string date;  // AAAA-MM-JJ
    std::string journal;
    std::string description;
    std::string reference;
    std::string number;
    std::vector<domain::CheckLine> lines;  // in stored order
};

// Entries of a year that have at least one line: how many, and the sum of
// their debit totals.
struct DebitStats {
    std::int64_t entries = 0;
    std::int64_t debit_sum = 0;
};

class EntryCheckQueries {
public:
    explicit EntryCheckQueries(Database& db) : db_(db) {}

    // Every entry dated in the calendar year, with its lines, by date then id;
    // one at a time, none kept.
    void for_each_entry_of_year(int year, const std::function<void(const CheckedEntry&)>& visit);
    DebitStats debit_stats(int year);
    // Entries of that date and journal, by id, without `except` when given.
    std::vector<CheckedEntry> same_day(std::string_view date, std::string_view journal,
                                       std::int64_t except = 0);
    // Entries of that journal, reference and date, by id.
    std::vector<CheckedEntry> same_piece(std::string_view journal, std::string_view reference,
                                         std::string_view date);

private:
    Database& db_;
};

}  // namespace ledrino::data
