// Several real processes on one data folder: each runs the lock driver (a
// signed-in workstation that submits entries and beats the lock's heartbeat),
// some are killed without warning, and the book must come out whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/entry_number.hpp"
#include "service/ledrino_service.hpp"
#include "service/outbox.hpp"
#include "service/till.hpp"
#include "service/write_lock.hpp"
#include "support/program_runner.hpp"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// children inherit the environment of the test.
extern char** environ;

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long a lock may go without a heartbeat before another workstation may take it. With a beat
// every 300 ms, a live holder has about five beats within 1500 ms, so one late beat does not cost
// it the lock.
constexpr int TTL_MS = 1500;
constexpr int TICK_MS = 300;

// A missing file gives an empty list. The file may still be growing while it is read, so the last
// line returned can be incomplete.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// One running lock driver, its output going to a file.
class Workstation {
public:
    // Starts the driver at once, with standard output and standard error sent to two files named
    // after the workstation. The files are truncated, so a name reused within one test would erase
    // the earlier output.
    Workstation(const fs::path& folder, const std::string& name, std::vector<std::string> args)
        : log_(folder / (name + ".log")) {
        std::vector<std::string> argv{LEDRINO_LOCK_DRIVER};
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers lead into the strings of argv, so argv must not change or go away before
        // the spawn. The list has to end with a null pointer.
        std::vector<char*> raw;
        for (auto& arg : argv) raw.push_back(arg.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const fs::path err = folder / (name + ".err");
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // After a failed spawn the pid is set to -1: running() is then false, and wait() returns
        // nothing at once instead of waiting for some unrelated process.
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would hold the same pid, and two objects would then try to kill and collect one
    // child.
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;
    // A failed ASSERT leaves the test early; killing here keeps its workstations from outliving
    // it.
    ~Workstation() {
        if (running()) kill();
    }

    // A child counts as running until wait() has collected its status, even if it has already
    // ended by itself.
    bool running() const { return pid_ > 0 && !status_; }
    // SIGKILL cannot be caught, so the driver gets no chance to release the lock or finish a
    // write. Waiting afterwards collects the child, so that its log is final when this returns.
    void kill() {
        if (!running()) return;
        ::kill(pid_, SIGKILL);
        wait(60s);
    }
    // The exit status, or nothing when the time ran out.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        // Polls rather than blocks, because waitpid has no time limit. The child is checked before
        // the clock, so one that has already ended is collected even when the limit is zero.
        const auto end = SteadyClock::now() + limit;
        while (running()) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // Follows the shell's convention for a death by signal: 128 plus its number, so
                // SIGKILL (9) gives 137. A killed driver can therefore not be mistaken for one
                // that returned 0.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (SteadyClock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        // Once stored, the status is returned again by later calls without another waitpid.
        return status_;
    }
    std::vector<std::string> output() const { return lines_of(log_); }
    // Compares whole lines, so "queued B-1" is not satisfied by "queued B-10", and a line that is
    // only partly written does not match yet.
    bool said(const std::string& line) const {
        for (const auto& l : output())
            if (l == line) return true;
        return false;
    }
    bool wait_for_line(const std::string& line, std::chrono::milliseconds limit) const {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            if (said(line)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // References the workstation reported as posted or queued.
    std::vector<std::string> acknowledged() const {
        // Lines are a word followed by a reference, such as "queued B-3". Others, such as "start
        // 1", are skipped.
        std::vector<std::string> refs;
        for (const auto& line : output()) {
            std::istringstream words(line);
            std::string kind, ref;
            words >> kind >> ref;
            if (kind == "posted" || kind == "queued") refs.push_back(ref);
        }
        return refs;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class LockProcessesTest : public ::testing::Test {
protected:
    // Opens the book once so that the database and its users exist before any driver starts. The
    // setup service ends with the constructor, so it does not compete with the workstations.
    LockProcessesTest() {
        ServiceOptions options;
        options.data_dir = data_dir();
        options.machine_dir = machine_dir();
        LedrinoService setup(options);
        data::UserStore users(setup.db());
        for (const char* name : {"alice", "bob", "carol"})
            users.create_user(
                domain::User{.id = {}, .username = name, .display_name = {}, .role = "comptable"},
                "1000$00$00");
    }

    fs::path data_dir() const { return dir.path() / "ledrino_data"; }
    fs::path machine_dir() const { return dir.path() / "machine"; }

    // The name picks the log files, the user is who signs in, and the extra arguments follow the
    // common ones. The logs lie beside the data folder, not inside it.
    std::unique_ptr<Workstation> start(const std::string& name, const std::string& user,
                                       std::vector<std::string> extra) {
        std::vector<std::string> args{
            "--data",   data_dir().string(),    "--machine", machine_dir().string(), "--user", user,
            "--ttl-ms", std::to_string(TTL_MS), "--tick-ms", std::to_string(TICK_MS)};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Workstation>(dir.path(), name, args);
    }

    struct BookEntry {
        std::string number;
        std::string reference;
        std::string created_by;
    };

    // Opens a fresh connection at each call, so a test can poll what the other processes have
    // committed so far. Ordering by id gives the posting order that the number check relies on.
    std::vector<BookEntry> book() {
        data::Database db = data::connect(data_dir() / "ledrino.db");
        std::vector<BookEntry> rows;
        data::Statement st =
            db.prepare("SELECT entry_number, reference, created_by FROM entries ORDER BY id");
        while (st.step()) rows.push_back({st.get_text(0), st.get_text(1), st.get_text(2)});
        return rows;
    }

    std::size_t count_with_prefix(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& row : book())
            if (row.reference.starts_with(prefix)) ++n;
        return n;
    }

    // Numbers ECR-2025-000001 … in posting order, each once; the chain verifies.
    void expect_whole_book() {
        // Called once the workstations have ended, so the rows no longer move. Row 0 must carry
        // number 1, row 1 number 2, and so on: a gap, a repeat or a swap fails at the first row
        // concerned.
        const auto rows = book();
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].number, domain::entry_number(2025, static_cast<std::int64_t>(i + 1)));
        data::Database db = data::connect(data_dir() / "ledrino.db");
        data::Repository repo(db);
        const data::ChainStatus chain = repo.verify_chain();
        EXPECT_TRUE(chain.ok) << "broken at " << chain.broken_at.value_or(0);
    }

    testing::TempDir dir;
};

TEST_F(LockProcessesTest, FirstHoldsSecondQueuesAndHolderAppliesWithinOneHeartbeat) {
    // Alice stays open, holding the lock, until this file appears. That lets the test decide when
    // she leaves.
    const fs::path stop = dir.path() / "stop-alice";
    auto alice =
        start("alice", "alice", {"--entries", "3", "--prefix", "A", "--stop-file", stop.string()});
    // Bob may start only after this line, otherwise either of them could be the first to take the
    // lock.
    ASSERT_TRUE(alice->wait_for_line("start 1", 30s)) << "alice did not take the lock";

    auto bob = start("bob", "bob", {"--entries", "5", "--prefix", "B"});
    // Bob has ended before the timing starts, so whatever reaches the book from now on was applied
    // by alice.
    ASSERT_EQ(bob->wait(60s), 0);
    const auto queued_at = SteadyClock::now();
    EXPECT_EQ(bob->output().front(), "start 0");
    EXPECT_EQ(bob->acknowledged(), (std::vector<std::string>{"B-1", "B-2", "B-3", "B-4", "B-5"}));
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(bob->said(fmt::format("queued B-{}", i)));

    // Gives up after 20 seconds, so a holder that applies nothing fails the checks below instead
    // of hanging the run.
    while (count_with_prefix("B-") < 5 && SteadyClock::now() - queued_at < 20s)
        std::this_thread::sleep_for(20ms);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - queued_at);
    EXPECT_EQ(count_with_prefix("B-"), 5u);
    // One heartbeat, plus room for a busy machine.
    EXPECT_LT(waited.count(), TICK_MS + 1500) << "applied after " << waited.count() << " ms";

    // Creating the file is the signal to leave. An orderly exit must also remove the lock file,
    // unlike a kill.
    std::ofstream(stop) << "stop";
    ASSERT_EQ(alice->wait(60s), 0);
    EXPECT_TRUE(alice->said("end"));
    EXPECT_FALSE(fs::exists(data_dir() / "ledrino.lock"));

    const auto rows = book();
    // Three entries from alice and five from bob. Although her process wrote his entries, they
    // must bear his name.
    ASSERT_EQ(rows.size(), 8u);
    for (const auto& row : rows)
        EXPECT_EQ(row.created_by, row.reference.starts_with("B-") ? "bob" : "alice");
    expect_whole_book();
}

TEST_F(LockProcessesTest, CashierWithoutTheLockSellsAndEverySaleIsReplayedOnceAsTheCashier) {
    {
        // The cashier account and the active preset must be in place before the drivers start; the
        // block closes this service first.
        ServiceOptions options;
        options.data_dir = data_dir();
        options.machine_dir = machine_dir();
        LedrinoService setup(options);
        data::UserStore(setup.db())
            .create_user(
                domain::User{.id = {}, .username = "cai", .display_name = {}, .role = "caissier"},
                "1000$00$00");
        Till till(setup);
        till.set_preset_active(*till.preset_by_key("train_ticket")->id, true);
    }
    const fs::path stop = dir.path() / "stop-alice";
    auto alice = start("alice", "alice", {"--stop-file", stop.string()});
    ASSERT_TRUE(alice->wait_for_line("start 1", 30s)) << "alice did not take the lock";
    auto cashier =
        start("cai", "cai", {"--entries", "50", "--prefix", "C", "--till", "train_ticket"});
    ASSERT_EQ(cashier->wait(60s), 0);
    EXPECT_EQ(cashier->output().front(), "start 0");
    EXPECT_EQ(cashier->acknowledged().size(), 50u);
    // The word "queued" proves that the sale went through the queue and was not posted directly.
    for (int i = 1; i <= 50; ++i) EXPECT_TRUE(cashier->said(fmt::format("queued C-{}", i))) << i;

    const auto count_sales = [&] {
        data::Database db = data::connect(data_dir() / "ledrino.db");
        return db.query_value<std::int64_t>("SELECT COUNT(*) FROM guichet_operations").value_or(0);
    };
    // Alice is told to stop only after the sales have arrived, or after 30 seconds, because nobody
    // else is left to replay the queue.
    const auto end = SteadyClock::now() + 30s;
    while (count_sales() < 50 && SteadyClock::now() < end) std::this_thread::sleep_for(20ms);
    std::ofstream(stop) << "stop";
    ASSERT_EQ(alice->wait(60s), 0);

    data::Database db = data::connect(data_dir() / "ledrino.db");
    // The inner join drops a sale that has no entry, so such a sale would show up as a count below
    // 50.
    data::Statement st = db.prepare(
        "SELECT o.customer, o.created_by, e.created_by, o.number, o.amount_minor "
        "FROM guichet_operations o JOIN entries e ON e.id = o.entry_id ORDER BY o.id");
    std::set<std::string> customers;
    int n = 0;
    while (st.step()) {
        ++n;
        customers.insert(st.get_text(0));
        EXPECT_EQ(st.get_text(1), "cai");
        EXPECT_EQ(st.get_text(2), "cai");
        EXPECT_EQ(st.get_text(3), fmt::format("GCH-2025-{:04}", n));
        // Ties the amount to the customer: sale C-7 must hold 700 minor units, since 700 / 100 =
        // 7. Mixing up two queued sales would break this.
        EXPECT_EQ(st.get_text(0), fmt::format("C-{}", st.get_int64(4) / 100));
    }
    EXPECT_EQ(n, 50);
    // Fifty rows with fifty different customers means that none was replayed twice and none is
    // missing.
    EXPECT_EQ(customers.size(), 50u);
    expect_whole_book();
}

TEST_F(LockProcessesTest, KilledHolderIsTakenOverOnceStale) {
    // Ten minutes of lingering, far longer than the test: alice holds the lock until she is
    // killed.
    auto alice = start("alice", "alice", {"--linger-ms", "600000"});
    ASSERT_TRUE(alice->wait_for_line("start 1", 30s));
    const fs::path stop = dir.path() / "stop-bob";
    auto bob =
        start("bob", "bob", {"--entries", "4", "--prefix", "B", "--stop-file", stop.string()});
    // "queued" and not "posted" shows that bob is working without the lock while alice is alive.
    ASSERT_TRUE(bob->wait_for_line("queued B-4", 30s));
    alice->kill();
    // Whatever alice had not applied yet waits in bob's queue.
    const auto killed_at = SteadyClock::now();

    // Bob's heartbeat takes the stale lock and applies it.
    const auto end = killed_at + 30s;
    while (count_with_prefix("B-") < 4 && SteadyClock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(count_with_prefix("B-"), 4u);
    // Read while bob is still running, since an orderly exit removes the lock file. The holder's
    // name shows that he took the lock over, not merely that the entries got in.
    const auto lock = WriteLock(data_dir()).read();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->holder, "bob");
    std::ofstream(stop) << "stop";
    ASSERT_EQ(bob->wait(60s), 0);
    expect_whole_book();
}

// Two workstations submit entries while either or both are killed at random
// moments, round after round; a last one then finishes the queues. Every
// entry a workstation acknowledged is in the book exactly once, no entry is
// there twice, the numbers follow each other and the chain verifies.
TEST_F(LockProcessesTest, NothingIsLostOrDoubledWhenWorkstationsAreKilledAtRandom) {
    // The seed is shown with any failure, so the same delays and victims can be drawn again,
    // though the timing of the processes will still vary.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    std::set<std::string> acknowledged;
    std::set<std::string> attempted;

    // Entries come fast and each replay is slowed down, so that the holder
    // spends most of its life draining the other's queue: the kills land in
    // the middle of postings, appends, drains and lock changes alike.
    constexpr int ENTRIES = 30;
    // The rounds share one book, so queues and locks left by a kill are inherited by the next
    // pair.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<Workstation>> pair;
        for (const char* user : {"alice", "bob"}) {
            // The user's initial and the round, such as "a0" or "b7", make references unique
            // across the run and also keep the log files apart.
            const std::string prefix = fmt::format("{}{}", user[0], round);
            pair.push_back(
                start(prefix, user,
                      {"--entries", std::to_string(ENTRIES), "--prefix", prefix, "--pace-ms", "4",
                       "--replay-delay-ms", "8", "--linger-ms", "700"}));
            // Holds everything that could have been submitted, including entries a killed
            // workstation never reached. It is an upper bound for the book, not a list of what
            // must be there.
            for (int i = 1; i <= ENTRIES; ++i) attempted.insert(fmt::format("{}-{}", prefix, i));
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(random)));
        // Used as two bits: 1 kills alice, 2 kills bob and 3 kills both. Zero is excluded, so at
        // least one is chosen in each round.
        const int victims = std::uniform_int_distribution<int>(1, 3)(random);
        if (victims & 1) pair[0]->kill();
        if (victims & 2) pair[1]->kill();
        // The logs are read after the process has ended, so no acknowledgement can appear later. A
        // killed workstation returns its stored status immediately.
        for (const auto& w : pair) {
            if (!w->wait(120s)) w->kill();
            for (const auto& ref : w->acknowledged()) acknowledged.insert(ref);
        }
    }

    // Without this last pass, acknowledged entries could still be sitting in a queue and would
    // wrongly look lost.
    auto finisher = start("carol", "carol", {"--until-drained"});
    ASSERT_EQ(finisher->wait(120s), 0) << "the queues were not drained";

    std::map<std::string, int> seen;
    for (const auto& row : book()) ++seen[row.reference];
    for (const auto& [reference, times] : seen) {
        EXPECT_EQ(times, 1) << reference << " is in the book " << times << " times";
        EXPECT_TRUE(attempted.contains(reference)) << reference;
    }
    // Checked in one direction only: a kill can fall between writing an entry and reporting it, so
    // the book may hold entries that were not acknowledged.
    for (const auto& reference : acknowledged)
        EXPECT_TRUE(seen.contains(reference)) << reference << " was acknowledged but is lost";
    expect_whole_book();

    // Review files may only hold text torn by a kill in the middle of an
    // append: never an operation that was refused or set aside.
    const fs::path outbox = data_dir() / OUTBOX_DIR;
    for (const auto& item : fs::directory_iterator(outbox)) {
        const std::string name = item.path().filename().string();
        // Any other file here would be a queue that the finisher did not empty.
        ASSERT_TRUE(name.ends_with(".review.jsonl")) << name << " left in the queue folder";
        for (const auto& line : lines_of(item.path())) {
            const auto object = QueueJson::parse(line);
            EXPECT_EQ(object["op"], "?") << line;
        }
    }
    // Goes into the test report, to show how much work the kills let through in this run.
    RecordProperty("entries", static_cast<int>(seen.size()));
    RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
}

}  // namespace
}  // namespace ledrino::service
