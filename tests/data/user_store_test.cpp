/*
 * Runs the user store against a real SQLite file, created afresh for each test. The tests write
 * through the store and read back either through it or with direct SQL where the store's own
 * methods would hide a detail, such as rows already used. Beyond plain reads and updates they pin
 * down the transaction rules: a refused or failed write leaves nothing behind, and a write made
 * inside a caller's transaction lives or dies with it. Password and code hashes are dummy strings
 * here, since the store only has to return them unchanged.
 */
#include "data/user_store.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "support/program_runner.hpp"

namespace ledrino::data {
namespace {

domain::User make_user(std::string name, std::string role = "comptable") {
    domain::User user;
    user.username = std::move(name);
    // The display name differs from the username, so a mix-up of the two columns would show.
    user.display_name = "Nom de " + user.username;
    user.role = std::move(role);
    return user;
}

class UserStoreTest : public ::testing::Test {
protected:
    // db reads dir.path() and store takes db, so the three members must stay declared in this
    // order.
    UserStoreTest() : db(connect(dir.path() / "ledrino.db")), store(db) { init_db(db); }

    std::int64_t count(const std::string& sql) {
        return db.query_value<std::int64_t>(sql).value_or(-1);
    }

    testing::TempDir dir;
    Database db;
    UserStore store;
};

TEST_F(UserStoreTest, CreateReadAndList) {
    EXPECT_EQ(store.count_users(), 0);
    const domain::User bob = store.create_user(make_user("bob", "saisie,paie"), "1$aa$bb");
    ASSERT_TRUE(bob.id.has_value());
    store.create_user(make_user("Alice", "admin"), "1$cc$dd");
    // Accepted although "Alice" exists, because names that differ only in case are different
    // users.
    store.create_user(make_user("alice"), "1$ee$ff");
    EXPECT_EQ(store.count_users(), 3);

    const auto found = store.get_user("bob");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user.id, bob.id);
    EXPECT_EQ(found->user.display_name, "Nom de bob");
    EXPECT_EQ(found->user.role, "saisie,paie");
    EXPECT_TRUE(found->user.active);
    EXPECT_EQ(found->password_hash, "1$aa$bb");
    EXPECT_EQ(store.get_user_by_id(*bob.id)->user.username, "bob");

    // Exact, case-sensitive names.
    EXPECT_FALSE(store.get_user("Bob"));
    // The lookup does not trim, so a leading space makes it another name.
    EXPECT_FALSE(store.get_user(" bob"));
    EXPECT_EQ(store.get_user("alice")->password_hash, "1$ee$ff");
    EXPECT_FALSE(store.get_user_by_id(domain::UserId(9999)));

    std::vector<std::string> names;
    for (const domain::User& user : store.users()) names.push_back(user.username);
    // The users were created as bob, Alice, alice, so this list proves sorting by name and not by
    // creation.
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "alice", "bob"}));
}

TEST_F(UserStoreTest, TakenNameIsRefusedAndNothingWritten) {
    store.create_user(make_user("alice"), "1$aa$bb");
    try {
        store.create_user(make_user("alice", "admin"), "1$cc$dd");
        // Reached only if the second creation did not throw; without it a silent success would
        // skip the message check.
        FAIL() << "accepted twice";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "L'identifiant « alice » existe déjà.");
    }
    EXPECT_EQ(store.count_users(), 1);
    // The refused attempt asked for "admin", so the old role shows that the existing row was not
    // overwritten.
    EXPECT_EQ(store.get_user("alice")->user.role, "comptable");
    // The exception must not leave a transaction open on the shared connection, or later writes
    // would fall into it.
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(UserStoreTest, UpdatesTouchOneUserAndReportUnknownIds) {
    const auto alice = store.create_user(make_user("alice"), "1$aa$bb");
    const auto bob = store.create_user(make_user("bob"), "1$cc$dd");
    EXPECT_TRUE(store.set_user_active(*alice.id, false));
    EXPECT_TRUE(store.set_user_role(*alice.id, "admin,paie"));
    EXPECT_TRUE(store.set_user_password(*alice.id, "600000$ee$ff"));
    const auto stored = store.get_user("alice");
    EXPECT_FALSE(stored->user.active);
    EXPECT_EQ(stored->user.role, "admin,paie");
    EXPECT_EQ(stored->password_hash, "600000$ee$ff");
    // bob got none of the three updates, so an UPDATE without its WHERE clause would show here.
    const auto other = store.get_user("bob");
    EXPECT_TRUE(other->user.active);
    EXPECT_EQ(other->user.role, "comptable");
    EXPECT_EQ(other->password_hash, "1$cc$dd");

    EXPECT_FALSE(store.set_user_active(domain::UserId(9999), true));
    EXPECT_FALSE(store.set_user_role(domain::UserId(9999), "admin"));
    EXPECT_FALSE(store.set_user_password(domain::UserId(9999), "x"));
    // True means that the id exists, not that the value changed: bob was already active.
    EXPECT_TRUE(store.set_user_active(*bob.id, true));
}

