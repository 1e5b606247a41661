/*
 * Turns debit and credit sums per date bucket into chart series: a granularity becomes an ordered
 * list of labels, and each row is added at the position its date text maps to. period_series and
 * account_series check their arguments, read rows from the database and pass them to the matching
 * function on rows, which does the arithmetic without a database. bucket_labels and bucket_index
 * must agree on the order and number of buckets, because an index from one addresses vectors sized
 * by the other. The monthly functions copy a month series into arrays of twelve.
 */
#include "reports/series.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "domain/account.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"

namespace ledrino::reports {

namespace {

enum class Grain { year, quarter, month, day };

// A text that matches no name falls back to month instead of failing; the match is case-sensitive,
// so "Year" gives months too.
Grain grain_of(std::string_view granularity) {
    if (granularity == "year") return Grain::year;
    if (granularity == "quarter") return Grain::quarter;
    if (granularity == "day") return Grain::day;
    return Grain::month;
}

// The range keeps the year within four digits, the width bucket_index reads from a row's date.
void check_year(int year) {
    if (year < 1 || year > 9999)
        throw domain::ValueError(fmt::format("Exercice hors plage : {}.", year));
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table directly: bucket_index checks it first and
// bucket_labels only loops over that range.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// The whole text must be a decimal number: "08" gives 8, while "8a", " 8" and an empty text give
// nothing, because from_chars stops early or fails.
std::optional<int> number(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Sorting comes first because unique only drops neighbouring duplicates, and bucket_index needs
// the order for its binary search. With year 2024 and years 2025, 2023, 2024 the result is 2023,
// 2024, 2025.
std::vector<int> year_buckets(int year, std::span<const int> years) {
    std::vector<int> out(years.begin(), years.end());
    out.push_back(year);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The bucket a row's "AAAA", "AAAA-MM" or "AAAA-MM-JJ" falls in; absent when
// it falls in none.
std::optional<std::size_t> bucket_index(Grain grain, int year, std::span<const int> buckets,
                                        std::string_view bucket) {
    if (grain == Grain::year) {
        const auto y = number(bucket.substr(0, 4));
        if (!y) return std::nullopt;
        const auto found = std::lower_bound(buckets.begin(), buckets.end(), *y);
        // lower_bound gives the first year not below the one sought, so the equality test is
        // needed to turn away a year that has no bucket.
        if (found == buckets.end() || *found != *y) return std::nullopt;
        return static_cast<std::size_t>(found - buckets.begin());
    }
    // The length test must come before the month is cut out, as substr throws when it starts past
    // the end. An unreadable year compares unequal to any int, so it is refused along with rows of
    // another year.
    if (bucket.size() < 7 || number(bucket.substr(0, 4)) != year) return std::nullopt;
    const auto month = number(bucket.substr(5, 2));
    if (!month || *month < 1 || *month > 12) return std::nullopt;
    switch (grain) {
        case Grain::quarter:
            // Integer division groups the months by three: March gives 5 / 3 - 1 = 0 and April
            // gives 6 / 3 - 1 = 1.
            return static_cast<std::size_t>((*month + 2) / 3 - 1);
        case Grain::day: {
            // A row with only year and month has no day to place, so it falls in no bucket of a
            // day series.
            const auto day = bucket.size() >= 10 ? number(bucket.substr(8, 2)) : std::nullopt;
            if (!day || *day < 1 || *day > days_in_month(year, *month)) return std::nullopt;
            // Counts the days before this one from 1 January, matching the label order: 2024-03-01
            // gives 0 + 31 + 29 = 60.
            int index = *day - 1;
            for (int m = 1; m < *month; ++m) index += days_in_month(year, m);
            return static_cast<std::size_t>(index);
        }
        default:
            return static_cast<std::size_t>(*month - 1);
    }
}

// Overflow throws a user-facing error, so a total that has wrapped around never reaches a chart;
// net does the same for differences.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        throw domain::ValueError(std::string(domain::TOTAL_TOO_LARGE_TO_SHOW));
    return out;
}

std::int64_t net(std::int64_t plus, std::int64_t minus) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(plus, minus, &out))
        throw domain::ValueError(std::string(domain::TOTAL_TOO_LARGE_TO_SHOW));
    return out;
}

// Quarters read month rows, which bucket_index then folds three to a bucket. The year query takes
// no year, since that series spans several of them.
std::vector<data::BucketSums> rows_for(data::Database& db, Grain grain, int year,
                                       std::optional<std::string_view> account) {
    switch (grain) {
        case Grain::year:
            return data::year_sums(db, account);
        case Grain::day:
            return data::day_sums(db, year, account);
        default:
            return data::month_sums(db, year, account);
    }
}

}  // namespace

std::vector<std::string> bucket_labels(std::string_view granularity, int year,
                                       std::span<const int> years) {
    std::vector<std::string> labels;
    switch (grain_of(granularity)) {
        case Grain::year:
            for (int y : year_buckets(year, years)) labels.push_back(std::to_string(y));
            break;
        case Grain::quarter:
            labels.assign(QUARTER_LABELS.begin(), QUARTER_LABELS.end());
            break;
        case Grain::day:
            // Calendar order, 365 labels or 366 in a leap year; bucket_index computes its day
            // positions on the same basis.
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= days_in_month(year, m); ++d)
                    labels.push_back(fmt::format("{:04d}-{:02d}-{:02d}", year, m, d));
            break;
        case Grain::month:
            labels.assign(MONTH_LABELS.begin(), MONTH_LABELS.end());
            break;
    }
    return labels;
}

