#pragma once
// The one rule deciding whether an entry may be posted: what the book must
// hold for it (an open year, a journal, a currency, active accounts, a cost
// centre) and the references reserved to the system's own entries. The book
// is asked through `PostingFacts`, so that one posting asks the database line
// by line while a batch or its preview asks tables read once; the issues come
// back as data, worded by `posting_refusal`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entry.hpp"

namespace ledrino::domain {

enum class PostingIssueKind {
    ClosedYear,         // value: the year
    UnknownJournal,     // value: the journal code
    UnknownCurrency,    // value: the resolved currency code
    ReservedReference,  // value: the reference
    UnknownAccount,     // value: the account code
    InactiveAccount,    // value: the account code
    UnknownCostCenter,  // value: the cost centre's id
    Unbalanced,         // value: empty
};

struct PostingIssue {
    PostingIssueKind kind;
    std::string value;
    friend bool operator==(const PostingIssue&, const PostingIssue&) = default;
};

// What the book says about the things an entry refers to.
class PostingFacts {
public:
    virtual ~PostingFacts() = default;
    virtual bool year_closed(int year) const = 0;
    // A journal of the six that also has its row in the book.
    virtual bool journal_exists(std::string_view code) const = 0;
    virtual bool currency_exists(std::string_view code) const = 0;
    // Absent for an unknown account; an account with no active flag counts as active.
    virtual std::optional<bool> account_active(std::string_view code) const = 0;
    virtual bool cost_center_exists(std::int64_t id) const = 0;
};

struct PostingOptions {
    bool reserved = false;  // the caller is the feature that owns reserved references
    bool system = false;    // written by the program: inactive accounts pass
};

// Every issue of the entry, in the order a posting refuses them: closed year,
// journal, currency (resolved against `central`), reserved reference, each
// line's account, cost centre, balance (fewer than two lines or debits ≠ credits).
std::vector<PostingIssue> posting_issues(const JournalEntry& entry, std::string_view central,
                                         const PostingFacts& facts, PostingOptions options = {});

// Checks the entry as posting does and throws the first refusal: the closed
// year first, then the entry's own validation (which resolves its currency),
// then the other issues. Nothing is thrown for an entry that may be posted.
void check_posting(JournalEntry& entry, std::string_view central, const PostingFacts& facts,
                   PostingOptions options = {});

// The refusal as the stores throw it (a full French sentence).
std::string posting_refusal(const PostingIssue& issue);

}  // namespace ledrino::domain
