/*
 * Checks a lock kept as a JSON file in a shared folder, which gives the right to write to one
 * sign-in token at a time. Most tests build one or two locks on a temporary folder and let them
 * meet through that file, while a clock moved by hand sets the exact age of the heartbeat. The
 * tests go from reading a record, through taking, renewing and releasing it, to the last one,
 * which forks real processes that compete on the system clock.
 */
#include "service/write_lock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/atomic_file.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A clock the test moves by hand.
struct ManualClock {
    // The literal heartbeats in the staleness test are counted back from this second, so the two
    // must change together.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'750'000'000));
    DeviceClock device() {
        // The lambda keeps a pointer to this object: a lock already built sees later changes of
        // now, and the clock must outlive the lock.
        return [this] { return now; };
    }
};

void write_text(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    return data::read_file(path).value_or("(absent)");
}

class WriteLockTest : public ::testing::Test {
protected:
    WriteLock lock(WriteLockOptions options = {}) {
        // Each call gives a separate lock on the same folder and the same clock, which is how one
        // test plays two holders.
        if (!options.clock) options.clock = clock.device();
        return WriteLock(dir.path(), options);
    }
    fs::path lock_path() const { return dir.path() / LOCK_FILE_NAME; }

    testing::TempDir dir;
    ManualClock clock;
};