TEST_F(UserStoreTest, RecoveryCodesAreUsedOnceAndANewBatchReplacesAll) {
    const auto admin = store.create_user(make_user("admin", "admin"), "1$aa$bb");
    const auto other = store.create_user(make_user("other", "admin"), "1$aa$bb");
    store.set_recovery_codes(*admin.id, {"h1", "h2", "h3"});
    store.set_recovery_codes(*other.id, {"o1"});
    // Codes come back in the order given, for this user only: three for admin, although four are
    // stored.
    auto unused = store.unused_recovery_codes(*admin.id);
    ASSERT_EQ(unused.size(), 3u);
    EXPECT_EQ(unused[0].code_hash, "h1");
    EXPECT_EQ(unused[2].code_hash, "h3");

    EXPECT_TRUE(store.mark_recovery_used(unused[1].id));
    EXPECT_FALSE(store.mark_recovery_used(unused[1].id));  // never twice
    EXPECT_FALSE(store.mark_recovery_used(424242));
    EXPECT_EQ(store.count_unused_recovery(*admin.id), 2);
    unused = store.unused_recovery_codes(*admin.id);
    EXPECT_EQ(unused.size(), 2u);
    // With h2 consumed, h3 moves from index 2 to index 1 and the order of the rest holds.
    EXPECT_EQ(unused[1].code_hash, "h3");
    const std::string used_at =
        db.query_value<std::string>("SELECT used_at FROM recovery_codes WHERE code_hash = 'h2'")
            .value_or("");
    // regex_match must cover the whole string, so a NULL used_at, turned into "", fails, as would
    // fractions of a second or a "T" separator.
    EXPECT_TRUE(std::regex_match(used_at, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
        << used_at;

    // A new batch removes every earlier code of that user, used or not, and no other's.
    store.set_recovery_codes(*admin.id, {"n1", "n2"});
    // Counted with SQL because unused_recovery_codes would not show a leftover h2, which is
    // already used.
    EXPECT_EQ(count("SELECT COUNT(*) FROM recovery_codes WHERE code_hash LIKE 'h%'"), 0);
    EXPECT_EQ(store.count_unused_recovery(*admin.id), 2);
    EXPECT_EQ(store.count_unused_recovery(*other.id), 1);

    // Deleting the user deletes its codes.
    db.execute("DELETE FROM users WHERE id = ?", *admin.id);
    // Before the deletion the table held n1, n2 and o1; only o1, the other user's code, remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM recovery_codes"), 1);
}

TEST_F(UserStoreTest, NewBatchIsAllOrNothing) {
    const auto admin = store.create_user(make_user("admin", "admin"), "1$aa$bb");
    store.set_recovery_codes(*admin.id, {"old1", "old2"});
    // The trigger makes the insert of one chosen code fail. In SQLite, RAISE(ABORT) undoes only
    // the failing statement, so earlier steps of the batch disappear only if the store rolls back
    // a transaction around them.
    db.exec(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON recovery_codes WHEN NEW.code_hash = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    // "boom" stands in the middle, so the failure comes neither on the first code nor after the
    // last.
    EXPECT_THROW(store.set_recovery_codes(*admin.id, {"new1", "boom", "new3"}), DatabaseError);
    const auto unused = store.unused_recovery_codes(*admin.id);
    ASSERT_EQ(unused.size(), 2u);
    // The old codes survive: replacing them and adding the new ones is a single unit.
    EXPECT_EQ(unused[0].code_hash, "old1");
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(UserStoreTest, WritesJoinTheCallersTransaction) {
    // A composite operation (code consumed + new password) is one unit: when
    // it is abandoned, neither change stays.
    const auto admin = store.create_user(make_user("admin", "admin"), "1$old$old");
    store.set_recovery_codes(*admin.id, {"h1"});
    // front() needs a non-empty list, which the batch of one code just above provides.
    const std::int64_t code = store.unused_recovery_codes(*admin.id).front().id;
    {
        // Both calls succeed inside tx, yet its destructor undoes them because commit was not
        // called. If either method committed by itself, its change would still be there after the
        // block.
        Transaction tx(db);
        EXPECT_TRUE(store.mark_recovery_used(code));
        EXPECT_TRUE(store.set_user_password(*admin.id, "1$new$new"));
        // no commit: rolled back
    }
    EXPECT_EQ(store.count_unused_recovery(*admin.id), 1);
    EXPECT_EQ(store.get_user("admin")->password_hash, "1$old$old");
}

TEST_F(UserStoreTest, AuditLogNewestFirstWithLimit) {
    EXPECT_TRUE(store.audit_log().empty());
    for (int i = 1; i <= 5; ++i) {
        // Rows are written directly, with a NULL username for the third. Both arms of the
        // conditional must have the same optional type to compile.
        db.execute("INSERT INTO audit_log (username, action, detail) VALUES (?, ?, ?)",
                   i == 3 ? std::optional<std::string>() : std::optional<std::string>("alice"),
                   "action " + std::to_string(i), "détail " + std::to_string(i));
    }
    const auto rows = store.audit_log(3);
    // Limit 3 over five rows keeps actions 5, 4 and 3. Times go down to the second only, so these
    // quick inserts usually share one and the order can't rest on the time alone.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].action, "action 5");
    EXPECT_EQ(rows[2].action, "action 3");
    // A NULL username is read back as an empty string.
    EXPECT_EQ(rows[2].username, "");
    EXPECT_EQ(rows[0].detail, "détail 5");
    EXPECT_TRUE(std::regex_match(rows[0].at, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(store.audit_log().size(), 5u);
    // A limit of zero means no rows, not "no limit".
    EXPECT_TRUE(store.audit_log(0).empty());
}

}  // namespace
}  // namespace ledrino::data
