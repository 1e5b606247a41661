// The machine-folder files of sign-in: guard, remembered names, admin-hash copy.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "domain/password_hash.hpp"
#include "service/admin_cache.hpp"
#include "service/login_guard.hpp"
#include "service/remembered_names.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Keeps the permission bits and drops the file type, so the result compares directly with values
// such as 0600. If stat fails, the test is marked as failed and the result is 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// The marker for a missing file is not valid JSON, so read_json() throws on it instead of
// returning an empty object.
std::string read_text(const fs::path& path) {
    return data::read_file(path).value_or("<absent>");
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

nlohmann::json read_json(const fs::path& path) {
    return nlohmann::json::parse(read_text(path));
}

class LoginGuardTest : public ::testing::Test {
protected:
    // Half a second past a whole second, as a real clock mostly is.
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(
            std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}) +
        10h + 500ms;
    TempDir dir;
    fs::path home = dir.path() / "machine";
    // The guard asks for the time through the lambda, so changing now moves its clock without
    // waiting. The members depend on their order: home needs dir, and guard needs home.
    LoginGuard guard{home, [this] { return now; }};
};

TEST_F(LoginGuardTest, FiveFailuresLockForTwentyMinutesThenCountingStartsAgain) {
    // The attempts left go 4, 3, 2, 1 without a lock; the fifth failure locks for 1200 seconds.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        EXPECT_EQ(guard.note_login_failure("alice"),
                  (LoginFailure{.locked = false, .remaining = 0, .attempts_left = 5 - attempt}));
        EXPECT_EQ(guard.login_lock_remaining("alice"), 0);
    }
    EXPECT_EQ(guard.note_login_failure(" alice "),  // the same name once trimmed
              (LoginFailure{.locked = true, .remaining = 1200, .attempts_left = 0}));
    EXPECT_EQ(guard.login_lock_remaining("alice"), 1200);  // 1199.5 s left: 1199 + 1

    // Stored: the count restarted, the end of the lock in local time to the second.
    const nlohmann::json stored = read_json(guard.file());
    // The count goes back to 0 when the lock is set, so that a full five attempts are available
    // once it ends.
    EXPECT_EQ(stored["alice"]["fails"], 0);
    EXPECT_TRUE(std::regex_match(stored["alice"]["locked_until"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})")));

    // A sixth attempt during the lock is not counted.
    now += 10min;
    // Ten minutes on, 599.5 s are left, reported as 599 + 1 = 600. The attempt neither counts nor
    // extends the lock.
    EXPECT_EQ(guard.note_login_failure("alice"),
              (LoginFailure{.locked = true, .remaining = 600, .attempts_left = 0}));
    EXPECT_EQ(read_json(guard.file())["alice"]["fails"], 0);
    now += 599s;
    EXPECT_EQ(guard.login_lock_remaining("alice"), 1);
    // The stored end dropped the half second, so it now lies half a second in the past and the
    // lock is over.
    now += 1s;
    EXPECT_EQ(guard.login_lock_remaining("alice"), 0);

    // After the lock, four failures leave one attempt and the fifth locks again.
    for (int attempt = 1; attempt <= 4; ++attempt) guard.note_login_failure("alice");
    EXPECT_EQ(read_json(guard.file())["alice"]["fails"], 4);
    EXPECT_EQ(guard.note_login_failure("alice"),
              (LoginFailure{.locked = true, .remaining = 1200, .attempts_left = 0}));
}

TEST_F(LoginGuardTest, RemainingTimeFromAWholeSecondAndFromTheFile) {
    now = std::chrono::time_point_cast<std::chrono::seconds>(now);
    for (int attempt = 0; attempt < 5; ++attempt) guard.note_login_failure("bob");
    EXPECT_EQ(guard.login_lock_remaining("bob"), 1201);  // exactly 1200 s left: 1200 + 1
    // One millisecond is left, which gives 0 + 1 = 1. At the exact end, one millisecond later, the
    // result is 0 and not 1.
    now += 1199s + 999ms;
    EXPECT_EQ(guard.login_lock_remaining("bob"), 1);
    now += 1ms;
    EXPECT_EQ(guard.login_lock_remaining("bob"), 0);

    // Records written by hand: empty, unreadable and passed times do not lock.
    write_text(guard.file(), R"({"a": {"fails": 2, "locked_until": ""},
        "b": {"fails": 0, "locked_until": "pas une date"},
        "c": {"fails": 0, "locked_until": "2001-01-01T00:00:00"},
        "d": "n'importe quoi"})");
    // The last name has no record at all and must behave like the unusable ones.
    for (const char* name : {"a", "b", "c", "d", "zoé"}) {
        EXPECT_EQ(guard.login_lock_remaining(name), 0) << name;
    }
    // Two stored failures plus this one make three, which leaves two of five.
    EXPECT_EQ(guard.note_login_failure("a").attempts_left, 2);  // counts on from 2
    EXPECT_EQ(guard.note_login_failure("d").attempts_left, 4);  // a broken record restarts
}

TEST_F(LoginGuardTest, NamesAreSeparateAndClearingForgetsOne) {
    guard.note_login_failure("alice");
    guard.note_login_failure("bob");
    guard.note_login_failure("bob");
    guard.clear_login_failures("  bob");
    const nlohmann::json stored = read_json(guard.file());
    EXPECT_FALSE(stored.contains("bob"));
    EXPECT_EQ(stored["alice"]["fails"], 1);
    EXPECT_EQ(guard.note_login_failure("bob").attempts_left, 4);

    // Nothing to clear: the file is left as it is.
    write_text(guard.file(), "{ \"alice\" : {\"fails\": 3, \"locked_until\": \"\"} }");
    guard.clear_login_failures("carol");
    EXPECT_EQ(read_text(guard.file()), "{ \"alice\" : {\"fails\": 3, \"locked_until\": \"\"} }");
}

