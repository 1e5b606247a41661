// A writer killed at random instants leaves the book as before or after each
// operation: a sound file, an intact chain, balanced entries, unique numbers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/entry_links.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "support/program_runner.hpp"

namespace ledrino::data {
namespace {

namespace fs = std::filesystem;

// Posts and deletes for ever; only a signal ends it.
[[noreturn]] void churn(const fs::path& file, unsigned seed) {
    try {
        // The child opens its own connection after the fork, because an SQLite connection must not
        // be carried across one; for the same reason the parent has none open at that moment.
        Database db = connect(file);
        Repository repo(db);
        std::mt19937 rng(seed);
        const char* accounts[] = {"601", "401", "521", "571", "701", "622", "411"};
        for (;;) {
            // 0 to 6 posts, 7 and 8 delete one entry, 9 deletes up to three, so the book tends to
            // grow between deletions.
            const unsigned action = rng() % 10;
            if (action < 7) {
                domain::JournalEntry e;
                // Days stop at 28 so that make_date has a value in every month, February included;
                // the result is dereferenced unchecked.
                e.entry_date = *domain::make_date(2024 + static_cast<int>(rng() % 2),
                                                  1 + rng() % 12, 1 + rng() % 28);
                e.journal_code = "OD";
                e.description = "Écriture " + std::to_string(rng());
                const int debits = 1 + static_cast<int>(rng() % 3);
                std::int64_t total = 0;
                for (int i = 0; i < debits; ++i) {
                    const std::int64_t amount = 1 + rng() % 1'000'000;
                    total += amount;
                    e.lines.emplace_back(accounts[rng() % 7], "", amount, 0);
                }
                // One credit carries the sum of the debits: 200, 300 and 500 are met by 1000, so
                // an imbalance found later points at a torn write.
                e.lines.emplace_back(accounts[rng() % 7], "contrepartie", 0, total);
                repo.post(e);
            } else if (action < 9) {
                if (auto id = db.query_value<std::int64_t>(
                        "SELECT id FROM entries ORDER BY random() LIMIT 1")) {
                    // As the application deletes: the documents, the entry and
                    // the chain, and the audit row, in one transaction.
                    Transaction tx(db);
                    release_entry_documents(db, *id);
                    repo.delete_entry(*id);
                    repo.append_audit(std::nullopt, "suppression écriture",
                                      "n°" + std::to_string(*id));
                    tx.commit();
                }
            } else {
                // Several deletions, one rebuild, one transaction.
                Transaction tx(db);
                Statement st = db.prepare("SELECT id FROM entries ORDER BY random() LIMIT 3");
                std::vector<std::int64_t> ids;
                while (st.step()) ids.push_back(st.get_int64(0));
                // Lets go of the SELECT before the deletes, so that no read cursor stands on the
                // table they change.
                st = Statement();
                // Without rechaining, the hashes after each gap stay stale until rebuild_chain;
                // the shared transaction keeps a kill in between from exposing them.
                for (auto id : ids) repo.delete_entry(id, false, /*rechain=*/false);
                repo.rebuild_chain();
                tx.commit();
            }
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "churn failed: %s\n", e.what());
        // _exit skips the exit handlers and stream buffers copied from the parent, and a normal
        // exit with code 3 lets the parent tell a failure from its own kill.
        _exit(3);
    }
}

// Entries numbered so far: the yearly counters never go back.
std::int64_t numbered(const fs::path& file) {
    // Deletions lower a count of entries but not this sum, so it can measure the writer's
    // progress.
    Database db = connect(file);
    return db.query_value<std::int64_t>("SELECT COALESCE(SUM(last), 0) FROM entry_sequences")
        .value_or(0);
}

// The rounds share one file, so each writer starts from what the previous kill left, and damage
// missed in one round can surface later.
TEST(CrashSafetyTest, KilledWriterLeavesASoundBook) {
    ledrino::testing::TempDir dir;
    const fs::path file = dir.path() / "ledrino.db";
    {
        Database db = connect(file);
        init_db(db);
    }
    std::mt19937 rng(20250301);
    std::int64_t max_seen = 0;
    for (unsigned round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) churn(file, round + 1);
        // A few entries first, however slow the machine or the build, then
        // the kill at a random instant.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // If the last round ended at 40 numbers, this waits for 46. For a writer that died early
        // the deadline ends the wait.
        while (numbered(file) < max_seen + 6 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 260));
        // Succeeds even if the writer has already exited, since it stays a zombie until waitpid;
        // the status check below tells the two cases apart.
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

        Database db = connect(file);
        EXPECT_EQ(db.query_value<std::string>("PRAGMA integrity_check").value_or(""), "ok");
        EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
        Repository repo(db);
        const ChainStatus chain = repo.verify_chain();
        EXPECT_TRUE(chain.ok) << "broken at " << chain.broken_at.value_or(0);
        EXPECT_EQ(chain.checked, repo.entry_count());
        // The line count is needed beside the sum: an entry without lines has a NULL sum, and NULL
        // <> 0 is not true, so it would pass unnoticed.
        EXPECT_EQ(db.query_value<std::int64_t>(
                      "SELECT COUNT(*) FROM entries e WHERE "
                      "(SELECT COUNT(*) FROM entry_lines WHERE entry_id = e.id) < 2 OR "
                      "(SELECT SUM(debit) - SUM(credit) FROM entry_lines WHERE entry_id = e.id) "
                      "<> 0"),
                  0);
        // COUNT(DISTINCT) skips NULL, so a missing number fails here too; the next check tells
        // that case apart.
        EXPECT_EQ(db.query_value<std::int64_t>(
                      "SELECT COUNT(*) - COUNT(DISTINCT entry_number) FROM entries"),
                  0);
        EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM entries WHERE "
                                               "entry_number IS NULL"),
                  0);
        // No number beyond its year's counter: the next one cannot collide.
        EXPECT_EQ(db.query_value<std::int64_t>(
                      "SELECT COUNT(*) FROM entries e JOIN entry_sequences s "
                      "ON s.year = CAST(substr(e.entry_date, 1, 4) AS INTEGER) "
                      "WHERE CAST(substr(e.entry_number, 10) AS INTEGER) > s.last"),
                  0);
        max_seen = std::max(
            max_seen,
            db.query_value<std::int64_t>("SELECT SUM(last) FROM entry_sequences").value_or(0));
    }
    // The writer really worked between the kills.
    EXPECT_GT(max_seen, 50);
}

}  // namespace
}  // namespace ledrino::data
