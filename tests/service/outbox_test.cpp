/*
 * Follows a write made while another workstation holds the write lock. It is appended as one JSON
 * line to its user's file in the outbox folder; the lock holder later claims the files by renaming
 * them aside, replays each operation as its author, and puts what fails in a review file. The
 * first tests drive the queue files, the lock guard and the entry form on a bare folder. The later
 * ones open two services on one data folder with a shared clock moved by hand, so lock expiry and
 * replay are tested without waiting.
 */
#include "service/outbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/atomic_file.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"
#include "service/queued_writes.hpp"
#include "service/service_errors.hpp"
#include "service/tiers.hpp"
#include "service/user_accounts.hpp"
#include "service/write_lock.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::March;

// Comes after the holder's name, or after "Un autre utilisateur" when nobody can be named.
constexpr std::string_view LOCKED_SUFFIX =
    " édite actuellement — vos écritures sont mises en file d'attente et appliquées "
    "automatiquement à la fin.";

// Drops lines that are wholly empty but keeps those made of spaces. A missing file gives an empty
// list, so a size check fails cleanly.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Throws on a line that is not JSON, so use it only on files whose lines should all be readable.
std::vector<QueueJson> json_lines(const fs::path& path) {
    std::vector<QueueJson> objects;
    for (const std::string& line : lines_of(path)) objects.push_back(QueueJson::parse(line));
    return objects;
}

// Gives a balanced two-line entry dated 10 March 2025, with the debit on 601 first and the credit
// on 571 second. Tests below rely on that order and on the default amount of 10,000.
domain::JournalEntry entry(std::string reference, std::int64_t minor = 10'000) {
    return domain::JournalEntry::simple_minor(
        domain::Date{std::chrono::year{2025}, March, std::chrono::day{10}}, "OD",
        "Achat " + reference, "601", "571", minor, std::move(reference));
}

// ---------------------------------------------------------------------------
// The queue files alone

