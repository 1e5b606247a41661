#pragma once
// The stored side of payroll: employees, their payslips (one per employee and
// month) with their state and entry links, the account a net pay was
// credited to, and a payslip's state when its entries go.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/payroll.hpp"
#include "domain/plan_codes.hpp"

namespace ledrino::data {

class Database;

class PayslipStore {
public:
    explicit PayslipStore(Database& db) : db_(db) {}

    // ---- employees ----------------------------------------------------------
    // The active employees by name (then id).
    std::vector<domain::payroll::Employee> employees();
    std::optional<domain::payroll::Employee> employee(std::int64_t id);
    std::int64_t insert_employee(const domain::payroll::Employee& employee);
    // The employee and its payslips.
    void delete_employee(std::int64_t id);
    // Whether one of its payslips is posted (or paid).
    bool has_posted_payslips(std::int64_t employee_id);

    // ---- payslips -----------------------------------------------------------
    // Filtered by year and/or month when given; newest period first, then
    // newest first; with the employee's name.
    std::vector<domain::payroll::Payslip> payslips(std::optional<int> year = std::nullopt,
                                                   std::optional<int> month = std::nullopt);
    std::optional<domain::payroll::Payslip> payslip(std::int64_t id);
    std::optional<domain::payroll::Payslip> payslip_for(std::int64_t employee_id, int year,
                                                        int month);
    // A new row, or the figures of the employee's payslip of that month
    // replaced (its state and entry links kept). Returns the id.
    std::int64_t save_payslip(const domain::payroll::Payslip& payslip);
    void set_posted(std::int64_t id, std::int64_t entry_id);
    void set_paid(std::int64_t id, std::int64_t paid_entry_id);
    void delete_payslip(std::int64_t id);

    // The codes the book posts payroll to (422/447/433, or 421/442/438 on the
    // older numbering).
    const domain::PlanCodes& plan_codes();

    // The account a payslip's net pay was credited to (421 or 422 line of its
    // entry whose credit equals the net), else the book's personnel account.
    std::string personnel_due_account(std::int64_t payslip_id);
    std::string personnel_due_account(std::optional<std::int64_t> entry_id, std::int64_t net);

    // The deleted entry was a payslip's payment (back to "comptabilise") or
    // its posting (back to "calcule").
    void detach_entry(std::int64_t entry_id);

private:
    Database& db_;
};

}  // namespace ledrino::data
