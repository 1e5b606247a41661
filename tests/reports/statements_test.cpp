/*
 * Checks the income, balance sheet and cash flow reports on small books whose figures can be
 * worked out by hand. Fixtures write their entries in SetUp and the tests run the reports on that
 * same database, so changing one amount there shifts the expected values of several tests.
 * References matter as much as accounts: opening, closing, carry-forward and revaluation entries
 * are expected to be treated apart from ordinary ones. Some figures are reached by two routes,
 * such as the cash flow closing against the class 5 balances of the trial balance.
 */
#include "reports/statements.hpp"

#include <gtest/gtest.h>

#include "support/test_book.hpp"

namespace ledrino::reports {
namespace {

using testing::Line;
using TestBook = testing::StoreBook;

// The text must be a valid ISO date, as the parse result is dereferenced directly.
domain::Date d(const char* text) {
    return *domain::parse_iso_date(text);
}

// Keeps the order of the report, so comparing with a list checks the sorting as well as the
// accounts present.
std::vector<std::string> codes_of(const std::vector<AccountAmount>& lines) {
    std::vector<std::string> codes;
    for (const auto& line : lines) codes.push_back(line.code);
    return codes;
}

// Second route to the closing cash: debit minus credit over class 5, with no look at counterparts.
// An overdraft has a credit balance and lowers the total.
std::int64_t treasury_balance(data::Database& db, const Scope& scope) {
    std::int64_t total = 0;
    for (const auto& row : trial_balance(db, scope).rows)
        if (row.account_class() == 5) total += row.debit - row.credit;
    return total;
}

// Longer codes follow their prefix, and narrow rules must win over the wider ones they overlap:
// 6031 and 60311 go to var_stock_march while 6032 goes to conso, and 697 goes to charges_fin while
// 691 and 698 go to dotations.
TEST(SigBucketTest, FirstMatchingRuleWins) {
    using B = SigBucket;
    constexpr auto plus = SigSense::Plus, minus = SigSense::Minus;
    struct Case {
        const char* code;
        B bucket;
        SigSense sense;
    };
    const std::vector<Case> cases{
        {"701", B::ventes_march, plus},
        {"7011", B::ventes_march, plus},
        {"702", B::prod_vendue, plus},
        {"706", B::prod_vendue, plus},
        {"71", B::subventions, plus},
        {"72", B::prod_immo, plus},
        {"734", B::var_stock_prod, plus},
        {"771", B::prod_fin, plus},
        {"797", B::prod_fin, plus},
        {"798", B::autres_prod, plus},
        {"75", B::autres_prod, plus},
        {"781", B::autres_prod, plus},
        {"601", B::achats_march, minus},
        {"6011", B::achats_march, minus},
        {"603", B::var_stock_march, minus},
        {"6031", B::var_stock_march, minus},
        {"60311", B::var_stock_march, minus},
        {"6032", B::conso, minus},
        {"6033", B::conso, minus},
        {"604", B::conso, minus},
        {"618", B::conso, minus},
        {"627", B::conso, minus},
        {"631", B::conso, minus},
        {"641", B::impots, minus},
        {"657", B::transferts, minus},
        {"658", B::transferts, minus},
        {"651", B::autres_charges, minus},
        {"659", B::autres_charges, minus},
        {"661", B::personnel, minus},
        {"671", B::charges_fin, minus},
        {"697", B::charges_fin, minus},
        {"6971", B::charges_fin, minus},
        {"681", B::dotations, minus},
        {"691", B::dotations, minus},
        {"698", B::dotations, minus},
        {"82", B::hao_prod, plus},
        {"84", B::hao_prod, plus},
        {"86", B::hao_prod, plus},
        {"88", B::hao_prod, plus},
        {"81", B::hao_charges, minus},
        {"83", B::hao_charges, minus},
        {"85", B::hao_charges, minus},
        {"87", B::participation, minus},
        {"891", B::impot, minus},
        {"80", B::hao_prod, plus},
    };
    for (const auto& c : cases) {
        // Puts the account code in the failure message, since the cases share the same assertions.
        SCOPED_TRACE(c.code);
        const auto rule = sig_bucket_of(c.code);
        // Must be an ASSERT: the lines after it dereference the rule. It ends the whole test at
        // the first code without one.
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(bucket_name(rule->bucket), bucket_name(c.bucket));
        EXPECT_EQ(rule->sense, c.sense);
    }
    // Codes outside the income and expense accounts, and the empty code, give no rule rather than
    // a default bucket.
    for (const char* code : {"521", "101", "411", "9", ""}) EXPECT_FALSE(sig_bucket_of(code));
}

TEST(SigTest, LinesKeepTheOrderLabelsAndSigns) {
    SIG s;
    s.ventes_march = 1000;
    s.achats_march = 400;
    s.marge_commerciale = 600;
    s.hao_charges = 30;
    s.impot_resultat = 50;
    s.resultat_net = 520;
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], (SigLine{"Ventes de marchandises", 1000, false}));
    // Charges are held as positive amounts and negated only in the row: 400 in the field, -400
    // here.
    EXPECT_EQ(lines[1], (SigLine{"− Achats de marchandises", -400, false}));
    EXPECT_EQ(lines[3], (SigLine{"MARGE COMMERCIALE", 600, true}));
    EXPECT_EQ(lines[5].label, "− Consommations de l'exercice (biens & services)");
    EXPECT_EQ(lines[6].label, "VALEUR AJOUTÉE");
    EXPECT_EQ(lines[11].label, "EXCÉDENT BRUT D'EXPLOITATION (EBE)");
    EXPECT_EQ(lines[21], (SigLine{"− Charges HAO", -30, false}));
    EXPECT_EQ(lines[24], (SigLine{"− Impôts sur le résultat", -50, false}));
    EXPECT_EQ(lines[25], (SigLine{"RÉSULTAT NET DE L'EXERCICE", 520, true}));
    // The tax is added back to the net result: 520 + 50.
    EXPECT_EQ(s.resultat_avant_impot(), 570);

