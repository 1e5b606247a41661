/*
 * Decides whether an entry may be posted and words the refusal. posting_issues gathers the
 * problems as data and leaves the entry unchanged, so a preview can show them together;
 * check_posting runs it after the closed-year test and the entry's own validation, and throws the
 * first issue left. Both ask the book only through PostingFacts, and posting_refusal turns an
 * issue into the sentence thrown. Moving a check inside posting_issues therefore changes which
 * refusal a user meets first.
 */
#include "domain/posting_check.hpp"

#include "domain/entry_kinds.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"

namespace ledrino::domain {

std::vector<PostingIssue> posting_issues(const JournalEntry& entry, std::string_view central,
                                         const PostingFacts& facts, PostingOptions options) {
    std::vector<PostingIssue> out;
    const int year = static_cast<int>(entry.entry_date.year());
    if (facts.year_closed(year))
        out.push_back({PostingIssueKind::ClosedYear, std::to_string(year)});
    if (!facts.journal_exists(entry.journal_code))
        out.push_back({PostingIssueKind::UnknownJournal, entry.journal_code});
    const std::string currency = resolve_book_currency(entry.currency, central);
    if (!facts.currency_exists(currency))
        out.push_back({PostingIssueKind::UnknownCurrency, currency});
    if (!options.reserved && is_reserved_reference(entry.journal_code, entry.reference))
        out.push_back({PostingIssueKind::ReservedReference, entry.reference});
    for (const auto& line : entry.lines) {
        // The answer has three states: absent means unknown and is reported even for system
        // entries, while false is let through when options.system is set. An account used on two
        // lines is reported twice.
        const auto active = facts.account_active(line.account_code());
        if (!active)
            out.push_back({PostingIssueKind::UnknownAccount, line.account_code()});
        else if (!*active && !options.system)
            out.push_back({PostingIssueKind::InactiveAccount, line.account_code()});
    }
    if (entry.cost_center_id && !facts.cost_center_exists(*entry.cost_center_id))
        out.push_back({PostingIssueKind::UnknownCostCenter, std::to_string(*entry.cost_center_id)});
    if (!entry.is_balanced() || entry.lines.size() < 2)
        out.push_back({PostingIssueKind::Unbalanced, {}});
    return out;
}

void check_posting(JournalEntry& entry, std::string_view central, const PostingFacts& facts,
                   PostingOptions options) {
    const int year = static_cast<int>(entry.entry_date.year());
    // Tested ahead of validate() so that a closed year is refused before any fault of the entry
    // itself; the same test in posting_issues would come too late for that.
    if (facts.year_closed(year)) throw ValueError(closed_year_for_posting(year));
    entry.currency = resolve_book_currency(entry.currency, central);
    entry.validate();
    // Unbalanced is passed over, so in this function the balance rests on validate() alone.
    for (const auto& issue : posting_issues(entry, central, facts, options))
        if (issue.kind != PostingIssueKind::Unbalanced) throw ValueError(posting_refusal(issue));
}

std::string posting_refusal(const PostingIssue& issue) {
    switch (issue.kind) {
        case PostingIssueKind::ClosedYear:
            // posting_issues wrote this value with std::to_string, so it parses back; an issue
            // built by hand with text that is no number would make std::stoi throw.
            return closed_year_for_posting(std::stoi(issue.value));
        case PostingIssueKind::UnknownJournal:
            return unknown_journal(issue.value);
        case PostingIssueKind::UnknownCurrency:
            return unknown_currency_for_posting(issue.value);
        case PostingIssueKind::ReservedReference:
            // The reserved kinds differ by their references alone.
            return is_kind(REVALUATION, REVALUATION.journal, issue.value)
                       ? reserved_revaluation_reference()
                       : reserved_opening_reference();
        case PostingIssueKind::UnknownAccount:
            return unknown_account(issue.value);
        case PostingIssueKind::InactiveAccount:
            return inactive_account(issue.value);
        case PostingIssueKind::UnknownCostCenter:
            return unknown_cost_center(std::stoll(issue.value));
        case PostingIssueKind::Unbalanced:
            break;
    }
    return "Écriture déséquilibrée : le total des débits doit égaler le total des crédits.";
}

}  // namespace ledrino::domain
