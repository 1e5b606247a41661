/*
 * Follows a payslip from the employee's base salary to the journal entries that record and pay it.
 * Social settings and tax brackets arrive as JSON laid over defaults, are turned into typed
 * parameters, and feed compute_payslip. Rates and ceilings are written in major units in the JSON,
 * but payslip amounts are integers in minor units. payroll_entry then posts the cost and the
 * amounts owed, and payment_entry clears the net pay from a treasury account.
 */
#include "domain/payroll.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/errors.hpp"
#include "domain/tax.hpp"

namespace ledrino::domain::payroll {
namespace {

using nlohmann::json;

// The social set of the Côte d'Ivoire baseline: a ceiling, two employer
// branches with their own ceilings, no levies.
const json CIV_SOCIAL = json::parse(R"({
    "cnss_employee": 0.063, "cnss_employer": 0.077, "plafond": 3375000, "inpp": 0, "onem": 0,
    "employer_branches": [
        {"label": "Prestations familiales", "rate": 0.0575, "plafond": 75000},
        {"label": "Accidents du travail", "rate": 0.02, "plafond": 75000}]})");
// Each pair is an upper bound on yearly income and the rate up to it; null marks the open last
// bracket. A cap of 1 and a zero family reduction leave the bracket result unchanged, so the three
// dependents in the case below have no effect.
const json CIV_IPR = json::parse(R"({
    "brackets": [[900000, 0], [2880000, 0.16], [9600000, 0.21], [28800000, 0.24],
                 [96000000, 0.28], [null, 0.32]],
    "cap": 1, "dep_reduction": 0, "dep_max": 0})");

// One row holds the settings, the employee's data and the full expected payslip. Everything is in
// minor units except the ceilings inside the JSON.
struct Worked {
    const char* name;
    json social;  // laid over the defaults
    json ipr;     // laid over the defaults
    std::int64_t base, primes;
    int dependents;
    double parts;
    // Expected, minor units.
    std::int64_t brut, cnss_sal, ipr_due, net, cnss_pat, inpp, onem;
};

