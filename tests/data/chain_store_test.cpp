/*
 * Tests a repository's hash chain over accounting entries, along with the audit rows and year-end
 * seals kept in the same database. Most tests post a few entries, alter the stored rows through
 * raw SQL that bypasses the repository, then check what verification, backfilling, rebuilding or
 * deletion makes of the change. A check reports the id where the chain breaks and how many entries
 * passed before it. Backfilling fills in missing hashes and leaves stored ones alone, whereas a
 * rebuild first logs an edit it finds and then restamps. Tests that try several edits undo or
 * restore each one before the next, so the expected ids and counts hold.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using testing::make_entry;
using testing::purchase;
using testing::StoreTest;

// This is the action half of the expected audit row; break_detail adds the separator and the
// detail.
const std::string BROKEN = "intégrité : chaîne rompue";

class ChainStoreTest : public StoreTest {
protected:
    // Entries 1..n, each a purchase of (i × 100) on its own day.
    void post_many(int n) {
        // Days are padded to two digits, so i = 3 gives 2025-01-03 with amount 300. Keep n at 31
        // or below, or the date stops being a real one. A second call starts again at day 1 while
        // the entry ids go on.
        for (int i = 1; i <= n; ++i)
            post(
                purchase("2025-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i), i * 100));
    }
    // Action and detail are joined into one string per row, in id order, so a single vector
    // comparison checks the content, number and order of the rows.
    std::vector<std::string> audit_rows() {
        std::vector<std::string> rows;
        Statement st = db.prepare("SELECT action || ' | ' || detail FROM audit_log ORDER BY id");
        while (st.step()) rows.push_back(st.get_text(0));
        return rows;
    }
    // The result must match the joined format of audit_rows exactly, including the " | "
    // separator.
    static std::string break_detail(int id) {
        return BROKEN + " | écriture n°" + std::to_string(id) +
               " sans empreinte ou modifiée hors de l'application — non recalculée";
    }
};

TEST_F(ChainStoreTest, StoredHashMatchesAnIndependentComputation) {
    // Digest computed with Python's hashlib over "" + U+001D + the canonical text of
    // entry 7 (OD, Loyer, CDF, rate 1, admin, 2025-01-31T09:00:00; 622 debit and
    // 521 credit of 5 000 000), the first entry of the chain.
    db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('entries', 6)");
    // Author and creation time go into the digest, so both are pinned; with the real clock the
    // fixed hash could never match.
    repo.set_author_override("admin");
    repo.set_clock([] { return std::string("2025-01-31T09:00:00"); });
    auto e = make_entry("2025-01-31", "OD", "Loyer",
                        {{"622", 5000000, 0, "Loyer"}, {"521", 0, 5000000, "Loyer"}});
    // sqlite_sequence holds the last id used, so the 6 inserted above makes this entry number 7.
    // The checks below look it up by that id, hence the assert.
    ASSERT_EQ(repo.post(e), 7);
    EXPECT_EQ(repo.entry_chain_hash(7),
              "75a6693e1570f51c5f15bffa6c7de996e288746a83143c1b91edd3d4c516000b");
    EXPECT_EQ(repo.entry_id_by_chain_hash(
                  "75a6693e1570f51c5f15bffa6c7de996e288746a83143c1b91edd3d4c516000b"),
              7);
    // A lookup that finds nothing gives no value, and asking for the hash of an absent entry gives
    // an empty string; neither throws.
    EXPECT_FALSE(repo.entry_id_by_chain_hash("").has_value());
    EXPECT_EQ(repo.entry_chain_hash(8), "");
}

TEST_F(ChainStoreTest, LineOrderIsFreeButContentIsNot) {
    post_many(3);
    post(make_entry("2025-02-01", "OD", "Loyer",
                    {{"622", 500, 0, "loyer"}, {"521", 0, 500, "banque"}}));
    // This adds entry 5, so the altered entry 4 sits inside the chain and not at its end.
    post_many(1);
    // Swap the two stored lines' contents outside the application.
    db.exec(
        "UPDATE entry_lines SET account_code = CASE account_code WHEN '622' THEN '521' ELSE '622' "
        "END, label = CASE label WHEN 'loyer' THEN 'banque' ELSE 'loyer' END, "
        "debit = credit, credit = debit WHERE entry_id = 4");
    // SQLite computes the right-hand sides from the old row, so debit and credit really trade
    // places. The entry keeps the same two lines, now stored in the opposite order.
    EXPECT_EQ(text("SELECT group_concat(account_code, ',') FROM entry_lines WHERE entry_id = 4"),
              "521,622");
    auto status = repo.verify_chain();
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.checked, 5);
    EXPECT_FALSE(status.broken_at.has_value());

    // Unlike the swap, this changes what one line says, so the hash stored for entry 4 no longer
    // fits.
    db.exec("UPDATE entry_lines SET label = 'loyer mars' WHERE entry_id = 4 AND label = 'loyer'");
    status = repo.verify_chain();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.broken_at, 4);
    // Only entries before the break are counted: broken at 4 gives 3. A walk bounded at 3 never
    // reaches entry 4 and so still passes.
    EXPECT_EQ(status.checked, 3);
    EXPECT_TRUE(repo.verify_chain(3).ok);
    EXPECT_EQ(repo.verify_chain(3).checked, 3);

    // Fields outside the fingerprint may change.
    db.exec("UPDATE entry_lines SET label = 'loyer' WHERE label = 'loyer mars'");
    // There is no WHERE clause, so the lines of all five entries change and the chain must still
    // hold.
    db.exec("UPDATE entry_lines SET lettre = 'A', pointe = 1");
    db.exec(
        "UPDATE entries SET due_date = '2025-09-01', entry_number = 'X' || id, "
        "reversal_reason = 'r'");
    EXPECT_TRUE(repo.verify_chain().ok);
    // Any head field may not.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"description", "Loyer!"}, {"rate", "1.000001"},     {"created_at", "2025-03-01T10:20:31"},
        {"reference", "R"},        {"created_by", "intrus"}, {"entry_date", "2025-01-03"},
        {"journal_code", "OD"}};
    for (const auto& [column, value] : changes) {
        SCOPED_TRACE(column);
        // Each change is rolled back before the next, so a break can only come from the column
        // under test. Entry 2 was posted on 2025-01-02, which makes 2025-01-03 a real change.
        Transaction tx(db);
        db.execute("UPDATE entries SET " + column + " = ? WHERE id = 2", value);
        EXPECT_EQ(repo.verify_chain().broken_at, 2);
        tx.rollback();
    }
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(ChainStoreTest, AMissingHashBeforeStampedOnesIsAGap) {
    post_many(7);
    db.exec("UPDATE entries SET chain_hash = NULL WHERE id = 5");
    const auto status = repo.verify_chain();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.broken_at, 5);
    EXPECT_EQ(status.checked, 4);
    // Entries 6 and 7 still carry hashes, so the hole at 5 cannot be an unstamped tail. The result
    // is Gap even when the argument is false.
    EXPECT_EQ(repo.ensure_chain(false), ChainRepair::Gap);
    EXPECT_EQ(repo.entry_chain_hash(5), "");  // nothing written
    EXPECT_EQ(chain_repair_name(ChainRepair::Gap), "gap");
}

// Checks that a walk split over several calls ends with the same result, count and break position
// as a single full one, including when the break falls in a later part or on a part's first entry.
TEST_F(ChainStoreTest, AWalkInPartsAgreesWithTheWholeWalk) {
    post_many(7);
    struct Case {
        const char* name;
        const char* sql;  // written before the walk
        int part;         // entries per part
    };
    // With parts of 2 the walk covers 1-2, 3-4, 5-6 and 7, so entry 6 lies in the third part and
    // entry 3 opens the second.
    const Case cases[] = {
        {"intact, parts of 2", "", 2},
        {"intact, one part", "", 7},
        {"amount in the third part",
         "UPDATE entry_lines SET debit = debit + 1 WHERE entry_id = 6"
         " AND debit > 0",
         2},
        {"hash removed at a part's first entry",
         "UPDATE entries SET chain_hash = NULL WHERE id = 3", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Savepoint undo(db);
        db.exec(c.sql);
        const ChainStatus whole = repo.verify_chain();
        ChainWalk walk;
        std::optional<ChainStatus> parts;
        int calls = 0;
        // The walk object carries the position from one call to the next, and a status comes back
        // only once the walk has ended. The cap of 20 turns a walk that never ends into a failed
        // assert instead of a hang.
        while (!parts && calls < 20) {
            parts = repo.verify_chain_part(walk, c.part);
            ++calls;
        }
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->ok, whole.ok);
        EXPECT_EQ(parts->checked, whole.checked);
        EXPECT_EQ(parts->broken_at, whole.broken_at);
        // The extra call allows for one that finds nothing left: 7 entries in parts of 2 may take
        // 7 / 2 + 1 = 4 calls, and one part of 7 may take 2.
        EXPECT_LE(calls, 7 / c.part + 1);
        undo.rollback();
    }
}

TEST_F(ChainStoreTest, LinesOutOfTableOrderStillBelongToTheirEntry) {
    // Posting writes each entry's lines together, in entry order; a tool
    // outside the program may move them. Every walk must still see each
    // entry's own lines, whatever the order of the table.
    post_many(7);
    const std::string hashes = text("SELECT group_concat(chain_hash) FROM entries");
    // This subquery picks the first line of entry 2 and is pasted into the SQL of the cases below.
    const std::string line_of_2 = "(SELECT MIN(id) FROM entry_lines WHERE entry_id = 2)";
    struct Case {
        const char* name;
        std::string sql;
        std::optional<std::int64_t> broken_at;
    };
    // Changing only a line's id leaves the entry's content alone, so the first two cases stay
    // intact. The last one alters both entry 2 and entry 6, and the earlier of the two is
    // reported.
    const Case cases[] = {
        {"a line of entry 2 moved to the end of the table",
         "UPDATE entry_lines SET id = 1000 WHERE id = " + line_of_2, std::nullopt},
        {"a line of entry 6 moved to the start of the table",
         "UPDATE entry_lines SET id = -5 WHERE id = (SELECT MAX(id) FROM entry_lines "
         "WHERE entry_id = 6)",
         std::nullopt},
        {"a line added to entry 2 at the end of the table",
         "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) "
         "VALUES (2, '601', 'ajout', 1, 0)",
         2},
        {"a line of entry 2 moved into entry 6's place at the end",
         "UPDATE entry_lines SET entry_id = 6, id = 1000 WHERE id = " + line_of_2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Savepoint undo(db);
        db.exec(c.sql);
        const ChainStatus whole = repo.verify_chain();
        EXPECT_EQ(whole.broken_at, c.broken_at);
        // A break at 2 leaves one entry checked; an intact chain counts all 7.
        EXPECT_EQ(whole.checked, c.broken_at ? *c.broken_at - 1 : 7);
        // Up to an entry before the moved lines, and in parts.
        EXPECT_EQ(repo.verify_chain(3).broken_at, c.broken_at);
        // Size 1 puts a boundary after every entry, while 2 and 3 leave a shorter last part, so
        // moved lines are tried against different boundaries.
        for (const int part : {1, 2, 3}) {
            ChainWalk walk;
            std::optional<ChainStatus> parts;
            for (int calls = 0; !parts && calls < 20; ++calls)
                parts = repo.verify_chain_part(walk, part);
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(parts->broken_at, whole.broken_at) << part;
            EXPECT_EQ(parts->checked, whole.checked) << part;
        }
        // Stamping the whole chain again hashes what each entry holds now.
        db.exec("UPDATE entries SET chain_hash = NULL");
        EXPECT_EQ(repo.ensure_chain(false), ChainRepair::Backfilled);
        EXPECT_TRUE(repo.verify_chain().ok);
        // Where only row ids moved, restamping must give the original hashes again. Where a line
        // was added or reassigned, the content differs, so there is nothing to compare.
        if (!c.broken_at) EXPECT_EQ(text("SELECT group_concat(chain_hash) FROM entries"), hashes);
        undo.rollback();
    }
}

TEST_F(ChainStoreTest, EnsureChainBackfillsOnlyWhatNeverHadAHash) {
    post_many(5);
    const std::string full = text("SELECT group_concat(chain_hash) FROM entries");

    struct Case {
        const char* name;
        const char* blank;  // entries whose hash is removed
        // Passed to ensure_chain, this decides the case where no hash is left at all: false lets
        // the book be stamped from scratch, true makes the same state a Gap.
        bool established;
        ChainRepair expected;
    };
    // The blank text is used as a WHERE condition: 1=1 clears every hash and 0 clears none. With
    // five entries, id >= 4 clears the last two.
    const std::vector<Case> cases = {
        {"book before the chain", "1=1", false, ChainRepair::Backfilled},
        {"whole chain blanked in a chained book", "1=1", true, ChainRepair::Gap},
        {"tail written by an older version", "id >= 4", true, ChainRepair::Backfilled},
        {"tail, not established", "id >= 4", false, ChainRepair::Backfilled},
        {"hole in the middle", "id = 2", false, ChainRepair::Gap},
        {"nothing missing", "0", true, ChainRepair::Ok},
    };
    for (const auto& c : cases) {
        db.exec(std::string("UPDATE entries SET chain_hash = NULL WHERE ") + c.blank);
        EXPECT_EQ(repo.ensure_chain(c.established), c.expected) << c.name;
        // A backfill must reproduce the hashes first stored, not merely some chain that verifies.
        if (c.expected != ChainRepair::Gap) {
            EXPECT_EQ(text("SELECT group_concat(chain_hash) FROM entries"), full) << c.name;
        }
        // Restore for the next case.
        repo.rebuild_chain();
        // Rows logged by the rebuild would otherwise still be there for the empty-log check that
        // ends this test.
        db.exec("DELETE FROM audit_log");
    }

    // A stored hash is never recomputed: an edited entry stays detectable.
    db.exec("UPDATE entry_lines SET label = 'modifié' WHERE entry_id = 2 AND debit > 0");
    // Clearing the tail gives ensure_chain work to do after the edited entry. It stamps 4 and 5,
    // leaves the stored hash of entry 2 as it was, and logs nothing.
    db.exec("UPDATE entries SET chain_hash = NULL WHERE id >= 4");
    EXPECT_EQ(repo.ensure_chain(true), ChainRepair::Backfilled);
    EXPECT_EQ(repo.verify_chain().broken_at, 2);
    EXPECT_TRUE(audit_rows().empty());
}

TEST_F(ChainStoreTest, RebuildRecordsAnOutsideEditBeforeCoveringIt) {
    post_many(4);
    repo.rebuild_chain();  // intact: nothing to report
    EXPECT_TRUE(audit_rows().empty());

    db.exec("UPDATE entry_lines SET label = 'modifié' WHERE entry_id = 3 AND credit > 0");
    repo.rebuild_chain();
    // One row is expected, naming the edited entry 3 and not entry 4 after it.
    EXPECT_EQ(audit_rows(), std::vector<std::string>{break_detail(3)});
    EXPECT_EQ(text("SELECT username FROM audit_log"), "système");
    // Once rebuilt, the chain accepts the edited label, so verification no longer shows the edit
    // and the audit row is what records it.
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(ChainStoreTest, DeletionRebuildsAndReportsAnEarlierEdit) {
    post_many(6);
    // With the default arguments the deletion also restamps the chain, so the entries after the
    // removed one verify again and nothing is logged.
    repo.delete_entry(4);
    EXPECT_TRUE(repo.verify_chain().ok);
    EXPECT_TRUE(audit_rows().empty());

    db.exec("UPDATE entries SET description = 'modifiée' WHERE id = 2");
    // The edit at 2 lies before the deleted entry, and the rebuild that comes with the deletion
    // must log it before new hashes hide it.
    repo.delete_entry(5);
    EXPECT_EQ(audit_rows(), std::vector<std::string>{break_detail(2)});
    EXPECT_TRUE(repo.verify_chain().ok);
    EXPECT_EQ(repo.entry_count(), 4);
}

TEST_F(ChainStoreTest, SeveralDeletionsWithOneRebuild) {
    post_many(8);
    {
        Transaction tx(db);
        // Passing false for rechain puts off the restamping, so three deletions, made out of id
        // order, share the one rebuild below. Until that rebuild runs the chain is not expected to
        // verify, which is why it belongs in the same transaction.
        repo.delete_entry(3, false, /*rechain=*/false);
        repo.delete_entry(6, false, false);
        repo.delete_entry(2, false, false);
        repo.rebuild_chain();
        tx.commit();
    }
    EXPECT_TRUE(repo.verify_chain().ok);
    EXPECT_EQ(repo.verify_chain().checked, 5);
    // Legitimate deletions are not outside edits.
    EXPECT_TRUE(audit_rows().empty());

    // A rolled-back deletion leaves nothing pending: a later edit is still caught.
    {
        Transaction tx(db);
        repo.delete_entry(7, false, false);
        tx.rollback();
    }
    // Entry 8 directly follows the entry whose deletion was undone. If that deletion were still
    // remembered, this edit could pass for its after-effect and go unlogged.
    db.exec("UPDATE entries SET description = 'x' WHERE id = 8");
    repo.rebuild_chain();
    EXPECT_EQ(audit_rows(), std::vector<std::string>{break_detail(8)});
}