    int balances = 0;
    for (const auto& line : lines) balances += line.is_balance ? 1 : 0;
    EXPECT_EQ(balances, 8);
    // Every non-balance row has its drill-down buckets, and no balance row has any.
    for (const auto& line : lines) {
        // Rows and buckets are joined by label text alone, so a label changed on one side only
        // would leave its row without a drill-down.
        bool listed = false;
        for (const auto& entry : SIG_LINE_BUCKETS) listed = listed || entry.label == line.label;
        EXPECT_EQ(listed, !line.is_balance) << line.label;
    }
}

// Every bucket fed once, with a counterpart on the bank.
class SigBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debits add up to 756000, paid from the bank in the last line. 73 is debited here to
        // make it reduce production, and the 1000 on 604 is undone by the products entry.
        const std::vector<Line> charges{
            {"601", 400000, 0}, {"603", 5000, 0}, {"6032", 7000, 0}, {"605", 30000, 0},
            {"62", 13000, 0},   {"64", 25000, 0}, {"66", 100000, 0}, {"658", 6000, 0},
            {"657", 4000, 0},   {"651", 3000, 0}, {"681", 60000, 0}, {"691", 2000, 0},
            {"67", 12000, 0},   {"697", 3000, 0}, {"81", 20000, 0},  {"87", 5000, 0},
            {"89", 50000, 0},   {"73", 10000, 0}, {"604", 1000, 0},  {"521", 0, 756000},
        };
        // The credits add up to 1359000; less the 756000 of charges that leaves 603000, the net
        // result expected below.
        const std::vector<Line> products{
            {"521", 1359000, 0}, {"701", 0, 1000000}, {"702", 0, 200000}, {"72", 0, 50000},
            {"6031", 0, 20000},  {"71", 0, 40000},    {"75", 0, 8000},    {"77", 0, 9000},
            {"797", 0, 1000},    {"82", 0, 30000},    {"604", 0, 1000},
        };
        book.insert("2025-06-30", "OD", charges);
        book.insert("2025-06-30", "OD", products);
    }
    // GoogleTest builds a new fixture object for each test, so entries added by one test are not
    // seen by another.
    TestBook book;
};

