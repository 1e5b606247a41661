/*
 * Exercises the SQLite wrapper against a real database file, opened anew with an empty table t for
 * each test. Values go in through bound parameters and come back through typed getters, by index
 * or by name. Other tests cover the statement cache, which may hand out the same SQL text again
 * while it is still running, and the error kinds a caller can ask about. The transaction tests
 * rely on scope: a guard left without commit or release undoes its work, and an inner one is a
 * savepoint within the outer.
 */
#include "data/sqlite.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace ledrino::data {
namespace {

namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Move assignment puts the opened database in place of the default-constructed member.
        db = Database(dir.path() / "t.db");
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB)");
    }

    std::int64_t count() { return db.query_value<std::int64_t>("SELECT COUNT(*) FROM t").value(); }

    // Declared before db, so it is destroyed after it: the database goes first, while its
    // directory object still exists.
    testing::TempDir dir;
    Database db;
};

TEST_F(SqliteTest, ValuesRoundTripByIndexAndByName) {
    const std::string text = "Écart « 16 % » '); DROP TABLE t; --";
    // The zero bytes inside would cut the value short if it were ever handled as a C string.
    const std::vector<std::uint8_t> bytes{0, 1, 255, 0, 7};
    db.prepare("INSERT INTO t (i, r, s, b) VALUES (?, ?, ?, ?)")
        .bind_all(std::numeric_limits<std::int64_t>::min(), 2850.125, text,
                  Blob{bytes.data(), bytes.size()})
        .run();
    // An INTEGER PRIMARY KEY column is SQLite's rowid itself, so this is the id of the new row.
    const std::int64_t id = db.last_insert_rowid();
    EXPECT_EQ(db.changes(), 1);

    Statement st = db.prepare("SELECT i, r, s, b FROM t WHERE id = ?");
    // Parameters are numbered from 1, while the columns read below are numbered from 0.
    st.bind(1, id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get_int64(0), std::numeric_limits<std::int64_t>::min());
    // 2850.125 has an exact binary form, so comparing with == is sound here.
    EXPECT_EQ(st.get<double>("r"), 2850.125);
    EXPECT_EQ(st.get<std::string>("s"), text);
    EXPECT_EQ(st.get_blob("b"), bytes);
    EXPECT_EQ(st.column_index("S"), 2);  // names are matched without regard to ASCII case
    EXPECT_FALSE(st.step());
    EXPECT_TRUE(db.table_exists("t"));  // the text above was a value, never SQL
}

TEST_F(SqliteTest, NullEmptyTextEmptyBlobAndOptionalsStayDistinct) {
    const std::optional<std::int64_t> none;
    const std::optional<std::string> some = std::string("x");
    // An empty optional and nullptr both store NULL, but an empty string and an empty Blob must
    // not. SQLite binds NULL when sqlite3_bind_blob is given a null pointer, whatever the length,
    // so an empty Blob without data needs its own handling.
    db.prepare("INSERT INTO t (id, i, r, s, b) VALUES (1, ?, ?, ?, ?)")
        .bind_all(none, nullptr, std::string(), Blob{})
        .run();
    db.prepare("INSERT INTO t (id, i, s) VALUES (2, ?, ?)").bind_all(true, some).run();

    // typeof asks the engine which storage class it holds, which a getter returning an empty value
    // could not tell apart.
    Statement st = db.prepare("SELECT i, r, s, b, typeof(s), typeof(b) FROM t ORDER BY id");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.is_null("i"));
    EXPECT_TRUE(st.is_null(1));
    EXPECT_FALSE(st.is_null("s"));
    EXPECT_EQ(st.get_text(4), "text");
    EXPECT_EQ(st.get_text(5), "blob");  // an empty file is an empty BLOB, not NULL
    EXPECT_EQ(st.get<std::optional<std::int64_t>>("i"), std::nullopt);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.get<bool>("i"), true);
    EXPECT_EQ(st.get<std::optional<std::string>>("s"), std::optional<std::string>("x"));
}