TEST(SignInToken, IsAVersionFourUuidInLowercaseHex) {
    // 12 + 1 + 3 + 1 + 15 makes 32 digits without hyphens; the fixed 4 is the version and [89ab]
    // the variant.
    const std::regex shape("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    const std::string first = new_sign_in_token();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, new_sign_in_token());
}

TEST_F(WriteLockTest, StaleAfterFortyFiveSecondsOrWhenUnreadable) {
    struct Case {
        const char* label;
        std::optional<std::string> file;  // absent: no file
        bool stale;
    };
    // With the clock at 1750000000, a heartbeat of 1749999955 is 45 s old and still live, while
    // 1749999954.5 is 45.5 s old and stale: the limit itself is included and fractions count.
    const std::vector<Case> cases{
        {"44 s", R"({"holder":"a","token":"t","host":"h","pid":1,"heartbeat":1749999956.0})",
         false},
        {"45 s", R"({"holder":"a","token":"t","host":"h","pid":1,"heartbeat":1749999955.0})",
         false},
        {"46 s", R"({"holder":"a","token":"t","host":"h","pid":1,"heartbeat":1749999954.0})", true},
        {"45.5 s", R"({"holder":"a","token":"t","heartbeat":1749999954.5})", true},
        {"no heartbeat", R"({"holder":"a","token":"t"})", true},
        {"heartbeat as text", R"({"holder":"a","token":"t","heartbeat":"1750000000"})", true},
        {"not JSON", "{holder: a", true},
        {"JSON array", "[1, 2]", true},
        {"empty file", "", true},
        {"no file", std::nullopt, true},
    };
    const WriteLock subject = lock();
    for (const Case& c : cases) {
        // Without this the "no file" case would read what the case before it wrote.
        fs::remove(lock_path());
        if (c.file) write_text(lock_path(), *c.file);
        EXPECT_EQ(subject.is_stale(subject.read()), c.stale) << c.label;
        EXPECT_EQ(subject.holder().has_value(), !c.stale) << c.label;
    }
}

TEST_F(WriteLockTest, RecordIsOneLineOfJsonWithTheFieldsInOrderAndTextKept) {
    WriteLock subject = lock();
    // A quarter of a second is exact in binary, so the heartbeat can be matched as .25 in the
    // text.
    clock.now += 250ms;
    const std::string token = new_sign_in_token();
    ASSERT_TRUE(subject.acquire("Élodie Mbuyi", token));

    const std::string text = read_text(lock_path());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The pattern contains a parenthesis followed by a quote, which would end a plain raw string;
    // hence the "re" delimiter.
    const std::regex shape(
        R"re(\{"holder":"Élodie Mbuyi","token":"([0-9a-f]{32})","host":"[^"]*","pid":(\d+),"heartbeat":1750000000\.25\})re");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, shape)) << text;
    EXPECT_EQ(match[1], token);
    EXPECT_EQ(match[2], std::to_string(::getpid()));

    const auto record = subject.holder();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->holder, "Élodie Mbuyi");
    EXPECT_DOUBLE_EQ(record->heartbeat, 1'750'000'000.25);
}

TEST_F(WriteLockTest, LiveRecordKeepsOthersOutUntilItGoesStale) {
    WriteLock first = lock();
    WriteLock second = lock();
    const std::string alice = new_sign_in_token();
    const std::string bob = new_sign_in_token();

    ASSERT_TRUE(first.acquire("alice", alice));
    // At exactly 45 s the record still counts, and a refresh under another token is no way round a
    // refused acquire.
    clock.now += 45s;
    EXPECT_FALSE(second.acquire("bob", bob));
    EXPECT_FALSE(second.refresh("bob", bob));
    EXPECT_EQ(first.holder()->holder, "alice");

    clock.now += 1s;  // 46 s without a heartbeat
    EXPECT_FALSE(first.holder());
    EXPECT_TRUE(second.acquire("bob", bob));
    EXPECT_EQ(second.holder()->token, bob);

    // The old holder finds out at its next heartbeat, and cannot remove the new record.
    EXPECT_FALSE(first.refresh("alice", alice));
    first.release(alice);
    EXPECT_EQ(second.holder()->token, bob);
    EXPECT_FALSE(first.acquire("alice", alice));
}

TEST_F(WriteLockTest, RefreshRenewsOwnHeartbeatAndTakesAFreeLock) {
    WriteLock subject = lock();
    const std::string token = new_sign_in_token();
    ASSERT_TRUE(subject.acquire("alice", token));
    // 30 + 30 is past the 45 s limit, so the record is live at the end only if the refresh wrote a
    // new heartbeat.
    clock.now += 30s;
    ASSERT_TRUE(subject.refresh("alice", token));
    clock.now += 30s;  // 60 s after the first heartbeat, 30 s after the refresh
    EXPECT_TRUE(subject.holder());

    fs::remove(lock_path());
    EXPECT_TRUE(subject.refresh("alice", token));
    EXPECT_EQ(subject.holder()->token, token);

    // An unreadable record counts as stale, so refresh replaces it just as it fills in a missing
    // one.
    write_text(lock_path(), "garbage");
    EXPECT_TRUE(subject.refresh("alice", token));
    EXPECT_EQ(subject.holder()->token, token);
}

TEST_F(WriteLockTest, ReleaseRemovesOnlyOwnRecord) {
    WriteLock subject = lock();
    const std::string mine = new_sign_in_token();
    ASSERT_TRUE(subject.acquire("alice", mine));
    subject.release(new_sign_in_token());
    EXPECT_TRUE(fs::exists(lock_path()));
    subject.release(mine);
    EXPECT_FALSE(fs::exists(lock_path()));
    subject.release(mine);  // nothing left: no failure
    // No working file is left behind but the guard.
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_EQ(item.path().filename(), ".ledrino.lock.guard");
}

TEST_F(WriteLockTest, AcquireAgainWithOwnTokenRenewsIt) {
    WriteLock subject = lock();
    const std::string token = new_sign_in_token();
    ASSERT_TRUE(subject.acquire("alice", token));
    // 80 s pass in all: the second acquire must rewrite the heartbeat, not merely return true.
    clock.now += 40s;
    ASSERT_TRUE(subject.acquire("alice", token));
    clock.now += 40s;
    EXPECT_TRUE(subject.holder());
}

// Processes started together, each trying once to take the lock on the real
// clock; the number that believe they hold it.
int racing_winners(const fs::path& folder, int racers, bool guard) {
    // The pipe is the starting gate. Children block reading it until the last write end is closed,
    // which is why each child first closes its own copy.
    int go[2];
    if (::pipe(go) != 0) return -1;
    std::vector<pid_t> children;
    for (int i = 0; i < racers; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            // End of file returns 0 and ends the loop; only a failed read, such as one interrupted
            // by a signal, is tried again.
            while (::read(go[0], &byte, 1) < 0) {
            }
            // Exit codes: 0 lost, 1 won, 2 an exception, 3 won but found another token in the
            // file. The child leaves by _exit, so it never runs the rest of the test or the
            // fixture's cleanup of the folder.
            int status = 2;
            try {
                WriteLock subject(
                    folder, WriteLockOptions{.ttl = LOCK_TTL, .clock = {}, .change_guard = guard});
                const std::string token = new_sign_in_token();
                status = subject.acquire("racer", token) ? 1 : 0;
                // A winner must find its own record in the file.
                if (status == 1 && subject.read()->token != token) status = 3;
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // end of file: everybody starts
    int winners = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 9;
        if (code == 1) ++winners;
        // A negative result keeps a broken child apart from a race that nobody won.
        if (code > 1) return -code;
    }
    return winners;
}

TEST_F(WriteLockTest, RacingProcessesNeverBothHoldIt) {
    const std::string stale =
        R"({"holder":"old","token":"0123456789abcdef0123456789abcdef","host":"h","pid":1,"heartbeat":1.0})";
    for (int round = 0; round < 20; ++round) {
        // Even rounds start with no file and odd ones with a record long stale, since creating and
        // taking over are both open to a race.
        const bool take_over = round % 2 == 1;
        // With the guard, the changes are serialised: exactly one wins.
        fs::remove(lock_path());
        if (take_over) write_text(lock_path(), stale);
        EXPECT_EQ(racing_winners(dir.path(), 6, true), 1) << "round " << round;

        // The file protocol alone, as on a network folder without record
        // locks: two racers may both lose, never both win.
        fs::remove(lock_path());
        if (take_over) write_text(lock_path(), stale);
        const int winners = racing_winners(dir.path(), 2, false);
        EXPECT_GE(winners, 0) << "round " << round;
        EXPECT_LE(winners, 1) << "round " << round;
    }
}

}  // namespace
}  // namespace ledrino::service
