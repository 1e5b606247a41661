/*
 * Checks budgets from entering them to reporting, prefilling and exporting them. Tests post
 * entries into a fresh book, set budget rows through `Budgets`, then read the stored rows by SQL
 * or compare the report with the posted amounts. A row belongs to a year, an account and a month,
 * where month 0 stands for the whole year. Stored amounts are whole hundredths, which is why the
 * expected numbers are a hundred times the figures passed in.
 */
#include "service/budgets.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "importers/csv_reader.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using domain::Decimal;

// Turns a refusal into its message, so one comparison covers both that the call was refused and
// why. A call that goes through gives "(accepté)"; exceptions other than `domain::Error` pass on
// to the test.
std::string refusal(auto&& call) {
    try {
        call();
    } catch (const domain::Error& error) {
        return error.what();
    }
    return "(accepté)";
}

class BudgetsTest : public ::testing::Test, public testing::ServiceBook {
protected:
    void SetUp() override { open(); }

    // A new object for each call, so whatever one call leaves for the next has gone through the
    // service and its book.
    Budgets budgets() { return Budgets(*service); }
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }
    // Gives -1 when the row does not exist, which keeps a missing row apart from a budget of 0. No
    // test stores an amount of -0.01, which would look the same.
    std::int64_t amount(int year, const std::string& account, int month) {
        return service->db()
            .query_value<std::int64_t>(
                "SELECT amount FROM budget_lines WHERE year = ? AND account_code = ? AND month = ?",
                year, account, month)
            .value_or(-1);
    }
};

// The second call replaces the first, as both address month 0, while the third adds a row for
// March. Three calls thus leave two rows, and the yearly list shows only the month 0 one.
TEST_F(BudgetsTest, SetReplacesTheRowOfTheSameMonthAndRefusesUnknownAccounts) {
    budgets().set_budget(2026, "701", Decimal::parse("1200000"), "Objectif");
    // 1500000.005 is 150000000.5 hundredths, exactly half way; rounding half to even would give
    // 150000000 instead of the expected 150000001.
    budgets().set_budget(2026, "701", Decimal::parse("1500000.005"), "Revu");
    budgets().set_budget(2026, "701", Decimal::parse("90000"), "", 3);
    EXPECT_EQ(amount(2026, "701", 0), 150000001);  // to_minor: half away from zero
    EXPECT_EQ(amount(2026, "701", 3), 9000000);
    const auto yearly = budgets().budget_lines(2026);
    ASSERT_EQ(yearly.size(), 1u);
    EXPECT_EQ(yearly[0].note, "Revu");
    EXPECT_FALSE(yearly[0].account_name.empty());

    EXPECT_EQ(refusal([&] { budgets().set_budget(2026, "7999", Decimal(1)); }),
              "Compte inconnu : 7999");
    EXPECT_NE(refusal([&] { budgets().set_budget(2026, "701", Decimal(1), "", 13); }), "(accepté)");
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines"), 2);

    EXPECT_TRUE(budgets().delete_budget(2026, "701", 3));
    EXPECT_FALSE(budgets().delete_budget(2026, "701", 3));
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines"), 1);
    // Three accepted settings and one deletion that found its row. The refused calls and the
    // second deletion leave no audit row.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE '%budget%'"), 4);
}

// -1000 over twelve months is -83.33 and a fraction, rounded down to -83.34. Eleven such months
// make -916.74, and December takes the remaining -83.26, so the sum is exactly -1000. Rounding
// toward zero would give -83.33 and -83.37 instead.
TEST_F(BudgetsTest, SpreadWritesTwelveExactMonthsAndLeavesTheYearlyRow) {
    budgets().set_budget(2026, "601", Decimal(777));
    budgets().spread_budget_monthly(2026, "601", Decimal::parse("-1000"));
    EXPECT_EQ(amount(2026, "601", 0), 77700);
    EXPECT_EQ(amount(2026, "601", 1), -8334);  // -83.34
    EXPECT_EQ(amount(2026, "601", 12), -8326);
    EXPECT_EQ(count("SELECT sum(amount) FROM budget_lines WHERE month > 0"), -100000);
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines WHERE note = 'Réparti sur 12 mois'"), 12);
    // The months win over the yearly row in the report.
    EXPECT_EQ(budgets().budget_report(2026).charges.at(0).budget, -100000);
    EXPECT_EQ(refusal([&] { budgets().spread_budget_monthly(2026, "6999", Decimal(1)); }),
              "Compte inconnu : 6999");
}