TEST_F(ChainStoreTest, SealsAreStoredListedAndReissued) {
    post_many(3);
    // A seal needs an existing row for its year: 2022 has none, so sealing it below throws. The
    // years go in as 2024 then 2023 so that the list order can be told apart from insertion order.
    db.execute("INSERT INTO closures (year) VALUES (2024)");
    db.execute("INSERT INTO closures (year) VALUES (2023)");
    repo.seal_closure(2024, "seal-a", 3, 3, "sig-a", "admin", "2025-01-05T10:00:00");
    repo.seal_closure(2023, "seal-b", 2, 2, "sig-b", std::nullopt, "2024-01-05T10:00:00");
    EXPECT_THROW(repo.seal_closure(2022, "s", 1, 1, "t", std::nullopt, "x"), domain::ValueError);

    auto seals = repo.seals();
    ASSERT_EQ(seals.size(), 2u);
    // Seals are listed by year, so 2023 comes first although it was stored second. Its missing
    // author comes back as no value.
    EXPECT_EQ(seals[0].year, 2023);
    EXPECT_FALSE(seals[0].sealed_by.has_value());
    EXPECT_EQ(seals[1].sealed_by, "admin");
    EXPECT_EQ(seals[1].seal_last_id, 3);
    EXPECT_EQ(seals[1].seal_tb_sig, "sig-a");

    // Reissuing replaces only the seal hash and seal_tb_sig; the sealing time and entry count stay
    // as first stored.
    repo.reissue_seal(2024, "seal-c", "sig-c");
    seals = repo.seals();
    EXPECT_EQ(seals[1].seal_hash, "seal-c");
    EXPECT_EQ(seals[1].seal_tb_sig, "sig-c");
    EXPECT_EQ(seals[1].sealed_at, "2025-01-05T10:00:00");
    EXPECT_EQ(seals[1].seal_entry_count, 3);
    // Here the closure row exists but was never sealed, and reissuing still throws: a seal must be
    // there before it can be replaced.
    db.execute("INSERT INTO closures (year) VALUES (2025)");
    EXPECT_THROW(repo.reissue_seal(2025, "s", "t"), domain::ValueError);
}

}  // namespace
}  // namespace ledrino::data::test
