/*
 * Stores budget rows, fills them in bulk and compares them with the amounts booked in the ledger.
 * The writing methods share one order: right, period, transaction, rows, audit row, commit, so a
 * change and its audit row are committed together or not at all. The report and the three exports
 * meet in budget_report, which reads the rows and the ledger sums under a single transaction
 * before handing them to the reports code.
 */
#include "service/budgets.hpp"

#include <chrono>
#include <map>
#include <string>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/budget_store.hpp"
#include "data/report_queries.hpp"
#include "data/sqlite.hpp"
#include "documents/budget_documents.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "reports/budget_report.hpp"
#include "reports/period.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace {

using domain::ValueError;

// The chart's account, or the refusal every budget write gives.
std::string known_account(data::BudgetStore& store, std::string_view account) {
    // The trimmed code is what callers store and audit, so " 601 " and "601" reach the same row.
    const std::string code(domain::trim_view(account));
    if (!store.account_title(code)) throw ValueError(fmt::format("Compte inconnu : {}", code));
    return code;
}

// Month 0 stands for the yearly row: (2024, 0) gives "2024" and (2024, 3) gives "2024-03".
std::string period_label(int year, int month) {
    return month == 0 ? std::to_string(year) : fmt::format("{}-{:02}", year, month);
}

// The sums of each account's own lines in the period, closing entry left out.
std::map<std::string, reports::ActualSums> actual_sums(data::Database& db,
                                                       const reports::Scope& scope) {
    std::map<std::string, reports::ActualSums> out;
    for (const data::AccountTotals& row :
         data::account_totals(db, reports::scope_filter(scope, {.pre_closing = true})))
        out[row.code] = {row.debit, row.credit};
    return out;
}

reports::Scope month_scope(int year, int month) {
    using namespace std::chrono;
    // The calendar works out the last day, leap years included: February 2024 runs from the 1st to
    // the 29th.
    const year_month ym{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)}};
    return reports::Period::range(domain::Date{ym / 1}, domain::Date{ym / last});
}

}  // namespace

std::vector<domain::BudgetLine> Budgets::budget_lines(int year, int month) {
    return data::BudgetStore(service_.db()).lines(year, month);
}

void Budgets::set_budget(int year, std::string_view account, const domain::Decimal& amount,
                         std::string_view note, int month) {
    service_.require(domain::Permission::Budget);
    domain::check_budget_period(year, month);
    // Converted before the transaction opens, so a conversion that throws leaves the database
    // untouched.
    const std::int64_t minor = domain::to_minor(amount);
    data::Transaction tx(service_.db());
    data::BudgetStore store(service_.db());
    const std::string code = known_account(store, account);
    store.put(year, code, month, minor, note);
    service_.audit("budget", fmt::format("{} · {} = {}", period_label(year, month), code,
                                         domain::format_amount(minor, service_.currency())));
    tx.commit();
}

bool Budgets::delete_budget(int year, std::string_view account, int month) {
    service_.require(domain::Permission::Budget);
    domain::check_budget_period(year, month);
    data::Transaction tx(service_.db());
    // Unlike set_budget, this does not look the account up in the chart, so a row whose account is
    // no longer there can still be deleted.
    const std::string code(domain::trim_view(account));
    // Leaves without a commit and without an audit row, since nothing was removed.
    if (!data::BudgetStore(service_.db()).remove(year, code, month)) return false;
    service_.audit("suppression budget", fmt::format("{} · {}", period_label(year, month), code));
    tx.commit();
    return true;
}

void Budgets::spread_budget_monthly(int year, std::string_view account,
                                    const domain::Decimal& annual_amount) {
    service_.require(domain::Permission::Budget);
    domain::check_budget_period(year, 0);
    const std::int64_t total = domain::to_minor(annual_amount);
    data::Transaction tx(service_.db());
    data::BudgetStore store(service_.db());
    const std::string code = known_account(store, account);
    // The split works on whole minor units, so no fraction is lost: 10000 does not divide by 12,
    // hence the shares cannot all be equal. Month 1 takes shares[0] and month 12 takes shares[11].
    const auto shares = domain::spread_over_months(total);
    for (int month = 1; month <= 12; ++month)
        store.put(year, code, month, shares[static_cast<std::size_t>(month - 1)],
                  domain::SPREAD_NOTE);
    service_.audit("budget réparti",
                   fmt::format("{} · {} = {} sur 12 mois", year, code,
                               domain::format_amount(total, service_.currency())));
    tx.commit();
}