TEST_F(LoginGuardTest, EmptyNameCountsNothingAndFilesArePrivate) {
    // A name of blanks is empty once trimmed. It returns the default result, and not even the
    // machine folder is created.
    EXPECT_EQ(guard.note_login_failure("   "), (LoginFailure{}));
    EXPECT_FALSE(fs::exists(home));
    guard.note_login_failure("alice");
    EXPECT_EQ(mode_of(home), 0700u);
    EXPECT_EQ(mode_of(guard.file()), 0600u);
    const std::string text = read_text(guard.file());
    EXPECT_NE(text.find("\n  \"alice\": {"), std::string::npos) << text;  // indented by two
}

TEST_F(LoginGuardTest, BrokenOrUnwritableFileIsNoObstacle) {
    write_text(guard.file(), "{ pas du json");
    EXPECT_EQ(guard.login_lock_remaining("alice"), 0);
    // The unreadable file counts as having no failures, so this is the first of five.
    EXPECT_EQ(guard.note_login_failure("alice").attempts_left, 4);
    EXPECT_EQ(read_json(guard.file())["alice"]["fails"], 1);  // rewritten whole

    // A machine folder that is a file: nothing can be written, nothing throws.
    const fs::path blocked = dir.path() / "un-fichier";
    write_text(blocked, "x");
    LoginGuard nowhere(blocked, [this] { return now; });
    // The failure is still answered as a first one, although it could not be stored.
    EXPECT_EQ(nowhere.note_login_failure("alice").attempts_left, 4);
    EXPECT_NO_THROW(nowhere.clear_login_failures("alice"));
    EXPECT_EQ(nowhere.login_lock_remaining("alice"), 0);
}

TEST(RememberedNames, MostUsedFirstThenByName) {
    TempDir dir;
    RememberedNames names(dir.path() / "m");
    EXPECT_TRUE(names.recent_usernames().empty());
    // The entry whose count is not a number is left out. The two names used twice are ordered
    // alphabetically.
    write_text(names.file(), R"({"b": 2, "a": 2, "c": 5, "x": "trois"})");
    EXPECT_EQ(names.recent_usernames(), (std::vector<std::string>{"c", "a", "b"}));

    // The padded name is trimmed and rises from 2 to 3, which moves it ahead of "a". The empty
    // name is ignored, and the new one starts at 1, in last place.
    names.remember_username(" b ");
    names.remember_username("");
    names.remember_username("Élodie");
    EXPECT_EQ(names.recent_usernames(), (std::vector<std::string>{"c", "b", "a", "Élodie"}));
    const std::string text = read_text(names.file());
    EXPECT_NE(text.find("\"Élodie\": 1"), std::string::npos) << text;  // not \u-escaped
    EXPECT_EQ(mode_of(names.file()), 0600u);

    write_text(names.file(), "[1, 2]");  // wrong shape: empty
    EXPECT_TRUE(names.recent_usernames().empty());
    // Remembering a name replaces the wrongly shaped content with a usable file.
    names.remember_username("zoé");
    EXPECT_EQ(names.recent_usernames(), (std::vector<std::string>{"zoé"}));

    RememberedNames nowhere(names.file());  // a file, not a folder: ignored
    EXPECT_NO_THROW(nowhere.remember_username("alice"));
}

TEST(AdminCache, KeepsOtherKeysAndVerifiesPasswords) {
    TempDir dir;
    AdminCache cache(dir.path() / "m");
    write_text(cache.file(),
               R"({"data_dir": "/srv/livres/ledrino_data", "admins": {"old": "1$aa$bb"}})");
    // A fixed salt makes the hash the same on every run.
    const std::vector<std::uint8_t> salt(16, 7);
    const std::string hash = domain::hash_password("Tr3s-Secret", salt, 1000);
    // The name is stored trimmed, as the lookup further down also trims it.
    cache.cache_admin(" alice ", hash);
    cache.cache_admin("bob", "1$cc$dd");
    cache.cache_admin("bob", "1$ee$ff");  // overwritten

    const nlohmann::json stored = read_json(cache.file());
    // Caching an admin must keep keys that belong to others, and the admins already present, such
    // as "old".
    EXPECT_EQ(stored["data_dir"], "/srv/livres/ledrino_data");
    EXPECT_EQ(cache.cached_admins(), (std::map<std::string, std::string>{
                                         {"alice", hash}, {"bob", "1$ee$ff"}, {"old", "1$aa$bb"}}));
    EXPECT_EQ(mode_of(cache.file()), 0600u);

    // The name is trimmed but the password is compared exactly, case included. An unknown name and
    // a hash that was not made from this password both give false, without an exception.
    EXPECT_TRUE(cache.verify_admin("alice ", "Tr3s-Secret"));
    EXPECT_FALSE(cache.verify_admin("alice", "tr3s-secret"));
    EXPECT_FALSE(cache.verify_admin("carol", "Tr3s-Secret"));
    EXPECT_FALSE(cache.verify_admin("bob", "Tr3s-Secret"));

    write_text(cache.file(), R"({"admins": ["alice"]})");  // wrong shape
    // A list where an object is expected counts as no admins, so even the right password is
    // refused.
    EXPECT_TRUE(cache.cached_admins().empty());
    EXPECT_FALSE(cache.verify_admin("alice", "Tr3s-Secret"));

    AdminCache nowhere(cache.file());  // callers ignore this failure; it is reported
    EXPECT_THROW(nowhere.cache_admin("alice", hash), data::FileWriteError);
}

}  // namespace
}  // namespace ledrino::service
