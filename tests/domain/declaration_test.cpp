/*
 * Checks the tax and social returns built from the totals of a period, then how another country's
 * words are laid over them. Each builder turns amounts in hundredths into coded fields, plus
 * metadata such as the due date. localize() edits a finished return in place, so it comes after
 * the builder. The RDC return stays official, while the other country tested gets an indicative
 * summary without a due date.
 */
#include "domain/declaration.hpp"

#include <gtest/gtest.h>

namespace ledrino::domain::declaration {
namespace {

TEST(DeclarationTest, PeriodsAndDueDatesOfEachKind) {
    struct Case {
        Declaration decl;
        std::string period;
        std::string due;
    };
    // Monthly returns fall due on the 15th of the next month, so December 2025 rolls over to
    // 2026-01-15. Yearly ones fall due on 30 April of the next year. Empty braces take the default
    // figures, since only period and date matter here.
    const std::vector<Case> cases{
        {tva_return(2025, 3, {}), "2025-03", "2025-04-15"},
        {tva_return(2025, 12, {}), "2025-12", "2026-01-15"},
        {ipr_return(2026, 1, {}), "2026-01", "2026-02-15"},
        {cnss_return(2025, 11, {}), "2025-11", "2025-12-15"},
        {ibp_return(2025, {}), "2025", "2026-04-30"},
        {liasse_return(2025, {}), "2025", "2026-04-30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.decl.period, c.period) << c.decl.kind;
        EXPECT_EQ(c.decl.meta_text("echeance"), c.due) << c.decl.kind;
        EXPECT_EQ(c.decl.title(), kind_label(c.decl.kind));
        EXPECT_TRUE(c.decl.official());
    }
    EXPECT_EQ(period_str("TVA", 2025, 3), "2025-03");
    // A yearly kind has no month, so the period is the bare year.
    EXPECT_EQ(period_str("LIASSE", 2025, std::nullopt), "2025");
}

TEST(DeclarationTest, VatReturnLiquidatesWithTheCarriedCredit) {
    // 300.00 collected, 100.00 deductible, 500.00 carried in: 300.00 to carry on.
    const Declaration credit = tva_return(2025, 3, {30'000, 10'000, 50'000});
    // TVA-30 is collected less deductible less carried credit: 30,000 - 10,000 - 50,000 = -30,000.
    // A negative result leaves nothing to pay in TVA-31 and appears in TVA-32 as a positive
    // credit.
    EXPECT_EQ(credit.field("TVA-30")->amount, -30'000);
    EXPECT_EQ(credit.field("TVA-31")->amount, 0);
    EXPECT_EQ(credit.field("TVA-32")->amount, 30'000);
    EXPECT_EQ(credit.amount_due, 0);
    const Declaration due = tva_return(2025, 3, {30'000, 10'000, 5'000});
    // 30,000 - 10,000 - 5,000 = 15,000, positive this time, so it is payable.
    EXPECT_EQ(due.field("TVA-31")->amount, 15'000);
    EXPECT_TRUE(due.field("TVA-31")->highlight);
    EXPECT_EQ(due.amount_due, 15'000);
    // An unknown code gives a null pointer, so a lookup that may miss must be tested before it is
    // dereferenced.
    EXPECT_EQ(due.field("NOPE"), nullptr);
}

TEST(DeclarationTest, ProfitTaxLabelsWriteRatesTheFrenchWay) {
    // The rates are built from digits and a scale: Decimal(30, 2) is 0.30 and Decimal(5, 3) is
    // 0.005. The labels show them as percentages with a decimal comma and no trailing zeros.
    const Declaration d = ibp_return(2025, {.resultat_avant_impot = -100'000,
                                            .minimum = 5'000,
                                            .chiffre_affaires = 1'000'000,
                                            .du = 5'000,
                                            .rate = Decimal(30, 2),
                                            .min_rate = Decimal(5, 3)});
    EXPECT_EQ(d.field("IBP-20")->label, "IBP au taux de 30 %");
    EXPECT_EQ(d.field("IBP-21")->label, "Impôt minimum (0,5 % du chiffre d'affaires)");
    // A loss keeps its minus sign in the field, yet 5,000 remains due, which is 0.5 % of the
    // 1,000,000 turnover.
    EXPECT_EQ(d.field("IBP-13")->amount, -100'000);
    EXPECT_EQ(d.amount_due, 5'000);
}

TEST(DeclarationTest, SocialReturnTotalsTheFourContributions) {
    const PayrollTotals t{.payslips = 2,
                          .brut = 1'000'000,
                          .ipr = 40'000,
                          .cnss_sal = 50'000,
                          .cnss_pat = 130'000,
                          .inpp = 0,
                          .onem = 2'000};
    const Declaration cnss = cnss_return(2025, 3, t);
    // cnss_sal, cnss_pat, inpp and onem add up: 50,000 + 130,000 + 0 + 2,000 = 182,000. The ipr
    // amount stays out because it has its own return.
    EXPECT_EQ(cnss.field("CNSS-30")->amount, 182'000);
    EXPECT_EQ(cnss.amount_due, 182'000);
    const Declaration ipr = ipr_return(2025, 3, t);
    EXPECT_EQ(ipr.field("IPR-01")->amount, 200);  // two people, in hundredths
    EXPECT_EQ(ipr.amount_due, 40'000);
}

// The fields are positional: code, name and tax id label, then a short and a long name for the
// profit tax, the payroll tax and the social fund.
CountryWords ivory_coast() {
    return {"CI",
            "Côte d'Ivoire",
            "NCC",
            "IS",
            "Impôt sur les Sociétés",
            "ITS",
            "Impôt sur les Traitements et Salaires",
            "CNPS",
            "Caisse Nationale de Prévoyance Sociale"};
}

TEST(DeclarationTest, AnotherCountryGetsAnIndicativeSummaryInItsWords) {
    Declaration cnss = cnss_return(
        2025, 3, {.payslips = 1, .brut = 100'000, .cnss_sal = 6'300, .cnss_pat = 7'700});
    localize(cnss, ivory_coast());
    EXPECT_EQ(cnss.title(), "Déclaration des cotisations sociales (CNPS)");
    EXPECT_EQ(cnss.authority(), "Caisse Nationale de Prévoyance Sociale");
    EXPECT_FALSE(cnss.official());
    // The key itself is gone, not merely left with an empty text.
    EXPECT_EQ(cnss.meta.count("echeance"), 0u);
    // Codes take the local prefix, so a lookup by an old CNSS code finds nothing.
    EXPECT_EQ(cnss.field("CNSS-22"), nullptr);
    EXPECT_EQ(cnss.field("CNPS-23"), nullptr);  // zero levies are dropped
    std::vector<std::string> codes;
    for (const auto& s : cnss.sections)
        for (const auto& f : s.fields) codes.push_back(f.code);
    // The order of the fields counts too. CNPS-30 survives as the total of the two shares, 6,300 +
    // 7,700.
    EXPECT_EQ(codes, (std::vector<std::string>{"CNPS-10", "CNPS-20", "CNPS-21", "CNPS-30"}));
    EXPECT_EQ(cnss.meta_text("tax_id_label"), "NCC");
    EXPECT_EQ(cnss.meta_text("notice"), INDICATIVE_NOTICE);

    Declaration ibp = ibp_return(2025, {});
    localize(ibp, ivory_coast());
    EXPECT_EQ(ibp.title(), "Déclaration de l'Impôt sur les Sociétés");
    EXPECT_EQ(ibp.authority(), "Administration fiscale — Côte d'Ivoire");
    EXPECT_EQ(ibp.meta_text("regime"), "");
    EXPECT_EQ(ibp.field("IS-30")->label, "IS dû (maximum des deux)");
    // The default rate gives the 30 %, and IBP is swapped for IS in codes and labels alike.
    EXPECT_EQ(ibp.field("IS-20")->label, "IS au taux de 30 %");
}

TEST(DeclarationTest, TheDefaultCountryChangesNothingButItsMarks) {
    Declaration d = cnss_return(2025, 3, {.brut = 1});
    // Copied beforehand, because localize() changes its argument.
    const Declaration before = d;
    localize(d,
             {"RDC", "République démocratique du Congo", "NIF", "IBP", "", "IPR", "", "CNSS", ""});
    EXPECT_EQ(d.sections, before.sections);
    EXPECT_EQ(d.title(), before.title());
    EXPECT_EQ(d.meta_text("echeance"), "2025-04-15");
    EXPECT_TRUE(d.official());
    EXPECT_EQ(d.meta_text("country"), "RDC");
}

}  // namespace
}  // namespace ledrino::domain::declaration
