// The reports of a period read the sums kept per month plus the lines of the
// partial months at the edges; on a generated book they must give exactly
// what a plain scan of the lines gives, for any window.
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/period_sums.hpp"
#include "data/report_queries.hpp"
#include "reports/period.hpp"
#include "reports/statements.hpp"
#include "support/test_book.hpp"

namespace ledrino::reports::test {
namespace {

using testing::Line;
using testing::StoreTest;

using Totals = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

// Works out each figure twice: the scanned_* helpers recompute it from entry_lines, and
// expect_same sets the result beside what the data functions and cash_flow return. A test must
// call generate() first, since it fills the book that both sides read. The scans take their
// conditions from scope_where and opening_balance_where, so what they check is how amounts are
// summed; which entries count as openings, closings or revaluations is tested in period_test.cpp.
class PeriodSumsTest : public StoreTest {
protected:
    // A book of three years with every kind of entry the scopes treat apart,
    // some removed or moved afterwards.
    void generate() {
        // The fixed seed lets a failure be run again on the same book. Adding, removing or
        // reordering draws below changes the entries that come after them.
        std::mt19937 rng(20250317);
        // Gives 0 to n - 1, so n must be above zero.
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // The draws below repeat the sizes of these lists as literals: 5 journals, 14
        // counterparts, 3 treasury accounts. An account added without raising its literal is not
        // drawn, and one removed without lowering it lets the index run past the end. AN is left
        // out on purpose of the draw: carry-forwards and openings need that journal, so the random
        // entries stay ordinary.
        const std::vector<std::string> journals{"ACH", "VTE", "BQ", "CAI", "OD"};
        const std::vector<std::string> counterparts{"101", "162",  "245", "2845", "411",
                                                    "401", "4431", "601", "622",  "701",
                                                    "706", "771",  "821", "891"};
        const std::vector<std::string> treasury{"521", "5211", "571"};
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 700; ++i) {
            const int year = 2023 + pick(3), month = 1 + pick(12), day = 1 + pick(28);
            const bool last_day = pick(10) == 0;  // month ends cut the windows too
            // Days 1 to 28 exist in all months and day 30 in all but February, which gets 28
            // instead, so no draw makes an impossible date.
            const std::string date = fmt::format("{}-{:02d}-{:02d}", year, month,
                                                 last_day ? (month == 2 ? 28 : 30) : day);
            std::vector<Line> lines;
            // Amounts start at 100, so no generated line is zero on both sides.
            const std::int64_t a = 100 + pick(90000), b = 100 + pick(90000);
            if (pick(3) > 0) {
                // Treasury against one or two counterparts, either way.
                const std::string cash = treasury[static_cast<std::size_t>(pick(3))];
                const std::string c1 = counterparts[static_cast<std::size_t>(pick(14))];
                const std::string c2 = counterparts[static_cast<std::size_t>(pick(14))];
                if (pick(2)) {
                    // The treasury line carries the sum of the two others to keep the entry
                    // balanced: with a = 100 and b = 250, cash is debited 350 against credits of
                    // 100 and 250. c1 and c2 may be the same account, which puts two lines of one
                    // entry on one code.
                    lines = {{cash, a + b, 0}, {c1, 0, a}, {c2, 0, b}};
                } else {
                    lines = {{c1, a, 0}, {c2, b, 0}, {cash, 0, a + b}};
                }
                // Adds a transfer between two treasury accounts to about one entry in eight. It
                // debits and credits the same amount within class 5, so the account totals grow
                // while the treasury movement of the entry stays as it was. The comma keeps both
                // lines under the one condition.
                if (pick(8) == 0) lines.push_back({"571", a, 0}), lines.push_back({"521", 0, a});
            } else {
                const std::string c1 = counterparts[static_cast<std::size_t>(pick(14))];
                const std::string c2 = counterparts[static_cast<std::size_t>(pick(14))];
                lines = {{c1, a, 0}, {c2, 0, a}};
            }
            // About one entry in twenty has no reference, so the scopes must also place entries
            // that give them no text to compare. The others get P and their number, which matches
            // none of the special kinds.
            ids.push_back(
                insert(date, journals[static_cast<std::size_t>(pick(5))], lines,
                       pick(20) == 0 ? std::optional<std::string>() : "P" + std::to_string(i)));
        }
        // The kinds: openings of the history, closings and carry-forwards,
        // revaluations, an account opening (ordinary for the scopes).
        insert("2023-01-01", "AN", {{"521", 500000, 0}, {"101", 0, 500000}}, "BILAN-INITIAL");
        // Falls in the middle of a month and is written in lower case: a window can cut its month
        // on either side of it, and the reference must still be recognised as an opening.
        insert("2023-06-15", "AN", {{"571", 70000, 0}, {"162", 0, 70000}}, "reprise-2023-06");
        for (int year : {2023, 2024}) {
            // The closing and the carry-forward sit on either side of the year boundary, on 31
            // December and 1 January, so a window one day longer or shorter takes in or leaves out
            // a whole kind. 2025 gets no closing and stays an open year.
            insert(fmt::format("{}-12-31", year), "OD",
                   {{"701", 900000, 0}, {"601", 0, 600000}, {"131", 0, 300000}}, "CLOTURE");
            insert(fmt::format("{}-01-01", year + 1), "AN",
                   {{"521", 400000, 0}, {"411", 50000, 0}, {"101", 0, 450000}}, "A-NOUVEAU");
            insert(fmt::format("{}-12-31", year), "OD", {{"521", 3000, 0}, {"776", 0, 3000}},
                   fmt::format("REEVAL-{}", year));
        }
        insert("2024-03-10", "OD", {{"521", 8000, 0}, {"101", 0, 8000}}, "BAL-521-2024-03-10");
        insert("2024-05-31", "OD", {{"601", 1000, 0}, {"521", 0, 1000}}, std::nullopt);
        // Removed and moved afterwards, as a repair would.
        for (std::size_t i = 0; i < ids.size(); i += 37) repo.delete_entry(ids[i], true, false);
        // Plain SQL goes round the repository, so the kept sums have to follow changes made
        // directly to the tables as well. Positions 5, 6 and 7 are not multiples of 37, so these
        // entries are still there after the loop above.
        db.exec("DELETE FROM entries WHERE id = " + std::to_string(ids[5]));
        // The random dates skip the 29th, so this move is what puts an entry on the leap day that
        // some windows below start or end on.
        db.exec("UPDATE entries SET entry_date = '2024-02-29' WHERE id = " +
                std::to_string(ids[6]));
        // Only the account changes here, not the date or the amounts. Lines in class 5 are left
        // alone, so the treasury movement stays while its counterpart becomes class 2.
        db.exec("UPDATE entry_lines SET account_code = '245' WHERE entry_id = " +
                std::to_string(ids[7]) + " AND account_code NOT LIKE '5%'");
    }

