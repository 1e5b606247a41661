/*
 * Checks the rules an entry must meet before it is posted, using a small fixed book for the facts
 * about years, journals, currencies, accounts and cost centres. The first test compares the full
 * list that posting_issues returns, while the second calls check_posting, which throws instead,
 * and compares the French message. Entries in both come from one helper, so a change to that
 * helper or to the stub book moves the expected results of both tests.
 */
#include "domain/posting_check.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/entry_kinds.hpp"
#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

// A book of a few facts: 2023 closed, the six journals but CAI, CDF and USD,
// 601 and 401 active, 602 inactive, cost centre 1.
class SmallBook final : public PostingFacts {
public:
    bool year_closed(int year) const override { return year == 2023; }
    bool journal_exists(std::string_view code) const override {
        return code != "CAI" &&
               (code == "ACH" || code == "VTE" || code == "BQ" || code == "OD" || code == "AN");
    }
    bool currency_exists(std::string_view code) const override {
        return code == "CDF" || code == "USD";
    }
    // Three answers, not two: true is active, false is known but inactive, and nullopt is unknown.
    // The cases below rely on the difference, as 602 must give InactiveAccount and 999
    // UnknownAccount.
    std::optional<bool> account_active(std::string_view code) const override {
        if (code == "601" || code == "401") return true;
        if (code == "602") return false;
        return std::nullopt;
    }
    bool cost_center_exists(std::int64_t id) const override { return id == 1; }
};

// Debit lines come first in the given order, then a single credit line. The two sides are not
// forced to agree, which is how the tests build unbalanced entries. The currency is left unset for
// the check to resolve.
JournalEntry entry(const std::string& date, const std::string& journal,
                   const std::vector<std::pair<std::string, std::int64_t>>& debits,
                   const std::string& credit_account, std::int64_t credit,
                   const std::string& reference = {}) {
    JournalEntry e;
    e.entry_date = parse_iso_date(date).value();
    e.journal_code = journal;
    e.description = "x";
    e.reference = reference;
    for (const auto& [account, amount] : debits) e.lines.emplace_back(account, "", amount, 0);
    e.lines.emplace_back(credit_account, "", 0, credit);
    return e;
}

using K = PostingIssueKind;

// Comparing whole vectors pins the order and the number of issues as well as their kinds. In the
// second case the debits 10 + 5 differ from the credit 10, so Unbalanced closes the list with an
// empty detail.
TEST(PostingCheckTest, IssuesComeInTheOrderPostingRefusesThem) {
    const SmallBook book;
    struct Case {
        const char* name;
        JournalEntry entry;
        PostingOptions options;
        std::vector<PostingIssue> issues;
    };
    // The stub knows only "CDF" and "USD" in capitals. The expected detail "EUR" shows that the
    // code is upper-cased before the lookup and reported in that form.
    JournalEntry foreign = entry("2025-01-02", "ACH", {{"601", 10}}, "401", 10);
    foreign.currency = "eur";
    JournalEntry with_center = entry("2025-01-02", "ACH", {{"601", 10}}, "401", 10);
    // Only cost centre 1 exists in the stub, so 7 is refused and its id comes back as text.
    with_center.cost_center_id = 7;
    const std::vector<Case> cases{
        {"clean", entry("2025-01-02", "ACH", {{"601", 10}}, "401", 10), {}, {}},
        {"everything wrong at once",
         entry("2023-05-01", "CAI", {{"999", 10}, {"602", 5}}, "401", 10, "bal-521"),
         {},
         {{K::ClosedYear, "2023"},
          {K::UnknownJournal, "CAI"},
          {K::UnknownAccount, "999"},
          {K::InactiveAccount, "602"},
          {K::Unbalanced, ""}}},
        {"reserved before accounts",
         entry("2025-01-02", "OD", {{"999", 10}}, "401", 10, "Reeval-2025"),
         {},
         {{K::ReservedReference, "Reeval-2025"}, {K::UnknownAccount, "999"}}},
        {"the owning feature and the program",
         entry("2025-01-02", "AN", {{"602", 10}}, "401", 10, "BILAN-INITIAL"),
         {.reserved = true, .system = true},
         {}},
        {"currency resolved upper-case", foreign, {}, {{K::UnknownCurrency, "EUR"}}},
        {"cost centre", with_center, {}, {{K::UnknownCostCenter, "7"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posting_issues(c.entry, "CDF", book, c.options), c.issues) << c.name;
}

TEST(PostingCheckTest, RefusalsAreWordedAsTheStoreThrowsThem) {
    const SmallBook book;
    struct Case {
        JournalEntry entry;
        std::string message;
    };
    const std::vector<Case> cases{
        // The closed year comes before the entry's own validation.
        {entry("2023-05-01", "ACH", {{"601", 10}}, "401", 9),
         "L'exercice 2023 est clôturé : rouvrez-le pour y enregistrer une écriture."},
        {entry("2025-01-02", "OD", {{"601", 10}}, "401", 10, "reeval-1"),
         "La référence « REEVAL-… » est réservée à la réévaluation des devises : choisissez-en "
         "une autre."},
        {entry("2025-01-02", "OD", {{"601", 10}}, "401", 10, "BAL-601"),
         "Cette référence est réservée au bilan initial et aux reprises de balance (Clôture → « "
         "Bilan initial & reprise de balance… ») : choisissez-en une autre."},
        {entry("2025-01-02", "ACH", {{"602", 10}}, "401", 10),
         "Le compte 602 est désactivé : réactivez-le (Plan comptable) ou choisissez un autre "
         "compte."},
    };
    for (const auto& c : cases) {
        // A copy is needed because the cases are const and check_posting writes the resolved
        // currency into the entry it is given.
        JournalEntry e = c.entry;
        try {
            check_posting(e, "CDF", book);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ValueError& error) {
            // The reference "reeval-1" is refused like "REEVAL-…", so the reserved prefix is
            // matched whatever its case.
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // An unbalanced entry in an open year is refused by its own validation.
    JournalEntry unbalanced = entry("2025-01-02", "ACH", {{"601", 10}}, "401", 9);
    // Debit 10 against credit 9 has its own exception type, so this case is kept out of the table
    // of messages.
    EXPECT_THROW(check_posting(unbalanced, "CDF", book), UnbalancedEntryError);
    JournalEntry fine = entry("2025-01-02", "ACH", {{"601", 10}}, "401", 10);
    EXPECT_NO_THROW(check_posting(fine, "CDF", book));
    EXPECT_EQ(fine.currency, "CDF");  // resolved on the entry
}

}  // namespace
}  // namespace ledrino::domain