TEST_F(SigBookTest, BalancesFromTheBuckets) {
    const SIG s = sig(book.db, 2025);
    EXPECT_EQ(s.ventes_march, 1000000);
    EXPECT_EQ(s.achats_march, 400000);
    // 5000 debited on 603 less 20000 credited on 6031. Being negative, it raises the margin:
    // 1000000 - 400000 + 15000 = 615000.
    EXPECT_EQ(s.var_stock_march, -15000);
    EXPECT_EQ(s.marge_commerciale, 615000);
    // 200000 on 702 plus 50000 on 72, less the 10000 debited on 73.
    EXPECT_EQ(s.production, 240000);
    // 7000 on 6032, 30000 on 605 and 13000 on 62; 604 nets to zero.
    EXPECT_EQ(s.conso_ext, 50000);
    EXPECT_EQ(s.valeur_ajoutee, 805000);
    EXPECT_EQ(s.transferts, 10000);
    // 805000 + 40000 of subventions, less 25000 impots, 100000 personnel and 10000 transferts.
    EXPECT_EQ(s.ebe, 710000);
    EXPECT_EQ(s.dotations, 62000);
    // 710000 + 8000 from 75, less 3000 from 651 and 62000 of dotations.
    EXPECT_EQ(s.resultat_exploitation, 653000);
    EXPECT_EQ(s.produits_fin, 10000);
    EXPECT_EQ(s.charges_fin, 15000);
    EXPECT_EQ(s.resultat_financier, -5000);
    EXPECT_EQ(s.rao, 648000);
    EXPECT_EQ(s.resultat_hao, 10000);
    EXPECT_EQ(s.participation, 5000);
    EXPECT_EQ(s.impot_resultat, 50000);
    // 648000 + 10000 - 5000 - 50000.
    EXPECT_EQ(s.resultat_net, 603000);
    EXPECT_EQ(s.resultat_avant_impot(), 653000);
    // The condensed income statement reaches the same result.
    EXPECT_EQ(income_statement(book.db, 2025).resultat(), s.resultat_net);
    // A year without entries gives a zero result, not an error.
    EXPECT_EQ(sig(book.db, 2024).resultat_net, 0);
}

TEST_F(SigBookTest, DrillDownListsTheAccountsOfARow) {
    const auto production = sig_line_accounts(book.db, "+ Production de l'exercice", 2025);
    EXPECT_EQ(codes_of(production), (std::vector<std::string>{"702", "72", "73"}));
    // Product rows count credit minus debit, so the debit on 73 comes out negative.
    EXPECT_EQ(production[2].amount, -10000);

    const auto stock = sig_line_accounts(book.db, "− Variation de stocks de marchandises", 2025);
    ASSERT_EQ(stock.size(), 2u);
    // Charge rows count debit minus credit, before the minus of the label is applied: 5000 and
    // -20000 make the -15000 of var_stock_march. The name is copied from the result, so only code
    // and amount are really compared.
    EXPECT_EQ(stock[0], (AccountAmount{"603", stock[0].name, 5000}));
    EXPECT_EQ(stock[1].amount, -20000);

    EXPECT_EQ(codes_of(sig_line_accounts(book.db, "− Charges financières", 2025)),
              (std::vector<std::string>{"67", "697"}));
    // A balance row has no accounts of its own, and the lookup wants the full label: "Ventes" does
    // not find "Ventes de marchandises".
    EXPECT_TRUE(sig_line_accounts(book.db, "VALEUR AJOUTÉE", 2025).empty());
    EXPECT_TRUE(sig_line_accounts(book.db, "Ventes", 2025).empty());

    // 604 was charged and credited back: it has a row but feeds no bucket.
    EXPECT_EQ(codes_of(sig_line_accounts(book.db,
                                         "− Consommations de l'exercice (biens & services)", 2025)),
              (std::vector<std::string>{"6032", "605", "62"}));
}