TEST(ComputePayslip, WorkedPayslipsToTheMinorUnit) {
    const json none = json::object();
    // In the first row the 30 % cap limits the tax to 15 000 000, and the 4 % reduction for two
    // dependents comes after the cap, giving 14 400 000. In the first Côte d'Ivoire row, 500
    // 000.00 a month is 6 000 000 a year: 1 980 000 at 16 % and 3 120 000 at 21 % make 972 000,
    // and a twelfth of that is 81 000.00. In the row below the threshold, 600 000 a year stays in
    // the zero bracket.
    const std::vector<Worked> cases = {
        // The default tables: 30 % cap hit, 4 % family reduction.
        {"défaut, 2 personnes à charge", none, none, 50'000'000, 0, 2, 1.0, 50'000'000, 2'500'000,
         14'400'000, 33'100'000, 6'500'000, 1'500'000, 100'000},
        {"prime comprise dans le brut", none, none, 40'000'000, 10'000'000, 2, 1.0, 50'000'000,
         2'500'000, 14'400'000, 33'100'000, 6'500'000, 1'500'000, 100'000},
        {"sans personne à charge", none, none, 10'000'000, 0, 0, 1.0, 10'000'000, 500'000, 975'840,
         8'524'160, 1'300'000, 300'000, 20'000},
        {"deux personnes à charge", none, none, 10'000'000, 0, 2, 1.0, 10'000'000, 500'000, 936'806,
         8'563'194, 1'300'000, 300'000, 20'000},
        {"deux parts", none, none, 10'000'000, 0, 0, 2.0, 10'000'000, 500'000, 451'680, 9'048'320,
         1'300'000, 300'000, 20'000},
        {"zéro part compte pour une", none, none, 10'000'000, 0, 0, 0.0, 10'000'000, 500'000,
         975'840, 8'524'160, 1'300'000, 300'000, 20'000},
        // The shares on the ceiling, the levies on the whole gross.
        {"plafond 70 000",
         {{"plafond", 70000}},
         none,
         10'000'000,
         0,
         0,
         1.0,
         10'000'000,
         350'000,
         975'840,
         8'674'160,
         910'000,
         300'000,
         20'000},
        {"plafond au-dessus du brut",
         {{"plafond", 200000}},
         none,
         10'000'000,
         0,
         0,
         1.0,
         10'000'000,
         500'000,
         975'840,
         8'524'160,
         1'300'000,
         300'000,
         20'000},
        // Payroll tax on 95 000.00: 108 100.80 a year.
        {"base diminuée de la cotisation",
         {{"base_deduit_social", true}},
         none,
         10'000'000,
         0,
         0,
         1.0,
         10'000'000,
         500'000,
         900'840,
         8'599'160,
         1'300'000,
         300'000,
         20'000},
        // Branches on their own ceiling: 38 500 + 4 312.50 + 1 500.
        {"Côte d'Ivoire, branches plafonnées", CIV_SOCIAL, CIV_IPR, 50'000'000, 0, 3, 1.0,
         50'000'000, 3'150'000, 8'100'000, 38'750'000, 4'431'250, 0, 0},
        {"Côte d'Ivoire, sous le seuil d'imposition", CIV_SOCIAL, CIV_IPR, 5'000'000, 0, 0, 1.0,
         5'000'000, 315'000, 0, 4'685'000, 385'000 + 287'500 + 100'000, 0, 0},
        // Half-up on the minor unit: 0.33 × 0.05 = 0.0165 → 0.02; × 0.002 → 0.
        {"arrondi au centime", none, none, 33, 0, 0, 1.0, 33, 2, 1, 30, 4, 1, 0},
    };
    for (const Worked& c : cases) {
        // Puts the row's name in the message of any failure below, as the checks themselves don't
        // say which row they belong to.
        SCOPED_TRACE(c.name);
        Employee e{.name = "Kabila",
                   .base_salary = c.base,
                   .dependents = c.dependents,
                   .parts = c.parts,
                   .id = 7};
        // Both overlays go through the same steps as real settings: an empty object leaves the
        // defaults, and a given key replaces one of them.
        const Payslip p = compute_payslip(e, 2025, 3, c.primes, social_params(c.social),
                                          ipr_scale(merge_params("ipr", &c.ipr)));
        EXPECT_EQ(p.employee_id, 7);
        EXPECT_EQ(p.base, c.base);
        EXPECT_EQ(p.primes, c.primes);
        EXPECT_EQ(p.brut, c.brut);
        EXPECT_EQ(p.cnss_sal, c.cnss_sal);
        EXPECT_EQ(p.ipr, c.ipr_due);
        EXPECT_EQ(p.net, c.net);
        EXPECT_EQ(p.cnss_pat, c.cnss_pat);
        EXPECT_EQ(p.inpp, c.inpp);
        EXPECT_EQ(p.onem, c.onem);
        EXPECT_EQ(p.status, PayslipStatus::Calcule);
        // These identities tie the rounded fields to each other. Net is gross less the employee's
        // share and the tax, while the employer's share and the levies add to the cost without
        // touching the net.
        EXPECT_EQ(p.net + p.total_retenues(), p.brut);
        EXPECT_EQ(p.cout_total(), p.brut + p.cnss_pat + p.inpp + p.onem);
    }
}

TEST(ComputePayslip, DefaultExampleTotals) {
    // parts is left at its default, and the totals agree with the first row above, where it is
    // 1.0: 2 500 000 + 14 400 000 withheld, and 6 500 000 + 1 500 000 + 100 000 on the employer's
    // side.
    Employee e{.name = "A", .base_salary = 50'000'000, .dependents = 2};
    const Payslip p = compute_payslip(e, 2025, 1, 0, social_params(json::object()),
                                      ipr_scale(default_params("ipr")));
    EXPECT_EQ(p.charges_patronales(), 8'100'000);
    EXPECT_EQ(p.cout_total(), 58'100'000);
    EXPECT_EQ(p.total_retenues(), 16'900'000);
}

TEST(SocialParams, CeilingsAndEmployerRate) {
    const SocialParams civ = social_params(CIV_SOCIAL);
    // The JSON gives 3375000 in major units, and the typed ceiling holds a hundred times that,
    // ready to compare with a gross in minor units.
    EXPECT_EQ(civ.plafond, 337'500'000);
    ASSERT_EQ(civ.employer_branches.size(), 2u);
    EXPECT_EQ(civ.employer_branches[0].plafond, 7'500'000);
    // 0.077 + 0.0575 + 0.02, regardless of the ceilings on the branches. Equality with an exact
    // Decimal holds because the JSON rates are read by their decimal spelling, not their binary
    // value.
    EXPECT_EQ(employer_rate_total(civ), Decimal::parse("0.1545"));
    // The contribution base is the smaller of the gross and the ceiling.
    EXPECT_EQ(assiette_sociale(400'000'000, civ), 337'500'000);
    EXPECT_EQ(assiette_sociale(100'000, civ), 100'000);
    // Absent, null or 0: no ceiling; a ceiling in major units with a fraction
    // of a centime is rounded half up.
    for (const json& s : {json::object(), json{{"plafond", nullptr}}, json{{"plafond", 0}}})
        EXPECT_FALSE(social_params(s).plafond) << s.dump();
    // 70000.005 is 7 000 000.5 minor units, so the half rounds up to 7 000 001.
    EXPECT_EQ(social_params(json{{"plafond", 70000.005}}).plafond, 7'000'001);
    const SocialParams defaults = social_params(json::object());
    EXPECT_EQ(defaults.cnss_employee, Decimal::parse("0.05"));
    EXPECT_EQ(defaults.onem, Decimal::parse("0.002"));
    EXPECT_FALSE(defaults.base_deduit_social);
}

TEST(SocialParams, BadBranchesNamedInTheMessage) {
    const std::string no_rate = "n'a pas de taux";
    const std::string unreadable = "a un taux ou un plafond illisible";
    // A branch without a label is named by its position, counted from 1. A null rate, or an item
    // that isn't an object at all, counts as having no rate, whereas a text such as "5%" or "75
    // 000" is reported as unreadable.
    const std::vector<std::tuple<json, std::string, std::string>> cases = {
        {json::array({json{{"label", "Famille"}}}), "« Famille »", no_rate},
        {json::array({json{{"label", "A"}, {"rate", 0.01}}, 0.02}), "« n° 2 »", no_rate},
        {json::array({json{{"rate", nullptr}}}), "« n° 1 »", no_rate},
        {json::array({json{{"label", "B"}, {"rate", "5%"}}}), "« B »", unreadable},
        {json::array({json{{"rate", 0.01}, {"plafond", "75 000"}}}), "« n° 1 »", unreadable},
    };
    for (const auto& [branches, name, words] : cases) {
        try {
            // A faulty branch must stop the reading of the settings. Skipping it would understate
            // the employer's share without anyone noticing.
            social_params(json{{"employer_branches", branches}});
            ADD_FAILURE() << branches.dump();
        } catch (const ValueError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("Barème social : la branche patronale " + name))
                << message;
            EXPECT_NE(message.find(words), std::string::npos) << message;
        }
    }
}

// Builds a payslip by hand, without compute_payslip, so the entries are tested on their own. The
// net is derived from the other fields, which is what lets the resulting entry balance whatever
// tax and levies are passed.
Payslip sample(std::int64_t ipr_due, std::int64_t inpp, std::int64_t onem) {
    Payslip p;
    p.employee_id = 3;
    p.year = 2025;
    p.month = 2;
    p.base = p.brut = 10'000'000;
    p.cnss_sal = 500'000;
    p.ipr = ipr_due;
    p.net = p.brut - p.cnss_sal - p.ipr;
    p.cnss_pat = 1'300'000;
    p.inpp = inpp;
    p.onem = onem;
    return p;
}

using Lines = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
Lines lines_of(const JournalEntry& e) {
    Lines lines;
    for (const EntryLine& l : e.lines) lines.emplace_back(l.account_code(), l.debit(), l.credit());
    return lines;
}

TEST(PayrollEntry, AccountsOrderAndZeroLinesLeftOut) {
    const JournalEntry e = payroll_entry(sample(975'840, 300'000, 20'000), "Kabila", OHADA_CODES);
    EXPECT_EQ(e.journal_code, "OD");
    EXPECT_EQ(e.reference, "PAIE-2025-02");
    EXPECT_EQ(iso_date(e.entry_date), "2025-02-28");
    EXPECT_EQ(e.description, "Paie Kabila 2025-02");
    // Account 664 takes the employer's share and both levies, 1 300 000 + 300 000 + 20 000.
    // Account 431 owes the employee's and employer's shares together, 500 000 + 1 300 000, and 433
    // owes the two levies. Both sides add up to 11 620 000.
    EXPECT_EQ(lines_of(e), (Lines{{"661", 10'000'000, 0},
                                  {"664", 1'620'000, 0},
                                  {"422", 0, 8'524'160},
                                  {"431", 0, 1'800'000},
                                  {"447", 0, 975'840},
                                  {"433", 0, 320'000}}));
    EXPECT_TRUE(e.is_balanced());
    for (const EntryLine& l : e.lines) EXPECT_EQ(l.label(), "Paie Kabila 2025-02");

    // No payroll tax, no levies: neither line; the older numbering.
    const JournalEntry legacy = payroll_entry(sample(0, 0, 0), "7", LEGACY_CODES);
    // Without tax the net rises to 9 500 000. The older set of codes books it to 421, where the
    // other set uses 422.
    EXPECT_EQ(lines_of(legacy), (Lines{{"661", 10'000'000, 0},
                                       {"664", 1'300'000, 0},
                                       {"421", 0, 9'500'000},
                                       {"431", 0, 1'800'000}}));
    EXPECT_TRUE(legacy.is_balanced());

    // Only the period is set. With no amounts there is no line to post, and an entry without lines
    // is refused.
    Payslip empty;
    empty.year = 2025;
    empty.month = 1;
    EXPECT_THROW(payroll_entry(empty, "X", OHADA_CODES), ValueError);
}

TEST(PaymentEntry, ClearsTheDueAccountFromTreasury) {
    const Payslip p = sample(975'840, 0, 0);
    // The due account is passed in by the caller, so it has to be the one the payroll entry
    // credited, or that debt stays open. The payment is dated in March but keeps the February
    // reference, which links the two entries.
    const JournalEntry e = payment_entry(p, "Kabila", "421", "571", *make_date(2025, 3, 5));
    EXPECT_EQ(e.journal_code, "BQ");
    EXPECT_EQ(e.reference, "PAIE-2025-02");
    EXPECT_EQ(e.description, "Paiement salaire Kabila 2025-02");
    EXPECT_EQ(lines_of(e), (Lines{{"421", p.net, 0}, {"571", 0, p.net}}));
}

TEST(PayrollDates, MonthEndAndFrenchPeriod) {
    // February of a leap year and December are the two risky cases: one needs the calendar rule,
    // the other must not spill into the next year.
    EXPECT_EQ(iso_date(month_end(2024, 2)), "2024-02-29");
    EXPECT_EQ(iso_date(month_end(2025, 12)), "2025-12-31");
    EXPECT_EQ(period_label(2025, 3), "mars 2025");
    EXPECT_EQ(period_label(2025, 8), "août 2025");
    EXPECT_EQ(reference(2025, 11), "PAIE-2025-11");
    // Writing a status as its key and reading it back must give the same status, or a saved
    // payslip would return in another state. The label is separate text for display, accents
    // included.
    for (auto s : {PayslipStatus::Calcule, PayslipStatus::Comptabilise, PayslipStatus::Paye})
        EXPECT_EQ(status_from_key(status_key(s)), s);
    EXPECT_EQ(status_label(PayslipStatus::Comptabilise), "Comptabilisé");
}

}  // namespace
}  // namespace ledrino::domain::payroll