int Budgets::prefill_budget_from_actuals(int source_year, int target_year,
                                         const domain::Decimal& factor) {
    service_.require(domain::Permission::Budget);
    domain::check_budget_period(source_year, 0);
    domain::check_budget_period(target_year, 0);
    data::Transaction tx(service_.db());
    data::Database& db = service_.db();
    data::BudgetStore store(db);
    // Closing entries normally bring class 6 and 7 accounts back to zero; counting them would
    // leave no actual to copy.
    const data::ScopeFilter filter = reports::scope_filter(source_year, {.pre_closing = true});
    const std::string note = domain::prefill_note(source_year);
    int written = 0;
    for (const char* account_class : {"6", "7"}) {
        for (const data::AccountTotals& row : data::account_totals(db, filter, account_class)) {
            // Income grows on the credit side and expenses on the debit side. A class 7 account
            // with 1000 credited and 100 debited gives 900; a class 6 account with the same sums
            // gives -900 and is skipped below.
            const std::int64_t actual =
                *account_class == '7' ? row.credit - row.debit : row.debit - row.credit;
            // Skipping happens before the removal below, so an account passed over here keeps its
            // existing rows in the target year.
            if (actual <= 0 || !store.account_title(row.code)) continue;
            // The new yearly row replaces every earlier row of the account in
            // the target year: monthly rows left beside it would hide it.
            store.remove_account_year(target_year, row.code);
            store.put(target_year, row.code, 0, domain::scaled_amount(actual, factor), note);
            ++written;
        }
    }
    // Written and committed even when no account qualified; the count is then 0.
    service_.audit("budget pré-rempli",
                   fmt::format("{} d'après {} × {} : {} ligne(s)", target_year, source_year,
                               factor.normalized().to_string(), written));
    tx.commit();
    return written;
}

domain::Budget Budgets::budget_report(int year, std::optional<int> month) {
    domain::check_budget_period(year, month.value_or(0));
    // Month 0 means the whole year, as it does for stored rows, so it is folded into "no month"
    // and takes the yearly path below.
    if (month && *month == 0) month.reset();
    data::Database& db = service_.db();
    // One consistent read of the rows and the sums.
    data::Transaction tx(db, data::TransactionMode::Deferred);
    data::BudgetStore store(db);
    // One month is set against the rows stored for that month only, and its sums cover the same
    // days; yearly rows are not fetched here. The whole year takes its rows from year_lines
    // instead.
    if (month)
        return reports::budget_from_rows(year, month, store.lines(year, *month),
                                         actual_sums(db, month_scope(year, *month)));
    return reports::budget_from_rows(year, std::nullopt, store.year_lines(year),
                                     actual_sums(db, reports::Scope(year)));
}

Budgets::Path Budgets::export_budget_csv(const Path& path, std::optional<int> year) {
    DocumentService docs(service_);
    // The target is checked first, before the report is computed and before the output is opened.
    docs.check_target(path);
    // The default year comes from the service's own date, the same source for all three exports.
    const domain::Budget budget =
        budget_report(year.value_or(static_cast<int>(service_.today().year())));
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_budget_csv(budget, sink); });
}

Budgets::Path Budgets::export_budget_html(const Path& path, std::optional<int> year) {
    DocumentService docs(service_);
    docs.check_target(path);
    const domain::Budget budget =
        budget_report(year.value_or(static_cast<int>(service_.today().year())));
    // The page is built whole in memory and then written, where the CSV and PDF exports pass their
    // output piece by piece to a sink.
    data::write_file_atomically(path, documents::budget_html(budget, docs.context()));
    return path;
}

Budgets::Path Budgets::export_budget_pdf(const Path& path, std::optional<int> year) {
    // Comes before the path check and the database reads, so a workstation that cannot write PDF
    // is refused without doing either.
    require_pdf();
    DocumentService docs(service_);
    docs.check_target(path);
    const domain::Budget budget =
        budget_report(year.value_or(static_cast<int>(service_.today().year())));
    // Taken once before the output starts; the lambda borrows it and the budget by reference, so
    // both must outlive the write_streamed call.
    const auto ctx = docs.context();
    return write_streamed(
        path, [&](const auto& sink) { documents::write_budget_pdf(budget, ctx, sink); });
}

}  // namespace ledrino::service
