/*
 * Computes monthly payslips and turns them into journal entries. social_params reads the JSON set
 * into typed rates and ceilings, compute_payslip applies them to an employee, and payroll_entry
 * and payment_entry post the resulting amounts without recalculating. Amounts are integers in
 * minor units, and each contribution or tax is rounded before it enters a sum, which lets the
 * entries balance exactly. The functions keep no state between calls.
 */
#include "domain/payroll.hpp"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "domain/errors.hpp"

namespace ledrino::domain::payroll {

namespace {

using nlohmann::json;

constexpr std::string_view MONTHS[] = {"janvier",   "février", "mars",     "avril",
                                       "mai",       "juin",    "juillet",  "août",
                                       "septembre", "octobre", "novembre", "décembre"};

// Also serves the error messages, so it must give a name even for a branch that is not an object.
// The position counts from 1: an unnamed second branch is "n° 2".
std::string branch_name(const json& branch, std::size_t position) {
    if (branch.is_object()) {
        const auto label = branch.find("label");
        if (label != branch.end() && label->is_string() && !label->get<std::string>().empty())
            return label->get<std::string>();
    }
    return fmt::format("n° {}", position);
}

[[noreturn]] void missing_rate(const std::string& name) {
    throw ValueError(fmt::format(
        "Barème social : la branche patronale « {} » n'a pas de taux. Chaque branche doit porter "
        "« rate » (taux, ex. 0.0575) et, si elle est plafonnée, « plafond » (montant mensuel).",
        name));
}

[[noreturn]] void unreadable(const std::string& name) {
    throw ValueError(fmt::format(
        "Barème social : la branche patronale « {} » a un taux ou un plafond illisible. Saisissez "
        "des nombres — taux en décimal (0.0575 pour 5,75 %) et plafond en montant mensuel "
        "(70000).",
        name));
}

// A rate key of the set, or its default when the set leaves it out.
Decimal rate_or(const json& social, std::string_view key, const Decimal& fallback) {
    // The default applies only when no value was read; an explicit rate of 0 is kept.
    return param_decimal(social, key).value_or(fallback);
}

// Absent, null, not a number or zero: no ceiling.
std::optional<std::int64_t> ceiling_of(const json& object) {
    // Works for the whole set and for a single branch, since both name their ceiling "plafond".
    const auto value = param_decimal(object, "plafond");
    return value ? ceiling_minor(*value) : std::nullopt;
}

}  // namespace

Decimal Employee::tax_parts() const {
    // Written as a negation so that NaN, which fails every comparison, also counts as one part.
    if (!(parts > 0)) return Decimal(1);
    try {
        return Decimal::from_double(parts);
    } catch (const std::exception&) {
        return Decimal(1);
    }
}

// The keys must stay in step with status_from_key, which reads them back. Calcule leaves the
// switch and takes the final return.
std::string_view status_key(PayslipStatus status) {
    switch (status) {
        case PayslipStatus::Comptabilise:
            return "comptabilise";
        case PayslipStatus::Paye:
            return "paye";
        case PayslipStatus::Calcule:
            break;
    }
    return "calcule";
}

std::string_view status_label(PayslipStatus status) {
    switch (status) {
        case PayslipStatus::Comptabilise:
            return "Comptabilisé";
        case PayslipStatus::Paye:
            return "Payé";
        case PayslipStatus::Calcule:
            break;
    }
    return "Calculé";
}

PayslipStatus status_from_key(std::string_view key) {
    if (key == "comptabilise") return PayslipStatus::Comptabilise;
    if (key == "paye") return PayslipStatus::Paye;
    return PayslipStatus::Calcule;
}

std::string Payslip::period() const {
    return fmt::format("{:04}-{:02}", year, month);
}

// Starts from the defaults of SocialParams, so a set that is not an object gives them unchanged.
// Keys are then laid over one by one, and the first bad branch stops the reading with an
// exception.
SocialParams social_params(const json& social) {
    SocialParams p;
    if (!social.is_object()) return p;
    p.cnss_employee = rate_or(social, "cnss_employee", p.cnss_employee);
    p.cnss_employer = rate_or(social, "cnss_employer", p.cnss_employer);
    p.inpp = rate_or(social, "inpp", p.inpp);
    p.onem = rate_or(social, "onem", p.onem);
    p.plafond = ceiling_of(social);
    if (const auto it = social.find("base_deduit_social"); it != social.end() && it->is_boolean())
        p.base_deduit_social = it->get<bool>();
    const auto branches = social.find("employer_branches");
    // An absent list, or a value that is not an array, means no branches rather than an error.
    if (branches == social.end() || !branches->is_array()) return p;
    std::size_t position = 0;
    for (const json& branch : *branches) {
        // Incremented before any check so that the number in a message matches the branch's place
        // in the list.
        ++position;
        const std::string name = branch_name(branch, position);
        if (!branch.is_object() || !branch.contains("rate") || branch.at("rate").is_null())
            missing_rate(name);
        // A rate written as text, such as "0.05", is refused here; the dereference of the rate
        // below relies on this test.
        if (!branch.at("rate").is_number()) unreadable(name);
        // An absent or null ceiling means none; only a value of another type is an error.
        if (const auto c = branch.find("plafond");
            c != branch.end() && !c->is_null() && !c->is_number())
            unreadable(name);
        p.employer_branches.push_back({name, *param_decimal(branch, "rate"), ceiling_of(branch)});
    }
    return p;
}

std::optional<std::int64_t> ceiling_minor(const Decimal& major) {
    if (major.sign() <= 0) return std::nullopt;
    // 70000 in major units becomes 7000000 in minor units.
    return (major * Decimal(100)).round(0, Rounding::HalfUp).to_int64();
}

std::int64_t contribution(std::int64_t minor, const Decimal& rate) {
    // At a rate of 0.05, 12345 gives 617.25 and so 617, while 12350 gives 617.5 and so 618.
    return (Decimal(minor) * rate).round(0, Rounding::HalfUp).to_int64();
}

std::int64_t assiette_sociale(std::int64_t gross, const SocialParams& social) {
    return social.plafond && *social.plafond < gross ? *social.plafond : gross;
}

// Adds rates without regard to ceilings, and leaves out inpp and onem. Applied to the gross, it
// can therefore give more than the cnss_pat of a payslip.
Decimal employer_rate_total(const SocialParams& social) {
    Decimal total = social.cnss_employer;
    for (const EmployerBranch& branch : social.employer_branches) total += branch.rate;
    return total;
}

Payslip compute_payslip(const Employee& employee, int year, int month, std::int64_t primes,
                        const SocialParams& social, const IprScale& scale) {
    Payslip p;
    // An employee not yet saved has no id, and the payslip then carries 0.
    p.employee_id = employee.id.value_or(0);
    p.employee_name = employee.name;
    p.year = year;
    p.month = month;
    p.base = employee.base_salary;
    p.primes = primes;
    p.brut = p.base + p.primes;

    // The general ceiling limits the employee share and the base employer share, but not the
    // branches.
    const std::int64_t base = assiette_sociale(p.brut, social);
    p.cnss_sal = contribution(base, social.cnss_employee);
    const std::int64_t taxable = social.base_deduit_social ? p.brut - p.cnss_sal : p.brut;
    // The scale of 2 turns minor units into major ones: 150000 is passed as 1500.00. The tax comes
    // back in major units, hence the multiplication by 100 below.
    const IprResult tax = ipr(Decimal(taxable, 2), employee.dependents, Periodicite::Mensuel, scale,
                              employee.tax_parts());
    p.ipr = (tax.ipr * Decimal(100)).round(0, Rounding::HalfUp).to_int64();
    // Taken by subtraction from amounts already rounded, so gross = net + cnss_sal + ipr holds
    // exactly; payroll_entry needs this to balance.
    p.net = p.brut - p.cnss_sal - p.ipr;

    p.cnss_pat = contribution(base, social.cnss_employer);
    for (const EmployerBranch& branch : social.employer_branches) {
        // Only the branch's own ceiling counts. With a gross of 1000000, a ceiling of 700000 and a
        // rate of 0.05, the branch adds 35000 instead of 50000.
        const std::int64_t branch_base =
            branch.plafond && *branch.plafond < p.brut ? *branch.plafond : p.brut;
        p.cnss_pat += contribution(branch_base, branch.rate);
    }
    // The two levies are on the whole gross, never on the ceiling.
    p.inpp = contribution(p.brut, social.inpp);
    p.onem = contribution(p.brut, social.onem);
    return p;
}

std::string reference(int year, int month) {
    return fmt::format("PAIE-{:04}-{:02}", year, month);
}

Date month_end(int year, int month) {
    // The calendar type finds the last day itself, leap years included: February 2024 gives the
    // 29th.
    const std::chrono::year_month_day_last end{std::chrono::year(year) /
                                               std::chrono::month(static_cast<unsigned>(month)) /
                                               std::chrono::last};
    return Date(end);
}

std::string period_label(int year, int month) {
    // Keeps the index into MONTHS within bounds; month 13 of 2025 reads "13/2025".
    if (month < 1 || month > 12) return fmt::format("{:02}/{}", month, year);
    return fmt::format("{} {}", MONTHS[month - 1], year);
}

JournalEntry payroll_entry(const Payslip& p, std::string_view who, const PlanCodes& codes) {
    // Both shares are credited together on a single social-security line.
    const std::int64_t social = p.cnss_sal + p.cnss_pat;
    if (p.brut <= 0 || p.net <= 0 || social <= 0)
        throw ValueError(fmt::format(
            "Bulletin {} de {} : le brut, le net et les cotisations sociales doivent être "
            "positifs pour être comptabilisés.",
            p.period(), who));
    const std::string label = fmt::format("Paie {} {}", who, p.period());
    JournalEntry e;
    e.entry_date = month_end(p.year, p.month);
    e.journal_code = "OD";
    e.description = label;
    e.reference = reference(p.year, p.month);
    // Debits equal credits because of how the net was computed. A gross of 1000000 with charges of
    // 130000 + 30000 + 2000 debits 1162000; with a cnss_sal of 50000 and an ipr of 100000 the
    // credits are 850000 + 180000 + 100000 + 32000, also 1162000.
    e.lines.emplace_back("661", label, p.brut, 0);
    if (p.charges_patronales() != 0) e.lines.emplace_back("664", label, p.charges_patronales(), 0);
    e.lines.emplace_back(std::string(codes.personnel_due), label, 0, p.net);
    e.lines.emplace_back(std::string(codes.social_security), label, 0, social);
    if (p.ipr != 0) e.lines.emplace_back(std::string(codes.tax_withheld), label, 0, p.ipr);
    if (p.inpp + p.onem != 0)
        e.lines.emplace_back(std::string(codes.social_other), label, 0, p.inpp + p.onem);
    return e;
}

JournalEntry payment_entry(const Payslip& p, std::string_view who, std::string_view due_account,
                           std::string_view treasury, Date date) {
    const std::string label = fmt::format("Paiement salaire {} {}", who, p.period());
    JournalEntry e;
    e.entry_date = date;
    e.journal_code = "BQ";
    e.description = label;
    // The reference keeps the payslip's month even when the payment is dated later, so both
    // entries carry the same one.
    e.reference = reference(p.year, p.month);
    // Clears the net credited by payroll_entry, provided due_account is the same account as
    // codes.personnel_due there.
    e.lines.emplace_back(std::string(due_account), label, p.net, 0);
    e.lines.emplace_back(std::string(treasury), label, 0, p.net);
    return e;
}

}  // namespace ledrino::domain::payroll