// A book opened with a balance sheet, a year of business, then closed.
class BilanTest : public ::testing::Test {
protected:
    void SetUp() override {
        book.insert("2025-01-01", "AN",
                    {{"245", 5000000, 0},
                     {"31", 1000000, 0},
                     {"521", 2000000, 0},
                     {"101", 0, 6000000},
                     {"162", 0, 2000000}},
                    "BILAN-INITIAL");
        // 2845 and, in the next entry, 39 hold credit balances but belong to the asset side, where
        // they are deducted.
        book.insert("2025-12-31", "OD", {{"681", 1000000, 0}, {"2845", 0, 1000000}});
        book.insert("2025-12-31", "OD", {{"659", 100000, 0}, {"39", 0, 100000}});
        book.insert("2025-03-01", "BQ", {{"521", 300000, 0}, {"4111", 0, 300000}});  // advance
        book.insert("2025-03-02", "VTE",
                    {{"4112", 1160000, 0}, {"701", 0, 1000000}, {"4431", 0, 160000}});
        book.insert("2025-03-03", "ACH", {{"601", 500000, 0}, {"401", 0, 500000}});
        book.insert("2025-03-04", "BQ", {{"627", 50000, 0}, {"561", 0, 50000}});  // overdraft
        book.insert("2025-03-05", "OD", {{"521", 1000, 0}, {"131", 0, 1000}});
        book.insert("2025-03-06", "OD", {{"131", 1000, 0}, {"521", 0, 1000}});
        // Nets to zero like 131 above, but with another outcome: 131 keeps its row in equity,
        // while 4011 is expected on neither side.
        book.insert("2025-03-07", "OD", {{"4011", 100, 0}, {"4011", 0, 100}});
    }
    TestBook book;
};

TEST_F(BilanTest, MassesPlaceEachAccountByClassAndBalance) {
    const Bilan b = bilan(book.db, 2025);
    EXPECT_EQ(codes_of(b.actif_immobilise.lines), (std::vector<std::string>{"245", "2845"}));
    EXPECT_EQ(b.actif_immobilise.total(), 4000000);
    EXPECT_EQ(codes_of(b.actif_circulant.lines), (std::vector<std::string>{"31", "39", "4112"}));
    // 1000000 on 31, less 100000 on 39, plus 1160000 on 4112.
    EXPECT_EQ(b.actif_circulant.total(), 2060000);
    EXPECT_EQ(codes_of(b.tresorerie_actif.lines), (std::vector<std::string>{"521"}));
    EXPECT_EQ(b.tresorerie_actif.total(), 2300000);

    EXPECT_EQ(codes_of(b.capitaux_propres.lines), (std::vector<std::string>{"101", "131", "13"}));
    EXPECT_EQ(b.capitaux_propres.lines[1].amount, 0);  // settled, still shown
    // No entry posts to 13: the row is computed from the income and expense accounts and comes
    // after the real ones. 1000000 of sales less 1000000, 100000, 500000 and 50000 of charges
    // gives -650000.
    EXPECT_EQ(b.capitaux_propres.lines[2],
              (AccountAmount{"13", "Résultat net de l'exercice", -650000}));
    EXPECT_EQ(codes_of(b.dettes_financieres.lines), (std::vector<std::string>{"162"}));
    // The client who paid in advance is a liability, not a negative asset.
    EXPECT_EQ(codes_of(b.passif_circulant.lines),
              (std::vector<std::string>{"401", "4111", "4431"}));
    EXPECT_EQ(b.passif_circulant.lines[1].amount, 300000);
    EXPECT_EQ(codes_of(b.tresorerie_passif.lines), (std::vector<std::string>{"561"}));

    EXPECT_EQ(b.total_actif(), 8360000);
    // 6000000 - 650000 + 2000000 + 960000 + 50000; without the computed result row the two sides
    // would differ.
    EXPECT_EQ(b.total_passif(), 8360000);
    EXPECT_TRUE(b.is_balanced());
    EXPECT_EQ(b.actif_masses()[1]->label, "Actif circulant");
    EXPECT_EQ(b.passif_masses()[3]->label, "Trésorerie-Passif");
}

