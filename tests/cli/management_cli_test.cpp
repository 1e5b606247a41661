// analytique and budget on a small book tagged through the service.
#include <gtest/gtest.h>

#include "domain/entry.hpp"
#include "service/cost_centers.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

using testing::credit;
using testing::debit;
using testing::make_entry;
using testing::run_ledrino;
using testing::TempDir;

// Entries are posted first and tagged afterwards, through the value post returns and the id
// add_cost_center hands back. PROD is created before ADM but printed after it, and the untagged
// row comes last, whatever its amount.
TEST(ManagementCommands, ResultPerCostCentreWithTheUntaggedRowLast) {
    TempDir dir;
    {
        service::LedrinoService service(testing::book_options(dir.path()));
        service::CostCenters centers(service);
        const auto prod = centers.add_cost_center("PROD", "Production");
        const auto adm = centers.add_cost_center("ADM", "Administration");
        centers.add_cost_center("COM", "Commercial");  // no movement: not shown
        // Amounts are whole hundredths: 100000000 prints as 1,000,000.00 and 2500050 as 25,000.50.
        // Only the 601, 627, 622 and 701 lines reach the report; the 411, 401 and 521 sides do
        // not.
        auto sale = make_entry("2025-02-10", "VTE", "Facture 1",
                               {debit("411", 100000000), credit("701", 100000000)});
        auto purchase = make_entry("2025-02-12", "ACH", "Achat",
                                   {debit("601", 50000000), credit("401", 50000000)});
        auto charge = make_entry("2025-03-31", "BQ", "Frais bancaires",
                                 {debit("627", 2500050), credit("521", 2500050)});
        auto rent = make_entry("2025-04-30", "BQ", "Loyer",
                               {debit("622", 30000000), credit("521", 30000000)});
        centers.set_entry_cost_center(service.post(sale), prod.id);
        centers.set_entry_cost_center(service.post(purchase), prod.id);
        centers.set_entry_cost_center(service.post(rent), adm.id);
        // Left without a centre on purpose: this entry alone makes up the "Non ventilé" row.
        service.post(charge);
        service.close();
    }
    const auto run = run_ledrino({"analytique", "2025"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // PROD nets 1,000,000.00 − 500,000.00 = 500,000.00; a centre with charges only shows them as a
    // negative result.
    EXPECT_EQ(run.out,
              "Résultat analytique par centre · 2025\n"
              "Code    Centre                            Charges       Produits       Résultat\n"
              "-------------------------------------------------------------------------------\n"
              "ADM     Administration                 300,000.00           0.00    -300,000.00\n"
              "PROD    Production                     500,000.00   1,000,000.00     500,000.00\n"
              "—       Non ventilé                     25,000.50           0.00     -25,000.50\n");
    const auto other = run_ledrino({"analytique", "2024"}, dir.path());
    // Takes the last line of the output. The search starts at size − 2 to step over the final
    // newline, and finds the one before it. With a single line rfind gives npos, and npos + 1 is
    // 0, so the whole text is compared.
    EXPECT_EQ(other.out.substr(other.out.rfind('\n', other.out.size() - 2) + 1),
              "Aucune charge ni aucun produit sur la période.\n");
}

}  // namespace
}  // namespace ledrino::cli
