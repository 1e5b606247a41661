#pragma once
// Budgets of the service: the rows per (year, account, month), the tools that
// fill them (spread a yearly amount over months, prefill from a year's
// actuals) and the budget against actuals. Each write checks the right
// `budget`, runs in one transaction and writes its audit row; reading needs no
// right.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/budget.hpp"
#include "domain/decimal.hpp"

namespace ledrino::service {

class LedrinoService;

class Budgets {
public:
    explicit Budgets(LedrinoService& service) : service_(service) {}

    // The stored rows of the year and month (0 = the yearly rows), by account.
    std::vector<domain::BudgetLine> budget_lines(int year, int month = 0);
    // `amount` in major units; an existing row of the same (year, account,
    // month) has its amount and note replaced. Refuses an account absent from
    // the chart ("Compte inconnu : {code}"), a month outside 0..12.
    void set_budget(int year, std::string_view account, const domain::Decimal& amount,
                    std::string_view note = {}, int month = 0);
    // False when there was no such row.
    bool delete_budget(int year, std::string_view account, int month = 0);
    // Twelve monthly rows adding up exactly to the yearly amount (major units);
    // the yearly row, if any, is left as it is.
    void spread_budget_monthly(int year, std::string_view account,
                               const domain::Decimal& annual_amount);
    // A yearly row in `target_year` for each class 6 then class 7 account whose
    // natural actual of `source_year` (closing entry left out) is positive:
    // that actual × factor, to the minor unit (ties to even). The account's
    // earlier rows of the target year give way to it. Returns the rows written.
    int prefill_budget_from_actuals(int source_year, int target_year,
                                    const domain::Decimal& factor = domain::Decimal(1));
    // The year's budget against its actuals, or one month's.
    domain::Budget budget_report(int year, std::optional<int> month = std::nullopt);

    // The year's report (by default the current year) as a file, written whole
    // or not at all. PDF is refused where this workstation cannot write it.
    using Path = std::filesystem::path;
    Path export_budget_csv(const Path& path, std::optional<int> year = std::nullopt);
    Path export_budget_html(const Path& path, std::optional<int> year = std::nullopt);
    Path export_budget_pdf(const Path& path, std::optional<int> year = std::nullopt);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
