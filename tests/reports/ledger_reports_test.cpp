/*
 * Checks the reports read from the ledger: trial balance, account ledger, general and centralising
 * journals, income statement and balance sheet. Each test inserts entries in a new book and
 * compares the rows and totals with figures worked out by hand, or with another report that must
 * agree. The recurring question is which special entries a scope counts: carry-forwards repeat
 * history that a longer scope already holds, and a closing entry empties classes 6 and 7. The
 * paged reports must also rebuild the streamed ones exactly.
 */
#include "reports/ledger_reports.hpp"

#include <ostream>
#include <set>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "support/test_book.hpp"

namespace ledrino::reports {

// GoogleTest finds this printer through the namespace of its argument, so it has to stay in
// ledrino::reports: inside the unnamed namespace below it would not be found.
void PrintTo(const TrialBalanceRow& row, std::ostream* os) {
    *os << row.code << " D=" << row.debit << " C=" << row.credit;
}

namespace {

using testing::Line;
using TestBook = testing::StoreBook;

// The result is dereferenced without a check, so the text must be a valid ISO date.
domain::Date d(const char* text) {
    return *domain::parse_iso_date(text);
}

TrialBalanceRow row_of(const TrialBalance& tb, const std::string& code) {
    for (const auto& row : tb.rows)
        if (row.code == code) return row;
    // Amounts of -1 mark a missing row and set it apart from a row whose totals are zero. Test
    // debit or credit for absence, not the balances computed from them.
    return {code, "<absent>", -1, -1};
}

// Each entry of this book debits its own account 47xx against 4700, so the rows
// of a trial balance tell which entries a scope counted.
class ScopeRulesTest : public ::testing::Test {
protected:
    // The entries differ by journal, reference and date, the three things a scope looks at. 4707
    // and 4710 are in journal AN without being carry-forwards, so the journal alone must not
    // exclude an entry.
    void SetUp() override {
        book.insert("2025-01-01", "AN", {{"4701", 100, 0}, {"4700", 0, 100}}, "A-NOUVEAU");
        book.insert("2025-01-01", "AN", {{"4702", 200, 0}, {"4700", 0, 200}}, "BILAN-INITIAL");
        book.insert("2025-02-15", "VTE", {{"4703", 300, 0}, {"4700", 0, 300}}, "FAC-2025-0001");
        book.insert("2025-12-31", "OD", {{"4704", 400, 0}, {"4700", 0, 400}}, "CLOTURE");
        book.insert("2024-08-01", "VTE", {{"4705", 500, 0}, {"4700", 0, 500}}, "FAC-2024-0007");
        book.insert("2024-01-01", "AN", {{"4706", 600, 0}, {"4700", 0, 600}}, "A-NOUVEAU");
        book.insert("2024-06-30", "AN", {{"4707", 700, 0}, {"4700", 0, 700}}, "reprise-2024-06-30");
        // No reference at all: must never be mistaken for a special entry.
        book.insert("2025-03-01", "OD", {{"4708", 800, 0}, {"4700", 0, 800}}, std::nullopt);
        book.insert("2025-04-01", "OD", {{"4709", 900, 0}, {"4700", 0, 900}}, "REEVAL-2025");
        book.insert("2025-05-01", "AN", {{"4710", 1000, 0}, {"4700", 0, 1000}}, std::nullopt);
    }

    // Account 4700 is on the other side of every entry and would tell nothing, so it is dropped
    // from the set.
    std::set<std::string> counted(const Scope& scope, bool pre_closing = false) {
        std::set<std::string> codes;
        for (const auto& row : trial_balance(book.db, scope, pre_closing).rows)
            if (row.code != "4700") codes.insert(row.code);
        return codes;
    }