TEST_F(SqliteTest, UnknownColumnAndBadParameterAreErrors) {
    Statement st = db.prepare("SELECT id FROM t WHERE id = :id");
    EXPECT_EQ(st.parameter_index(":id"), 1);
    // The statement has one parameter, so position 2 is out of range.
    EXPECT_THROW(st.bind(2, 1), DatabaseError);
    EXPECT_THROW(st.column_index("nope"), DatabaseError);
    EXPECT_THROW(db.prepare("SELEC nothing"), DatabaseError);
    // A second statement would be silently ignored: refused instead.
    EXPECT_THROW(db.prepare("DELETE FROM t; DROP TABLE t"), DatabaseError);
    // A semicolon and white space after the statement do not count as a second one.
    EXPECT_NO_THROW(db.prepare("SELECT 1;\n"));
    EXPECT_TRUE(db.table_exists("t"));
}

TEST_F(SqliteTest, EngineFailureCarriesItsMessageAndKind) {
    db.exec("CREATE TABLE u (k TEXT UNIQUE)");
    db.execute("INSERT INTO u VALUES (?)", "a");
    try {
        db.execute("INSERT INTO u VALUES (?)", "a");
        FAIL() << "duplicate accepted";
    } catch (const DatabaseError& e) {
        // Callers can recognise a broken constraint by kind, without searching the message.
        EXPECT_TRUE(e.is_constraint());
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos);
    }
    // The statement that failed is usable again.
    EXPECT_EQ(db.execute("INSERT INTO u VALUES (?)", "b"), 1);
}

TEST_F(SqliteTest, CachedStatementCanBeUsedInsideItsOwnLoop) {
    for (int i = 1; i <= 3; ++i) db.execute("INSERT INTO t (id, i) VALUES (?, ?)", i, i * 10);
    const std::string sql = "SELECT i FROM t WHERE id >= ? ORDER BY id";
    std::vector<std::int64_t> seen;
    Statement outer = db.prepare(sql);
    outer.bind(1, 1);
    while (outer.step()) {
        seen.push_back(outer.get_int64(0));
        // Sharing the running statement would rebind and move the outer loop. With rows 10, 20 and
        // 30, each outer row is followed by the inner query's 30, hence 10, 30, 20, 30, 30, 30.
        Statement inner = db.prepare(sql);  // same text while the cached one is busy
        inner.bind(1, 3);
        ASSERT_TRUE(inner.step());
        seen.push_back(inner.get_int64(0));
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{10, 30, 20, 30, 30, 30}));
    // Back in the cache with its bindings cleared: nothing is bound to ?.
    Statement again = db.prepare(sql);
    // An unbound parameter is NULL and id >= NULL holds for no row; a leftover 1 or 3 would have
    // returned one.
    EXPECT_FALSE(again.step());
}

