#pragma once
// Payroll's pure rules: an employee, the month's payslip computed from the
// social and payroll-tax tables in force, its three states, and the two
// entries a payslip posts (the payroll entry and the payment of the net).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"
#include "domain/plan_codes.hpp"
#include "domain/tax.hpp"

namespace ledrino::domain::payroll {

struct Employee {
    std::string name;
    std::string poste{};
    std::string matricule{};
    std::string cnss_number{};
    std::int64_t base_salary = 0;  // monthly gross, minor units
    int dependents = 0;
    double parts = 1.0;  // family-quotient parts; 0 or less counts as 1
    std::optional<std::int64_t> id{};

    // The parts the payroll tax uses.
    Decimal tax_parts() const;
};

enum class PayslipStatus { Calcule, Comptabilise, Paye };

std::string_view status_key(PayslipStatus status);    // "calcule", …
std::string_view status_label(PayslipStatus status);  // "Calculé", …
// An unknown stored key reads as computed.
PayslipStatus status_from_key(std::string_view key);

struct Payslip {
    std::int64_t employee_id = 0;
    int year = 0;
    int month = 0;
    std::int64_t base = 0;
    std::int64_t primes = 0;
    std::int64_t brut = 0;
    std::int64_t cnss_sal = 0;  // employee social-security share
    std::int64_t ipr = 0;       // payroll tax
    std::int64_t net = 0;
    std::int64_t cnss_pat = 0;  // employer share, branches included
    std::int64_t inpp = 0;      // training levy
    std::int64_t onem = 0;      // employment-office levy
    PayslipStatus status = PayslipStatus::Calcule;
    std::optional<std::int64_t> entry_id{};
    std::optional<std::int64_t> paid_entry_id{};
    std::optional<std::int64_t> id{};
    std::string employee_name{};  // read with the payslip; empty once the employee is gone

    std::int64_t total_retenues() const { return cnss_sal + ipr; }
    std::int64_t charges_patronales() const { return cnss_pat + inpp + onem; }
    std::int64_t cout_total() const { return brut + charges_patronales(); }
    // "AAAA-MM".
    std::string period() const;
};

// An employer branch with its own ceiling (monthly, minor units).
struct EmployerBranch {
    std::string label;
    Decimal rate;
    std::optional<std::int64_t> plafond{};
};

// The social set as payroll reads it: the defaults with the given set laid over.
struct SocialParams {
    Decimal cnss_employee{5, 2};
    Decimal cnss_employer{13, 2};
    Decimal inpp{3, 2};
    Decimal onem{2, 3};
    std::optional<std::int64_t> plafond{};  // monthly ceiling, minor units; none when 0
    bool base_deduit_social = false;
    std::vector<EmployerBranch> employer_branches{};
};

// ValueError with the finished sentence for a branch without a rate, that is
// not an object, or whose rate or ceiling is not a number.
SocialParams social_params(const nlohmann::json& social);

// A ceiling in major units as minor units, half up to the centime; none for 0.
std::optional<std::int64_t> ceiling_minor(const Decimal& major);

// Minor units times a rate at its written value, half up to the minor unit.
std::int64_t contribution(std::int64_t minor, const Decimal& rate);

// The contribution base: the gross, or the ceiling when one is set and lower.
std::int64_t assiette_sociale(std::int64_t gross, const SocialParams& social);

// The total employer rate shown on screens: `cnss_employer` plus every branch.
Decimal employer_rate_total(const SocialParams& social);

// The month's payslip of the employee, unsaved, status computed.
Payslip compute_payslip(const Employee& employee, int year, int month, std::int64_t primes,
                        const SocialParams& social, const IprScale& scale);

// "PAIE-2025-03".
std::string reference(int year, int month);
// The last day of the month.
Date month_end(int year, int month);
// "mars 2025".
std::string period_label(int year, int month);

// The payroll entry: 661 gross, 664 employer charges against net pay due,
// social security, withheld tax and other social bodies; OD, dated the last
// day of the month, "PAIE-AAAA-MM". `who` is the employee's name (its id
// when the employee is gone). Zero lines are left out.
JournalEntry payroll_entry(const Payslip& payslip, std::string_view who, const PlanCodes& codes);

// The payment of the net: `due_account` against the treasury account, BQ.
JournalEntry payment_entry(const Payslip& payslip, std::string_view who,
                           std::string_view due_account, std::string_view treasury, Date date);

}  // namespace ledrino::domain::payroll