    TestBook book;
};

// In these cases a carry-forward counts only when it falls on the first day of the scope.
// Elsewhere the scope already holds the earlier entries that it sums up, or begins after it.
// Opening balances marked BILAN-INITIAL repeat nothing and count wherever their date falls.
TEST_F(ScopeRulesTest, CarryForwardsOpeningsAndClosingCountOnce) {
    struct Case {
        const char* name;
        Scope scope;
        bool pre_closing;
        std::set<std::string> codes;
    };
    // A plain year converts to a Scope. The range over two years drops 4701 although its date is
    // inside, because the range already starts in 2024. The open end from 1 January 2025 keeps it,
    // and so matches the full year.
    const std::vector<Case> cases{
        {"year", 2025, false, {"4701", "4702", "4703", "4704", "4708", "4709", "4710"}},
        {"year pre-closing", 2025, true, {"4701", "4702", "4703", "4708", "4709", "4710"}},
        {"year 2024", 2024, false, {"4705", "4706", "4707"}},
        {"all periods",
         Scope::all(),
         false,
         {"4702", "4703", "4704", "4705", "4707", "4708", "4709", "4710"}},
        {"first quarter",
         Period::range(d("2025-01-01"), d("2025-03-31")),
         false,
         {"4701", "4702", "4703", "4708"}},
        {"range over two years",
         Period::range(d("2024-07-01"), d("2025-06-30")),
         false,
         {"4702", "4703", "4705", "4708", "4709", "4710"}},
        {"open start",
         Period::range(std::nullopt, d("2025-03-31")),
         false,
         {"4702", "4703", "4705", "4707", "4708"}},
        {"open end",
         Period::range(d("2025-01-01"), std::nullopt),
         false,
         {"4701", "4702", "4703", "4704", "4708", "4709", "4710"}},
        {"range after the carry-forward",
         Period::range(d("2025-01-02"), d("2025-12-31")),
         true,
         {"4703", "4708", "4709", "4710"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(counted(c.scope, c.pre_closing), c.codes);
    }
}

// The same rule exists as a function on plain values and within the SQL queries, and the two must
// not drift apart.
TEST_F(ScopeRulesTest, MemoryRuleAgreesWithTheQueries) {
    struct Entry {
        const char* code;
        const char* date;
        const char* journal;
        const char* reference;
    };
    // Codes, dates and journals repeat those of SetUp and have to change with them. An empty
    // reference stands here for the null one in the book, and both must be treated as ordinary.
    const std::vector<Entry> entries{
        {"4701", "2025-01-01", "AN", "A-NOUVEAU"},   {"4702", "2025-01-01", "AN", "BILAN-INITIAL"},
        {"4703", "2025-02-15", "VTE", "FAC"},        {"4704", "2025-12-31", "OD", "CLOTURE"},
        {"4705", "2024-08-01", "VTE", "FAC"},        {"4706", "2024-01-01", "AN", "A-NOUVEAU"},
        {"4707", "2024-06-30", "AN", "reprise-x"},   {"4708", "2025-03-01", "OD", ""},
        {"4709", "2025-04-01", "OD", "REEVAL-2025"}, {"4710", "2025-05-01", "AN", ""},
    };
    const std::vector<Scope> scopes{2025, 2024, Scope::all(),
                                    Period::range(d("2025-01-01"), d("2025-03-31")),
                                    Period::range(d("2024-07-01"), d("2025-06-30"))};
    for (const auto& scope : scopes) {
        // Both settings run for each scope, so the closing entry 4704 is compared once counted and
        // once left out wherever the scope reaches it.
        for (bool pre_closing : {false, true}) {
            SCOPED_TRACE(scope.title() + (pre_closing ? " pre-closing" : ""));
            std::set<std::string> expected;
            for (const auto& e : entries)
                if (in_scope(scope, {.flows = false, .pre_closing = pre_closing}, e.date, e.journal,
                             e.reference))
                    expected.insert(e.code);
            EXPECT_EQ(counted(scope, pre_closing), expected);
        }
    }
}

TEST(TrialBalanceTest, SumsPerAccountInCodeOrder) {
    TestBook book;
    book.insert("2025-03-01", "VTE", {{"411", 116000, 0}, {"701", 0, 100000}, {"4431", 0, 16000}});
    book.insert("2025-03-20", "BQ", {{"521", 50000, 0}, {"411", 0, 50000}});
    // Account 471 has only zero amounts and gets no row; 521 keeps the one it owes to the bank
    // entry.
    book.insert("2025-03-21", "OD", {{"471", 0, 0}, {"521", 0, 0}});  // zero lines: no row

    const TrialBalance tb = trial_balance(book.db, 2025);
    std::vector<std::string> codes;
    for (const auto& row : tb.rows) codes.push_back(row.code);
    // Codes sort as text, not as numbers: 4431 comes before 521.
    EXPECT_EQ(codes, (std::vector<std::string>{"411", "4431", "521", "701"}));

    // The row keeps both gross totals, while the balance falls on one side only: 116000 - 50000 =
    // 66000 debit, and 0 on the credit side.
    const TrialBalanceRow client = row_of(tb, "411");
    EXPECT_EQ(client.debit, 116000);
    EXPECT_EQ(client.credit, 50000);
    EXPECT_EQ(client.solde_debiteur(), 66000);
    EXPECT_EQ(client.solde_crediteur(), 0);
    EXPECT_FALSE(client.name.empty());
    EXPECT_EQ(row_of(tb, "701").solde_crediteur(), 100000);

    EXPECT_EQ(tb.total_debit(), 166000);
    EXPECT_EQ(tb.total_credit(), 166000);
    // Totals of balances are smaller than totals of movements because 411 is netted first: 66000 +
    // 50000 = 116000, against 100000 + 16000 on the credit side.
    EXPECT_EQ(tb.total_solde_debiteur(), 116000);
    EXPECT_EQ(tb.total_solde_crediteur(), 116000);
    EXPECT_TRUE(tb.is_balanced());

    EXPECT_TRUE(trial_balance(book.db, 2024).rows.empty());
}

// The report must show the gap instead of hiding it or refusing to run.
TEST(TrialBalanceTest, AnUnbalancedBookShowsAsUnbalanced) {
    TestBook book;
    book.insert("2025-03-01", "OD", {{"411", 1000, 0}, {"701", 0, 900}});
    const TrialBalance tb = trial_balance(book.db, Scope::all());
    EXPECT_EQ(tb.total_debit(), 1000);
    EXPECT_EQ(tb.total_credit(), 900);
    EXPECT_FALSE(tb.is_balanced());
}

// 2025 closed: the closing entry settles 601 and 701 into 131, the carry-forward
// reopens the balance sheet on 1 January 2026.
class ClosedYearTest : public ::testing::Test {
protected:
    void SetUp() override {
        book.insert("2025-02-01", "VTE", {{"411", 100000, 0}, {"701", 0, 100000}});
        book.insert("2025-02-05", "ACH", {{"601", 30000, 0}, {"401", 0, 30000}});
        // The profit is 100000 - 30000 = 70000. With this entry both result accounts come to zero.
        book.insert("2025-12-31", "OD", {{"701", 100000, 0}, {"601", 0, 30000}, {"131", 0, 70000}},
                    "CLOTURE");
        book.insert("2026-01-01", "AN", {{"411", 100000, 0}, {"401", 0, 30000}, {"131", 0, 70000}},
                    "A-NOUVEAU");
        book.insert("2026-02-01", "BQ", {{"521", 100000, 0}, {"411", 0, 100000}});
    }
    TestBook book;
};

TEST_F(ClosedYearTest, ClosedYearKeepsItsResultRowsAndPreClosingShowsBalances) {
    const TrialBalance closed = trial_balance(book.db, 2025);
    // The sale's credit and the closing's debit both stay visible, so the row remains although its
    // balance is zero.
    EXPECT_EQ(row_of(closed, "701").debit, 100000);
    EXPECT_EQ(row_of(closed, "701").credit, 100000);
    EXPECT_EQ(row_of(closed, "701").solde_crediteur(), 0);
    EXPECT_EQ(row_of(closed, "601").solde_debiteur(), 0);
    EXPECT_EQ(row_of(closed, "131").solde_crediteur(), 70000);
    EXPECT_TRUE(closed.is_balanced());

    // The third argument leaves out the closing entry, which brings back the balances of the
    // result accounts as they stood before it.
    const TrialBalance before = trial_balance(book.db, 2025, true);
    EXPECT_EQ(row_of(before, "701").solde_crediteur(), 100000);
    EXPECT_EQ(row_of(before, "601").solde_debiteur(), 30000);
    EXPECT_EQ(row_of(before, "131").debit, -1);  // absent before the closing

    // The income statement has to leave out the closing without being asked; otherwise a closed
    // year would show a result of zero.
    const IncomeStatement is = income_statement(book.db, 2025);
    EXPECT_EQ(is.produits, 100000);
    EXPECT_EQ(is.charges, 30000);
    EXPECT_EQ(is.resultat(), 70000);
}

// The carry-forward is seen from both ends: the year 2026 needs it as its opening, whereas the
// whole history must do without it.
TEST_F(ClosedYearTest, NextYearOpensWithTheCarryForwardAndAllPeriodsCountsHistoryOnce) {
    const TrialBalance next = trial_balance(book.db, 2026);
    EXPECT_EQ(row_of(next, "411").debit, 100000);
    EXPECT_EQ(row_of(next, "411").solde_debiteur(), 0);
    EXPECT_EQ(row_of(next, "131").solde_crediteur(), 70000);
    // Result accounts are not carried forward, so 701 has no row in the new year.
    EXPECT_EQ(row_of(next, "701").debit, -1);

    const TrialBalance all = trial_balance(book.db, Scope::all());
    EXPECT_EQ(row_of(all, "411").debit,
              100000);  // the sale once, not again through the carry-forward
    EXPECT_EQ(row_of(all, "411").credit, 100000);
    // Over all periods the 70000 on 131 comes from the closing entry alone; adding the
    // carry-forward would double it.
    EXPECT_EQ(row_of(all, "131").solde_crediteur(), 70000);
    EXPECT_TRUE(all.is_balanced());
}

// Entries are inserted out of date order, so the running balance is right only if the lines are
// sorted before they are added up: 10000, then 10000 - 3000 = 7000, then 11000.
TEST(GrandLivreTest, SubAccountsShareOneRunningBalanceInDateOrder) {
    TestBook book;
    book.ensure_account("52", "Banques");
    book.insert("2025-03-10", "BQ", {{"5211", 4000, 0, "dépôt 5211"}, {"701", 0, 4000}});
    book.insert("2025-01-05", "BQ", {{"521", 10000, 0, "dépôt 521"}, {"101", 0, 10000}});
    book.insert("2025-02-01", "BQ", {{"52", 0, 3000, "retrait 52"}, {"627", 3000, 0}});
    book.insert("2025-02-01", "BQ", {{"531", 999, 0}, {"701", 0, 999}});  // another prefix
    book.insert("2024-12-31", "BQ", {{"521", 777, 0}, {"701", 0, 777}});  // out of scope

    const auto with_sub = grand_livre(book.db, "52", 2025, true);
    ASSERT_EQ(with_sub.size(), 3u);
    EXPECT_EQ(with_sub[0].account_code, "521");
    EXPECT_EQ(with_sub[0].running, 10000);
    EXPECT_EQ(with_sub[1].account_code, "52");
    EXPECT_EQ(with_sub[1].running, 7000);
    EXPECT_EQ(with_sub[2].account_code, "5211");
    EXPECT_EQ(with_sub[2].entry_date, "2025-03-10");
    EXPECT_EQ(with_sub[2].running, 11000);
    EXPECT_EQ(with_sub[2].description, "dépôt 5211");
    EXPECT_EQ(with_sub[2].journal_code, "BQ");
    // Numbers follow the order of insertion, not of dates, so the last line carries the first
    // number.
    EXPECT_EQ(with_sub[2].entry_number, "ECR-2025-000001");

    // Without sub-accounts only the exact code 52 is read. The running balance is debit less
    // credit, hence -3000.
    const auto own = grand_livre(book.db, "52", 2025);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].credit, 3000);
    EXPECT_EQ(own[0].running, -3000);

    // A blank code is refused: used as a prefix, it would match every account.
    EXPECT_THROW(grand_livre(book.db, "  ", 2025, true), domain::ValueError);
}

TEST(GrandLivreTest, YearStartsWithItsCarryForwardAndStreamingCanStop) {
    TestBook book;
    book.insert("2025-01-01", "AN", {{"521", 5000, 0}, {"101", 0, 5000}}, "A-NOUVEAU");
    // Ten deposits of 100 on the 10th to the 19th. With the opening of 5000 they end at 6000, over
    // eleven lines.
    for (int day = 10; day < 20; ++day)
        book.insert("2025-02-" + std::to_string(day), "BQ", {{"521", 100, 0}, {"701", 0, 100}});

    const auto lines = grand_livre(book.db, "521", 2025);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front().journal_code, "AN");
    EXPECT_EQ(lines.back().running, 6000);
    // Without a year the carry-forward drops out and only the ten deposits remain.
    EXPECT_EQ(grand_livre(book.db, "521", Scope::all()).size(), 10u);

