#pragma once
// The activity report and the trend series of the open book, with the
// activity exports. Reports only read and need no right.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "reports/activity.hpp"
#include "reports/period.hpp"
#include "reports/series.hpp"

namespace ledrino::service {

class LedrinoService;

class ActivityReports {
public:
    explicit ActivityReports(LedrinoService& service) : service_(service) {}

    // The most recent year that holds entries, else the current calendar year.
    int default_year();

    // The year (by default, default_year()) against the year before.
    reports::ActivityReport activity_report(std::optional<int> year = std::nullopt);
    std::pair<std::int64_t, std::int64_t> group_balance(std::string_view prefix,
                                                        const reports::Scope& scope,
                                                        bool pre_closing = false);

    reports::PeriodSeries period_series(std::string_view granularity, int year);
    reports::AccountSeries account_series(std::string_view code, std::string_view granularity,
                                          int year);
    reports::MonthlyPnl monthly_pnl(int year);
    std::array<std::int64_t, 12> monthly_treasury(int year);
    std::array<std::int64_t, 12> account_monthly(std::string_view code, int year);

    using Path = std::filesystem::path;
    // Written whole or not at all; the year by default as activity_report.
    Path export_activity_csv(const Path& path, std::optional<int> year = std::nullopt);
    Path export_activity_pdf(const Path& path, std::optional<int> year = std::nullopt);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