TEST(QueueName, KeepsLettersDigitsUnderscoreAndDash) {
    // A run of other characters becomes a single underscore: "../../" shrinks to "_", and É, two
    // bytes in UTF-8, also gives one. Path separators therefore cannot reach the file name, and an
    // empty name still gets a file.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"alice", "alice"},   {"Jean Dupont", "Jean_Dupont"},
        {"Élodie", "_lodie"}, {"marie-claire_2", "marie-claire_2"},
        {"a  ..b", "a_b"},    {"../../etc/passwd", "_etc_passwd"},
        {"é", "_"},           {"", "user"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(queue_name(name), expected) << name;
}

TEST(Outbox, AppendsOneLinePerWriteAndCountsThePendingOnes) {
    testing::TempDir dir;
    Outbox outbox(dir.path());
    EXPECT_EQ(outbox.pending_count(), 0);
    // The returned id is the one written in the line; replays are recognised by it later.
    const std::string first = outbox.append("Jean Dupont", OP_POST_ENTRY, QueueJson{{"n", 1}});
    // The last argument replaces the author inside the line, while the file is still chosen by the
    // first name.
    outbox.append("Jean Dupont", OP_ADD_TIER, QueueJson{{"name", "Société Kivu"}}, "jean");
    outbox.append("alice", OP_POST_ENTRY, QueueJson::object());
    // Review and processing files are not pending.
    std::ofstream(outbox.folder() / "alice.review.jsonl") << "{\"op\":\"x\"}\n";
    std::ofstream(outbox.folder() / "alice.123.processing") << "{\"op\":\"x\"}\n";
    std::ofstream(outbox.folder() / "alice.jsonl", std::ios::app) << "\n   \n";
    // Two lines of Jean Dupont and one of alice; the blank line and the line of spaces do not
    // count.
    EXPECT_EQ(outbox.pending_count(), 3);

    const auto jean = json_lines(outbox.folder() / "Jean_Dupont.jsonl");
    ASSERT_EQ(jean.size(), 2u);
    EXPECT_EQ(jean[0]["op"], "post_entry");
    EXPECT_EQ(jean[0]["author"], "Jean Dupont");
    EXPECT_EQ(jean[0]["data"]["n"], 1);
    EXPECT_EQ(jean[0]["id"], first);
    EXPECT_EQ(jean[1]["author"], "jean");
    // Text is kept as UTF-8, not escaped.
    EXPECT_NE(lines_of(outbox.folder() / "Jean_Dupont.jsonl")[1].find("Société Kivu"),
              std::string::npos);
}

TEST(Outbox, ClaimMovesQueuesAsideAndReviewsUnreadableLines) {
    testing::TempDir dir;
    Outbox outbox(dir.path());
    outbox.append("bob", OP_POST_ENTRY, QueueJson{{"n", 1}});
    // A line torn by a crash, then a write appended after it.
    std::ofstream(outbox.folder() / "bob.jsonl", std::ios::app) << "{\"op\":\"post_en";
    // The torn line has no newline at its end. The append has to start a fresh line, or this write
    // would be glued to the fragment and lost with it.
    outbox.append("bob", OP_POST_ENTRY, QueueJson{{"n", 2}});
    // A line nested far too deep (another workstation's damaged write) is
    // unreadable too, instead of overflowing the stack when copied.
    const std::string deep = "{\"op\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    // 200,000 nested brackets are well-formed JSON, so depth alone makes the line unreadable.
    std::ofstream(outbox.folder() / "bob.jsonl", std::ios::app) << deep << "\n";
    outbox.append("alice", OP_POST_ENTRY, QueueJson{{"n", 3}});
    std::ofstream(outbox.folder() / "notes.txt") << "not a queue\n";

    const std::vector<ClaimedQueue> claimed = outbox.claim_all();
    // Only alice's and bob's queues are claimed, in name order; notes.txt does not have a queue's
    // ending.
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_EQ(claimed[0].user, "alice");
    EXPECT_EQ(claimed[1].user, "bob");
    ASSERT_EQ(claimed[1].operations.size(), 2u);
    EXPECT_EQ(claimed[1].operations[0].data()["n"], 1);
    EXPECT_EQ(claimed[1].operations[1].data()["n"], 2);
    // Set for a processing file left behind by an earlier drain, not for a queue claimed just now.
    EXPECT_FALSE(claimed[1].interrupted);
    // The process id is part of the name, so files claimed by different processes stay apart.
    EXPECT_EQ(claimed[1].processing.filename(), fmt::format("bob.{}.processing", ::getpid()));
    EXPECT_FALSE(fs::exists(outbox.folder() / "bob.jsonl"));
    EXPECT_EQ(outbox.pending_count(), 0);

    const auto review = json_lines(outbox.review_path("bob"));
    ASSERT_EQ(review.size(), 2u);
    // No operation name can be read from a torn line, so "?" stands in its place and the raw text
    // is kept for a person to look at.
    EXPECT_EQ(review[0], (QueueJson{{"op", "?"},
                                    {"raw", "{\"op\":\"post_en"},
                                    {"error", std::string(UNREADABLE_LINE)}}));
    EXPECT_EQ(review[1]["raw"], deep);

    // A write queued after the claim goes to a new live queue.
    outbox.append("bob", OP_POST_ENTRY, QueueJson{{"n", 4}});
    EXPECT_EQ(outbox.pending_count(), 1);

    // Finishing appends the failed operations to the review file and deletes the processing file.
    // Here n = 2 is reported as failed, so the review grows from two lines to three.
    outbox.finish("bob", claimed[1].processing,
                  {{claimed[1].operations[1].object, "Compte inconnu"}});
    EXPECT_FALSE(fs::exists(claimed[1].processing));
    const auto after = json_lines(outbox.review_path("bob"));
    ASSERT_EQ(after.size(), 3u);
    // The reviewed line is the queued object with its id and data intact, plus the error.
    EXPECT_EQ(after[2]["data"]["n"], 2);
    EXPECT_EQ(after[2]["id"], claimed[1].operations[1].id);
    EXPECT_EQ(after[2]["error"], "Compte inconnu");
}

TEST(Outbox, LinksInTheSharedFolderAreNeverFollowed) {
    // Someone who may write in the shared folder plants links to the holder's
    // private files: nothing is appended to them, nothing of them is copied.
    testing::TempDir dir;
    Outbox outbox(dir.path());
    fs::create_directories(outbox.folder());
    const fs::path secret = dir.path() / "prive.txt";
    std::ofstream(secret) << "{\"op\":\"post_entry\",\"mot_de_passe\":\"x\"}\nclé privée\n";
    fs::create_symlink(secret, outbox.folder() / "alice.jsonl");
    // A hard link looks like an ordinary file, so refusing symbolic links would not be enough to
    // keep writes out of it.
    ASSERT_EQ(::link(secret.c_str(), (outbox.folder() / "bob.jsonl").c_str()), 0);
    // The target does not exist: opening this name with create would make the file elsewhere,
    // which is checked after the appends.
    fs::create_symlink(dir.path() / "cree.txt", outbox.folder() / "carol.jsonl");
    // ... and one that looks like a drain left half-way.
    fs::create_symlink(secret, outbox.folder() / "erin.4242.processing");

    // The append must fail loudly, because a silent skip would lose the user's write.
    for (const char* user : {"alice", "bob", "carol"})
        EXPECT_THROW(outbox.append(user, OP_POST_ENTRY, QueueJson::object()), data::FileWriteError)
            << user;
    EXPECT_FALSE(fs::exists(dir.path() / "cree.txt"));
    // The linked file has two non-empty lines, so following any of the links would give a count
    // above zero.
    EXPECT_EQ(outbox.pending_count(), 0);
    EXPECT_TRUE(outbox.claim_all().empty());
    for (const char* user : {"alice", "bob", "erin"})
        EXPECT_FALSE(fs::exists(outbox.review_path(user))) << user;
    for (const char* user : {"alice", "bob"}) {
        // The links themselves stay where they are; is_symlink covers alice's, exists covers bob's
        // hard link.
        EXPECT_TRUE(fs::is_symlink(outbox.folder() / (std::string(user) + ".jsonl")) ||
                    fs::exists(outbox.folder() / (std::string(user) + ".jsonl")));
    }
    EXPECT_EQ(data::read_file(secret),
              "{\"op\":\"post_entry\",\"mot_de_passe\":\"x\"}\nclé privée\n");

    // A review file planted as a link is not written through either.
    fs::create_symlink(secret, outbox.review_path("dan"));
    // Dan's queue is an ordinary file this time. Its unreadable line makes the claim write to the
    // review path, which is the link.
    outbox.append("dan", OP_POST_ENTRY, QueueJson::object());
    std::ofstream(outbox.queue_path("dan"), std::ios::app) << "illisible\n";
    // What counts is the check after the block, that the private file is unchanged; the exception
    // only needs to be kept from ending the test.
    try {
        outbox.claim_all();  // its unreadable line cannot be reviewed: the drain stops
    } catch (const data::FileWriteError&) {
    }
    EXPECT_EQ(data::read_file(secret),
              "{\"op\":\"post_entry\",\"mot_de_passe\":\"x\"}\nclé privée\n");
}

TEST(Outbox, QueueAndReviewFilesAreCreatedWithoutPermissionsForOthers) {
    testing::TempDir dir;
    Outbox outbox(dir.path());
    // With umask 0 the exact 0640 below must be the mode asked for at creation, with nothing
    // removed by the environment.
    const mode_t old_mask = ::umask(0);
    outbox.append("eve", OP_POST_ENTRY, QueueJson::object());
    outbox.review("eve", QueueJson{{"op", "x"}}, "erreur");
    ::umask(old_mask);
    for (const fs::path& path : {outbox.queue_path("eve"), outbox.review_path("eve")}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << path;
    }
}

TEST(WriteLockGuard, IsNotCreatedThroughADanglingLink) {
    testing::TempDir dir;
    // Creating the guard through this link would make the file "ailleurs", whose absence is
    // checked below.
    fs::create_symlink(dir.path() / "ailleurs", dir.path() / ".ledrino.lock.guard");
    WriteLock lock(dir.path(), WriteLockOptions{});
    EXPECT_TRUE(lock.acquire("alice", new_sign_in_token()));  // the lock file alone still works
    EXPECT_FALSE(fs::exists(dir.path() / "ailleurs"));

    testing::TempDir fresh;
    // Same method as for the queue files; here only the bits for others are checked, not the whole
    // mode.
    const mode_t old_mask = ::umask(0);
    WriteLock other(fresh.path(), WriteLockOptions{});
    EXPECT_TRUE(other.acquire("bob", new_sign_in_token()));
    ::umask(old_mask);
    struct stat info {};
    ASSERT_EQ(::stat((fresh.path() / ".ledrino.lock.guard").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0007, 0u);
}

TEST(Outbox, EntryFormRoundTripsAndRefusesBrokenForms) {
    domain::JournalEntry original = entry("FAC-12", 123'456);
    original.currency = "USD";
    // 2850.5 has an exact binary form, so the rate can be compared with plain equality after the
    // trip through JSON.
    original.rate = 2850.5;
    original.due_date =
        domain::Date{std::chrono::year{2025}, std::chrono::April, std::chrono::day{9}};
    original.cost_center_id = 3;
    // The second argument is the time of typing. It travels in the form and comes back as
    // created_at, so a late replay keeps the original time.
    const QueueJson form = entry_queue_form(original, "2025-03-10T09:15:00");
    EXPECT_EQ(form["due_date"], "2025-04-09");
    // Amounts are whole minor units in the form, which is why a fractional debit is refused
    // further down.
    EXPECT_EQ(form["lines"][0]["debit"], 123'456);

    const domain::JournalEntry back = entry_from_queue(form);
    EXPECT_EQ(back.entry_date, original.entry_date);
    EXPECT_EQ(back.journal_code, "OD");
    EXPECT_EQ(back.reference, "FAC-12");
    EXPECT_EQ(back.currency, "USD");
    EXPECT_EQ(back.rate, 2850.5);
    EXPECT_EQ(back.due_date, original.due_date);
    EXPECT_EQ(back.cost_center_id, 3);
    EXPECT_EQ(back.lines, original.lines);
    EXPECT_EQ(back.created_at, "2025-03-10T09:15:00");

    // Defaults of a short form.
    const domain::JournalEntry minimal = entry_from_queue(QueueJson::parse(
        R"({"entry_date":"2025-03-10","journal_code":"OD","due_date":null,
            "lines":[{"account_code":"601","debit":5},{"account_code":"571","credit":5}]})"));
    // Missing text gives an empty string and a missing rate gives 1.0; a null due date counts as
    // no due date.
    EXPECT_EQ(minimal.description, "");
    EXPECT_EQ(minimal.currency, "");
    EXPECT_EQ(minimal.rate, 1.0);
    EXPECT_FALSE(minimal.due_date);
    EXPECT_FALSE(minimal.created_at);

    // In order: no date, 30 February, no lines, a rate that is text, a debit of 1.5, and an array
    // instead of an object. Each must surface as ValueError, not as an error of the JSON library.
    for (const char* broken :
         {R"({"journal_code":"OD","lines":[]})",
          R"({"entry_date":"2025-02-30","journal_code":"OD","lines":[]})",
          R"({"entry_date":"2025-03-10","journal_code":"OD"})",
          R"({"entry_date":"2025-03-10","journal_code":"OD","rate":"x","lines":[]})",
          R"({"entry_date":"2025-03-10","journal_code":"OD",
                                   "lines":[{"account_code":"601","debit":1.5}]})",
          R"([1])"}) {
        EXPECT_THROW(entry_from_queue(QueueJson::parse(broken)), domain::ValueError) << broken;
    }
}

// ---------------------------------------------------------------------------
// Two workstations on one data folder

class QueuedWritesTest : public ::testing::Test {
protected:
    // The first service creates the book, and the accounts are added through its database, so a
    // second service on the same folder finds them too.
    QueuedWritesTest() {
        first = open();
        users = std::make_unique<data::UserStore>(first->db());
        // The roles matter to the tests: comptable and saisie may post, lecture only reads,
        // caissier works the till.
        add_user("alice", "comptable");
        add_user("bob", "saisie");
        add_user("lea", "lecture");
        add_user("carol", "comptable");
        add_user("Élodie Mbuyi", "caissier");
    }

    std::unique_ptr<LedrinoService> open(FrontEnd front_end = FrontEnd::Desktop) {
        ServiceOptions options;
        options.data_dir = data_dir();
        options.machine_dir = dir.path() / "machine";
        options.front_end = front_end;
        // Every service opened here reads the fixture's clock through this, so moving it ages the
        // lock for all workstations at once.
        options.device_clock = [this] { return now; };
        return std::make_unique<LedrinoService>(options);
    }

    fs::path data_dir() const { return dir.path() / "ledrino_data"; }
    fs::path outbox_dir() const { return data_dir() / "outbox"; }

    void add_user(const std::string& name, const std::string& role) {
        users->create_user(
            domain::User{.id = {}, .username = name, .display_name = {}, .role = role},
            "1000$00$00");
    }

    // Signs the user in on the workstation and switches single-writer mode on.
    bool sign_in(LedrinoService& service, const std::string& name) {
        // Sets the user directly without a password. Calling it again on the same service changes
        // who is at that workstation.
        service.set_current_user(users->get_user(name)->user);
        // True means this workstation got the lock; false means another one holds it and writes
        // must be queued.
        return service.enable_locking(name);
    }

    std::vector<data::AuditRow> audit(const std::string& action) {
        std::vector<data::AuditRow> rows;
        // Inserting at the front reverses the order the store returns; tests take back() as the
        // latest row.
        for (auto& row : users->audit_log(100'000))
            if (row.action == action) rows.insert(rows.begin(), row);
        return rows;
    }

    std::optional<data::EntryRecord> entry_by_reference(LedrinoService& service,
                                                        const std::string& reference) {
        // Looks the reference up in the entry list, then loads the full record, which also has the
        // author and creation time.
        for (const auto& e : service.entries())
            if (e.reference == reference) return service.repo().entry_record(*e.id);
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the user store goes before the service whose
    // database it uses, and the folder goes last.
    testing::TempDir dir;
    // Starts at nine on the same day the sample entries are dated, and moves only when a test adds
    // to it.
    std::chrono::system_clock::time_point now =
        std::chrono::sys_days{std::chrono::year{2025} / March / 10} + 9h;
    std::unique_ptr<LedrinoService> first;
    std::unique_ptr<data::UserStore> users;
};

TEST_F(QueuedWritesTest, CommandLineWritesDirectlyWithoutLock) {
    auto cli = open(FrontEnd::CommandLine);
    auto e = entry("CLI-1");
    // Submitting through the queue class is right even without locking: it posts at once and fills
    // in the entry's id and number.
    const SubmitResult result = QueuedWrites(*cli).submit_entry(e);
    EXPECT_EQ(result.status, SubmitStatus::Posted);
    EXPECT_EQ(result.entry_id, e.id);
    EXPECT_EQ(e.number, "ECR-2025-000001");
    EXPECT_EQ(cli->pending_writes(), 0);
    EXPECT_FALSE(cli->current_lock_holder());
    // Without locking the tick still says the service may write, but it names no holder and no
    // lock file appears.
    const LockTick tick = cli->lock_tick();
    EXPECT_TRUE(tick.holds);
    EXPECT_FALSE(tick.holder);
    EXPECT_EQ(tick.applied, 0);
    EXPECT_EQ(QueuedWrites(*cli).drain_outboxes().applied, 0);
    EXPECT_FALSE(fs::exists(data_dir() / "ledrino.lock"));
}

TEST_F(QueuedWritesTest, SecondWorkstationQueuesAndTakesOverAfterSignOut) {
    auto second = open();
    ASSERT_TRUE(sign_in(*first, "alice"));
    EXPECT_FALSE(sign_in(*second, "bob"));
    EXPECT_EQ(second->current_lock_holder(), "alice");
    EXPECT_EQ(first->current_lock_holder(), "alice");

    // The second one's direct write is refused, with the holder's name.
    auto direct = entry("B-direct");
    // Caught by hand to check both type and text: the error is a PermissionError for general
    // handlers, and a WriteLockedError for those that offer queueing.
    try {
        second->post(direct);
        FAIL() << "accepted";
    } catch (const domain::PermissionError& error) {
        EXPECT_NE(dynamic_cast<const WriteLockedError*>(&error), nullptr);
        EXPECT_EQ(error.what(), "alice" + std::string(LOCKED_SUFFIX));
    }

    auto queued = entry("B-1");
    // The clock stands still, so this is exactly the time that goes into the queued form.
    const std::string typed = second->now().iso();
    const SubmitResult result = QueuedWrites(*second).submit_entry(queued);
    EXPECT_EQ(result.status, SubmitStatus::Queued);
    EXPECT_FALSE(result.entry_id);
    EXPECT_EQ(second->pending_writes(), 1);
    EXPECT_EQ(first->pending_writes(), 1);

    auto own = entry("A-1");
    EXPECT_EQ(QueuedWrites(*first).submit_entry(own).status, SubmitStatus::Posted);
    // Bob typed first, yet alice gets number 1: numbers are given when an entry is posted, not
    // when it is queued, so the sequence has no gaps to fill.
    EXPECT_EQ(own.number, "ECR-2025-000001");

    // Alice signs out; bob's next heartbeat takes the lock and applies his entry.
    now += 5min;
    UserAccounts(*first).logout();
    EXPECT_FALSE(fs::exists(data_dir() / "ledrino.lock"));
    EXPECT_FALSE(first->locking_enabled());
    // One tick does both steps, taking the free lock and then applying what is waiting.
    const LockTick tick = second->lock_tick();
    EXPECT_TRUE(tick.holds);
    EXPECT_EQ(tick.holder, "bob");
    EXPECT_EQ(tick.applied, 1);
    EXPECT_EQ(second->pending_writes(), 0);

    const auto posted = entry_by_reference(*second, "B-1");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->number, "ECR-2025-000002");
    EXPECT_EQ(posted->created_by, "bob");
    EXPECT_EQ(posted->created_at, typed);  // when it was typed, not when applied
    EXPECT_NE(typed, second->now().iso());
    // The replayed entry carries an earlier creation time than the moment it is posted, and the
    // chain must still verify.
    EXPECT_TRUE(second->repo().verify_chain().ok);

    const auto drained = audit("file d'attente appliquée");
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].username, "bob");
    EXPECT_EQ(drained[0].detail, "1 opération(s)");
}

TEST_F(QueuedWritesTest, HolderAppliesQueuedWritesAsTheirAuthorWhateverItsOwnRole) {
    auto second = open();
    // Holding the lock says who writes to the book, not what that user may do; rights are checked
    // apart.
    ASSERT_TRUE(sign_in(*first, "lea"));  // read-only, yet first to sign in
    ASSERT_FALSE(sign_in(*second, "bob"));
    auto e = entry("B-1");
    ASSERT_EQ(QueuedWrites(*second).submit_entry(e).status, SubmitStatus::Queued);
    // Read before the tick, because draining takes the queue file away. at(0) throws if nothing
    // was queued.
    const std::string id = json_lines(outbox_dir() / "bob.jsonl").at(0)["id"];

    const LockTick tick = first->lock_tick();
    EXPECT_TRUE(tick.holds);
    EXPECT_EQ(tick.holder, "lea");
    EXPECT_EQ(tick.applied, 1);

    const auto posted = entry_by_reference(*first, "B-1");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->created_by, "bob");
    // The holder's row names the author and the queued write; the entry's row is the author's.
    const auto replayed = audit("opération en file d'attente appliquée");
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].username, "lea");
    EXPECT_EQ(replayed[0].detail, "post_entry · auteur bob · écriture ECR-2025-000001 · op " + id);
    // The entry's own audit row belongs to bob, while the row about the replay belongs to lea, so
    // both people can be traced.
    const auto written = audit("écriture");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].username, "bob");

    // The holder is itself again: still read-only, author override gone.
    EXPECT_EQ(first->current_user()->username, "lea");
    EXPECT_FALSE(first->repo().author_override());
    auto own = entry("L-1");
    // The replay borrowed bob's rights only for its duration; lea's own post must fail again.
    EXPECT_THROW(first->post(own), domain::PermissionError);
}

