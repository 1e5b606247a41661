#pragma once
// The figures of the dashboard for one year: result and trial-balance totals,
// the monthly result, a trend series (per period, or per account); and apart,
// the alerts of the due-date schedule, which read every open item of the third
// parties and take longer on a large book. Each can be read on a connection of
// its own so that a screen computes them away from its event thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/date.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/series.hpp"
#include "reports/tier_reports.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::service {

class LedrinoService;

struct DashboardRequest {
    std::filesystem::path database;  // the book's file
    int year = 0;
    domain::Date today{};  // the day the schedule's alerts are measured from
    std::string granularity = "month";
    std::string account;  // the trend of this account; empty: income, expenses, result
    std::size_t alert_limit = 8;
};

struct DashboardFigures {
    int year = 0;
    reports::IncomeStatement income;  // classes 6, 7 and 8, closing left out
    std::int64_t total_debit = 0;     // of the year's trial balance
    std::int64_t total_credit = 0;
    bool balanced = true;
    reports::MonthlyPnl pnl;
    std::int64_t treasury = 0;    // class 5 at the end of the year, from its carry-forward
    reports::PeriodSeries trend;  // when no account is asked
    std::string account;          // the account asked, when any
    std::string account_name;     // empty when the chart lacks it
    reports::AccountSeries account_trend;
};

struct DashboardAlerts {
    // Overdue items first, then those due within a week, by due date.
    std::vector<reports::EcheanceItem> alerts;
    std::int64_t overdue_total = 0;  // every overdue item, clients and suppliers
    std::size_t overdue_count = 0;
};

// The request as the open book would answer it (its file, its today).
DashboardRequest dashboard_request(LedrinoService& service, int year);

// The figures, read through `db`.
DashboardFigures dashboard_figures(data::Database& db, const DashboardRequest& request);

// The figures through the book's own connection (on its thread).
DashboardFigures dashboard_figures(LedrinoService& service, const DashboardRequest& request);

// The same through a read-only connection of its own to request.database:
// safe on a worker thread while the book's own connection goes on working.
DashboardFigures load_dashboard(const DashboardRequest& request);

// The schedule's alerts as of request.today, the same three ways.
DashboardAlerts dashboard_alerts(data::Database& db, const DashboardRequest& request);
DashboardAlerts dashboard_alerts(LedrinoService& service, const DashboardRequest& request);
DashboardAlerts load_dashboard_alerts(const DashboardRequest& request);

}  // namespace ledrino::service