TEST_F(SqliteTest, TransactionCommitsOrRollsBackOnException) {
    {
        Transaction tx(db);
        db.execute("INSERT INTO t (id) VALUES (1)");
        tx.commit();
    }
    try {
        Transaction tx(db);
        db.execute("INSERT INTO t (id) VALUES (2)");
        // Unwinding destroys tx before the handler runs, so row 2 is already undone when the
        // checks below are made.
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, NestedTransactionIsASavepoint) {
    Transaction outer(db);
    EXPECT_FALSE(outer.nested());
    db.execute("INSERT INTO t (id) VALUES (1)");
    try {
        Transaction inner(db);
        EXPECT_TRUE(inner.nested());
        db.execute("INSERT INTO t (id) VALUES (2)");
        throw std::runtime_error("inner fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(db.in_transaction());  // only the inner work was undone
    {
        Transaction inner(db);
        db.execute("INSERT INTO t (id) VALUES (3)");
        inner.commit();
    }
    outer.commit();
    EXPECT_EQ(db.query_value<std::string>("SELECT group_concat(id, ',') FROM (SELECT id FROM t "
                                          "ORDER BY id)"),
              "1,3");
}

TEST_F(SqliteTest, InnerCommitIsUndoneWhenTheOuterTransactionRollsBack) {
    {
        Transaction outer(db);
        // Locals are destroyed in reverse order: the committed inner one first, then the outer,
        // whose rollback takes row 1 with it.
        Transaction inner(db);
        db.execute("INSERT INTO t (id) VALUES (1)");
        inner.commit();
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(SqliteTest, ExplicitSavepoint) {
    Transaction tx(db);
    {
        Savepoint kept(db);
        db.execute("INSERT INTO t (id) VALUES (1)");
        kept.release();
    }
    {
        Savepoint undone(db);
        db.execute("INSERT INTO t (id) VALUES (2)");
        // Rolling back also ends the savepoint, leaving its destructor nothing to undo.
        undone.rollback();
        EXPECT_FALSE(undone.active());
    }
    {
        Savepoint dropped(db);  // neither released nor rolled back: undone on leaving
        db.execute("INSERT INTO t (id) VALUES (3)");
    }
    tx.commit();
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, TransactionTakesTheWriteLockAtOnce) {
    Database other(dir.path() / "t.db");
    // Without a wait, a held lock is reported at once instead of after a timeout.
    other.set_busy_timeout(0);
    // Nothing is written under tx, so the second one can only be refused if the lock is taken when
    // the transaction begins.
    Transaction tx(db);
    try {
        Transaction second(other);
        FAIL() << "two writers at once";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_busy());
    }
    // A deferred (read) transaction is still possible next to the writer.
    Transaction reader(other, TransactionMode::Deferred);
    EXPECT_EQ(other.query_value<int>("SELECT COUNT(*) FROM t"), 0);
}

TEST_F(SqliteTest, CloseRefusesWhileAStatementLivesAndThenCloses) {
    {
        Statement st = db.prepare("SELECT id FROM t");
        EXPECT_THROW(db.close(), DatabaseError);
        // A refused close leaves the connection usable; once st has gone out of scope, the same
        // call succeeds.
        EXPECT_TRUE(db.is_open());
    }
    db.close();
    EXPECT_FALSE(db.is_open());
    EXPECT_THROW(db.exec("SELECT 1"), DatabaseError);
}

TEST_F(SqliteTest, QuotedIdentifiersAndEscapedLikePatterns) {
    // A double quote inside a quoted identifier has to be doubled, or it would end the name early.
    const std::string name = "odd \"name\"";
    db.exec("CREATE TABLE " + quote_identifier(name) + " (v TEXT)");
    EXPECT_EQ(db.table_columns(name), std::vector<std::string>{"v"});
    db.execute("INSERT INTO " + quote_identifier(name) + " VALUES (?), (?), (?)", "100%", "1000",
               "a_b");
    // The fragment is escaped before the outer % signs are added, so those two remain the only
    // wildcards.
    const auto matches = [&](const std::string& fragment) {
        return db
            .query_value<int>(
                "SELECT COUNT(*) FROM " + quote_identifier(name) + " WHERE v LIKE ? ESCAPE '\\'",
                "%" + escape_like(fragment) + "%")
            .value();
    };
    // Unescaped, the % would match anything and "1000" would count too, giving 2; an unescaped _
    // would likewise match all three rows.
    EXPECT_EQ(matches("0%"), 1);
    EXPECT_EQ(matches("_"), 1);
    EXPECT_EQ(matches("10"), 2);
}

TEST_F(SqliteTest, MovedDatabaseKeepsItsCachedStatements) {
    db.execute("INSERT INTO t (id) VALUES (?)", 1);
    Database moved = std::move(db);
    EXPECT_FALSE(db.is_open());
    // Same SQL text as before the move, so a statement cached then must still work with the
    // connection's new owner.
    EXPECT_EQ(moved.execute("INSERT INTO t (id) VALUES (?)", 2), 1);
    EXPECT_EQ(moved.query_value<int>("SELECT COUNT(*) FROM t"), 2);
}

}  // namespace
}  // namespace ledrino::data