    // What the plain scan of the lines gives.
    Totals scanned_accounts(const data::ScopeFilter& filter) {
        const auto where = data::scope_where(filter);
        // HAVING drops an account only when both sums are zero. One with 500 on each side has a
        // zero balance but still had movement, and stays.
        data::Statement st = db.prepare(
            "SELECT l.account_code, sum(l.debit), sum(l.credit) FROM entry_lines l"
            " JOIN entries e ON e.id = l.entry_id WHERE " +
            where.sql + " GROUP BY 1 HAVING sum(l.debit) <> 0 OR sum(l.credit) <> 0");
        for (std::size_t i = 0; i < where.params.size(); ++i)
            st.bind_text(static_cast<int>(i) + 1, where.params[i]);
        Totals out;
        while (st.step()) out[st.get_text(0)] = {st.get_int64(1), st.get_int64(2)};
        return out;
    }

    // The month is two digits without a year: characters 6 and 7 of 2024-02-29 give 02, so the
    // filter takes February of each year in the scope. An empty month switches it off.
    Totals scanned_journals(const data::ScopeFilter& filter, const std::string& month) {
        const auto where = data::scope_where(filter);
        data::Statement st = db.prepare(
            "SELECT e.journal_code, sum(l.debit), sum(l.credit) FROM entry_lines l"
            " JOIN entries e ON e.id = l.entry_id WHERE " +
            where.sql + " AND (? = '' OR substr(e.entry_date, 6, 2) = ?) GROUP BY 1");
        int i = 0;
        for (; i < static_cast<int>(where.params.size()); ++i)
            st.bind_text(i + 1, where.params[static_cast<std::size_t>(i)]);
        // The month fills two placeholders that come after those of the scope, so it is bound
        // twice, at the next two positions.
        st.bind_text(i + 1, month);
        st.bind_text(i + 2, month);
        Totals out;
        while (st.step()) out[st.get_text(0)] = {st.get_int64(1), st.get_int64(2)};
        return out;
    }

