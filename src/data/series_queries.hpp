#pragma once
// The sums behind the trend series and the dashboard: one calendar year's
// movements per month (or per day), and every year's, grouped by account
// class or kept to one account. The closing entry is never counted; inside a
// year the carry-forward of 1 January is, so the first bucket opens with it.
// Whole months come from the sums kept per month (period_totals).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

// The sums of one bucket for one key: the account class (its first digit) or,
// when the read is kept to one account, that account's code.
struct BucketSums {
    std::string bucket;  // "AAAA-MM", "AAAA-MM-JJ" or "AAAA" as asked
    std::string key;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// Per month of `year` (1 January's carry-forward kept, the closing left out).
// With `account`, only that account's own lines, keyed by its code; else
// every line, keyed by class. Buckets without movement are absent.
std::vector<BucketSums> month_sums(Database& db, int year,
                                   std::optional<std::string_view> account = std::nullopt);

// The same per day (read from the lines of the year).
std::vector<BucketSums> day_sums(Database& db, int year,
                                 std::optional<std::string_view> account = std::nullopt);

// Per calendar year of the whole book, carry-forwards and closings left out.
std::vector<BucketSums> year_sums(Database& db,
                                  std::optional<std::string_view> account = std::nullopt);

// The calendar years that hold entries, in increasing order.
std::vector<int> entry_years(Database& db);

// The stored side ("D", "C" or "M") of an account; absent when the chart lacks it.
std::optional<std::string> account_side(Database& db, std::string_view code);

}  // namespace ledrino::data
