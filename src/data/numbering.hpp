#pragma once
// Numbers for entries written before entry numbers existed, and the unique
// index that keeps numbers unique from then on.
#include <cstdint>
#include <map>

namespace ledrino::data {

class Database;

struct NumberingResult {
    int numbered = 0;                      // entries that received a number
    std::map<int, std::int64_t> counters;  // per-year counters after the run
};

// Inside the caller's transaction:
//  1. reads the per-year counters of entry_sequences;
//  2. raises each year's counter to the highest sequence of the stored numbers
//     "<prefix>-<year>-<sequence>" (only of the entries written since the last
//     opening: earlier numbers are already in the stored counters, and a
//     counter lowered behind the store's back is caught when it posts);
//  3. numbers the unnumbered entries (null or empty) by date, then id, in the
//     year of their date (an entry whose date does not start with a year is
//     left unnumbered);
//  4. stores the counters (never lowering one);
//  5. creates the unique index ux_entries_number. When stored numbers are
//     duplicated, throws ValueError naming them (the file must be corrected
//     before it can be opened) instead of the engine's constraint failure.
NumberingResult number_unnumbered_entries(Database& db);

// Whether number_unnumbered_entries would change anything; reads only. Entries
// posted by the store since the mark raised their counters themselves: reading
// them again changes nothing, so their lag alone is no reason to write.
bool numbering_needed(Database& db);

}  // namespace ledrino::data