    // Net balance, debit less credit, of one account class. The prefix is compared with the first
    // character alone, so it must be a single digit. It takes placeholder 1, which is why the
    // parameters of the window start at 2.
    std::int64_t scanned_opening(const std::string& prefix, const std::string& start,
                                 const std::string& end) {
        const auto where = data::opening_balance_where(start, end);
        data::Statement st = db.prepare(
            "SELECT coalesce(sum(l.debit - l.credit), 0) FROM entry_lines l"
            " JOIN entries e ON e.id = l.entry_id WHERE substr(l.account_code, 1, 1) = ? AND " +
            where.sql);
        st.bind_text(1, prefix);
        for (std::size_t i = 0; i < where.params.size(); ++i)
            st.bind_text(static_cast<int>(i) + 2, where.params[i]);
        return st.step() ? st.get_int64(0) : 0;
    }

    // The cash-flow headings classified entry by entry from the lines.
    CashFlow scanned_flow(const Scope& scope) {
        CashFlow flow;
        struct Entry {
            bool revaluation = false;
            std::int64_t treasury = 0;
            // Starts below any absolute amount, so that the first counterpart sets the class even
            // if its net is zero.
            std::int64_t size = -1;
            char cls = 0;
        };
        std::map<std::int64_t, Entry> entries;
        std::vector<std::int64_t> order;
        // The callback receives the counterpart lines of each entry along with those of class 5.
        // They are gathered by entry id, so the lines of one entry need not arrive together. The
        // largest counterpart gives the class, and the first one seen wins a tie: a receipt of 350
        // against 100 on 162 and 250 on 245 is class 2, and all 350 go to investing.
        data::for_each_treasury_entry_line(
            db, scope_filter(scope, {.flows = true}), "5", [&](const data::FlowLine& line) {
                auto [it, fresh] = entries.try_emplace(line.entry_id);
                if (fresh) order.push_back(line.entry_id);
                Entry& e = it->second;
                e.revaluation = line.revaluation;
                if (line.account_code[0] == '5') {
                    e.treasury += line.net;
                } else if (std::abs(line.net) > e.size) {
                    e.size = std::abs(line.net);
                    e.cls = line.account_code[0];
                }
            });
        for (auto id : order) {
            const Entry& e = entries[id];
            if (e.treasury == 0) continue;
            // Revaluation is tested before the class: REEVAL-2024 sets 521 against 776, which
            // would otherwise fall through to operating.
            if (e.revaluation)
                flow.fx += e.treasury;
            else if (e.cls == '2')
                flow.investing += e.treasury;
            else if (e.cls == '1')
                flow.financing += e.treasury;
            else
                flow.operating += e.treasury;
        }
        return flow;
    }

    // Keying by code makes the order of the rows irrelevant. A code returned in two rows would
    // have the second overwrite the first, not add to it, so sums left split do not pass for whole
    // ones.
    static Totals as_totals(const std::vector<data::AccountTotals>& rows) {
        Totals out;
        for (const auto& row : rows) out[row.code] = {row.debit, row.credit};
        return out;
    }
    static Totals as_totals(const std::vector<data::JournalSums>& rows) {
        Totals out;
        for (const auto& row : rows) out[row.journal_code] = {row.debit, row.credit};
        return out;
    }

