/*
 * Answers questions about years, codes and accounts for a posting check, either with one query per
 * question or from containers filled once in a constructor. The per-question answers follow later
 * changes to the tables, while the loaded ones stay as they were at construction. Both sides go
 * through active_flag and domain::is_journal, so a rule added to one has to be added to the other.
 */
#include "data/posting_checks.hpp"

#include "data/sqlite.hpp"
#include "domain/journal.hpp"

namespace ledrino::data {

namespace {

// NULL is active, else the integer value decides.
bool active_flag(const Statement& st, int column) {
    return st.is_null(column) || st.get_int64(column) != 0;
}

}  // namespace

bool BookPostingFacts::year_closed(int year) const {
    return db_.query_value<std::int64_t>("SELECT 1 FROM closures WHERE year = ?", year).has_value();
}

bool BookPostingFacts::journal_exists(std::string_view code) const {
    // A stored row is not enough: the code must also pass domain::is_journal, and one that fails
    // it costs no query.
    return domain::is_journal(code) &&
           db_.query_value<std::int64_t>("SELECT 1 FROM journals WHERE code = ?", code).has_value();
}

bool BookPostingFacts::currency_exists(std::string_view code) const {
    return db_.query_value<std::int64_t>("SELECT 1 FROM currencies WHERE code = ?", code)
        .has_value();
}

// Has three answers: nullopt for a code with no row, false for a row whose active is 0, true for
// NULL or another integer.
std::optional<bool> BookPostingFacts::account_active(std::string_view code) const {
    Statement st = db_.prepare("SELECT active FROM accounts WHERE code = ?");
    st.bind_text(1, code);
    if (!st.step()) return std::nullopt;
    return active_flag(st, 0);
}

bool BookPostingFacts::cost_center_exists(std::int64_t id) const {
    return db_.query_value<std::int64_t>("SELECT 1 FROM cost_centers WHERE id = ?", id).has_value();
}

PostingChecks::PostingChecks(Database& db) {
    {
        // The braces end each Statement before the next one is prepared.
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
        Statement st = db.prepare("SELECT code, active FROM accounts");
        while (st.step()) accounts_.insert_or_assign(st.get_text(0), active_flag(st, 1));
    }
    {
        Statement st = db.prepare("SELECT id FROM cost_centers");
        while (st.step()) cost_centers_.insert(st.get_int64(0));
    }
}

bool PostingChecks::journal_exists(std::string_view code) const {
    return domain::is_journal(code) && journals_.count(std::string(code)) != 0;
}

std::optional<bool> PostingChecks::account_active(std::string_view code) const {
    const auto it = accounts_.find(std::string(code));
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ledrino::data