PeriodSeries period_series_from_rows(std::string_view granularity, int year,
                                     std::span<const int> years,
                                     std::span<const data::BucketSums> rows) {
    const Grain grain = grain_of(granularity);
    // Built from the same inputs as the year labels, so a position found here is also the position
    // of its label.
    const std::vector<int> buckets = year_buckets(year, years);
    PeriodSeries series;
    series.labels = bucket_labels(granularity, year, years);
    const std::size_t n = series.labels.size();
    series.produits.assign(n, 0);
    series.charges.assign(n, 0);
    std::vector<std::int64_t> cash(n, 0);
    for (const auto& row : rows) {
        const auto index = bucket_index(grain, year, buckets, row.bucket);
        // Rows outside the buckets or without a class are skipped rather than refused, so they
        // change no total.
        if (!index || row.key.empty()) continue;
        switch (row.key[0]) {
            case '5':
                cash[*index] = add(cash[*index], net(row.debit, row.credit));
                break;
            case '6':
                series.charges[*index] = add(series.charges[*index], net(row.debit, row.credit));
                break;
            case '7':
                // Credit minus debit here, the reverse of charges, so that ordinary income comes
                // out positive.
                series.produits[*index] = add(series.produits[*index], net(row.credit, row.debit));
                break;
            default:
                break;
        }
    }
    // Treasury accumulates over the buckets from 0, so earlier cash counts only if a row brings it
    // in. Cash of 100, 0 and -30 gives 100, 100 and 70: a bucket without movement repeats the
    // previous level.
    std::int64_t running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        series.resultat.push_back(net(series.produits[i], series.charges[i]));
        running = add(running, cash[i]);
        series.treasury.push_back(running);
    }
    return series;
}

AccountSeries account_series_from_rows(std::string_view granularity, int year,
                                       std::span<const int> years, std::string_view code,
                                       const std::optional<std::string>& side,
                                       std::span<const data::BucketSums> rows) {
    // A stored side that side_from_code cannot map is treated like an absent one, and both then
    // take the default for the code. Whatever is not Credit after that counts debit minus credit.
    domain::Side sense =
        side ? domain::side_from_code(*side).value_or(domain::Side::Mixed) : domain::Side::Mixed;
    if (sense == domain::Side::Mixed) sense = domain::default_side_for(code);
    const bool credit_sense = sense == domain::Side::Credit;
    const Grain grain = grain_of(granularity);
    const std::vector<int> buckets = year_buckets(year, years);
    AccountSeries series;
    series.labels = bucket_labels(granularity, year, years);
    series.values.assign(series.labels.size(), 0);
    for (const auto& row : rows) {
        // Only an exact code matches; rows of sub-accounts are not rolled up into their parent.
        if (row.key != code) continue;
        const auto index = bucket_index(grain, year, buckets, row.bucket);
        if (!index) continue;
        series.values[*index] =
            add(series.values[*index],
                credit_sense ? net(row.credit, row.debit) : net(row.debit, row.credit));
    }
    return series;
}

PeriodSeries period_series(data::Database& db, std::string_view granularity, int year) {
    check_year(year);
    const Grain grain = grain_of(granularity);
    // Only the year grain uses the list of years, so the other grains skip that query.
    const std::vector<int> years =
        grain == Grain::year ? data::entry_years(db) : std::vector<int>{};
    return period_series_from_rows(granularity, year, years, rows_for(db, grain, year, {}));
}

AccountSeries account_series(data::Database& db, std::string_view code,
                             std::string_view granularity, int year) {
    check_year(year);
    // Refused before any read; no account has an empty code to chart.
    if (code.empty()) throw domain::ValueError("Compte manquant.");
    const Grain grain = grain_of(granularity);
    const std::vector<int> years =
        grain == Grain::year ? data::entry_years(db) : std::vector<int>{};
    return account_series_from_rows(granularity, year, years, code, data::account_side(db, code),
                                    rows_for(db, grain, year, code));
}

MonthlyPnl monthly_pnl(data::Database& db, int year) {
    const PeriodSeries series = period_series(db, "month", year);
    MonthlyPnl pnl;
    // The month grain always yields twelve values, which is what makes copying into these fixed
    // arrays fit.
    std::copy(series.produits.begin(), series.produits.end(), pnl.produits.begin());
    std::copy(series.charges.begin(), series.charges.end(), pnl.charges.begin());
    std::copy(series.resultat.begin(), series.resultat.end(), pnl.resultat.begin());
    return pnl;
}

std::array<std::int64_t, 12> monthly_treasury(data::Database& db, int year) {
    // Computes the whole period series, as the running total depends on every month before it.
    const PeriodSeries series = period_series(db, "month", year);
    std::array<std::int64_t, 12> out{};
    std::copy(series.treasury.begin(), series.treasury.end(), out.begin());
    return out;
}

std::array<std::int64_t, 12> account_monthly(data::Database& db, std::string_view code, int year) {
    const AccountSeries series = account_series(db, code, "month", year);
    std::array<std::int64_t, 12> out{};
    std::copy(series.values.begin(), series.values.end(), out.begin());
    return out;
}

}  // namespace ledrino::reports
