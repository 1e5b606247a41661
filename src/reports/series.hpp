#pragma once
// The trend series behind the dashboard charts: income, expenses, result and
// cumulative treasury per bucket (year, quarter, month or day), one account's
// movements per bucket, and the twelve months of a year. Amounts are minor
// units; a bucket without movement gives 0.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/series_queries.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::reports {

inline constexpr std::array<std::string_view, 12> MONTH_LABELS{
    "Jan", "Fév", "Mar", "Avr", "Mai", "Juin", "Juil", "Aoû", "Sep", "Oct", "Nov", "Déc"};
inline constexpr std::array<std::string_view, 4> QUARTER_LABELS{"T1", "T2", "T3", "T4"};
inline constexpr std::array<std::string_view, 4> GRANULARITIES{"year", "quarter", "month", "day"};

struct PeriodSeries {
    std::vector<std::string> labels;
    std::vector<std::int64_t> produits;  // class 7, credit − debit
    std::vector<std::int64_t> charges;   // class 6, debit − credit
    std::vector<std::int64_t> resultat;  // produits − charges
    std::vector<std::int64_t> treasury;  // running class 5 debit − credit
};

struct AccountSeries {
    std::vector<std::string> labels;
    std::vector<std::int64_t> values;  // in the account's natural sense
};

struct MonthlyPnl {
    std::array<std::int64_t, 12> produits{};
    std::array<std::int64_t, 12> charges{};
    std::array<std::int64_t, 12> resultat{};
};

// The buckets of a granularity for `year`: "year" gives `years` with `year`
// added (increasing), "quarter" T1…T4, "day" every day of the year, and
// "month" or anything else the twelve months. Their labels.
std::vector<std::string> bucket_labels(std::string_view granularity, int year,
                                       std::span<const int> years);

// From rows keyed by account class (data::month_sums, day_sums or year_sums
// as the granularity asks; months serve quarters).
PeriodSeries period_series_from_rows(std::string_view granularity, int year,
                                     std::span<const int> years,
                                     std::span<const data::BucketSums> rows);

// From one account's rows; `side` is its stored side ("D", "C", "M" or absent
// when the chart lacks it): C counts credit − debit, D debit − credit, and M
// or absent the sense of the code's default side.
AccountSeries account_series_from_rows(std::string_view granularity, int year,
                                       std::span<const int> years, std::string_view code,
                                       const std::optional<std::string>& side,
                                       std::span<const data::BucketSums> rows);

PeriodSeries period_series(data::Database& db, std::string_view granularity, int year);
AccountSeries account_series(data::Database& db, std::string_view code,
                             std::string_view granularity, int year);

MonthlyPnl monthly_pnl(data::Database& db, int year);
// Twelve cumulative treasury values, from the cash the carry-forward brings.
std::array<std::int64_t, 12> monthly_treasury(data::Database& db, int year);
std::array<std::int64_t, 12> account_monthly(data::Database& db, std::string_view code, int year);

}  // namespace ledrino::reports