    // Checks one scope under the four combinations of flows and pre_closing. EXPECT is used
    // throughout so that one run lists all the figures that differ, with the scope and flags named
    // by the traces.
    void expect_same(const Scope& scope) {
        SCOPED_TRACE(scope.title());
        // An open side comes back as 0000-01-01 or 9999-12-31, so the opening scan has two dates
        // to work with in any scope.
        const auto [start, end] = window_bounds(scope);
        for (bool flows : {false, true}) {
            for (bool pre_closing : {false, true}) {
                SCOPED_TRACE(fmt::format("flows {} pre_closing {}", flows, pre_closing));
                const auto filter =
                    scope_filter(scope, {.flows = flows, .pre_closing = pre_closing});
                EXPECT_EQ(as_totals(data::account_totals(db, filter)), scanned_accounts(filter));
                // Filtered here from the full scan, to show that the prefix argument narrows the
                // result without changing the sums: 521 and 5211 stay, 571 goes.
                Totals under_52;
                for (const auto& [code, sums] : scanned_accounts(filter))
                    if (code.starts_with("52")) under_52[code] = sums;
                EXPECT_EQ(as_totals(data::account_totals(db, filter, "52")), under_52);
                EXPECT_EQ(as_totals(data::journal_sums(db, filter)), scanned_journals(filter, ""));
                EXPECT_EQ(as_totals(data::journal_sums(db, filter, "02")),
                          scanned_journals(filter, "02"));
            }
        }
        for (const std::string prefix : {"5", "1"})
            EXPECT_EQ(data::opening_balance_of(db, prefix, start, end),
                      scanned_opening(prefix, start, end))
                << prefix;
        const CashFlow kept = cash_flow(db, scope), scanned = scanned_flow(scope);
        // scanned_flow fills only the four headings, so the opening is compared with its own scan.
        EXPECT_EQ(kept.opening, scanned_opening("5", start, end));
        EXPECT_EQ(kept.operating, scanned.operating);
        EXPECT_EQ(kept.investing, scanned.investing);
        EXPECT_EQ(kept.financing, scanned.financing);
        EXPECT_EQ(kept.fx, scanned.fx);
    }
};

TEST_F(PeriodSumsTest, KeptSumsGiveWhatTheLinesGiveForAnyWindow) {
    generate();
    // Stops the test at once if the kept sums have drifted from the lines, rather than letting
    // scope after scope fail for the same cause.
    ASSERT_TRUE(data::period_sum_differences(db).empty());
    // Makes sure there are kept sums to read, so that the comparisons do not rest on an almost
    // empty table.
    ASSERT_GT(count("SELECT count(*) FROM period_totals"), 100);

    auto range = [](std::optional<std::string> from, std::optional<std::string> to) {
        return Scope(make_period(std::nullopt, from.value_or(""), to.value_or("")));
    };
    // 2026 lies after the last entry: its movements are empty, while its opening still gathers the
    // history before it.
    std::vector<Scope> scopes{Scope::all(), Scope(2023), Scope(2024), Scope(2025), Scope(2026)};
    // Whole months, cut months, one day, the closing and carry-forward days,
    // open ends, a leap day.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> fixed{
        {"2024-01-01", "2024-03-31"}, {"2023-07-01", "2024-06-30"}, {"2024-02-15", "2024-02-20"},
        {"2024-01-01", "2024-01-01"}, {"2023-12-31", "2024-01-01"}, {"2023-12-31", "2023-12-31"},
        {"2024-01-02", "2024-12-30"}, {"2023-06-15", "2023-06-15"}, {"2023-01-01", "2023-01-31"},
        {std::nullopt, "2024-05-10"}, {"2024-05-10", std::nullopt}, {"2024-02-29", "2025-02-28"},
        {"2024-02-01", "2024-02-29"}, {"2023-01-02", "2025-12-31"}};
    for (const auto& [from, to] : fixed) scopes.push_back(range(from, to));
    std::mt19937 rng(7);
    // Years run from 2022 to 2026, one on each side of the book, so some windows start before it
    // or end after it.
    auto random_day = [&rng] {
        return fmt::format("{}-{:02d}-{:02d}", 2022 + rng() % 5, 1 + rng() % 12, 1 + rng() % 28);
    };
    for (int i = 0; i < 40; ++i) {
        std::string a = random_day(), b = random_day();
        // Padded ISO dates sort as text in date order. The swap is needed because a range that
        // ends before it starts is refused.
        if (a > b) std::swap(a, b);
        // Of the 40 windows, four have no start (i = 0, 10, 20, 30) and four no end (i = 5, 15,
        // 25, 35); none lacks both.
        scopes.push_back(range(i % 10 == 0 ? std::nullopt : std::optional(a),
                               i % 10 == 5 ? std::nullopt : std::optional(b)));
    }
    for (const auto& scope : scopes) expect_same(scope);
}