TEST_F(BilanTest, ClosingChangesNothingAndTheNextYearCarriesTheResult) {
    const Bilan before = bilan(book.db, 2025);
    const SIG sig_before = sig(book.db, 2025);
    // Empties each income and expense account and moves the loss to 139. If the reports counted it
    // like any other entry, the 2025 result would drop to zero and 139 would show up in equity.
    book.insert("2025-12-31", "OD",
                {{"701", 1000000, 0},
                 {"139", 650000, 0},
                 {"681", 0, 1000000},
                 {"659", 0, 100000},
                 {"601", 0, 500000},
                 {"627", 0, 50000}},
                "CLOTURE");
    const Bilan after = bilan(book.db, 2025);
    EXPECT_EQ(after.capitaux_propres.lines, before.capitaux_propres.lines);
    EXPECT_EQ(after.total_passif(), before.total_passif());
    EXPECT_EQ(sig(book.db, 2025).resultat_net, sig_before.resultat_net);
    EXPECT_TRUE(trial_balance(book.db, 2025).is_balanced());

    // Carries the non-zero balances of 2025 plus the loss on 139, 10110000 on each side. 131 and
    // 4011 ended at zero and have no line.
    book.insert("2026-01-01", "AN",
                {{"245", 5000000, 0},
                 {"2845", 0, 1000000},
                 {"31", 1000000, 0},
                 {"39", 0, 100000},
                 {"4112", 1160000, 0},
                 {"4111", 0, 300000},
                 {"401", 0, 500000},
                 {"4431", 0, 160000},
                 {"521", 2300000, 0},
                 {"561", 0, 50000},
                 {"101", 0, 6000000},
                 {"162", 0, 2000000},
                 {"139", 650000, 0}},
                "A-NOUVEAU");
    // Moves the loss from 139 to 121, which leaves 139 at zero but still listed.
    book.insert("2026-05-01", "OD", {{"121", 650000, 0}, {"139", 0, 650000}});

    const Bilan next = bilan(book.db, 2026);
    // There is no 13 row this time: 2026 has no income or expense, and the old loss is already in
    // 121.
    EXPECT_EQ(codes_of(next.capitaux_propres.lines),
              (std::vector<std::string>{"101", "121", "139"}));
    EXPECT_EQ(next.capitaux_propres.lines[1].amount, -650000);
    EXPECT_EQ(next.capitaux_propres.lines[2].amount, 0);
    EXPECT_EQ(next.total_actif(), 8360000);
    EXPECT_TRUE(next.is_balanced());
}

class CashFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        book.insert("2025-01-01", "AN",
                    {{"521", 1000000, 0}, {"571", 100000, 0}, {"101", 0, 1100000}},
                    "BILAN-INITIAL");
        book.insert("2025-02-01", "VTE", {{"411", 500000, 0}, {"701", 0, 500000}});
        book.insert("2025-02-10", "BQ", {{"521", 300000, 0}, {"411", 0, 300000}});
        book.insert("2025-03-01", "BQ", {{"245", 400000, 0}, {"521", 0, 400000}});
        book.insert("2025-03-05", "BQ", {{"521", 250000, 0}, {"162", 0, 250000}});
        book.insert("2025-03-06", "BQ", {{"627", 2000, 0}, {"521", 0, 2000}});
        // Both lines are treasury accounts, so cash as a whole does not change and no category may
        // receive the 50000.
        book.insert("2025-03-07", "CAI", {{"571", 50000, 0}, {"521", 0, 50000}});
        // Two invoices and a loan instalment from one bank line: the loan is the largest.
        book.insert(
            "2025-04-01", "BQ",
            {{"4011", 30000, 0}, {"4012", 30000, 0}, {"162", 50000, 0}, {"521", 0, 110000}});
        // Ties: the first counterpart line decides.
        book.insert("2025-04-02", "BQ", {{"245", 20000, 0}, {"601", 20000, 0}, {"521", 0, 40000}});
        book.insert("2025-04-03", "BQ", {{"601", 15000, 0}, {"245", 15000, 0}, {"521", 0, 30000}});
        // Two treasury lines in one entry: the movement is their sum, 100000, set against 411.
        book.insert("2025-06-01", "BQ", {{"521", 80000, 0}, {"411", 0, 100000}, {"571", 20000, 0}});
        book.insert("2025-12-31", "OD", {{"5211", 5000, 0}, {"776", 0, 5000}}, "REEVAL-2025");
    }

    // The carry-forward repeats the 2025 closing cash, 998000 + 170000 + 5000 = 1173000, with 101
    // as its only counterpart. The next entry then reverses the revaluation.
    void next_year() {
        book.insert(
            "2026-01-01", "AN",
            {{"521", 998000, 0}, {"571", 170000, 0}, {"5211", 5000, 0}, {"101", 0, 1173000}},
            "A-NOUVEAU");
        book.insert("2026-01-01", "OD", {{"776", 5000, 0}, {"5211", 0, 5000}}, "REEVAL-2025-EXT");
        book.insert("2026-02-01", "BQ", {{"521", 10000, 0}, {"701", 0, 10000}});
    }

    TestBook book;
};

