#pragma once
// A small book in a temporary folder for the report tests. Entries are written
// with plain inserts: the reports only read lines, entries and the chart, and a
// fixture must also be able to hold what posting would refuse (an unbalanced
// entry, a line without a label, an absent reference).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "support/program_runner.hpp"

namespace ledrino::reports::test {

struct Line {
    std::string code;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string label = "ligne";
};

class TestBook {
public:
    TestBook() : db_(data::connect(dir_.path() / "ledrino.db")) { data::init_db(db_); }

    data::Database& db() { return db_; }

    // Writes the entry (and any account of its lines the chart lacks); returns its id.
    // An absent reference is stored as NULL.
    std::int64_t post(const std::string& date, const std::string& journal,
                      const std::vector<Line>& lines,
                      const std::optional<std::string>& reference = std::string(),
                      const std::string& description = "Écriture") {
        data::Transaction tx(db_);
        for (const auto& line : lines) ensure_account(line.code);
        ++count_;
        db_.execute(
            "INSERT INTO entries (entry_date, journal_code, description, reference, entry_number)"
            " VALUES (?, ?, ?, ?, ?)",
            date, journal, description, reference,
            "ECR-" + date.substr(0, 4) + "-" + std::to_string(1000000 + count_).substr(1));
        const std::int64_t id = db_.last_insert_rowid();
        for (const auto& line : lines)
            db_.execute(
                "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit)"
                " VALUES (?, ?, ?, ?, ?)",
                id, line.code, line.label, line.debit, line.credit);
        tx.commit();
        return id;
    }

    void ensure_account(const std::string& code, const std::string& name = {}) {
        db_.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES (?, ?, 'M')", code,
                    name.empty() ? "Compte " + code : name);
    }

private:
    ledrino::testing::TempDir dir_;
    data::Database db_;
    int count_ = 0;
};

}  // namespace ledrino::reports::test
