#pragma once
// What the posting rule (domain/posting_check) asks of the book, answered two
// ways: `BookPostingFacts` asks the database at each question (one posting),
// `PostingChecks` reads the closed years, journals, currencies, accounts and
// cost centres once — one query per table — so that a batch and its preview
// are checked without one lookup per line. Both answer alike, so an entry the
// preview accepts is one the store accepts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/posting_check.hpp"

namespace ledrino::data {

class Database;

class BookPostingFacts final : public domain::PostingFacts {
public:
    explicit BookPostingFacts(Database& db) : db_(db) {}
    bool year_closed(int year) const override;
    bool journal_exists(std::string_view code) const override;
    bool currency_exists(std::string_view code) const override;
    std::optional<bool> account_active(std::string_view code) const override;
    bool cost_center_exists(std::int64_t id) const override;

private:
    Database& db_;
};

class PostingChecks final : public domain::PostingFacts {
public:
    // Run it inside the writing transaction so that what is checked is what
    // the writes build on.
    explicit PostingChecks(Database& db);

    bool year_closed(int year) const override { return closed_years_.count(year) != 0; }
    bool journal_exists(std::string_view code) const override;
    bool currency_exists(std::string_view code) const override {
        return currencies_.count(std::string(code)) != 0;
    }
    std::optional<bool> account_active(std::string_view code) const override;
    bool cost_center_exists(std::int64_t id) const override { return cost_centers_.count(id) != 0; }

    // Every issue of the entry (domain::posting_issues against these tables).
    std::vector<domain::PostingIssue> issues(const domain::JournalEntry& entry,
                                             std::string_view central,
                                             domain::PostingOptions options = {}) const {
        return domain::posting_issues(entry, central, *this, options);
    }

private:
    std::unordered_set<int> closed_years_;
    std::unordered_set<std::string> journals_;
    std::unordered_set<std::string> currencies_;
    std::unordered_map<std::string, bool> accounts_;
    std::unordered_set<std::int64_t> cost_centers_;
};

}  // namespace ledrino::data
