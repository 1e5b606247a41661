/*
 * Checks the year-end chain: management accounts are brought to a result, balance-sheet balances
 * are carried into the new year, and the result is then allocated. The closing step returns both
 * the result and an optional entry, while the carry-forward takes the result as an argument and
 * places it on the profit or loss account itself. Whole entries are compared as lists of short
 * strings, so the order, side, amount and label of the lines all count. Refusals are compared by
 * their exact message.
 */
#include "domain/closing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "domain/plan_codes.hpp"

namespace ledrino::domain {
namespace {

Date day(int y, unsigned m, unsigned d) {
    return *make_date(y, m, d);
}

// Lines as "code D amount" / "code C amount" with their labels, for comparing whole entries.
std::vector<std::string> lines_of(const JournalEntry& e) {
    // A line with a non-zero debit is shown as D, otherwise as C. Adding debit and credit gives
    // the amount because one of the two is 0.
    std::vector<std::string> out;
    for (const auto& l : e.lines)
        out.push_back(l.account_code() + (l.debit() ? " D " : " C ") +
                      std::to_string(l.debit() + l.credit()) + " " + l.label());
    return out;
}

// Classes 6, 7 and 8 are management accounts. Class 7 is income, and in class 8 the second digit
// decides: 82, 84, 86 and 88 are income, the odd ones are not. A bare "8" has no second digit and
// counts as a charge.
TEST(Closing, ManagementAccountsAndIncome) {
    struct Case {
        std::string code;
        bool gestion;
        bool produit;
    };
    for (const auto& c : std::vector<Case>{{"601", true, false},
                                           {"701", true, true},
                                           {"6", true, false},
                                           {"81", true, false},
                                           {"82", true, true},
                                           {"821", true, true},
                                           {"83", true, false},
                                           {"84", true, true},
                                           {"85", true, false},
                                           {"86", true, true},
                                           {"87", true, false},
                                           {"88", true, true},
                                           {"89", true, false},
                                           {"8", true, false},
                                           {"521", false, false},
                                           {"131", false, false},
                                           {"901", false, false},
                                           {"", false, false}}) {
        EXPECT_EQ(is_compte_de_gestion(c.code), c.gestion) << c.code;
        EXPECT_EQ(is_produit(c.code), c.produit) << c.code;
    }
}

// Each account is netted and posted on the opposite side, in the order given, with the result line
// last. In "reversed sides", 601 has a credit balance of 300 and is debited, 701 a debit balance
// of 700 and is credited, so the result is −700 + 300 = −400 and goes to 139. Balance-sheet
// accounts and accounts that net to 0 produce no line.
TEST(Closing, ClosingEntryBringsManagementAccountsToTheResult) {
    struct Case {
        std::string name;
        std::vector<AccountTotals> rows;
        std::int64_t resultat;
        std::vector<std::string> lines;  // empty: no entry
    };
    const std::vector<Case> cases{
        {"profit",
         {{"601", 600000, 0}, {"701", 0, 1000000}},
         400000,
         {"601 C 600000 Solde de clôture", "701 D 1000000 Solde de clôture",
          "131 C 400000 Résultat net : bénéfice"}},
        {"loss",
         {{"701", 0, 300000}, {"622", 500000, 0}},
         -200000,
         {"701 D 300000 Solde de clôture", "622 C 500000 Solde de clôture",
          "139 D 200000 Résultat net : perte"}},
        // A refund larger than the charges, a sale returned beyond the sales.
        {"reversed sides",
         {{"601", 100, 400}, {"701", 900, 200}},
         -400,
         {"601 D 300 Solde de clôture", "701 C 700 Solde de clôture",
          "139 D 400 Résultat net : perte"}},
        {"class 8 split",
         {{"821", 0, 5000}, {"811", 2000, 0}, {"871", 1000, 0}},
         2000,
         {"821 D 5000 Solde de clôture", "811 C 2000 Solde de clôture",
          "871 C 1000 Solde de clôture", "131 C 2000 Résultat net : bénéfice"}},
        {"break-even: no result line",
         {{"601", 500, 0}, {"701", 0, 500}},
         0,
         {"601 C 500 Solde de clôture", "701 D 500 Solde de clôture"}},
        {"only balance-sheet and settled accounts", {{"521", 800, 0}, {"601", 300, 300}}, 0, {}},
        {"nothing", {}, 0, {}},
    };
    for (const auto& c : cases) {
        const ClosingEntry closing = determination_resultat(day(2025, 12, 31), c.rows);
        EXPECT_EQ(closing.resultat, c.resultat) << c.name;
        // The result alone does not tell whether an entry exists: breaking even gives 0 with an
        // entry, an empty trial balance gives 0 without one.
        if (c.lines.empty()) {
            EXPECT_FALSE(closing.entry) << c.name;
            continue;
        }
        ASSERT_TRUE(closing.entry) << c.name;
        EXPECT_EQ(lines_of(*closing.entry), c.lines) << c.name;
        EXPECT_EQ(closing.entry->journal_code, "OD");
        EXPECT_EQ(closing.entry->reference, "CLOTURE");
        EXPECT_EQ(closing.entry->description, "Clôture — détermination du résultat");
        EXPECT_EQ(closing.entry->entry_date, day(2025, 12, 31));
    }
}

// The older codes 120 and 129 apply only when the first flag is true and the second false; the
// other combinations tried give 131 and 139. The caller must pass the resolved codes on, since the
// closing function otherwise uses its defaults.
TEST(Closing, EarlierNumberingResultAccounts) {
    const PlanCodes& legacy = resolve_plan_codes(true, false);
    EXPECT_TRUE(legacy.legacy);
    EXPECT_EQ(resolve_plan_codes(true, true).result_profit, "131");
    EXPECT_EQ(resolve_plan_codes(false, false).result_loss, "139");
    const auto profit = determination_resultat(day(2025, 12, 31), {{"701", 0, 10}},
                                               legacy.result_profit, legacy.result_loss);
    EXPECT_EQ(lines_of(*profit.entry).back(), "120 C 10 Résultat net : bénéfice");
    const auto loss = determination_resultat(day(2025, 12, 31), {{"601", 10, 0}},
                                             legacy.result_profit, legacy.result_loss);
    EXPECT_EQ(lines_of(*loss.entry).back(), "129 D 10 Résultat net : perte");
}

TEST(Closing, CarryForwardOfTheBalanceSheet) {
    // A trial balance after a profit of 400: management accounts left out,
    // the result on 131, the accounts netted and in code order.
    const std::vector<AccountTotals> tb{{"701", 0, 1000},  {"601", 600, 0}, {"521", 1500, 200},
                                        {"401", 100, 700}, {"101", 0, 300}, {"901", 5, 5}};
    // The result passed in stands in for the management accounts left out, 1000 − 600 = 400, and
    // keeps the carry-forward balanced: debit 1300 against 300 + 400 + 600. Account 901 nets to 0
    // and is dropped.
    const auto balances = balances_to_carry(tb, 400);
    EXPECT_EQ(balances, (std::vector<AccountBalance>{
                            {"101", 0, 300}, {"131", 0, 400}, {"401", 0, 600}, {"521", 1300, 0}}));
    const auto carry = build_anouveaux(day(2026, 1, 1), balances);
    ASSERT_TRUE(carry);
    EXPECT_EQ(lines_of(*carry),
              (std::vector<std::string>{"101 C 300 À-nouveau", "131 C 400 À-nouveau",
                                        "401 C 600 À-nouveau", "521 D 1300 À-nouveau"}));
    EXPECT_EQ(carry->journal_code, "AN");
    EXPECT_EQ(carry->reference, "A-NOUVEAU");

    // A loss on an account that already has a balance is netted with it.
    EXPECT_EQ(balances_to_carry({{"139", 50, 0}, {"521", 0, 10}}, -70),
              (std::vector<AccountBalance>{{"139", 120, 0}, {"521", 0, 10}}));
    // One balance only: nothing to post.
    EXPECT_FALSE(build_anouveaux(day(2026, 1, 1), {{"521", 10, 0}, {"401", 0, 0}}));
}

TEST(Closing, StrayBalancesAndOrderOfYears) {
    // Accounts that are neither balance-sheet nor management accounts block the closing if a
    // balance remains. 902 nets to 0 and is not reported; the rest come back in code order.
    EXPECT_EQ(unclosable_accounts({{"901", 5, 0}, {"521", 5, 0}, {"0100", 0, 3}, {"902", 4, 4}}),
              (std::vector<std::string>{"0100", "901"}));
    // The closest open year before the given one is returned, not the oldest, and no value when
    // the earlier years are all closed.
    EXPECT_EQ(open_year_before(2025, {2026, 2025, 2024, 2023}, {2023}), 2024);
    EXPECT_EQ(open_year_before(2025, {2025, 2024}, {2024}), std::nullopt);
    // The given year itself is excluded and the latest year comes first.
    EXPECT_EQ(closed_years_after(2024, {2023, 2024, 2025, 2026}), (std::vector<int>{2026, 2025}));
}

// A profit is debited from its account and credited to the chosen ones; a loss goes the other way.
// Allocation amounts are positive in both cases, even for a result of −500, and a zero allocation
// adds no line.
TEST(Allocation, ProfitAndLossEntries) {
    const JournalEntry profit = affectation_resultat(
        day(2026, 1, 1), 40000000, {{"111", 4000000}, {"465", 16000000}, {"121", 20000000}});
    EXPECT_EQ(
        lines_of(profit),
        (std::vector<std::string>{
            "131 D 40000000 Affectation du bénéfice", "111 C 4000000 Affectation du résultat",
            "465 C 16000000 Affectation du résultat", "121 C 20000000 Affectation du résultat"}));
    EXPECT_EQ(profit.reference, "AFFECT");
    EXPECT_EQ(profit.journal_code, "OD");

    const JournalEntry loss =
        affectation_resultat(day(2026, 1, 1), -500, {{"129", 500}, {"118", 0}}, "131", "139");
    EXPECT_EQ(lines_of(loss), (std::vector<std::string>{"139 C 500 Affectation de la perte",
                                                        "129 D 500 Imputation de la perte"}));
}

// The cases also fix the order of the checks. A zero result is refused even though its allocations
// add up, and −1 on 601 is reported as a negative amount before the unsuitable account is looked
// at. 465 may receive a profit but not a loss. The total is compared with the absolute result, 101
// against 100 for −100. When the sum would overflow, the message shows an ellipsis in place of a
// wrapped number.
TEST(Allocation, Refusals) {
    const std::string profit_tail =
        " ne peut pas recevoir l'affectation du résultat : un bénéfice va aux réserves, au report "
        "à nouveau (classe 1) ou aux associés (46, dividendes à payer).";
    const std::string loss_tail =
        " ne peut pas recevoir l'affectation du résultat : une perte s'impute sur les capitaux "
        "propres (classe 1 : report à nouveau, réserves).";
    struct Case {
        std::int64_t resultat;
        std::vector<Allocation> allocations;
        std::string message;
    };
    const std::vector<Case> cases{
        {0, {{"121", 0}}, "Résultat nul : aucune affectation nécessaire."},
        {100, {{"601", -1}, {"121", 101}}, "Les montants d'affectation doivent être positifs."},
        {100, {{"121", 50}, {"601", 50}}, "Le compte 601" + profit_tail},
        {-100, {{"465", 100}}, "Le compte 465" + loss_tail},
        {100, {{"121", 99}}, "Le total des affectations doit être égal au résultat (99 ≠ 100)."},
        {-100, {{"129", 101}}, "Le total des affectations doit être égal au résultat (101 ≠ 100)."},
        {100,
         {{"121", INT64_MAX}, {"111", INT64_MAX}},
         "Le total des affectations doit être égal au résultat (… ≠ 100)."},
    };
    for (const auto& c : cases) {
        try {
            affectation_resultat(day(2026, 1, 1), c.resultat, c.allocations);
            // Reached only if nothing was thrown; without it an accepted case would pass
            // unnoticed.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace ledrino::domain
