/*
 * Tests the monthly VAT settlement and the yearly profit tax, from the figures to the journal
 * entries that record them. For VAT, the credit is chained from month to month, then set against
 * the net tax, and the result becomes a balanced entry. For the profit tax, the fiscal result is
 * compared with a minimum based on turnover, and the amount due is booked as a provision. Amounts
 * are integers in hundredths, so 30'000 stands for 300.00.
 */
#include "domain/tax_settlement.hpp"

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain::settlement {
namespace {

using Lines = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;

// Flattens the lines to account, label, debit and credit, in that order, so that a whole entry can
// be compared with a literal table, line order included.
Lines lines_of(const JournalEntry& e) {
    Lines out;
    for (const auto& l : e.lines)
        out.emplace_back(l.account_code(), l.label(), l.debit(), l.credit());
    return out;
}

// Net is collected less deductible less credit brought forward: 50'000 - 20'000 - 10'000 = 20'000
// to pay. In the second case 10'000 - 20'000 - 5'000 = -15'000, which becomes a positive credit
// while the amount to pay stays 0.
TEST(TvaDeclarationTest, NetSplitsIntoAmountToPayOrCreditToCarry) {
    const TvaDeclaration due{2026, 3, 50'000, 20'000, 10'000};
    EXPECT_EQ(due.net(), 20'000);
    EXPECT_EQ(due.a_payer(), 20'000);
    EXPECT_EQ(due.credit_reportable(), 0);
    const TvaDeclaration credit{2026, 3, 10'000, 20'000, 5'000};
    EXPECT_EQ(credit.net(), -15'000);
    EXPECT_EQ(credit.a_payer(), 0);
    EXPECT_EQ(credit.credit_reportable(), 15'000);
}

TEST(TvaDeclarationTest, CreditChainsFromMonthToMonthAndAcrossYears) {
    // Given out of order: the chain runs in date order whatever the rows' order.
    const std::vector<MonthVat> months{
        {2026, 2, 3'000, 0},    // uses 3 000 of the January credit
        {2025, 12, 0, 4'000},   // credit left at the end of the year
        {2026, 1, 0, 10'000},   // adds 10 000
        {2026, 4, 100'000, 0},  // wipes what is left
        {2026, 5, 0, 1'000},
    };
    struct Case {
        int year, month;
        // The credit is the one brought into the month, before that month's own movement. December
        // leaves 4'000, January adds 10'000 to make 14'000, and February uses 3'000 to leave
        // 11'000. April's 100'000 exceeds that, so May starts from 0.
        std::int64_t credit;
    } cases[] = {
        {2025, 12, 0},                         // nothing before the first movement
        {2026, 1, 4'000},                      // December's credit carried into January
        {2026, 2, 14'000}, {2026, 3, 11'000},  // a month without movement leaves it unchanged
        {2026, 4, 11'000}, {2026, 5, 0},       // never below 0
        {2026, 6, 1'000},  {2027, 1, 1'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chained_credit(months, c.year, c.month), c.credit) << c.year << "-" << c.month;
}

TEST(TvaSettlementEntryTest, LinesForEachShapeOfTheMonth) {
    const std::string L = "Déclaration TVA 2026-03";
    // The credit used has its own label, which sets it apart from a 4449 line that records new
    // credit to carry.
    const std::string used = L + " (crédit reporté imputé)";
    struct Case {
        const char* name;
        // The credit used is the smallest of the net tax, the chained credit and the balance of
        // 4449, and not below 0. With 30'000, 50'000 and 20'000 it is 20'000, leaving 10'000 on
        // 4441. A net of zero or less uses none, and lines with a zero amount are left out. A
        // negative input moves to the opposite side, so that no line carries a negative amount.
        std::int64_t collectee, deductible, chained, balance_4449;
        Lines lines;
    } cases[] = {
        {"due, no credit",
         50'000,
         20'000,
         0,
         0,
         {{"4431", L, 50'000, 0}, {"4452", L, 0, 20'000}, {"4441", L, 0, 30'000}}},
        // Net 300.00, chained credit 500.00, but only 200.00 still on 4449.
        {"credit limited by 4449",
         30'000,
         0,
         50'000,
         20'000,
         {{"4431", L, 30'000, 0}, {"4449", used, 0, 20'000}, {"4441", L, 0, 10'000}}},
        {"credit limited by the chain",
         30'000,
         0,
         5'000,
         20'000,
         {{"4431", L, 30'000, 0}, {"4449", used, 0, 5'000}, {"4441", L, 0, 25'000}}},
        {"credit covers all",
         30'000,
         0,
         50'000,
         80'000,
         {{"4431", L, 30'000, 0}, {"4449", used, 0, 30'000}}},
        {"negative chain and balance ignored",
         30'000,
         0,
         -5'000,
         -1,
         {{"4431", L, 30'000, 0}, {"4441", L, 0, 30'000}}},
        {"credit to carry",
         10'000,
         25'000,
         0,
         0,
         {{"4431", L, 10'000, 0}, {"4452", L, 0, 25'000}, {"4449", L, 15'000, 0}}},
        {"only deductible", 0, 10'000, 0, 0, {{"4452", L, 0, 10'000}, {"4449", L, 10'000, 0}}},
        {"net zero", 7'000, 7'000, 9'000, 9'000, {{"4431", L, 7'000, 0}, {"4452", L, 0, 7'000}}},
        {"negative collected and deductible",
         -4'000,
         -6'000,
         0,
         0,
         {{"4431", L, 0, 4'000}, {"4452", L, 6'000, 0}, {"4441", L, 0, 2'000}}},
    };
    for (const Case& c : cases) {
        const JournalEntry e =
            tva_settlement_entry(2026, 3, c.collectee, c.deductible, c.chained, c.balance_4449);
        EXPECT_EQ(lines_of(e), c.lines) << c.name;
        EXPECT_TRUE(e.is_balanced()) << c.name;
    }
    // February of a leap year shows that the entry is dated on the last day of the month. The
    // month is padded to two digits in the reference.
    const JournalEntry e = tva_settlement_entry(2024, 2, 1, 0, 0, 0);
    EXPECT_EQ(iso_date(e.entry_date), "2024-02-29");
    EXPECT_EQ(e.journal_code, "OD");
    EXPECT_EQ(e.reference, "TVA-2024-02");
    EXPECT_EQ(e.description, "Déclaration TVA 2024-02");
}

TEST(TvaSettlementEntryTest, RefusesAMonthWithoutVatAndABadMonth) {
    try {
        // A credit of 100 is available, yet the month is refused because nothing was collected or
        // deductible.
        tva_settlement_entry(2026, 3, 0, 0, 100, 100);
        FAIL() << "no VAT accepted";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Aucune TVA à déclarer pour cette période.");
    }
    // The amount 1 makes sure that the month is the cause of the refusal, not the lack of VAT.
    EXPECT_THROW(tva_settlement_entry(2026, 13, 1, 0, 0, 0), ValueError);
    EXPECT_THROW(check_period(2026, 0), ValueError);
    EXPECT_EQ(tva_already_posted(2026, 3), "La TVA 2026-03 est déjà comptabilisée (TVA-2026-03).");
}

TEST(IbpFiguresTest, FiscalResultAgainstTurnoverMinimum) {
    struct Case {
        const char* name;
        std::int64_t result, turnover, add_backs, deductions;
        std::int64_t fiscal, theorique, minimum, du;
    } cases[] = {
        {"minimum wins", 100'000'000, 5'000'000'000, 0, 0, 100'000'000, 30'000'000, 50'000'000,
         50'000'000},
        {"tax on result wins", 1'000'000'000, 5'000'000'000, 0, 0, 1'000'000'000, 300'000'000,
         50'000'000, 300'000'000},
        {"add-backs and deductions", 1'000'000, 0, 300'000, 100'000, 1'200'000, 360'000, 0,
         360'000},
        {"loss still owes the minimum", -2'000'000, 10'000'000, 0, 0, -2'000'000, 0, 100'000,
         100'000},
        {"deductions turn it into a loss", 500'000, 0, 0, 800'000, -300'000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Decimal(30, 2) is 0.30, digits first and then the scale. The fiscal result is 1'000'000
        // + 300'000 - 100'000 = 1'200'000, taxed at 360'000. A loss is taxed at 0, and the larger
        // of tax and minimum is due.
        const Ibp f = ibp_figures(c.result, c.turnover, c.add_backs, c.deductions, Decimal(30, 2),
                                  Decimal(1, 2));
        EXPECT_EQ(f.resultat_fiscal(), c.fiscal) << c.name;
        EXPECT_EQ(f.theorique, c.theorique) << c.name;
        EXPECT_EQ(f.minimum, c.minimum) << c.name;
        EXPECT_EQ(f.du, c.du) << c.name;
    }
}

TEST(IbpFiguresTest, ProvisionEntryAndItsRefusals) {
    const JournalEntry e = ibp_provision_entry("IS", 2026, 123'456);
    // The tax name passed in appears in the label and the reference, so the entry follows the name
    // in use. The extra parentheses keep the commas of the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(lines_of(e), (Lines{{"891", "Provision IS 2026", 123'456, 0},
                                  {"441", "Provision IS 2026", 0, 123'456}}));
    EXPECT_EQ(iso_date(e.entry_date), "2026-12-31");
    EXPECT_EQ(e.reference, "IS-2026");
    EXPECT_EQ(e.journal_code, "OD");
    try {
        ibp_provision_entry("IBP", 2026, 0);
        FAIL() << "nothing due accepted";
    } catch (const ValueError& err) {
        EXPECT_STREQ(err.what(), "IBP nul — rien à provisionner.");
    }
}

}  // namespace
}  // namespace ledrino::domain::settlement
