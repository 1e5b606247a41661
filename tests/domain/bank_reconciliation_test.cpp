/*
 * Checks the steps of a bank reconciliation: pairing statement lines with book movements,
 * converting ledger amounts to the statement's currency, proposing a counterpart account,
 * computing the remaining difference and building a key that recognises a line already seen. The
 * functions are called separately on literal data, with no shared state. Amounts are signed
 * integers, and a pair needs the same sign as well as the same figure.
 */
#include "domain/bank_reconciliation.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ledrino::domain::bank {
namespace {

Date d(int y, unsigned m, unsigned day) {
    return *make_date(y, m, day);
}

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Each pair is {statement id, book id}, and an id is used at most once. Among equal amounts the
// nearest date wins, before or after: on the 12th, a movement on the 13th beats one on the 9th.
// Ids left over are reported per side, to_book for the statement and outstanding for the book.
TEST(MatchStatement, NearestDateExactAmountOneToOne) {
    struct Case {
        const char* name;
        std::vector<StatementItem> statement;
        std::vector<BookMovement> book;
        Pairs pairs;
        std::vector<std::int64_t> to_book, outstanding;
    } cases[] = {
        {"equal distance: first in book order",
         {{1, d(2026, 3, 12), 5000000}},
         {{10, d(2026, 3, 10), 5000000}, {11, d(2026, 3, 14), 5000000}},
         {{1, 10}},
         {},
         {11}},
        {"nearer after beats farther before",
         {{1, d(2026, 3, 12), 700}},
         {{10, d(2026, 3, 9), 700}, {11, d(2026, 3, 13), 700}},
         {{1, 11}},
         {},
         {10}},
        {"two statement lines, one movement",
         {{1, d(2026, 3, 5), -100000}, {2, d(2026, 3, 5), -100000}},
         {{10, d(2026, 3, 5), -100000}},
         {{1, 10}},
         {2},
         {}},
        {"four days away is outside the window",
         {{1, d(2026, 3, 12), 900}},
         {{10, d(2026, 3, 16), 900}, {11, d(2026, 3, 8), 900}},
         {},
         {1},
         {10, 11}},
        {"sign and amount must be exact",
         {{1, d(2026, 3, 12), 900}},
         {{10, d(2026, 3, 12), -900}, {11, d(2026, 3, 12), 901}},
         {},
         {1},
         {10, 11}},
        {"same day: first line id wins, then the next",
         {{1, d(2026, 3, 12), 50}, {2, d(2026, 3, 12), 50}},
         {{10, d(2026, 3, 12), 50}, {11, d(2026, 3, 12), 50}},
         {{1, 10}, {2, 11}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const MatchResult r = match_statement(c.statement, c.book);
        EXPECT_EQ(r.pairs, c.pairs) << c.name;
        EXPECT_EQ(r.unmatched_statement, c.to_book) << c.name;
        EXPECT_EQ(r.unmatched_book, c.outstanding) << c.name;
    }
}

// The entry's own rate takes priority over the book's: 285 000 000 / 2850 = 100 000 exactly,
// whereas the 2900 also passed would give about 98 276.
TEST(CentralIn, ExpressesLedgerAmountsInTheStatementCurrency) {
    // Central statement: unchanged whatever the entry.
    EXPECT_EQ(central_in(285000000, "USD", 2850.0, "CDF", "CDF", std::nullopt), 285000000);
    // An entry booked in USD at 2850 goes back at its own rate.
    EXPECT_EQ(central_in(285000000, "USD", 2850.0, "USD", "CDF", 2900.0), 100000);
    // An entry in the central currency goes at the book's USD rate.
    EXPECT_EQ(central_in(290000000, "CDF", 1.0, "USD", "CDF", 2900.0), 100000);
    // Halves to the even neighbour: 5 / 2 = 2.5 → 2, 7 / 2 = 3.5 → 4.
    EXPECT_EQ(central_in(5, "USD", 2.0, "USD", "CDF", std::nullopt), 2);
    EXPECT_EQ(central_in(7, "USD", 2.0, "USD", "CDF", std::nullopt), 4);
    // No usable rate: unchanged.
    EXPECT_EQ(central_in(1234, "CDF", std::nullopt, "USD", "CDF", 0.0), 1234);
}

// Learned patterns are matched as substrings regardless of case and come before the built-in
// keywords. "frais tenue avril" contains both "TENUE" and "frais tenue", but only the second is
// long enough to count, hence 6279. A label that matches nothing falls back to 471.
TEST(SuggestCounterpart, LearnedPatternsThenKeywordsThenSuspense) {
    const std::vector<std::pair<std::string, std::string>> learned = {
        {"FRAIS TENUE COMPTE MARS", "6278"}, {"TENUE", "6271"}, {"frais tenue", "6279"}};
    EXPECT_EQ(suggest_counterpart("Prlv FRAIS TENUE COMPTE MARS 2026", learned), "6278");
    // "TENUE" is 5 characters: never used; the shorter learned match loses to the longer.
    EXPECT_EQ(suggest_counterpart("tenue", learned), "627");
    EXPECT_EQ(suggest_counterpart("frais tenue avril", learned), "6279");
    EXPECT_EQ(suggest_counterpart("AGIOS T1", {}), "627");
    EXPECT_EQ(suggest_counterpart("Intérêts créditeurs", {}), "771");
    EXPECT_EQ(suggest_counterpart("VIREMENT CLIENT KABILA", {}), "471");
    // The key is trimmed at the start, upper-cased and cut at 60 characters: the 8 of "FRAIS É "
    // plus 52. The accented letter is converted too and counts as one character, although it takes
    // two bytes in UTF-8.
    EXPECT_EQ(learned_key("  Frais é " + std::string(80, 'x')), "FRAIS É " + std::string(52, 'X'));
}

// The flag on each movement says whether it is pointed. The book balance takes them all: 1 000 000
// − 150 000 + 200 000 − 50 000 = 1 000 000. Removing the unpointed ones gives 850 000, which is 50
// 000 more than the statement's 800 000.
TEST(Reconcile, BookStatementAndUnpointedGiveTheDifference) {
    const Reconciliation r =
        reconcile("521", d(2026, 3, 31), "CDF", 800000,
                  {{1000000, true}, {-150000, true}, {200000, false}, {-50000, false}});
    EXPECT_EQ(r.book_balance, 1000000);
    EXPECT_EQ(r.unpointed_debit, 200000);
    EXPECT_EQ(r.unpointed_credit, 50000);
    EXPECT_EQ(r.ecart(), 50000);
    EXPECT_FALSE(r.is_reconciled());
    EXPECT_TRUE(reconcile("521", d(2026, 3, 31), "CDF", 850000, {{1000000, true}, {-150000, true}})
                    .is_reconciled());
}

// The repeat number keeps two identical lines of a statement apart. Number 1 must give the same
// key as leaving it out, or a first occurrence would have two keys.
TEST(DedupHash, SameLineSameKeyRepeatsNumbered) {
    const std::string first = dedup_hash("521", d(2026, 3, 2), -1000, "Frais", "");
    EXPECT_EQ(first,
              "4607fd344b5c1bfcc91ca55e6fcd395a86c17dbd");  // sha1 of "521|2026-03-02|-1000|Frais|"
    EXPECT_EQ(first, dedup_hash("521", d(2026, 3, 2), -1000, "Frais", "", 1));
    EXPECT_NE(first, dedup_hash("521", d(2026, 3, 2), -1000, "Frais", "", 2));
    EXPECT_NE(first, dedup_hash("5211", d(2026, 3, 2), -1000, "Frais", ""));
}

}  // namespace
}  // namespace ledrino::domain::bank
