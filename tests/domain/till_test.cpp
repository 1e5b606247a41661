/*
 * Checks the rules of a till preset, a list of debit and credit accounts with percentage shares,
 * from validation to the lines it posts. The cases follow that path: refusal messages, splitting a
 * total by shares, the lines of a sale and of a return, then journal, label, change detection and
 * the stored JSON form. Small helpers turn inputs and results into values a table can compare.
 * Customer ranking, tested last, stands apart from the presets.
 */
#include "domain/till.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/errors.hpp"

namespace ledrino::domain::till {
namespace {

PresetLine D(std::string account, double share, std::string label = {}) {
    return {"debit", std::move(account), share, std::move(label)};
}
PresetLine C(std::string account, double share, std::string label = {}) {
    return {"credit", std::move(account), share, std::move(label)};
}

// Gives the message of the refusal, or an empty string for accepted lines, so both outcomes fit in
// one table. Another exception type is not caught here and fails the test.
std::string refusal(const std::vector<PresetLine>& lines) {
    try {
        validate_lines(lines);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(TillPresetLines, RefusalsFirstFailureWins) {
    // Twelve lines: 571 100 % against ten credits of 9 % and one of 10 %.
    std::vector<PresetLine> twelve{D("571", 100), C("7010", 10)};
    // Accounts 7011 to 7020 at 9 % add 90 to the 10 % of 7010, so the twelve lines are valid and
    // sit exactly at the limit.
    for (int i = 1; i <= 10; ++i) twelve.push_back(C("70" + std::to_string(10 + i), 9));
    std::vector<PresetLine> thirteen = twelve;
    // The debits now total 101 % as well; the expected message is about the count, which shows
    // that this check comes before the totals.
    thirteen.push_back(D("5211", 1));
    const struct {
        std::vector<PresetLine> lines;
        std::string message;
    } cases[] = {
        {{D("571", 100), C("706", 100)}, ""},
        {{}, "Le guichet doit comporter au moins un compte au débit et un compte au crédit."},
        {thirteen, "Un guichet comporte au plus 12 comptes."},
        {{{"x", "571", 100, ""}, C("706", 100)},
         "Ligne 1 : le sens doit être « débit » ou « crédit »."},
        {{D("571", 100), C(" ", 100)}, "Ligne 2 : le compte est obligatoire."},
        {{D("571", 100), C("706", 90), C("4431", 10)},
         "Ligne 3 : la TVA collectée (4431) est ajoutée automatiquement d'après le taux ; "
         "ne l'ajoutez pas comme compte du guichet."},
        {{D("571", 100), C("706", 0.004)}, "Ligne 2 (706) : la part doit être supérieure à 0 %."},
        {{D("571", 50), D("571", 50), C("706", 100)}, "Le compte 571 figure deux fois au débit."},
        {{D("571", 100), C("571", 100)},
         "Le compte 571 ne peut pas être à la fois au débit et au crédit."},
        {{C("706", 100)}, "Le guichet doit comporter au moins un compte au débit."},
        {{D("571", 100)}, "Le guichet doit comporter au moins un compte au crédit."},
        {{D("571", 100), C("706", 33.33), C("707", 33.33), C("701", 33.33)},
         "Les parts au crédit totalisent 99.99 % : elles doivent faire 100 % du montant HT."},
        {{D("571", 60), D("5211", 50), C("706", 100)},
         "Les parts au débit totalisent 110 % : elles doivent faire 100 % du TTC encaissé."},
        {{D("571", 12.5), D("5211", 87.5), C("706", 33.34), C("707", 33.33), C("701", 33.33)}, ""},
        {twelve, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.lines), c.message) << c.message;
}

// Shares are hundredths of a percent, 10000 in all. Lines first get their part rounded down, then
// the units left go to the largest remainders. For 2 over 3333, 3333 and 3334 the parts are
// 0.6666, 0.6666 and 0.6668: all round down to 0, the third line takes one unit and the tie for
// the other goes to the first, giving 1, 0, 1.
TEST(TillAllocation, LargestRemainderTiesToTheEarlierLine) {
    const struct {
        std::int64_t total;
        std::vector<std::int64_t> shares;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {1001, {5000, 5000}, {501, 500}},
        {100, {3333, 3333, 3334}, {33, 33, 34}},
        {7, {1250, 8750}, {1, 6}},
        {50, {9999, 1}, {50, 0}},
        {2, {3333, 3333, 3334}, {1, 0, 1}},
        {900'000'000'000'00, {3333, 6667}, {299'970'000'000'00, 600'030'000'000'00}},
    };
    for (const auto& c : cases) EXPECT_EQ(allocate(c.total, c.shares), c.expected) << c.total;
}

std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> flat(
    const std::vector<EntryLine>& lines) {
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> out;
    for (const auto& l : lines)
        out.emplace_back(l.account_code(), l.label(), l.debit(), l.credit());
    return out;
}

TEST(TillPosting, SaleReturnSplitLabelsAndZeroLines) {
    using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;
    const std::vector<PresetLine> plain = default_lines("706", "571");
    // The debit side takes the total with tax, 1'160'000, and the credit side the amount before
    // tax, 1'000'000; the 160'000 of tax goes to a separate 4431 line, so both sides agree.
    EXPECT_EQ(flat(build_posting_lines(VENTE, plain, 1'160'000, 1'000'000, 160'000, "L")),
              (Rows{{"571", "L", 1'160'000, 0},
                    {"706", "L", 0, 1'000'000},
                    {"4431", "TVA collectée", 0, 160'000}}));
    // A return swaps the sides and still lists debits of the preset accounts first, with the tax
    // line last.
    EXPECT_EQ(flat(build_posting_lines(RETOUR, plain, 1'160'000, 1'000'000, 160'000, "L")),
              (Rows{{"706", "L", 1'000'000, 0},
                    {"571", "L", 0, 1'160'000},
                    {"4431", "TVA collectée (retour)", 160'000, 0}}));

    const std::vector<PresetLine> split{D("571", 100), C("706", 90, "transport"),
                                        C("7071", 10, " bagages ")};
    // A line's own label is trimmed and added after the label of the sale. With no tax, no 4431
    // line is made.
    EXPECT_EQ(
        flat(build_posting_lines(VENTE, split, 1'000'000, 1'000'000, 0, "Train — 1 billet(s)")),
        (Rows{{"571", "Train — 1 billet(s)", 1'000'000, 0},
              {"706", "Train — 1 billet(s) — transport", 0, 900'000},
              {"7071", "Train — 1 billet(s) — bagages", 0, 100'000}}));

    // 0.01 % of 50 is 0.005, which rounds down to 0, and the leftover unit goes to 571; a line
    // left at zero is dropped.
    const std::vector<PresetLine> tiny{D("571", 99.99), D("5211", 0.01), C("706", 100)};
    EXPECT_EQ(flat(build_posting_lines(VENTE, tiny, 50, 50, 0, "L")),
              (Rows{{"571", "L", 50, 0}, {"706", "L", 0, 50}}));

    EXPECT_THROW(build_posting_lines(VENTE, std::vector{C("706", 100)}, 1, 1, 0, "L"), ValueError);
}

TEST(TillRules, JournalLabelChangesAndStoredForm) {
    EXPECT_EQ(journal_for(default_lines("706", "571")), "CAI");
    EXPECT_EQ(journal_for(default_lines("706", "5211")), "BQ");
    EXPECT_EQ(journal_for(std::vector{C("706", 100), D("5711", 100)}), "CAI");

    EXPECT_EQ(operation_label("Billetterie", 3, "billet(s)", ""), "Billetterie — 3 billet(s)");
    EXPECT_EQ(operation_label("Billetterie", 1, "billet(s)", " Aline "),
              "Billetterie — 1 billet(s) — Aline");

    const std::vector<PresetLine> before{D("571", 100), C("706", 90, "a"), C("7071", 10, "b")};
    // Line order, outer blanks and tiny differences in share or rate do not count as a change.
    EXPECT_FALSE(accounting_changed(
        before, 0.16, std::vector{C("7071", 10.0001, " b"), D(" 571", 100), C("706", 90, "a")},
        0.16 + 1e-12));
    EXPECT_TRUE(accounting_changed(
        before, 0.16, std::vector{D("571", 100), C("706", 80, "a"), C("7071", 20, "b")}, 0.16));
    EXPECT_TRUE(accounting_changed(before, 0.16, before, 0.18));
    EXPECT_TRUE(accounting_changed(
        before, 0.16, std::vector{D("571", 100), C("706", 90, "x"), C("7071", 10, "b")}, 0.16));

    EXPECT_TRUE(is_plain(default_lines("706", "571")));
    EXPECT_FALSE(is_plain(before));
    EXPECT_FALSE(is_plain(std::vector{D("571", 100), C("706", 100, "x")}));
    EXPECT_EQ(lines_from_json(lines_to_json(before)), before);
    EXPECT_EQ(lines_to_json(std::vector{C("706", 100, "été")}),
              R"([{"side":"credit","account":"706","share":100.0,"label":"été"}])");
    // A missing share reads as 0 and a missing label as empty; refusing such a share is the work
    // of validate_lines.
    EXPECT_EQ(lines_from_json(R"([{"side":"debit","account":" 571 "}])"),
              (std::vector{PresetLine{"debit", "571", 0, ""}}));
    EXPECT_THROW(lines_from_json("{"), ValueError);

    // Without stored lines the preset falls back to one debit and one credit built from its two
    // accounts; stored lines take precedence once set.
    GuichetPreset p{.key = "k", .label = "K", .revenue_account = "706", .treasury_account = "571"};
    EXPECT_EQ(p.lines(), default_lines("706", "571"));
    p.lines_json = lines_to_json(before);
    EXPECT_EQ(p.lines(), before);

    for (const double rate : {-0.01, 1.0, 1.5}) EXPECT_THROW(validate_tva_rate(rate), ValueError);
    EXPECT_NO_THROW(validate_tva_rate(0.999));
}

TEST(TillCustomers, RankedByUseThenTiersByAccentFreeName) {
    const std::vector<CustomerGroup> groups{
        {"aline", 2, 5}, {"Aline", 1, 9}, {"Bob", 3, 4}, {"Zoé", 1, 12}, {"  ", 4, 13}};
    const std::vector<std::string> tiers{"ALINE", "Éric", "david", "Zoé", "", "Bob"};
    // The two spellings of Aline add up to 3 uses, level with Bob. Tiers already ranked are not
    // repeated whatever their case, blanks are left out, and "Éric" sorts as "eric", hence after
    // "david".
    EXPECT_EQ(rank_customers(groups, tiers),
              (std::vector<std::string>{"Aline", "Bob", "Zoé", "david", "Éric"}));
    EXPECT_EQ(rank_customers(groups, tiers, 2), (std::vector<std::string>{"Aline", "Bob"}));
    EXPECT_EQ(sort_key("Éric"), "eric");
}

}  // namespace
}  // namespace ledrino::domain::till
