#pragma once
// Payroll of the service: employees, the month's payslips computed with the
// social and payroll-tax tables in force on the first day of the month, their
// posting (the payroll entry and the payslip's state in one transaction),
// the payment of the net from a treasury account, the month's payslips
// handled in one go, and the printed payslip.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/payroll.hpp"
#include "domain/tax.hpp"

namespace ledrino::service {

class LedrinoService;

// What a month-wide action did.
struct MonthRun {
    int done = 0;     // payslips computed, posted or paid
    int skipped = 0;  // payslips left as they were (already further on)
};

// The country's words a payslip shows.
struct PayrollWords {
    std::string social_fund;  // "CNSS", "CNPS", …
    std::string ipr;          // "IPR", "ITS", …
};

class Payroll {
public:
    explicit Payroll(LedrinoService& service) : service_(service) {}

    // ---- employees ------------------------------------------------------------
    std::vector<domain::payroll::Employee> employees();
    std::optional<domain::payroll::Employee> get_employee(std::int64_t id);
    // Right `post`. Gives the employee back with its id.
    domain::payroll::Employee add_employee(domain::payroll::Employee employee);
    // Right `delete`. Its payslips go with it; refused once one is posted.
    void delete_employee(std::int64_t id);

    // ---- payslips ---------------------------------------------------------------
    // Right `post`. Computes and stores the month's payslip (the figures of an
    // existing computed one are replaced, its state kept); refused for a
    // payslip already posted, whose entry would no longer match it.
    domain::payroll::Payslip generate_payslip(std::int64_t employee_id, int year, int month,
                                              std::int64_t primes = 0);
    std::vector<domain::payroll::Payslip> payslips(std::optional<int> year = std::nullopt,
                                                   std::optional<int> month = std::nullopt);
    std::optional<domain::payroll::Payslip> get_payslip(std::int64_t id);
    // Right `post`. The payroll entry and the payslip's state together; gives the entry id.
    std::int64_t post_payslip(std::int64_t id);
    // Right `post`. Pays the net from a class 5 account (521 by default) on
    // the date (today by default); gives the entry id.
    std::int64_t pay_payslip(std::int64_t id, std::string_view tresorerie = "521",
                             std::optional<domain::Date> payment_date = std::nullopt);
    // Right `delete`. Refused for a posted payslip.
    void delete_payslip(std::int64_t id);

    // ---- the whole month, each in one transaction --------------------------------
    // Every employee's payslip (the bonuses of an existing computed one kept);
    // posted ones are left as they are.
    MonthRun generate_month(int year, int month);
    // Every computed payslip of the month.
    MonthRun post_month(int year, int month);
    // Every posted, unpaid payslip of the month.
    MonthRun pay_month(int year, int month, std::string_view tresorerie = "521",
                       std::optional<domain::Date> payment_date = std::nullopt);

    // ---- computation -------------------------------------------------------------
    // The payslip of a pay with the tables in force on the first day of the
    // month of `when` (today when absent); not stored.
    domain::payroll::Payslip simulate(std::int64_t base_minor, int dependents,
                                      std::optional<domain::Date> when = std::nullopt);
    domain::payroll::SocialParams social_params(domain::Date when);
    domain::IprScale ipr_scale(domain::Date when);
    PayrollWords words();

    // ---- printed payslip ----------------------------------------------------------
    std::filesystem::path export_payslip_html(std::int64_t id, const std::filesystem::path& path);
    std::filesystem::path export_payslip_pdf(std::int64_t id, const std::filesystem::path& path);
    // Every payslip of the month in one PDF, one a page, oldest first.
    std::filesystem::path export_month_pdf(int year, int month, const std::filesystem::path& path);
    // "bulletin_{name with spaces as underscores}_{AAAA}-{MM}.html".
    std::string payslip_file_name(std::int64_t id, std::string_view extension = "html");

private:
    domain::payroll::Payslip compute(const domain::payroll::Employee& employee, int year, int month,
                                     std::int64_t primes);
    LedrinoService& service_;
};

}  // namespace ledrino::service
