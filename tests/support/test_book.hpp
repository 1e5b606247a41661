#pragma once
// The one place that builds books and entries for the tests, at the level a
// suite needs:
//  - entries: day(), Line, make_entry(), purchase(), debit()/credit();
//  - StoreBook / StoreTest: a fresh book file with its repository (data/);
//    `insert` writes past every check of posting, for report tests that must
//    hold what posting refuses (an unbalanced entry, an absent reference);
//  - book_options / ServiceBook: a book opened through the service, laid out
//    as the program finds it when run in the same folder (ledrino_data/ and
//    the machine folder .machine/).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::testing {

// ---- entries ------------------------------------------------------------------

inline domain::Date day(const std::string& iso) {
    return domain::parse_iso_date(iso).value();
}

struct Line {
    std::string account;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string label{};
};

inline Line debit(const std::string& account, std::int64_t minor, const std::string& label = {}) {
    return {account, minor, 0, label};
}
inline Line credit(const std::string& account, std::int64_t minor, const std::string& label = {}) {
    return {account, 0, minor, label};
}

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
    for (const auto& l : lines) e.lines.emplace_back(l.account, l.label, l.debit, l.credit);
    return e;
}

// 601 debit / 401 credit.
inline domain::JournalEntry purchase(const std::string& date, std::int64_t minor = 100000,
                                     const std::string& reference = {}) {
    return make_entry(date, "ACH", "Achat fournitures", {{"601", minor, 0}, {"401", 0, minor}},
                      reference);
}

// ---- a book file and its repository ---------------------------------------------

class StoreBook {
public:
    StoreBook() : db(data::connect(file())), repo(db) {
        data::init_db(db);
        repo.set_clock([] { return std::string("2025-03-01T10:20:30"); });
    }

    std::filesystem::path file() const { return dir.path() / "ledrino.db"; }

    // Through the entry store, with all its checks.
    std::int64_t post(domain::JournalEntry e) { return repo.post(e); }

    // Plain inserts, with any account of the lines the chart lacks; an absent
    // reference is stored as NULL. Returns the entry's id.
    std::int64_t insert(const std::string& date, const std::string& journal,
                        const std::vector<Line>& lines,
                        const std::optional<std::string>& reference = std::string(),
                        const std::string& description = "Écriture") {
        data::Transaction tx(db);
        for (const auto& line : lines) ensure_account(line.account);
        ++inserted_;
        db.execute(
            "INSERT INTO entries (entry_date, journal_code, description, reference, entry_number)"
            " VALUES (?, ?, ?, ?, ?)",
            date, journal, description, reference,
            "ECR-" + date.substr(0, 4) + "-" + std::to_string(1000000 + inserted_).substr(1));
        const std::int64_t id = db.last_insert_rowid();
        for (const auto& line : lines)
            db.execute(
                "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit)"
                " VALUES (?, ?, ?, ?, ?)",
                id, line.account, line.label, line.debit, line.credit);
        tx.commit();
        return id;
    }

    void ensure_account(const std::string& code, const std::string& name = {}) {
        db.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES (?, ?, 'M')", code,
                   name.empty() ? "Compte " + code : name);
    }

    std::int64_t count(const std::string& sql) {
        return db.query_value<std::int64_t>(sql).value_or(-1);
    }
    std::string text(const std::string& sql) {
        return db.query_value<std::string>(sql).value_or("<null>");
    }

    TempDir dir;
    data::Database db;
    data::Repository repo;

private:
    int inserted_ = 0;
};

// The same as a GoogleTest fixture.
class StoreTest : public ::testing::Test, public StoreBook {};

// ---- a book opened through the service --------------------------------------------

// The book of `folder` as the program sees it when started there.
inline service::ServiceOptions book_options(
    const std::filesystem::path& folder,
    service::FrontEnd front_end = service::FrontEnd::CommandLine) {
    service::ServiceOptions options;
    options.data_dir = folder / "ledrino_data";
    options.machine_dir = folder / ".machine";
    options.front_end = front_end;
    return options;
}

// A temporary folder for a book, and the service over it once opened.
class ServiceBook {
public:
    service::ServiceOptions options(
        service::FrontEnd front_end = service::FrontEnd::CommandLine) const {
        return book_options(dir.path(), front_end);
    }
    std::filesystem::path data_dir() const { return dir.path() / "ledrino_data"; }
    std::filesystem::path machine_dir() const { return dir.path() / ".machine"; }
    std::filesystem::path config_file() const { return data_dir() / "config.json"; }

    service::LedrinoService& open(service::FrontEnd front_end = service::FrontEnd::CommandLine) {
        service.reset();
        service = std::make_unique<service::LedrinoService>(options(front_end));
        return *service;
    }

    // One balanced entry, `debit` against `credit`, posted through the service.
    std::int64_t post(const std::string& date, const std::string& journal,
                      const std::string& debit_account, const std::string& credit_account,
                      std::int64_t minor, const std::string& label = "Vente") {
        auto entry = domain::JournalEntry::simple_minor(day(date), journal, label, debit_account,
                                                        credit_account, minor);
        return service->post(entry);
    }

    TempDir dir;
    std::unique_ptr<service::LedrinoService> service;
};

}  // namespace ledrino::testing