// The year is closed before the report is read, so the closing entry is in the book. Counted as
// activity, it would cancel the very income and charges being compared with the budget.
TEST_F(BudgetsTest, ReportReadsActualsWithoutTheClosingEntry) {
    post("2025-03-10", "VTE", "521", "701", 1'000'000'00);
    post("2025-04-12", "ACH", "601", "521", 600'000'00);
    post("2025-06-01", "ACH", "521", "601", 50'000'00);  // a credit on 601
    YearEnd(*service).close_exercice(2025);
    post("2026-02-03", "VTE", "521", "701", 30'000'00);
    post("2026-03-03", "VTE", "521", "701", 70'000'00);

    budgets().set_budget(2025, "701", Decimal(800000));
    budgets().set_budget(2025, "601", Decimal(500000));
    budgets().set_budget(2025, "605", Decimal(0));
    const domain::Budget year = budgets().budget_report(2025);
    ASSERT_EQ(year.produits.size(), 1u);
    EXPECT_EQ(year.produits[0].actual, 1'000'000'00);
    EXPECT_EQ(year.produits[0].taux().to_string(), "125.0");
    ASSERT_EQ(year.charges.size(), 2u);
    // A charge is its debits less its credits: 600 000 - 50 000 = 550 000.
    EXPECT_EQ(year.charges[0].actual, 550'000'00);
    EXPECT_EQ(year.charges[1].taux().to_string(), "0.0");  // nothing budgeted, nothing done
    // The actual result is 1 000 000 - 550 000; the planned one is 800 000 - 500 000 - 0.
    EXPECT_EQ(year.resultat_realise(), 450'000'00);
    EXPECT_EQ(year.resultat_prevu(), 300'000'00);

    budgets().set_budget(2026, "701", Decimal(20000), "", 3);
    // Asking for one month narrows both sides: the budget is March's own row and the 30 000 of
    // February is left out. 70 000 against 20 000 gives 350 %.
    const domain::Budget march = budgets().budget_report(2026, 3);
    ASSERT_EQ(march.produits.size(), 1u);
    EXPECT_EQ(march.produits[0].actual, 70'000'00);
    EXPECT_EQ(march.produits[0].taux().to_string(), "350.0");
    // An account with neither a budget nor activity in the month gets no row at all.
    EXPECT_TRUE(budgets().budget_report(2026, 4).produits.empty());
}

TEST_F(BudgetsTest, PrefillFromAClosedYearReplacesRowsAndSkipsNetCredits) {
    post("2025-03-10", "VTE", "521", "701", 1'000'000'00);
    post("2025-03-11", "VTE", "521", "706", 123'456'78);
    post("2025-04-12", "ACH", "601", "521", 600'000'00);
    post("2025-05-12", "ACH", "605", "521", 10'000'00);
    post("2025-05-13", "ACH", "521", "605", 30'000'00);  // 605 ends as a net credit
    YearEnd(*service).close_exercice(2025);

    // Earlier rows of 2026: a yearly one and monthly ones that would hide a new yearly row.
    budgets().set_budget(2026, "701", Decimal(1));
    budgets().spread_budget_monthly(2026, "601", Decimal(1200));
    budgets().set_budget(2026, "605", Decimal(42));

    // The return value counts the accounts written: 601, 701 and 706. Account 605 ends at 10 000 -
    // 30 000 = -20 000 and is passed over. The second run must give the same result, since it
    // replaces its own rows instead of adding to them.
    EXPECT_EQ(budgets().prefill_budget_from_actuals(2025, 2026, Decimal::parse("1.1")), 3);
    EXPECT_EQ(budgets().prefill_budget_from_actuals(2025, 2026, Decimal::parse("1.1")), 3);
    // Three prefilled rows and the untouched one of 605. Had the twelve months of 601 survived
    // there would be 16.
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines WHERE year = 2026"), 4);
    EXPECT_EQ(amount(2026, "601", 0), 660'000'00);
    // The monthly rows have to go, because the report prefers months to the yearly row and would
    // otherwise ignore the new figure.
    EXPECT_EQ(amount(2026, "601", 1), -1);
    EXPECT_EQ(amount(2026, "701", 0), 1'100'000'00);
    EXPECT_EQ(amount(2026, "706", 0), 135'802'46);  // 135 802.458
    EXPECT_EQ(amount(2026, "605", 0), 42'00);       // skipped: kept as it was
    // The doubled quote is SQL's way of writing one apostrophe inside a string.
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines WHERE note = 'D''après réalisé 2025'"), 3);
}

// The role may read the report but not change budgets. No row is left behind by either refused
// call.
TEST_F(BudgetsTest, WritesNeedTheBudgetRight) {
    service->set_current_user(
        domain::User{.id = {}, .username = "sam", .display_name = {}, .role = "saisie"});
    EXPECT_THROW(budgets().set_budget(2026, "701", Decimal(1)), domain::PermissionError);
    EXPECT_THROW(budgets().prefill_budget_from_actuals(2025, 2026), domain::PermissionError);
    EXPECT_NO_THROW(budgets().budget_report(2026));
    EXPECT_EQ(count("SELECT count(*) FROM budget_lines"), 0);
}

// A file that cannot be opened gives an empty string, so the comparisons that follow fail instead
// of crashing.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(BudgetsTest, ExportsShowRowsTotalsRatesAndColours) {
    post("2026-03-10", "VTE", "521", "701", 1'250'000'00);
    post("2026-04-12", "ACH", "601", "521", 600'000'00);
    post("2026-04-13", "ACH", "605", "521", 10'000'00);
    // The angle brackets are there to show that the company name is escaped in the HTML title.
    service->set_company_identity({{"company", "Kivu <Import>"}});
    budgets().set_budget(2026, "701", Decimal(1000000));
    budgets().set_budget(2026, "601", Decimal(800000));
    budgets().set_budget(2026, "605", Decimal(8000));

    const auto csv = budgets().export_budget_csv(dir.path() / "budget_2026.csv", 2026);
    auto rows = importers::parse_csv(slurp(csv), ',');
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // Account names are taken from the output itself, as they depend on the book's chart of
    // accounts. The totals can be followed by hand: charges 800 000 + 8 000 = 808 000 planned and
    // 600 000 + 10 000 = 610 000 done, hence results of 192 000 and 640 000.
    const std::vector<std::vector<std::string>> expected{
        {"Section", "Compte", "Intitulé", "Budget", "Réalisé", "Écart", "Taux %"},
        {"Produits", "701", rows.at(1).at(2), "1000000.00", "1250000.00", "250000.00", "125"},
        {"Charges", "601", rows.at(2).at(2), "800000.00", "600000.00", "-200000.00", "75"},
        {"Charges", "605", rows.at(3).at(2), "8000.00", "10000.00", "2000.00", "125"},
        {"", "", "Total produits", "1000000.00", "1250000.00", "250000.00", ""},
        {"", "", "Total charges", "808000.00", "610000.00", "-198000.00", ""},
        {"", "", "Résultat prévu", "192000.00", "", "", ""},
        {"", "", "Résultat réalisé", "640000.00", "", "", ""}};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> got;
        for (const auto& field : rows[i]) got.push_back(field);
        EXPECT_EQ(got, expected[i]) << "row " << i;
    }

    const std::string html =
        slurp(budgets().export_budget_html(dir.path() / "budget_2026.html", 2026));
    EXPECT_NE(html.find("<title>Budget prévisionnel 2026 — Kivu &lt;Import&gt;</title>"),
              std::string::npos);
    EXPECT_NE(html.find("Budget prévisionnel · Exercice 2026 · Montants en CDF"),
              std::string::npos);
    // Income above budget and a charge below it are favourable; a charge above it is not.
    EXPECT_NE(html.find("<td class=\"num good\">250000.00</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"num good\">-200000.00</td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"num bad\">2000.00</td>"), std::string::npos);
    EXPECT_NE(html.find("\u3000<strong class=\"good\">· Résultat réalisé : 640000.00 CDF"),
              std::string::npos);

    // Placed after the CSV and HTML checks so that a machine without a PDF writer still runs those
    // before the test is marked as skipped.
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    const auto pdf = budgets().export_budget_pdf(dir.path() / "budget_2026.pdf", 2026);
    auto text =
        testing::run_program("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, dir.path()).out;
    // The PDF groups digits with no-break spaces. They are turned into plain ones so that "192
    // 000,00" can be searched for as typed; each pass removes one, so the loop ends.
    for (std::size_t at; (at = text.find("\u00A0")) != std::string::npos;)
        text.replace(at, std::strlen("\u00A0"), " ");
    for (const char* part :
         {"Budget prévisionnel · Exercice 2026 · en CDF", "PRODUITS", "CHARGES", "Total charges",
          "125%", "75%", "Résultat prévu : 192 000,00 CDF · Résultat réalisé : 640 000,00 CDF"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
}  // namespace ledrino::service
