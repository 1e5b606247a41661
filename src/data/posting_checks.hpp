#pragma once
// The checks `Repository::post` makes against the book (closed years,
// journals, currencies, accounts and their active flag, reserved references),
// with the book's reference data read once — one query per table — so that a
// batch of entries is checked without one lookup per line. The batch preview
// and the store's batch posting both use this, so an entry the preview accepts
// is one the store accepts.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/entry.hpp"

namespace ledrino::data {

class Database;

enum class PostingIssueKind {
    ClosedYear,         // value: the year
    UnknownJournal,     // value: the journal code
    UnknownCurrency,    // value: the resolved currency code
    UnknownAccount,     // value: the account code
    InactiveAccount,    // value: the account code
    ReservedReference,  // value: the reference
    Unbalanced,         // value: empty
};

struct PostingIssue {
    PostingIssueKind kind;
    std::string value;
    friend bool operator==(const PostingIssue&, const PostingIssue&) = default;
};

// Journal OD with a reference beginning "REEVAL-" (revaluation), journal AN with
// "BILAN-INITIAL" or a reference beginning "REPRISE-", journal OD with a
// reference beginning "BAL-" (openings): written only by their own features.
// Compared upper-case.
bool is_reserved_reference(std::string_view journal, std::string_view reference);
// The opening references alone (AN "BILAN-INITIAL"/"REPRISE-…", OD "BAL-…").
bool is_opening_reference(std::string_view journal, std::string_view reference);

class PostingChecks {
public:
    // Reads the closed years, the journals, the currencies and the accounts
    // with their active flag. Run it inside the writing transaction so that
    // what is checked is what the writes build on.
    explicit PostingChecks(Database& db);

    bool year_closed(int year) const { return closed_years_.count(year) != 0; }
    // A journal of the six that also has its row in the book.
    bool journal_exists(std::string_view code) const;
    bool currency_exists(const std::string& code) const { return currencies_.count(code) != 0; }
    // Absent for an unknown account; an account with no active flag counts as active.
    std::optional<bool> account_active(const std::string& code) const;

    // Every issue of the entry, in this order: closed year, journal, currency
    // (resolved against `central`), each line's account, reserved reference
    // (unless `reserved`), balance. Inactive accounts pass when `system`.
    std::vector<PostingIssue> issues(const domain::JournalEntry& entry, std::string_view central,
                                     bool reserved = false, bool system = false) const;

private:
    std::unordered_set<int> closed_years_;
    std::unordered_set<std::string> journals_;
    std::unordered_set<std::string> currencies_;
    std::unordered_map<std::string, bool> accounts_;
};

}  // namespace ledrino::data