TEST(MonthSplitTest, WindowsCutAtMonthBoundaries) {
    using Edges = std::vector<std::pair<std::string, std::string>>;
    // With has_months true, an empty first_month or last_month means the run of whole months is
    // open on that side. The edges are the day ranges to be read from the lines.
    struct Case {
        std::optional<std::string> first, last;
        bool has_months;
        std::optional<std::string> first_month, last_month;
        Edges edges;
    };
    // A month counts as whole only if its real last day is inside: 2024-02-01 to 2024-02-28 is an
    // edge, the same days of 2025 a whole month. Where no whole month fits, the window stays one
    // edge even across a year end. A reversed window gives nothing, and a date that is not padded,
    // such as 2025-1-5, leaves the whole window to the lines.
    const std::vector<Case> cases{
        {"2025-01-01", "2025-12-31", true, "2025-01", "2025-12", {}},
        {"2025-01-15",
         "2025-03-10",
         true,
         "2025-02",
         "2025-02",
         {{"2025-01-15", "2025-01-31"}, {"2025-03-01", "2025-03-10"}}},
        {"2025-02-03", "2025-02-20", false, {}, {}, {{"2025-02-03", "2025-02-20"}}},
        {"2025-01-31", "2025-02-01", false, {}, {}, {{"2025-01-31", "2025-02-01"}}},
        {"2024-02-01", "2024-02-29", true, "2024-02", "2024-02", {}},
        {"2025-02-01", "2025-02-28", true, "2025-02", "2025-02", {}},
        {"2024-02-01", "2024-02-28", false, {}, {}, {{"2024-02-01", "2024-02-28"}}},
        {"2024-12-31", "2025-01-01", false, {}, {}, {{"2024-12-31", "2025-01-01"}}},
        {"2024-12-15", std::nullopt, true, "2025-01", {}, {{"2024-12-15", "2024-12-31"}}},
        {std::nullopt, "2025-01-30", true, {}, "2024-12", {{"2025-01-01", "2025-01-30"}}},
        {std::nullopt, std::nullopt, true, {}, {}, {}},
        {"2025-03-01", "2025-02-01", false, {}, {}, {}},
        {"2025-1-5", "2025-02-01", false, {}, {}, {{"2025-1-5", "2025-02-01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.value_or("…") + " " + c.last.value_or("…"));
        const auto split = data::split_by_month(c.first, c.last);
        EXPECT_EQ(split.has_months, c.has_months);
        // Without whole months the two month fields are not compared, so callers should look at
        // has_months first.
        if (c.has_months) {
            EXPECT_EQ(split.first_month, c.first_month);
            EXPECT_EQ(split.last_month, c.last_month);
        }
        EXPECT_EQ(split.edges, c.edges);
    }
    EXPECT_EQ(data::day_before("2025-03-01"), "2025-02-28");
    EXPECT_EQ(data::day_before("2024-03-01"), "2024-02-29");
    EXPECT_EQ(data::day_before("2025-01-01"), "2024-12-31");
    // The lowest date, which also stands for an open start in window_bounds, has no day before it
    // and gives an empty result.
    EXPECT_EQ(data::day_before("0000-01-01"), std::nullopt);
}

}  // namespace
}  // namespace ledrino::reports::test