    int seen = 0;
    // Returning false ends the stream at once. The third call gives 3 < 3, which is false, so
    // there is no fourth.
    grand_livre(book.db, "521", 2025, false, [&seen](const LedgerLine&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

// Pages read through the ledger index, or resumed after an entry, put back
// together give exactly the report streamed in one go.
TEST(PagedReportsTest, PagesJoinIntoTheWholeReport) {
    TestBook book;
    // Posted out of date order, several lines on the account in one entry,
    // two entries on the same day.
    for (int i = 0; i < 40; ++i) {
        // The month jumps with i and the day depends on i % 3, so i and i + 9 fall on the same
        // date: 0, 9, 18, 27 and 36 all give 2025-01-10. Order within a day then needs something
        // more than the date.
        const std::string date =
            "2025-0" + std::to_string(1 + (i * 7) % 9) + "-1" + std::to_string(i % 3);
        book.insert(date, i % 2 ? "BQ" : "VTE",
                    {{"521", 100 + i, 0}, {"521", 0, i}, {"701", 0, 100}},
                    "P-" + std::to_string(i));
    }
    const auto whole = grand_livre(book.db, "521", 2025);
    const LedgerIndex index = grand_livre_index(book.db, "521", 2025);
    ASSERT_EQ(index.size(), whole.size());
    std::vector<LedgerLine> joined;
    // Seven is odd while entries post two lines to 521, so a page can end between the lines of one
    // entry. The running balance must still continue correctly on the next page.
    for (std::size_t first = 0; first < index.size(); first += 7)
        for (auto& line : grand_livre_page(book.db, index, first, 7)) joined.push_back(line);
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(joined[i].entry_id, whole[i].entry_id);
        EXPECT_EQ(joined[i].entry_date, whole[i].entry_date);
        EXPECT_EQ(joined[i].debit, whole[i].debit);
        EXPECT_EQ(joined[i].credit, whole[i].credit);
        EXPECT_EQ(joined[i].running, whole[i].running);
        EXPECT_EQ(joined[i].description, whole[i].description);
    }
    // Starting just past the end gives an empty page, not an error.
    EXPECT_TRUE(grand_livre_page(book.db, index, index.size(), 7).empty());

    const auto journal = journal_general(book.db, 2025);
    std::vector<JournalRow> resumed;
    // Empty for the first round, which therefore starts at the beginning of the year.
    std::optional<EntryPosition> after;
    for (;;) {
        std::size_t taken = 0;
        journal_general(
            book.db, 2025, std::nullopt, std::nullopt,
            [&](const JournalRow& row) {
                // A position names an entry, not a line, so a round may stop only between entries;
                // otherwise the rest of the entry would be lost on resuming. With three lines
                // posted per entry, a round takes two entries. The count is tested first, so
                // back() is not called before a row is stored.
                if (taken >= 5 && row.entry_id != resumed.back().entry_id) return false;
                resumed.push_back(row);
                ++taken;
                return true;
            },
            after);
        // A round that takes no row means that the end was reached; without this exit the loop
        // would not finish.
        if (taken == 0) break;
        // The date alone is not enough to resume, since several entries share one; the id settles
        // the place within the day.
        after = EntryPosition{resumed.back().entry_date, resumed.back().entry_id};
    }
    ASSERT_EQ(resumed.size(), journal.size());
    for (std::size_t i = 0; i < journal.size(); ++i) {
        EXPECT_EQ(resumed[i].entry_id, journal[i].entry_id);
        EXPECT_EQ(resumed[i].account_code, journal[i].account_code);
        EXPECT_EQ(resumed[i].debit, journal[i].debit);
    }
}

TEST(GrandLivreTest, BlankLabelShowsTheEntryDescription) {
    TestBook book;
    // The empty label and the one made only of spaces are both treated as blank, in the ledger as
    // in the journal.
    book.insert("2025-05-02", "CAI", {{"571", 2500, 0, ""}, {"706", 0, 2500, "   "}}, "RC-1",
                "Vente au comptoir");
    book.insert("2025-05-03", "CAI", {{"571", 100, 0, "Appoint"}, {"706", 0, 100}}, "RC-2",
                "Autre vente");

    const auto ledger = grand_livre(book.db, "571", 2025);
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger[0].description, "Vente au comptoir");
    EXPECT_EQ(ledger[1].description, "Appoint");

    const auto journal = journal_general(book.db, 2025);
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].description, "Vente au comptoir");
    EXPECT_EQ(journal[1].description, "Vente au comptoir");
    EXPECT_EQ(journal[0].reference, "RC-1");
}