TEST_F(QueuedWritesTest, QueueingChecksTheRoleAndTheEntryFirst) {
    auto second = open();
    ASSERT_TRUE(sign_in(*first, "alice"));
    ASSERT_FALSE(sign_in(*second, "lea"));
    auto e = entry("L-1");
    // WriteLockedError is also a PermissionError, so its handler has to come first, or the wrong
    // kind of refusal would pass unnoticed.
    try {
        QueuedWrites(*second).submit_entry(e);
        FAIL() << "queued";
    } catch (const WriteLockedError&) {
        FAIL() << "the gate is not for queued writes";
    } catch (const domain::PermissionError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Action réservée — votre rôle « Lecture seule » ne permet pas cette opération.");
    }
    ASSERT_FALSE(sign_in(*second, "bob"));
    auto unbalanced = entry("B-1");
    // One more unit of debit makes 10,001 against 10,000. The entry is refused before it is
    // queued, so the user hears of it while still at the form.
    unbalanced.lines.emplace_back("601", "", 1, 0);
    EXPECT_THROW(QueuedWrites(*second).submit_entry(unbalanced), domain::UnbalancedEntryError);
    EXPECT_EQ(second->pending_writes(), 0);
}

TEST_F(QueuedWritesTest, RefusedReplaysGoToReviewAndTheRestIsApplied) {
    ASSERT_TRUE(sign_in(*first, "alice"));
    Outbox outbox(data_dir());
    // Replaces the debit line with one for the chosen account and the same 10,000, so the entry
    // stays balanced and an unknown account is its only possible mistake.
    const auto form = [](const std::string& reference, const char* account = "601") {
        auto e = entry(reference);
        e.lines[0] = domain::EntryLine(account, "", 10'000, 0);
        return entry_queue_form(e, "2025-03-10T08:00:00");
    };
    outbox.append("bob", OP_POST_ENTRY, form("B-1"));
    outbox.append("carol", OP_POST_ENTRY, form("C-1"));  // deactivated below
    outbox.append("ghost", OP_POST_ENTRY, form("G-1"));  // no such user
    outbox.append("lea", OP_POST_ENTRY, form("L-1"));    // read-only
    outbox.append("bob", "frobnicate", QueueJson::object());
    outbox.append("bob", OP_POST_ENTRY, form("B-forged"), "alice");  // in someone else's queue
    outbox.append("bob", OP_POST_ENTRY, form("B-bad", "999"));       // refused by the store
    std::ofstream(outbox.folder() / "bob.jsonl", std::ios::app) << "pas du JSON\n";
    outbox.append("bob", OP_POST_ENTRY, form("B-2"));
    // Done after carol's write was queued, which shows that the author is checked when the write
    // is applied.
    users->set_user_active(*users->get_user("carol")->user.id, false);

    const DrainResult result = QueuedWrites(*first).drain_outboxes();
    // B-1 and B-2 go through. The six failures are carol, ghost, lea, frobnicate, B-forged and
    // B-bad; the unreadable line is reviewed at the claim and is not counted among them.
    EXPECT_EQ(result.applied, 2);
    EXPECT_EQ(result.failed, 6);
    EXPECT_TRUE(entry_by_reference(*first, "B-1"));
    EXPECT_TRUE(entry_by_reference(*first, "B-2"));
    EXPECT_EQ(first->entries().size(), 2u);

    struct Expected {
        std::string file;
        std::string reference;  // empty: an operation without entry
        std::string error;
    };
    // Within each file the order counts. Bob's unreadable line comes first although it was queued
    // after the others, because the claim reviews it before any replay starts.
    const std::vector<Expected> expected{
        {"bob", "", "ligne illisible dans la file d'attente"},
        {"bob", "", "Opération inconnue : frobnicate"},
        {"bob", "B-forged",
         "Opération de « alice » trouvée dans la file d'attente de « bob » : opération non "
         "appliquée."},
        {"bob", "B-bad", "Unknown account '999'."},
        {"carol", "C-1", "Auteur « carol » inconnu ou désactivé : opération non appliquée."},
        {"ghost", "G-1", "Auteur « ghost » inconnu ou désactivé : opération non appliquée."},
        {"lea", "L-1", "« lea » n'a pas le droit « post » : opération non appliquée."},
    };
    std::map<std::string, std::vector<QueueJson>> reviews;
    for (const char* user : {"bob", "carol", "ghost", "lea"})
        reviews[user] = json_lines(outbox.review_path(user));
    std::map<std::string, std::size_t> seen;
    for (const Expected& e : expected) {
        // Counts the lines already matched per file, so each expectation is compared with the next
        // line of its own user.
        const std::size_t at = seen[e.file]++;
        // ASSERT, so that a missing line ends the test before the index below goes out of range.
        ASSERT_LT(at, reviews[e.file].size()) << e.error;
        const QueueJson& line = reviews[e.file][at];
        EXPECT_EQ(line["error"], e.error);
        if (!e.reference.empty()) {
            EXPECT_EQ(line["data"]["reference"], e.reference);
        }
    }
    EXPECT_EQ(reviews["bob"][0]["raw"], "pas du JSON");
    // Catches surplus lines, which the loop above would not see.
    for (const auto& [file, lines] : reviews) EXPECT_EQ(lines.size(), seen[file]) << file;

    // Nothing is left waiting or half-done.
    EXPECT_EQ(first->pending_writes(), 0);
    // Live queues and processing files must both be gone; only review files may remain.
    for (const auto& item : fs::directory_iterator(outbox.folder()))
        EXPECT_TRUE(item.path().filename().string().ends_with(".review.jsonl")) << item.path();
    const auto drained = audit("file d'attente appliquée");
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].detail,
              "2 opération(s), 6 refusée(s) ou en échec — voir outbox/*.review.jsonl");
    // A second drain finds nothing.
    EXPECT_EQ(QueuedWrites(*first).drain_outboxes().applied +
                  QueuedWrites(*first).drain_outboxes().failed,
              0);
}

