/*
 * Gives the open book's activity figures and trend series by passing the service's database to the
 * report functions, and writes the activity report out as CSV or PDF. The class keeps no figures
 * of its own, so each call computes them again. Both exports go through activity_report(), so a
 * file and the screen share the same choice of year.
 */
#include "service/activity.hpp"

#include "documents/activity_documents.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

int ActivityReports::default_year() {
    return DocumentService(service_).default_year();
}

// The default year is worked out even when a year is given, because the argument of value_or is
// evaluated first.
reports::ActivityReport ActivityReports::activity_report(std::optional<int> year) {
    return reports::activity_report(service_.db(), year.value_or(default_year()));
}

// The prefix, scope and closing choice go through unchanged; no default year applies here.
std::pair<std::int64_t, std::int64_t> ActivityReports::group_balance(std::string_view prefix,
                                                                     const reports::Scope& scope,
                                                                     bool pre_closing) {
    return reports::group_balance(service_.db(), prefix, scope, pre_closing);
}

reports::PeriodSeries ActivityReports::period_series(std::string_view granularity, int year) {
    return reports::period_series(service_.db(), granularity, year);
}

reports::AccountSeries ActivityReports::account_series(std::string_view code,
                                                       std::string_view granularity, int year) {
    return reports::account_series(service_.db(), code, granularity, year);
}

reports::MonthlyPnl ActivityReports::monthly_pnl(int year) {
    return reports::monthly_pnl(service_.db(), year);
}

std::array<std::int64_t, 12> ActivityReports::monthly_treasury(int year) {
    return reports::monthly_treasury(service_.db(), year);
}

std::array<std::int64_t, 12> ActivityReports::account_monthly(std::string_view code, int year) {
    return reports::account_monthly(service_.db(), code, year);
}

ActivityReports::Path ActivityReports::export_activity_csv(const Path& path,
                                                           std::optional<int> year) {
    // The target is checked before the report is computed, so a path refused here costs no
    // queries.
    DocumentService(service_).check_target(path);
    const auto report = activity_report(year);
    // The report is complete before writing starts, so an error while computing it leaves the
    // target untouched.
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_activity_csv(report, sink); });
}

ActivityReports::Path ActivityReports::export_activity_pdf(const Path& path,
                                                           std::optional<int> year) {
    // PDF support is checked first, ahead of the target and the report.
    require_pdf();
    DocumentService output(service_);
    output.check_target(path);
    const auto report = activity_report(year);
    // The context gives the PDF writer what it needs beyond the figures; the CSV writer takes the
    // report alone.
    const auto ctx = output.context();
    return write_streamed(
        path, [&](const auto& sink) { documents::write_activity_pdf(report, ctx, sink); });
}

}  // namespace ledrino::service
