/*
 * Checks fixed-asset depreciation from the yearly plan, through disposal, to journal entries and
 * validation messages. Small helpers build an asset from a few arguments and reduce plans, entries
 * and thrown errors to plain values that are compared with tables of expected results. Disposal
 * runs in two steps: the figures are computed first, then handed to the function that writes the
 * entries or the audit text. Amounts are integers, so rounding is checked to the last unit.
 */
#include "domain/assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "domain/errors.hpp"

namespace ledrino::domain::assets {
namespace {

Date day(const char* iso) {
    return parse_iso_date(iso).value();
}

// The fixed fields matter to the entry tests, which expect id 7 in the reference CESSION-7,
// accounts 245 and 2845 on the lines and "Camion" in the descriptions. Changing one here means
// changing those expectations. The defaults give a straight-line asset without residual value.
Asset make(std::int64_t cost, int years, const char* acquired, std::string_view method = LINEAIRE,
           std::int64_t residual = 0) {
    Asset a;
    a.id = domain::AssetId(7);
    a.name = "Camion";
    a.category_account = "245";
    a.amort_account = "2845";
    a.acquisition_date = day(acquired);
    a.cost = cost;
    a.duration_years = years;
    a.method = std::string(method);
    a.residual = residual;
    return a;
}

std::vector<std::int64_t> amounts(const std::vector<ScheduleRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row.dotation);
    return out;
}

// Turns a refusal into its message so the exact wording can be compared. Another exception type is
// not caught and fails the test. The return after the try block is reached when the action was
// accepted.
std::string refusal(auto&& action) {
    try {
        action();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(AssetPlan, AmountsPerYear) {
    const struct {
        const char* what;
        Asset asset;
        // Not read where no plan is expected, since the row loop does not run then.
        int first_year;
        std::vector<std::int64_t> dotations;
    } cases[] = {
        {"straight-line from April: prorated first year, shorter sixth",
         make(120'000'000, 5, "2025-04-15"),
         2025,
         {18'000'000, 24'000'000, 24'000'000, 24'000'000, 24'000'000, 6'000'000}},
        {"straight-line from January, even base: exactly the duration's rows",
         make(100'000, 4, "2025-01-31"),
         2025,
         {25'000, 25'000, 25'000, 25'000}},
        {"base 100 over 3 years", make(100, 3, "2025-01-01"), 2025, {33, 33, 33, 1}},
        {"base 200 over 3 years", make(200, 3, "2025-01-01"), 2025, {67, 67, 66}},
        {"ties go to the even neighbour: 12.5 -> 12",
         make(50, 4, "2025-01-01"),
         2025,
         {12, 12, 12, 12, 2}},
        {"residual value left undepreciated",
         make(1'000, 4, "2024-01-01", LINEAIRE, 200),
         2024,
         {200, 200, 200, 200}},
        {"declining from January: straight-line takes over in the 4th year",
         make(100'000'000, 5, "2025-01-10", DEGRESSIF),
         2025,
         {40'000'000, 24'000'000, 14'400'000, 10'800'000, 10'800'000}},
        {"declining from July: ends in the duration's last year",
         make(100'000'000, 5, "2025-07-01", DEGRESSIF),
         2025,
         {20'000'000, 32'000'000, 19'200'000, 14'400'000, 14'400'000}},
        {"declining, 3 years (x1.5)",
         make(90'000, 3, "2025-01-01", DEGRESSIF),
         2025,
         {45'000, 22'500, 22'500}},
        {"an amount under half a minor unit takes what remains",
         make(5, 20, "2025-01-01"),
         2025,
         {5}},
        {"residual equal to the cost: no plan",
         make(1'000, 4, "2025-01-01", LINEAIRE, 1'000),
         0,
         {}},
        {"duration 0: no plan", make(1'000, 0, "2025-01-01"), 0, {}},
        {"declining duration 0: no plan", make(1'000, 0, "2025-01-01", DEGRESSIF), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ScheduleRow> rows = c.asset.schedule();
        EXPECT_EQ(amounts(rows), c.dotations);
        // Summed here from the yearly amounts, so the cumul and vnc columns are checked against an
        // independent total.
        std::int64_t cumul = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            cumul += rows[i].dotation;
            EXPECT_EQ(rows[i].year, c.first_year + static_cast<int>(i));
            // The base column holds the full cost, not the depreciable part: with cost 1 000 and
            // residual 200 it stays 1 000 while the amounts add up to 800 and vnc ends at 200.
            EXPECT_EQ(rows[i].base, c.asset.cost);
            EXPECT_EQ(rows[i].cumul, cumul);
            EXPECT_EQ(rows[i].vnc, c.asset.cost - cumul);
        }
        // Calling back() on an empty vector is undefined, hence the guard. Otherwise the last row
        // must land exactly on the depreciable base.
        if (!rows.empty()) {
            EXPECT_EQ(rows.back().cumul, c.asset.base());
        }
    }
}

// Years outside the plan must answer too: 0 before it, a yearly 0 after it, and a running total
// that stays at the full base. Through 2026 that total is 18 M + 24 M = 42 M, leaving 78 M.
TEST(AssetPlan, YearQueries) {
    const Asset a = make(120'000'000, 5, "2025-04-15");
    EXPECT_EQ(a.dotation_for(2024), 0);
    EXPECT_EQ(a.dotation_for(2026), 24'000'000);
    EXPECT_EQ(a.dotation_for(2031), 0);
    EXPECT_EQ(a.cumul_through(2024), 0);
    EXPECT_EQ(a.cumul_through(2026), 42'000'000);
    EXPECT_EQ(a.cumul_through(2040), 120'000'000);
    EXPECT_EQ(a.vnc_at(2026), 78'000'000);
    EXPECT_DOUBLE_EQ(a.linear_rate(), 0.2);
    // A duration of 0 gives a rate of 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(make(1, 0, "2025-01-01").linear_rate(), 0.0);
}

TEST(AssetPlan, DecliningCoefficients) {
    const std::vector<std::pair<int, double>> cases{{1, 1.5}, {4, 1.5}, {5, 2.0},
                                                    {6, 2.0}, {7, 2.5}, {20, 2.5}};
    for (const auto& [years, coefficient] : cases)
        EXPECT_DOUBLE_EQ(degressif_coefficient(years), coefficient) << years;
}

// Months are counted within the date's own year, from January or from the acquisition month if it
// falls in that year, and a started month counts in full. April to December 2024 makes 9; January
// 2025 starts again at 1.
TEST(AssetPlan, ProrataMonths) {
    const Asset a = make(1'000, 4, "2024-04-15");
    const std::vector<std::pair<const char*, int>> cases{
        {"2023-12-31", 0},  // before the acquisition year
        {"2024-04-01", 1},  // the acquisition month counts in full
        {"2024-12-31", 9}, {"2025-01-31", 1}, {"2025-03-15", 3}, {"2026-12-01", 12},
    };
    for (const auto& [date, months] : cases) EXPECT_EQ(a.prorata_months(day(date)), months) << date;
    EXPECT_DOUBLE_EQ(a.prorata_fraction(day("2025-03-15")), 0.25);
}

// The disposal year keeps January to March, 30 000 × 3/12 = 7 500, and no row follows it. The
// total therefore stays at 67 500 for later years, short of the base.
TEST(AssetPlan, DisposedAssetStopsAtItsProratedYear) {
    Asset a = make(120'000, 4, "2023-01-01");  // 30 000 a year
    a.disposal_date = day("2025-03-15");
    const std::vector<ScheduleRow> rows = a.schedule();
    EXPECT_EQ(amounts(rows), (std::vector<std::int64_t>{30'000, 30'000, 7'500}));
    EXPECT_EQ(rows.back().cumul, 67'500);
    EXPECT_EQ(rows.back().vnc, 52'500);
    EXPECT_EQ(a.dotation_for(2026), 0);
    EXPECT_EQ(a.cumul_through(2030), 67'500);
}

// The third case fixes the order of the steps: 1 200 × 1.5 = 1 800 exceeds the cost, yet it is
// prorated first, giving 900. Limiting it to 1 200 beforehand would give 600.
TEST(AssetPlan, AcquiredAndDisposedInOneYearIsProratedOnce) {
    // Bought in April, sold in September: six months of the annual amount, not
    // the April-prorated first year prorated again.
    const struct {
        Asset asset;
        std::int64_t amount;
    } cases[] = {
        {make(120'000'000, 5, "2025-04-10"), 12'000'000},             // 24 M × 6/12
        {make(100'000'000, 5, "2025-04-10", DEGRESSIF), 20'000'000},  // 40 M × 6/12
        {make(1'200, 1, "2025-04-10", DEGRESSIF), 900},  // ×1.5 over one year: 1800 × 6/12
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disposal_year_amount(c.asset, day("2025-09-30")), c.amount);
        Asset disposed = c.asset;
        disposed.disposal_date = day("2025-09-30");
        EXPECT_EQ(amounts(disposed.schedule()), std::vector<std::int64_t>{c.amount});
    }
}

// The complement is the disposal year's prorated share, limited to what is left of the base and 0
// if that year is already posted. Then cumul = posted + complement, vnc = cost − cumul and
// plus_value = price − vnc. First case: 60 000 + 7 500 = 67 500, 120 000 − 67 500 = 52 500, 60 000
// − 52 500 = 7 500.
TEST(AssetDisposal, Figures) {
    const Asset a = make(120'000, 4, "2023-01-01");  // 30 000 a year
    const struct {
        const char* what;
        const char* date;
        std::int64_t price;
        // Supplied by the caller, not derived from the plan: the last case passes 0 after two full
        // years and gets no catch-up for them.
        std::int64_t posted;
        bool year_posted;
        std::int64_t complement, cumul, vnc, plus_value;
    } cases[] = {
        {"March, year not posted: 3/12 of the year", "2025-03-20", 60'000, 60'000, false, 7'500,
         67'500, 52'500, 7'500},
        {"year already posted: no complement", "2025-03-20", 40'000, 90'000, true, 0, 90'000,
         30'000, 10'000},
        {"scrapping: the whole net book value is a loss", "2025-03-20", 0, 60'000, false, 7'500,
         67'500, 52'500, -52'500},
        {"complement capped by what is left of the base", "2025-12-31", 0, 100'000, false, 20'000,
         120'000, 0, 0},
        {"earlier years never posted: only the disposal year", "2025-06-30", 100'000, 0, false,
         15'000, 15'000, 105'000, -5'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DisposalFigures f =
            disposal_figures(a, day(c.date), c.price, c.posted, c.year_posted);
        EXPECT_EQ(f.cumul_posted, c.posted);
        EXPECT_EQ(std::tie(f.complement, f.cumul, f.vnc, f.plus_value),
                  std::tie(c.complement, c.cumul, c.vnc, c.plus_value));
    }
    EXPECT_EQ(refusal([&] { disposal_figures(a, day("2022-12-31"), 0, 0, false); }),
              "La date de cession précède la date d'acquisition.");
    EXPECT_EQ(refusal([&] { disposal_figures(a, day("2025-01-01"), -1, 0, false); }),
              "Le prix de cession ne peut pas être négatif.");
}

using LineTuple = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;
std::vector<LineTuple> lines_of(const JournalEntry& e) {
    std::vector<LineTuple> out;
    for (const auto& l : e.lines)
        out.emplace_back(l.account_code(), l.label(), l.debit(), l.credit());
    return out;
}

TEST(AssetDisposal, Entries) {
    const Asset a = make(120'000, 4, "2023-01-01");
    const DisposalEntries sale =
        disposal_entries(a, disposal_figures(a, day("2025-03-20"), 60'000, 60'000, false), "5211");
    // Both optional entries are dereferenced below, so the test must stop here if either is
    // absent.
    ASSERT_TRUE(sale.dotation && sale.prix);
    EXPECT_EQ(sale.dotation->description, "Dotation complémentaire — Camion (cession)");
    EXPECT_EQ(lines_of(*sale.dotation),
              (std::vector<LineTuple>{{"681", "Dotation au prorata", 7'500, 0},
                                      {"2845", "Dotation au prorata", 0, 7'500}}));
    EXPECT_EQ(sale.sortie.description, "Cession — sortie de l'actif : Camion");
    EXPECT_EQ(lines_of(sale.sortie),
              (std::vector<LineTuple>{{"2845", "Reprise des amortissements", 67'500, 0},
                                      {"812", "Valeur comptable cédée", 52'500, 0},
                                      {"245", "Sortie de l'immobilisation", 0, 120'000}}));
    EXPECT_EQ(lines_of(*sale.prix),
              (std::vector<LineTuple>{{"5211", "Prix de cession", 60'000, 0},
                                      {"822", "Prix de cession", 0, 60'000}}));
    for (const JournalEntry* e : {&*sale.dotation, &sale.sortie, &*sale.prix}) {
        EXPECT_EQ(e->reference, "CESSION-7");
        EXPECT_EQ(e->journal_code, "OD");
        EXPECT_EQ(e->entry_date, day("2025-03-20"));
    }

    // A scrapping of a fully depreciated asset whose year is posted: the
    // removal alone, with nothing on 812.
    const DisposalEntries scrap =
        disposal_entries(a, disposal_figures(a, day("2027-02-01"), 0, 120'000, true), "521");
    // A posted year leaves no complement and a price of 0 leaves nothing to receive, so both
    // optional entries stay empty.
    EXPECT_FALSE(scrap.dotation || scrap.prix);
    EXPECT_EQ(lines_of(scrap.sortie),
              (std::vector<LineTuple>{{"2845", "Reprise des amortissements", 120'000, 0},
                                      {"245", "Sortie de l'immobilisation", 0, 120'000}}));
    EXPECT_EQ(disposal_audit_detail(a, disposal_figures(a, day("2025-03-20"), 0, 60'000, false)),
              "Camion le 2025-03-20 — VNC 52500, prix 0, moins-value 52500");
}

// Amounts are summed per account on each side, in order of first appearance, with debits ahead of
// credits. 681 gets 100 + 25 = 125 and 2831 gets 50 + 25 = 75, so both sides total 175.
TEST(AssetDotations, OneEntryGroupedByAccount) {
    const std::optional<JournalEntry> e = dotation_entry(
        2025,
        {{"681", "2845", 100}, {"6812", "2831", 50}, {"681", "2831", 25}, {"681", "2845", 0}});
    ASSERT_TRUE(e);
    const std::string d = "Dotations aux amortissements 2025";
    EXPECT_EQ(
        lines_of(*e),
        (std::vector<LineTuple>{
            {"681", d, 125, 0}, {"6812", d, 50, 0}, {"2845", d, 0, 100}, {"2831", d, 0, 75}}));
    EXPECT_EQ(e->entry_date, day("2025-12-31"));
    EXPECT_EQ(e->reference, "AMORT-2025");
    EXPECT_EQ(e->journal_code, "OD");
    EXPECT_FALSE(dotation_entry(2025, {{"681", "2845", 0}}));
}

TEST(AssetChecks, Refusals) {
    // Starts from an asset that passes and applies one change, so a refusal can be put down to
    // that change alone.
    const auto with = [](auto change) {
        Asset a = make(1'000, 4, "2025-01-01");
        change(a);
        return refusal([&] { validate_asset(a); });
    };
    EXPECT_EQ(with([](Asset&) {}), "");
    // 0 is a legal duration that simply yields no plan; negative values are refused.
    EXPECT_EQ(with([](Asset& a) { a.duration_years = 0; }), "");
    EXPECT_EQ(with([](Asset& a) { a.name = "  "; }),
              "La désignation de l'immobilisation est requise.");
    EXPECT_EQ(with([](Asset& a) { a.method = "annuel"; }),
              "Méthode d'amortissement inconnue : « annuel » (lineaire ou degressif).");
    EXPECT_EQ(with([](Asset& a) { a.cost = -1; }), "Le coût d'acquisition doit être positif.");
    EXPECT_EQ(with([](Asset& a) { a.cost = 0; }), "Le coût d'acquisition doit être positif.");
    EXPECT_EQ(with([](Asset& a) { a.residual = -1; }),
              "La valeur résiduelle ne peut pas être négative.");
    EXPECT_EQ(with([](Asset& a) { a.duration_years = -2; }),
              "La durée d'amortissement ne peut pas être négative.");
    EXPECT_EQ(with([](Asset& a) { a.duration_years = 101; }),
              "La durée d'amortissement ne peut pas dépasser 100 ans.");
}

}  // namespace
}  // namespace ledrino::domain::assets