TEST_F(QueuedWritesTest, InterruptedDrainIsFinishedWithoutApplyingAnythingTwice) {
    ASSERT_TRUE(sign_in(*first, "alice"));
    Outbox outbox(data_dir());
    const auto form = [](const std::string& reference) {
        return entry_queue_form(entry(reference), "2025-03-10T08:00:00");
    };
    outbox.append("bob", OP_POST_ENTRY, form("B-1"));
    // Keeps the exact line, id included, before the drain removes it. The rebuilt processing file
    // needs the same id for B-1 to be recognised as already applied.
    const std::vector<std::string> applied_line = lines_of(outbox.queue_path("bob"));
    ASSERT_EQ(QueuedWrites(*first).drain_outboxes().applied, 1);

    // A drain that stopped after B-1 (applied) leaves its processing file with
    // B-1, B-2, a line without id and an unreadable line (already reviewed).
    outbox.append("bob", OP_POST_ENTRY, form("B-2"));
    std::ofstream(outbox.folder() / "bob.jsonl", std::ios::app)
        << R"({"op":"post_entry","author":"bob","data":{"reference":"B-3"}})"
        << "\n"
        << "illisible\n";
    // The leftover file will hold B-1, B-2, B-3 without id, and the unreadable line, in that
    // order.
    std::vector<std::string> lines = applied_line;
    for (const std::string& line : lines_of(outbox.queue_path("bob"))) lines.push_back(line);
    fs::remove(outbox.queue_path("bob"));
    // Puts in the review what the first claim would have written, so a second copy of it would
    // show in the size check below.
    outbox.review("bob", QueueJson{{"op", "?"}, {"raw", "illisible"}}, UNREADABLE_LINE);
    {
        // The braces close the stream, so the whole file is on disk before the drain reads it. The
        // name has the form of another process's claim.
        std::ofstream orphan(outbox.folder() / "bob.4242.processing");
        for (const std::string& line : lines) orphan << line << "\n";
    }
    // Meanwhile bob queued one more write.
    outbox.append("bob", OP_POST_ENTRY, form("B-4"));

    const DrainResult result = QueuedWrites(*first).drain_outboxes();
    EXPECT_EQ(result.applied, 2);  // B-2 and B-4
    EXPECT_EQ(result.failed, 1);   // the line without id
    std::vector<std::string> references;
    for (const auto& e : first->entries()) references.push_back(e.reference);
    // The leftover is handled before the new queue, so B-2 comes before B-4, and B-1 appears once.
    EXPECT_EQ(references, (std::vector<std::string>{"B-1", "B-2", "B-4"}));

    const auto review = json_lines(outbox.review_path("bob"));
    // The unreadable line from before and B-3; nothing was reviewed twice.
    ASSERT_EQ(review.size(), 2u);
    EXPECT_EQ(review[1]["data"]["reference"], "B-3");
    EXPECT_EQ(review[1]["error"], "drain interrompu — à vérifier");
    EXPECT_FALSE(fs::exists(outbox.folder() / "bob.4242.processing"));

    // The same file found again (a second crash before its deletion) changes nothing.
    {
        std::ofstream orphan(outbox.folder() / "bob.4242.processing");
        for (const std::string& line : lines) orphan << line << "\n";
    }
    const DrainResult again = QueuedWrites(*first).drain_outboxes();
    EXPECT_EQ(again.applied, 0);
    EXPECT_EQ(again.failed, 1);  // still nothing to tell the line without id by
    // B-1 and B-2 are skipped thanks to their ids, so a drain can be repeated as often as it is
    // interrupted.
    EXPECT_EQ(first->entries().size(), 3u);
}