TEST(AccountCompositionTest, AgreesWithTheTrialBalance) {
    TestBook book;
    book.ensure_account("4110001", "Client A");
    book.ensure_account("4110002", "Client B");
    book.insert("2025-01-10", "VTE", {{"4110001", 1000, 0}, {"4110002", 500, 0}, {"701", 0, 1500}});
    book.insert("2025-01-11", "VTE", {{"411", 200, 0}, {"4431", 0, 200}});
    // Account 41 is shorter than the prefix 411 and must stay out, even though it is the parent.
    book.insert("2025-01-12", "VTE", {{"41", 50, 0}, {"701", 0, 50}});

    const auto rows = account_composition(book.db, "411", 2025);
    std::vector<TrialBalanceRow> expected;
    // Comparing rfind at position 0 with 0 is a prefix test. It keeps 411 itself along with the
    // client accounts below it.
    for (const auto& row : trial_balance(book.db, 2025).rows)
        if (row.code.rfind("411", 0) == 0) expected.push_back(row);
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "Client A");

    // Over all periods too, where the carry-forward of a client is left out.
    book.insert("2026-01-01", "AN", {{"4110001", 1000, 0}, {"101", 0, 1000}}, "A-NOUVEAU");
    book.insert("2026-02-01", "BQ", {{"521", 400, 0}, {"4110001", 0, 400}});
    const auto all = account_composition(book.db, "411", Scope::all());
    std::vector<TrialBalanceRow> expected_all;
    for (const auto& row : trial_balance(book.db, Scope::all()).rows)
        if (row.code.rfind("411", 0) == 0) expected_all.push_back(row);
    EXPECT_EQ(all, expected_all);
    ASSERT_EQ(all.size(), 3u);
    // The debit is 1000, not 2000: the sale counts and the carry-forward of 2026 does not. The
    // payment of 400 comes from the entry after it.
    EXPECT_EQ(all[1].debit, 1000);
    EXPECT_EQ(all[1].credit, 400);
}

