/*
 * Gives each test its own SQLite file: the fixture connects to it, sets up the schema and pins the
 * repository's clock before the test body runs. Tests turn short line lists into journal entries
 * with the builders, post them through the fixture and then check the stored rows with plain SQL.
 */
#pragma once
// A fresh book in a temporary folder with its repository, and small builders
// for the entry-store tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "support/program_runner.hpp"

namespace ledrino::data::test {

inline domain::Date day(const std::string& iso) {
    return domain::parse_iso_date(iso).value();
}

struct Line {
    std::string account;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string label{};
};

inline domain::JournalEntry make_entry(const std::string& date, const std::string& journal,
                                       const std::string& description,
                                       const std::vector<Line>& lines,
                                       const std::string& reference = {},
                                       const std::string& currency = {}) {
    domain::JournalEntry e;
    e.entry_date = day(date);
    e.journal_code = journal;
    e.description = description;
    e.reference = reference;
    e.currency = currency;
    // Line keeps the label last so that a test can leave it out, while the entry's line takes it
    // second, before the two amounts.
    for (const auto& l : lines) e.lines.emplace_back(l.account, l.label, l.debit, l.credit);
    return e;
}

// 601 debit / 401 credit.
inline domain::JournalEntry purchase(const std::string& date, std::int64_t minor = 100000,
                                     const std::string& reference = {}) {
    return make_entry(date, "ACH", "Achat fournitures", {{"601", minor, 0}, {"401", 0, minor}},
                      reference);
}

class StoreTest : public ::testing::Test {
protected:
    // file() is called while db is being initialised, which works only because dir is declared,
    // and so built, first.
    StoreTest() : db(connect(file())), repo(db) {
        init_db(db);
        repo.set_clock([] { return std::string("2025-03-01T10:20:30"); });
    }

    std::filesystem::path file() const { return dir.path() / "ledrino.db"; }

    std::int64_t post(domain::JournalEntry e) { return repo.post(e); }

    std::int64_t count(const std::string& sql) {
        // A query that yields no value gives -1, which no COUNT(*) can return, so it can't pass
        // for zero.
        return db.query_value<std::int64_t>(sql).value_or(-1);
    }
    std::string text(const std::string& sql) {
        return db.query_value<std::string>(sql).value_or("<null>");
    }

    // Destruction runs in reverse order: repo, then db, then the folder that holds the database
    // file.
    ledrino::testing::TempDir dir;
    Database db;
    Repository repo;
};

}  // namespace ledrino::data::test