TEST_F(QueuedWritesTest, EachKindAsksItsOwnRightWhenQueued) {
    ASSERT_TRUE(sign_in(*first, "alice"));
    auto second = open();
    struct Case {
        std::string user;
        std::string_view op;
        bool queued;
    };
    // bob (saisie) posts but does not work the till, Élodie (caissier) does; lea only reads.
    const std::vector<Case> cases{
        {"bob", OP_ADD_TIER, true},  {"bob", OP_SAVE_INVOICE, true},
        {"bob", OP_GUICHET, false},  {"Élodie Mbuyi", OP_GUICHET, true},
        {"lea", OP_ADD_TIER, false}, {"lea", OP_GUICHET, false},
    };
    // Runs on across the cases: bob's two writes and one of Élodie's make 3, and a refused one
    // must leave it as it was.
    std::int64_t pending = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + std::string(c.op));
        // Alice holds the lock throughout, so each new user at the second workstation is told no
        // and has to queue.
        ASSERT_FALSE(sign_in(*second, c.user));
        if (c.queued) {
            // The data is no real invoice or till operation, and is accepted all the same:
            // queueing looks at the kind and the right, and the contents wait for the replay.
            QueuedWrites(*second).queue_write(c.op, QueueJson{{"name", "x"}});
            ++pending;
        } else {
            EXPECT_THROW(QueuedWrites(*second).queue_write(c.op, QueueJson{{"name", "x"}}),
                         domain::PermissionError);
        }
        EXPECT_EQ(second->pending_writes(), pending);
    }
    // Lea is still signed in here, yet the error is about the unknown kind and not about her
    // rights.
    try {
        QueuedWrites(*second).queue_write("purge", QueueJson::object());
        FAIL() << "queued";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "Opération inconnue : purge");
    }
    EXPECT_EQ(second->pending_writes(), pending);
    // A replay is given to a kind of the table, never to a name nobody queues.
    EXPECT_THROW(QueuedWrites(*first).register_replay(
                     "add_tiers", [](LedrinoService&, const QueueJson&) { return ""; }),
                 domain::ValueError);
    EXPECT_TRUE(QueuedWrites(*first).has_replay(OP_POST_ENTRY));
    EXPECT_TRUE(QueuedWrites(*first).has_replay(OP_ADD_TIER));
    EXPECT_TRUE(QueuedWrites(*first).has_replay(OP_SAVE_INVOICE));
    EXPECT_TRUE(QueuedWrites(*first).has_replay(OP_GUICHET));
}