// Within class 8, even second digits are products and odd ones are charges. Products are 4000 +
// 3000 + 1000 + 1000 + 1000 = 10000, and charges are 1500 of class 8 plus 1000 on 601.
TEST(IncomeStatementTest, ClassEightSplitsBetweenProductsAndCharges) {
    TestBook book;
    book.insert("2025-06-01", "OD",
                {{"521", 10000, 0},
                 {"701", 0, 4000},
                 {"82", 0, 3000},
                 {"84", 0, 1000},
                 {"86", 0, 1000},
                 {"88", 0, 1000}});
    book.insert("2025-06-02", "OD",
                {{"81", 500, 0},
                 {"83", 400, 0},
                 {"85", 300, 0},
                 {"87", 200, 0},
                 {"89", 100, 0},
                 {"601", 1000, 0},
                 {"521", 0, 2500}});
    const IncomeStatement is = income_statement(book.db, 2025);
    EXPECT_EQ(is.produits, 10000);
    EXPECT_EQ(is.charges, 2500);
    EXPECT_EQ(is.resultat(), 7500);
}

// The year is still open, so no account holds its result. The sheet adds a row for it: 50000 -
// 150000 = -100000, and 150000 - 100000 on the liabilities side meets the 50000 of assets.
TEST(BalanceSheetTest, LossLowersThePassifThroughTheResultRow) {
    TestBook book;
    book.insert("2025-03-01", "VTE", {{"411", 50000, 0}, {"701", 0, 50000}});
    book.insert("2025-03-02", "ACH", {{"601", 150000, 0}, {"401", 0, 150000}});
    book.insert("2025-03-03", "BQ", {{"521", 20000, 0}, {"411", 0, 20000}});
    // Brings 521 back to zero, which must keep it off the sheet despite its movements.
    book.insert("2025-03-04", "BQ", {{"411", 20000, 0}, {"521", 0, 20000}});  // 521 back to zero

    const BalanceSheet sheet = balance_sheet(book.db, 2025);
    ASSERT_EQ(sheet.actif.size(), 1u);
    EXPECT_EQ(sheet.actif[0].code, "411");
    EXPECT_EQ(sheet.actif[0].amount, 50000);
    ASSERT_EQ(sheet.passif.size(), 2u);
    EXPECT_EQ(sheet.passif[0].code, "401");
    EXPECT_EQ(sheet.passif[1],
              (AccountAmount{"12/129", "Résultat de l'exercice (perte)", -100000}));
    EXPECT_EQ(sheet.total_actif(), 50000);
    EXPECT_EQ(sheet.total_passif(), 50000);

    // The extra sale turns the result to 250000 - 150000 = 100000, and the label changes from loss
    // to profit with the sign.
    book.insert("2025-03-05", "VTE", {{"411", 200000, 0}, {"701", 0, 200000}});
    EXPECT_EQ(balance_sheet(book.db, 2025).passif.back(),
              (AccountAmount{"12/129", "Résultat de l'exercice (bénéfice)", 100000}));
}