TEST_F(CashFlowTest, ClassifiesEachTreasuryMovementByItsCounterpart) {
    const CashFlow flow = cash_flow(book.db, 2025);
    EXPECT_EQ(flow.opening, 1100000);
    // In order: the customer receipt, the bank charge, the tie where 601 comes first, and the
    // receipt split over 521 and 571.
    EXPECT_EQ(flow.operating, 300000 - 2000 - 30000 + 100000);
    EXPECT_EQ(flow.investing, -400000 - 40000);
    // The full 110000 follows the loan, whose 50000 is the largest single line, even though 4011
    // and 4012 together reach 60000.
    EXPECT_EQ(flow.financing, 250000 - 110000);
    EXPECT_EQ(flow.fx, 5000);
    EXPECT_EQ(flow.variation(), 73000);
    EXPECT_EQ(flow.closing(), 1173000);
    EXPECT_EQ(flow.closing(), treasury_balance(book.db, 2025));
}

TEST_F(CashFlowTest, OpeningOfARangeIncludesEarlierMovements) {
    const CashFlow flow = cash_flow(book.db, Period::range(d("2025-03-02"), d("2025-12-31")));
    // 1100000 + 300000 - 400000. The purchase of 1 March is before the range, so it lowers the
    // opening and only the later 40000 counts as investing.
    EXPECT_EQ(flow.opening, 1000000);
    EXPECT_EQ(flow.investing, -40000);
    EXPECT_EQ(flow.closing(), 1173000);
}

TEST_F(CashFlowTest, CarryForwardsCountNowhere) {
    next_year();
    const CashFlow y2026 = cash_flow(book.db, 2026);
    EXPECT_EQ(y2026.opening, cash_flow(book.db, 2025).closing());
    // The reversal moves cash value the other way, so over all periods the two revaluations cancel
    // out.
    EXPECT_EQ(y2026.fx, -5000);
    EXPECT_EQ(y2026.operating, 10000);
    EXPECT_EQ(y2026.closing(), 1178000);

    const CashFlow all = cash_flow(book.db, Scope::all());
    EXPECT_EQ(all.opening, 1100000);  // the book opening only
    EXPECT_EQ(all.fx, 0);
    // Holds only if the trial balance over all periods also skips the carry-forward; otherwise the
    // 1173000 would count twice.
    EXPECT_EQ(all.closing(), treasury_balance(book.db, Scope::all()));
    EXPECT_EQ(all.closing(), 1178000);
}

TEST(CashFlowWithoutOpeningTest, AllPeriodsStartsFromZero) {
    TestBook book;
    book.insert("2024-05-01", "BQ", {{"521", 250000, 0}, {"162", 0, 250000}});
    book.insert("2025-05-01", "BQ", {{"627", 1000, 0}, {"521", 0, 1000}});
    const CashFlow all = cash_flow(book.db, Scope::all());
    EXPECT_EQ(all.opening, 0);
    EXPECT_EQ(all.financing, 250000);
    EXPECT_EQ(all.operating, -1000);
    EXPECT_EQ(all.closing(), 249000);
    // With no opening entry at all, the opening of 2025 is built from the 2024 movements.
    EXPECT_EQ(cash_flow(book.db, 2025).opening, 250000);
}

TEST_F(BilanTest, FinancialStatementsMatchTheSeparateReports) {
    const FinancialStatements all = financial_statements(book.db, 2025);
    EXPECT_EQ(all.sig.lines(), sig(book.db, 2025).lines());
    EXPECT_EQ(all.bilan.capitaux_propres.lines, bilan(book.db, 2025).capitaux_propres.lines);
    EXPECT_EQ(all.bilan.total_actif(), 8360000);
    const CashFlow flow = cash_flow(book.db, 2025);
    EXPECT_EQ(all.cash_flow.opening, flow.opening);
    EXPECT_EQ(all.cash_flow.closing(), flow.closing());
    // Cash flow nets the 561 overdraft against 521, while the balance sheet shows them in two
    // separate masses.
    EXPECT_EQ(flow.closing(), 2300000 - 50000);
}

}  // namespace
}  // namespace ledrino::reports