TEST_F(QueuedWritesTest, QueuedThirdPartyIsCreatedByTheHolderAsItsAuthor) {
    auto second = open();
    ASSERT_TRUE(sign_in(*first, "alice"));
    ASSERT_FALSE(sign_in(*second, "bob"));
    const SubmitTierResult queued =
        Tiers(*second).submit_tier({.kind = "client", .name = " Kivu SARL "});
    EXPECT_TRUE(queued.queued);
    // The account code does not exist until the holder applies the write, so the second
    // workstation cannot know it yet.
    EXPECT_FALSE(Tiers(*first).get_tier("4110001"));
    EXPECT_EQ(first->lock_tick().applied, 1);
    const std::optional<domain::Tier> tier = Tiers(*first).get_tier("4110001");
    ASSERT_TRUE(tier);
    // The spaces around the submitted name are gone.
    EXPECT_EQ(tier->name, "Kivu SARL");
    EXPECT_EQ(audit("création tiers").back().username, "bob");
    // A mistake is told at once, not found later in the review file.
    EXPECT_THROW(Tiers(*second).submit_tier({.kind = "client", .name = "  "}), domain::ValueError);
    EXPECT_EQ(second->pending_writes(), 0);
}

TEST_F(QueuedWritesTest, KindWithoutReplayStaysQueuedUntouched) {
    auto second = open();
    ASSERT_TRUE(sign_in(*first, "alice"));
    ASSERT_FALSE(sign_in(*second, "bob"));
    // The invoices' replay taken away: a kind whose feature is not built yet.
    QueuedWrites(*first).register_replay(OP_SAVE_INVOICE, nullptr);
    QueuedWrites(*second).queue_write(OP_SAVE_INVOICE, QueueJson{{"name", "Kivu SARL"}});
    // Kept to prove that the waiting line, id included, is not rewritten by the drains that pass
    // over it.
    const std::vector<std::string> before = lines_of(outbox_dir() / "bob.jsonl");

    EXPECT_EQ(first->lock_tick().applied, 0);
    EXPECT_EQ(lines_of(outbox_dir() / "bob.jsonl"), before);
    EXPECT_EQ(first->pending_writes(), 1);

    // Queued behind an entry: the entry is applied, the invoice waits.
    auto e = entry("B-1");
    ASSERT_EQ(QueuedWrites(*second).submit_entry(e).status, SubmitStatus::Queued);
    EXPECT_EQ(first->lock_tick().applied, 1);
    // The entry was added after the invoice and is now gone from the file, which is back to the
    // single invoice line.
    EXPECT_EQ(lines_of(outbox_dir() / "bob.jsonl"), before);
    EXPECT_FALSE(fs::exists(outbox_dir() / "bob.review.jsonl"));

    // Once the feature registers its replay, the write is applied as bob.
    std::string seen_by;
    // Registered through a temporary object but used by the later tick, so the table of replays
    // lasts beyond any one QueuedWrites.
    QueuedWrites(*first).register_replay(OP_SAVE_INVOICE,
                                         [&](LedrinoService& service, const QueueJson& data) {
                                             // During the replay the service's user is bob, so
                                             // this asks for his right and not for alice's.
                                             service.require(domain::Permission::Post);
                                             seen_by = service.current_user()->username;
                                             // The returned text becomes the middle part of the
                                             // audit detail checked below.
                                             return "facture " + data["name"].get<std::string>();
                                         });
    EXPECT_EQ(first->lock_tick().applied, 1);
    EXPECT_EQ(seen_by, "bob");
    EXPECT_EQ(first->pending_writes(), 0);
    EXPECT_TRUE(audit("opération en file d'attente appliquée")
                    .back()
                    .detail.starts_with("save_invoice · auteur bob · facture Kivu SARL · op "));
}

