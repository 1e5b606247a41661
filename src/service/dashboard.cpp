/*
 * Computes a year's accounting figures and its due-date alerts, through whichever database
 * connection the caller supplies. The overloads taking a Database do the work; those taking the
 * service lend it the book's own connection, and the load_ functions open a read-only one that
 * closes when they return. Figures and alerts are separate calls, so the quick part need not wait
 * for the schedule.
 */
#include "service/dashboard.hpp"

#include <algorithm>

#include "data/account_store.hpp"
#include "data/book_database.hpp"
#include "data/series_queries.hpp"
#include "data/sqlite.hpp"
#include "data/tier_store.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

// Granularity, account and alert limit keep their defaults; the caller changes them on the
// returned request.
DashboardRequest dashboard_request(LedrinoService& service, int year) {
    DashboardRequest request;
    request.database = service.database_path();
    request.year = year;
    request.today = service.today();
    return request;
}

DashboardFigures dashboard_figures(data::Database& db, const DashboardRequest& request) {
    DashboardFigures figures;
    figures.year = request.year;
    const reports::Scope scope(request.year);
    figures.income = reports::income_statement(db, scope);
    const reports::TrialBalance balance = reports::trial_balance(db, scope);
    figures.total_debit = balance.total_debit();
    figures.total_credit = balance.total_credit();
    figures.balanced = balance.is_balanced();

    // This monthly series is read whatever the requested granularity, because the twelve result
    // columns and the treasury come from it. It must hold at least twelve entries, as the loop
    // indexes them directly.
    const reports::PeriodSeries months = reports::period_series(db, "month", request.year);
    for (std::size_t m = 0; m < 12; ++m) {
        figures.pnl.produits[m] = months.produits[m];
        figures.pnl.charges[m] = months.charges[m];
        figures.pnl.resultat[m] = months.resultat[m];
    }
    figures.treasury = months.treasury.back();
    // Exactly one of trend and account_trend is filled. A monthly trend reuses the series already
    // read, which saves a second pass over the entries.
    if (request.account.empty()) {
        figures.trend = request.granularity == "month"
                            ? months
                            : reports::period_series(db, request.granularity, request.year);
    } else {
        figures.account = request.account;
        figures.account_name = data::AccountStore(db).name(request.account).value_or(std::string());
        figures.account_trend =
            reports::account_series(db, request.account, request.granularity, request.year);
    }

    return figures;
}

DashboardFigures dashboard_figures(LedrinoService& service, const DashboardRequest& request) {
    return dashboard_figures(service.db(), request);
}

namespace {

data::Database reader(const DashboardRequest& request) {
    data::Database db(request.database,
                      data::OpenOptions{.mode = data::OpenMode::ReadOnly, .vfs = {}});
    // Another connection may hold a lock on the book; the read then waits up to this time instead
    // of failing at once.
    db.set_busy_timeout(data::BUSY_TIMEOUT_MS);
    return db;
}

}  // namespace

DashboardFigures load_dashboard(const DashboardRequest& request) {
    data::Database db = reader(request);
    return dashboard_figures(db, request);
}

DashboardAlerts dashboard_alerts(data::Database& db, const DashboardRequest& request) {
    DashboardAlerts alerts;
    // The totals are taken over the complete schedule before the list is shortened, so
    // overdue_count can exceed the number of alerts returned.
    const auto rows = data::TierStore(db).schedule_rows();
    auto items = reports::echeancier_from_rows(rows, request.today);
    for (const auto& item : items) {
        if (!item.overdue()) continue;
        ++alerts.overdue_count;
        alerts.overdue_total += item.amount;
    }
    // Overdue first, then due within a week; each by due date.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.overdue() > b.overdue(); });
    // Stopping at the first item more than 7 days away relies on the order above: with days of 2,
    // 6, 9 and 12, the first two are kept and the rest is never looked at. Items are moved out, so
    // the list is not usable afterwards.
    for (auto& item : items) {
        if (alerts.alerts.size() >= request.alert_limit || item.days > 7) break;
        alerts.alerts.push_back(std::move(item));
    }
    return alerts;
}

DashboardAlerts dashboard_alerts(LedrinoService& service, const DashboardRequest& request) {
    return dashboard_alerts(service.db(), request);
}

DashboardAlerts load_dashboard_alerts(const DashboardRequest& request) {
    data::Database db = reader(request);
    return dashboard_alerts(db, request);
}

}  // namespace ledrino::service
