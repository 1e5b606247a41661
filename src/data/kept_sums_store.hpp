#pragma once
// The per-account sums the book keeps (account_totals) against the lines they
// sum, and the lines that belong to no entry.
#include <cstdint>
#include <string>
#include <vector>

#include "data/period_sums.hpp"

namespace ledrino::data {

class Database;

// One account whose kept sums differ from the sums of its lines.
struct KeptSumDifference {
    std::string account_code;
    std::string kept_debit, kept_credit;  // as stored (a REAL or text shows as such)
    std::int64_t line_debit = 0, line_credit = 0;
};

struct OrphanLines {
    std::int64_t count = 0;
    std::vector<std::int64_t> entry_ids;  // the first missing entries they name
};

class KeptSumsStore {
public:
    explicit KeptSumsStore(Database& db) : db_(db) {}

    // The cheap look of an opening: the kept sums of a balanced book balance
    // and are integers (one pass over the few hundred rows of the sums). A
    // write from outside that changed one side of them shows here; one that
    // kept them balanced, or touched only the sums per month, needs
    // differences() and period_differences().
    bool look_balanced();
    // Accounts whose kept sums are not exactly the sums of the lines of
    // existing entries (a kept sum that is not an integer always differs).
    // Sums of lines beyond 64 bits fail with a DatabaseError.
    std::vector<KeptSumDifference> differences();
    OrphanLines orphan_lines(std::size_t ids_shown = 10);
    // The sums kept per month (period_totals, flow_totals) that are not what
    // the lines give, at most `limit`.
    std::vector<PeriodSumDifference> period_differences(std::size_t limit = 50);
    // account_totals and the sums per month recomputed from the lines of
    // existing entries (inside the caller's transaction).
    void rebuild();

private:
    Database& db_;
};

}  // namespace ledrino::data