TEST_F(QueuedWritesTest, LostLockStopsDirectWrites) {
    auto second = open();
    ASSERT_TRUE(sign_in(*first, "alice"));
    ASSERT_FALSE(sign_in(*second, "Élodie Mbuyi"));
    now += 46s;  // alice's heartbeat is stale
    // The first workstation still names its own user although the record is 46 seconds old. A
    // stale record of someone else names nobody, as the end of this test shows.
    EXPECT_EQ(first->current_lock_holder(), "alice");
    const LockTick taken = second->lock_tick();
    EXPECT_TRUE(taken.holds);
    EXPECT_EQ(taken.holder, "Élodie Mbuyi");

    // The loss is noticed at this tick; from here on direct posts are refused.
    const LockTick lost = first->lock_tick();
    EXPECT_FALSE(lost.holds);
    EXPECT_EQ(lost.holder, "Élodie Mbuyi");
    auto e = entry("A-1");
    try {
        first->post(e);
        FAIL() << "accepted";
    } catch (const WriteLockedError& error) {
        EXPECT_EQ(error.what(), "Élodie Mbuyi" + std::string(LOCKED_SUFFIX));
    }
    // The refused entry is not lost: alice queues it like anyone else, and the new holder applies
    // it.
    EXPECT_EQ(QueuedWrites(*first).submit_entry(e).status, SubmitStatus::Queued);
    EXPECT_EQ(second->lock_tick().applied, 1);

    // With the holder gone and its record stale, nobody is named.
    now += 46s;
    EXPECT_EQ(first->current_lock_holder(), std::nullopt);
    try {
        // A stale holder does not give the lock back; the first workstation has to take it with a
        // tick before it may post again.
        first->post(e);
        FAIL() << "accepted";
    } catch (const WriteLockedError& error) {
        EXPECT_EQ(error.what(), "Un autre utilisateur" + std::string(LOCKED_SUFFIX));
    }
}

TEST_F(QueuedWritesTest, ClosingOrMovingTheBookReleasesTheLock) {
    ASSERT_TRUE(sign_in(*first, "alice"));
    const fs::path other = dir.path() / "autre_dossier";
    first->switch_to(other);
    EXPECT_FALSE(fs::exists(data_dir() / "ledrino.lock"));
    // A separate WriteLock only reads the record here and never acquires it, so the check does not
    // disturb the holder.
    EXPECT_EQ(WriteLock(other).read()->holder, "alice");
    // Moving to another folder gives up the old lock and takes one there under the same user.
    EXPECT_TRUE(first->holds_lock());
    first->close();
    EXPECT_FALSE(fs::exists(other / "ledrino.lock"));
}

}  // namespace
}  // namespace ledrino::service
