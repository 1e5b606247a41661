// tva and ibp on a small book whose figures are worked out by hand below.
#include <gtest/gtest.h>

#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

using domain::JournalEntry;
using testing::credit;
using testing::debit;
using testing::make_entry;
using testing::run_ledrino;
using testing::TempDir;

// January: 80 000.00 deductible, nothing collected → credit 80 000.00.
// February: 48 000.00 collected → 32 000.00 of credit left.
// March: 160 000.00 collected, 40 000.00 deductible, 32 000.00 carried in
//        → 88 000.00 to pay.
// Year: sales 1 300 000.00 (701), purchases 750 000.00 (601, 605)
//       → result before tax 550 000.00, 30 % = 165 000.00, 1 % of turnover
//       = 13 000.00, 165 000.00 due.
void fill_book(const std::filesystem::path& folder) {
    // The book is filled through the service and closed before the commands read it.
    service::LedrinoService service(testing::book_options(folder));
    // Amounts are in hundredths. VAT collected is what is credited to 4431 and VAT deductible what
    // is debited to 4452, each at 16 % of its sale or purchase: 30000000 gives 4800000. Changing
    // one figure alone would unbalance its entry and the totals expected below.
    std::vector<JournalEntry> entries{
        make_entry("2026-01-10", "ACH", "Achat marchandises",
                   {debit("601", 50000000), debit("4452", 8000000), credit("401", 58000000)}),
        make_entry("2026-02-15", "VTE", "Facture 1",
                   {debit("411", 34800000), credit("701", 30000000), credit("4431", 4800000)}),
        make_entry("2026-03-05", "VTE", "Facture 2",
                   {debit("411", 116000000), credit("701", 100000000), credit("4431", 16000000)}),
        make_entry("2026-03-20", "ACH", "Fournitures",
                   {debit("605", 25000000), debit("4452", 4000000), credit("401", 29000000)}),
        // Paid in April: no VAT, no effect on the result.
        make_entry("2026-04-02", "BQ", "Règlement fournisseur",
                   {debit("401", 29000000), credit("521", 29000000)}),
    };
    for (auto& e : entries) service.post(e);
    service.close();
}

TEST(TaxSettlementCommands, MonthsVatAndYearsProfitTaxOfASmallBook) {
    TempDir dir;
    fill_book(dir.path());

    // March is asked before February, so its carried-in credit has to come from the entries
    // themselves and not from an earlier declaration.
    const auto march = run_ledrino({"tva", "2026", "3"}, dir.path());
    ASSERT_EQ(march.status, 0) << march.err;
    // The lines printed do not add up by themselves: 160,000.00 − 40,000.00 is 120,000.00, and the
    // 32,000.00 credit carried in, which has no line of its own, brings it down to 88,000.00.
    EXPECT_EQ(march.out,
              "Déclaration TVA 2026-03\n"
              "  TVA collectée   :       160,000.00\n"
              "  TVA déductible  :        40,000.00\n"
              "  TVA à payer     :        88,000.00 CDF\n");

    // The month is accepted as "3" or "02"; the title shows two digits in both cases.
    const auto february = run_ledrino({"tva", "2026", "02"}, dir.path());
    ASSERT_EQ(february.status, 0) << february.err;
    // 48,000.00 − 0.00 − 80,000.00 from January is negative, so the last line changes its label
    // and shows the 32,000.00 as a positive credit. The deductible line holds the month's own VAT
    // only, hence 0.00.
    EXPECT_EQ(february.out,
              "Déclaration TVA 2026-02\n"
              "  TVA collectée   :        48,000.00\n"
              "  TVA déductible  :             0.00\n"
              "  Crédit reportable:        32,000.00 CDF\n");

    const auto ibp = run_ledrino({"ibp", "2026"}, dir.path());
    ASSERT_EQ(ibp.status, 0) << ibp.err;
    // The tax due is the 30 % figure because it exceeds the 1 % minimum; this book does not reach
    // the case where the minimum applies. The April payment touches 401 and 521 only and changes
    // neither base.
    EXPECT_EQ(ibp.out,
              "IBP 2026\n"
              "  Résultat avant impôt:       550,000.00\n"
              "  Chiffre d'affaires  :     1,300,000.00\n"
              "  IBP 30 %            :       165,000.00\n"
              "  Minimum 1 % du CA   :        13,000.00\n"
              "  IBP dû              :       165,000.00 CDF\n");
}

}  // namespace
}  // namespace ledrino::cli