TEST(JournalTest, GeneralJournalFiltersByJournalAndMonth) {
    TestBook book;
    book.insert("2025-02-03", "VTE", {{"411", 1000, 0}, {"701", 0, 1000}}, "FAC-1");
    book.insert("2025-01-15", "ACH", {{"601", 400, 0}, {"401", 0, 400}}, "FA-9");
    book.insert("2025-02-01", "ACH", {{"601", 300, 0}, {"401", 0, 300}}, std::nullopt);
    // A February purchase of another year, there to show that the filter on the month does not
    // replace the one on the year.
    book.insert("2024-02-10", "ACH", {{"601", 50, 0}, {"401", 0, 50}});

    const auto all = journal_general(book.db, 2025);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].entry_date, "2025-01-15");
    EXPECT_EQ(all[0].account_code, "601");
    EXPECT_EQ(all[1].account_code, "401");
    EXPECT_EQ(all[2].entry_date, "2025-02-01");
    // An entry without a reference reads as an empty text in the row.
    EXPECT_EQ(all[2].reference, "");
    EXPECT_EQ(all[4].entry_date, "2025-02-03");

    const auto purchases_feb = journal_general(book.db, 2025, "ACH", 2);
    ASSERT_EQ(purchases_feb.size(), 2u);
    EXPECT_EQ(purchases_feb[0].debit, 300);

    // The journal code is trimmed and matched whatever its case. Over all periods, month 2 means
    // February of any year: two entries of two lines, from 2024 and 2025.
    EXPECT_EQ(journal_general(book.db, Scope::all(), " ach ", 2).size(), 4u);
    // A month out of range is refused, not answered with an empty list.
    EXPECT_THROW(journal_general(book.db, 2025, std::nullopt, 13), domain::ValueError);
}

