#include "data/posting_checks.hpp"

#include "data/sqlite.hpp"
#include "domain/journal.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_opening_reference(std::string_view journal, std::string_view reference) {
    const std::string ref = domain::upper_ascii(reference);
    return (journal == "AN" && (ref == "BILAN-INITIAL" || starts_with(ref, "REPRISE-"))) ||
           (journal == "OD" && starts_with(ref, "BAL-"));
}

bool is_reserved_reference(std::string_view journal, std::string_view reference) {
    return (journal == "OD" && starts_with(domain::upper_ascii(reference), "REEVAL-")) ||
           is_opening_reference(journal, reference);
}

PostingChecks::PostingChecks(Database& db) {
    {
        Statement st = db.prepare("SELECT year FROM closures");
        while (st.step()) closed_years_.insert(static_cast<int>(st.get_int64(0)));
    }
    {
        Statement st = db.prepare("SELECT code FROM journals");
        while (st.step()) journals_.insert(st.get_text(0));
    }
    {
        Statement st = db.prepare("SELECT code FROM currencies");
        while (st.step()) currencies_.insert(st.get_text(0));
    }
    {
        // Read the flag as the store's own check does: NULL is active, else its
        // integer value decides.
        Statement st = db.prepare("SELECT code, active FROM accounts");
        while (st.step())
            accounts_.insert_or_assign(st.get_text(0), st.is_null(1) || st.get_int64(1) != 0);
    }
}

bool PostingChecks::journal_exists(std::string_view code) const {
    return domain::is_journal(code) && journals_.count(std::string(code)) != 0;
}

std::optional<bool> PostingChecks::account_active(const std::string& code) const {
    const auto it = accounts_.find(code);
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
}

std::vector<PostingIssue> PostingChecks::issues(const domain::JournalEntry& entry,
                                                std::string_view central, bool reserved,
                                                bool system) const {
    std::vector<PostingIssue> out;
    const int year = static_cast<int>(entry.entry_date.year());
    if (year_closed(year)) out.push_back({PostingIssueKind::ClosedYear, std::to_string(year)});
    if (!journal_exists(entry.journal_code))
        out.push_back({PostingIssueKind::UnknownJournal, entry.journal_code});
    const std::string currency = domain::resolve_book_currency(entry.currency, central);
    if (!currency_exists(currency)) out.push_back({PostingIssueKind::UnknownCurrency, currency});
    for (const auto& line : entry.lines) {
        const auto active = account_active(line.account_code());
        if (!active)
            out.push_back({PostingIssueKind::UnknownAccount, line.account_code()});
        else if (!*active && !system)
            out.push_back({PostingIssueKind::InactiveAccount, line.account_code()});
    }
    if (!reserved && is_reserved_reference(entry.journal_code, entry.reference))
        out.push_back({PostingIssueKind::ReservedReference, entry.reference});
    if (!entry.is_balanced() || entry.lines.size() < 2)
        out.push_back({PostingIssueKind::Unbalanced, {}});
    return out;
}

}  // namespace ledrino::data
