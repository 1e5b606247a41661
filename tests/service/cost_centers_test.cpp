/*
 * Checks cost centres against a real test book: codes are cleaned and unique, tagged entries move
 * between centres in the yearly report, and a closed year can still be tagged. Each test opens its
 * own book through the fixture, posts entries, tags them by entry id, then reads the report back.
 * Refused calls go through one helper that turns the thrown error into its message, so wording and
 * refusal are checked together. Amounts are integers in hundredths, written with the last two
 * digits split off: 600'000'00 is 600 000.00.
 */
#include "service/cost_centers.hpp"

#include <string>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

// Only domain::Error becomes text; any other exception escapes and fails the test. The fallback
// text marks a call that went through, so comparing against it with EXPECT_NE proves a refusal
// without fixing the message.
std::string refusal(auto&& call) {
    try {
        call();
    } catch (const domain::Error& error) {
        return error.what();
    }
    return "(accepté)";
}

// centers() builds a fresh CostCenters on every call, so whatever one call leaves for the next has
// to live in the service and its database, not in that object.
class CostCentersTest : public ::testing::Test, public testing::ServiceBook {
protected:
    void SetUp() override { open(); }
    CostCenters centers() { return CostCenters(*service); }
    // A query without a value gives -1, which no count(*) can return, so it cannot pass for a real
    // zero.
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }
};

TEST_F(CostCentersTest, CodesAreTrimmedUniqueAndNeverBlank) {
    const domain::CostCenter prod = centers().add_cost_center("  PROD ", " Production ");
    EXPECT_EQ(prod.code, "PROD");
    EXPECT_EQ(prod.name, "Production");
    ASSERT_TRUE(prod.id);
    centers().add_cost_center("ADM", "Administration");
    // The tab case shows that trimming covers more than spaces, and that the duplicate check and
    // its message both use the trimmed code.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"PROD", "Le centre de coût « PROD » existe déjà : choisissez un autre code."},
             {" PROD\t", "Le centre de coût « PROD » existe déjà : choisissez un autre code."},
             {"   ", "Le code du centre de coût est obligatoire."},
             {"", "Le code du centre de coût est obligatoire."}})
        EXPECT_EQ(refusal([&] { centers().add_cost_center(code, "X"); }), message) << code;
    const auto list = centers().cost_centers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, "ADM");  // by code
}

TEST_F(CostCentersTest, TaggedEntriesMoveBetweenResultsAndBlockDeletion) {
    const auto prod = centers().add_cost_center("PROD", "Production");
    const auto com = centers().add_cost_center("COM", "Commercial");
    const auto idle = centers().add_cost_center("ADM", "Administration");
    const std::int64_t sale = post("2025-03-10", "VTE", "521", "701", 1'000'000'00);
    const std::int64_t purchase = post("2025-04-12", "ACH", "601", "521", 600'000'00);
    post("2025-05-12", "ACH", "627", "521", 25'000'00);
    post("2025-05-20", "BQ", "521", "101", 5'000'000'00);  // no class 6 or 7 line

    centers().set_entry_cost_center(sale, prod.id);
    centers().set_entry_cost_center(purchase, prod.id);
    auto report = centers().analytique(2025);
    ASSERT_EQ(report.centers.size(), 1u);  // COM and ADM have no movement
    EXPECT_EQ(report.centers[0].code, "PROD");
    EXPECT_EQ(report.centers[0].produits, 1'000'000'00);
    EXPECT_EQ(report.centers[0].charges, 600'000'00);
    // 1 000 000.00 of sales less 600 000.00 of purchases leaves 400 000.00; the untagged 627
    // charge stays in the unallocated row.
    EXPECT_EQ(report.centers[0].resultat(), 400'000'00);
    ASSERT_TRUE(report.unallocated);
    EXPECT_EQ(report.unallocated->code, "—");
    EXPECT_EQ(report.unallocated->name, "Non ventilé");
    EXPECT_EQ(report.unallocated->charges, 25'000'00);

    // Re-tagged, then cleared.
    centers().set_entry_cost_center(purchase, com.id);
    centers().set_entry_cost_center(sale, std::nullopt);
    // PROD has lost both its entries and drops out of the report. COM holds only the purchase, so
    // its result is negative, and the cleared sale joins the 25 000.00 charge in the unallocated
    // row.
    report = centers().analytique(2025);
    ASSERT_EQ(report.centers.size(), 1u);
    EXPECT_EQ(report.centers[0].code, "COM");
    EXPECT_EQ(report.centers[0].resultat(), -600'000'00);
    EXPECT_EQ(report.unallocated->produits, 1'000'000'00);
    EXPECT_EQ(report.unallocated->charges, 25'000'00);
    // A year without entries has no unallocated row at all, rather than one filled with zeros.
    EXPECT_FALSE(centers().analytique(2024).unallocated);

    // COM is still carried by the purchase, while ADM, never used, can be deleted below.
    EXPECT_EQ(refusal([&] { centers().delete_cost_center(*com.id); }),
              "Centre de coût utilisé par des écritures : suppression impossible.");
    EXPECT_NE(refusal([&] { centers().set_entry_cost_center(sale, 999); }), "(accepté)");
    EXPECT_NE(refusal([&] { centers().set_entry_cost_center(99999, com.id); }), "(accepté)");
    centers().delete_cost_center(*idle.id);
    // Three centres were created and only ADM is gone, so the refused deletion of COM changed
    // nothing.
    EXPECT_EQ(count("SELECT count(*) FROM cost_centers"), 2);
}

TEST_F(CostCentersTest, ClosedYearsCanBeTaggedAndTheClosingEntryStaysOut) {
    const auto prod = centers().add_cost_center("PROD", "Production");
    const std::int64_t sale = post("2025-03-10", "VTE", "521", "701", 1'000'000'00);
    post("2025-04-12", "ACH", "601", "521", 600'000'00);
    // Closing comes before the tagging, so the tag lands on an entry of a year already sealed.
    YearEnd(*service).close_exercice(2025);

    centers().set_entry_cost_center(sale, prod.id);
    const auto report = centers().analytique(2025);
    ASSERT_EQ(report.centers.size(), 1u);
    EXPECT_EQ(report.centers[0].produits, 1'000'000'00);
    ASSERT_TRUE(report.unallocated);
    // A closing entry empties the class 6 and 7 accounts. Were it counted, being untagged, its
    // reversal of the 1 000 000.00 sale would show up here instead of 0, and the charges below
    // would cancel out.
    EXPECT_EQ(report.unallocated->produits, 0);
    EXPECT_EQ(report.unallocated->charges, 600'000'00);
    // The tag is outside the chain: the sealed year still verifies.
    IntegrityChecks checks(*service);
    EXPECT_TRUE(checks.verify_ledger_integrity().ok);
    EXPECT_TRUE(checks.verify_closure(2025).ok);
}

}  // namespace
}  // namespace ledrino::service