TEST(JournalTest, CentralisingJournalTotalsPerJournal) {
    TestBook book;
    book.db.execute("INSERT INTO journals (code, name) VALUES ('ZZ', 'Journal importé')");
    book.insert("2025-02-03", "VTE", {{"411", 1000, 0}, {"701", 0, 1000}});
    book.insert("2025-02-04", "VTE", {{"411", 500, 0}, {"701", 0, 500}});
    book.insert("2025-03-01", "ACH", {{"601", 400, 0}, {"401", 0, 400}});
    book.insert("2025-03-02", "ZZ", {{"601", 7, 0}, {"401", 0, 7}});

    const auto totals = journal_centralisateur(book.db, 2025);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].journal_code, "ACH");
    EXPECT_EQ(totals[0].name, "Journal des achats");
    EXPECT_EQ(totals[0].debit, 400);
    EXPECT_EQ(totals[1].journal_code, "VTE");
    EXPECT_EQ(totals[1].debit, 1500);
    EXPECT_EQ(totals[1].credit, 1500);
    EXPECT_EQ(totals[2].name, "ZZ");  // not one of the six journals: its code

    // Journals without movement in the month get no row, so VTE is gone and ACH and ZZ remain.
    const auto march = journal_centralisateur(book.db, 2025, 3);
    ASSERT_EQ(march.size(), 2u);
    EXPECT_EQ(march[0].journal_code, "ACH");
}

// An account does not count as its own sub-account. The empty code gives false although it is a
// prefix of every code.
TEST(ChartTest, HasSubAccounts) {
    TestBook book;
    book.ensure_account("4110001", "Client A");
    EXPECT_TRUE(has_sub_accounts(book.db, "411"));
    EXPECT_TRUE(has_sub_accounts(book.db, "41"));
    EXPECT_FALSE(has_sub_accounts(book.db, "4110001"));
    EXPECT_FALSE(has_sub_accounts(book.db, "4119"));
    EXPECT_FALSE(has_sub_accounts(book.db, ""));
}

}  // namespace
}  // namespace ledrino::reports
