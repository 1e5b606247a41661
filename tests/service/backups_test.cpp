/*
 * Exercises backup and restore on real files and SQLite books inside a temporary folder. The
 * fixture can close and reopen the service on that same folder, so a test can check what survives
 * on disk, and it feeds Backups a clock read from a field that tests move by hand. Plain copies,
 * pruning and the automatic copy come first, then encrypted export and restore with their
 * refusals. The last test kills a restoring child process at random moments and checks the book it
 * leaves behind.
 */
#include "service/backups.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/atomic_file.hpp"
#include "data/backup_store.hpp"
#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/user_store.hpp"
#include "domain/backup_container.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/errors.hpp"
#include "domain/fernet.hpp"
#include "domain/password_hash.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// When read_file returns no value, the text "(absent)" stands in, so contents can be compared or
// hashed without first testing whether the file exists.
std::string slurp(const fs::path& file) {
    return data::read_file(file).value_or("(absent)");
}

// The message of the failure `call` raises, or "(accepté)".
template <typename Call>
std::string refusal(Call&& call) {
    try {
        call();
    } catch (const domain::Error& error) {
        // Only domain errors become text. Another exception type escapes and fails the test, so an
        // internal failure is not mistaken for a worded refusal.
        return error.what();
    }
    return "(accepté)";
}

// 2025-03-14 09:26:53.589 local time.
Clock::time_point fixed_instant() {
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    std::tm t{};
    t.tm_year = 125;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 26;
    t.tm_sec = 53;
    // A negative value lets mktime work out whether daylight saving applies, so the wall-clock
    // time holds in the machine's own zone.
    t.tm_isdst = -1;
    // mktime yields whole seconds, so the milliseconds that end up in the copy names are added
    // afterwards.
    return Clock::from_time_t(std::mktime(&t)) + 589ms;
}

// Holds one service and the Backups built on it, both replaced by open(). References taken from
// either of them before a reopening must not be used after it, while the book itself stays in the
// folder.
class BackupsTest : public ::testing::Test {
protected:
    BackupsTest() { open(FrontEnd::CommandLine); }

    void open(FrontEnd front_end) {
        // Backups is built on *service, so it goes first. The old service is then closed before a
        // new one opens the same data folder.
        backups.reset();
        service.reset();
        ServiceOptions options;
        options.data_dir = dir.path() / "ledrino_data";
        options.machine_dir = dir.path() / "machine";
        options.front_end = front_end;
        service = std::make_unique<LedrinoService>(options);
        // The lambda reads the field at each call instead of copying it, so a test that changes
        // now moves the clock of the existing Backups.
        backups = std::make_unique<Backups>(*service, [this] { return now; });
    }

    // The date and accounts are fixed because these tests tell entries apart by description and
    // number. The amount is in minor units. The date literal must stay valid, since the parsed
    // result is dereferenced unchecked.
    std::int64_t post(const std::string& description, std::int64_t minor = 150000) {
        auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date("2025-04-02"), "OD",
                                                        description, "622", "521", minor);
        return service->post(entry);
    }

    // Description of every entry, in order: the book's content as a user sees it.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        // The number is joined to the description, so comparing two lists also catches entries
        // that were renumbered or reordered.
        for (const auto& e : service->entries()) out.push_back(e.number + " " + e.description);
        return out;
    }

    // Takes the row with the highest id and joins action and detail with a bar, so one string
    // comparison checks both. An empty log gives an empty string.
    std::string last_audit() {
        return service->db()
            .query_value<std::string>(
                "SELECT action || '|' || detail FROM audit_log ORDER BY id DESC LIMIT 1")
            .value_or("");
    }

    // Reopens the service as the desktop front end, then creates and signs in an administrator. A
    // failed ASSERT here only leaves this helper; the calling test would go on.
    void admin_signed_in() {
        open(FrontEnd::Desktop);
        UserAccounts accounts(*service);
        accounts.create_user("alice", "Tr3s-Secret", "Alice", "admin");
        ASSERT_TRUE(accounts.login("alice", "Tr3s-Secret"));
    }

    fs::path book_file() { return service->database_path(); }

    // Declared first, hence destroyed last: backups and service are gone before the folder that
    // holds their files.
    testing::TempDir dir;
    Clock::time_point now = fixed_instant();
    std::unique_ptr<LedrinoService> service;
    std::unique_ptr<Backups> backups;
};

TEST_F(BackupsTest, PlainCopiesAreNamedByTheMillisecondAndNeverOverwritten) {
    post("Loyer de mars");
    const fs::path first = backups->backup();
    EXPECT_EQ(first.filename(), "ledrino-20250314-092653-589.db");
    EXPECT_EQ(first.parent_path(), service->data_dir() / "backups");
    // Same millisecond: the next one.
    EXPECT_EQ(backups->backup().filename(), "ledrino-20250314-092653-590.db");
    // A name taken by someone else is skipped, and left alone.
    now += 10ms;
    // The clock now stands at .599, the very name this file occupies, so the next copy has to move
    // on to .600.
    std::ofstream(service->data_dir() / "backups" / "ledrino-20250314-092653-599.db") << "autre";
    EXPECT_EQ(backups->backup().filename(), "ledrino-20250314-092653-600.db");
    EXPECT_EQ(slurp(service->data_dir() / "backups" / "ledrino-20250314-092653-599.db"), "autre");

    // The copy is a whole, lone, sound book with the entry.
    for (const auto& side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(first.string() + side)) << side;
    // Read-only, so that inspecting the copy cannot alter it.
    data::Database copy(first, data::OpenOptions{.mode = data::OpenMode::ReadOnly, .vfs = {}});
    EXPECT_EQ(copy.query_value<std::string>("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(copy.query_value<std::string>("SELECT description FROM entries"), "Loyer de mars");
    // In "delete" mode the copy does not depend on a -wal file beside it, so the single file can
    // be moved or archived alone.
    EXPECT_EQ(copy.query_value<std::string>("PRAGMA journal_mode"), "delete");

    const auto names = backups->list_backups();
    // Three real copies plus the foreign .599 file: the listing goes by file name and does not
    // look at the content. The newest name comes first.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.front().filename(), "ledrino-20250314-092653-600.db");
    EXPECT_EQ(names.back().filename(), "ledrino-20250314-092653-589.db");
}

TEST_F(BackupsTest, PruningKeepsTheNewest) {
    // Fourteen copies one second apart, so keeping 12 must remove exactly the two oldest.
    for (int i = 0; i < 14; ++i) {
        backups->backup();
        now += 1s;
    }
    // A file whose name does not follow the pattern must neither count towards the number kept nor
    // be deleted.
    std::ofstream(backups->backups_dir() / "notes.txt") << "pas une copie";
    const auto before = backups->list_backups();
    EXPECT_EQ(backups->prune_backups(12), 2);
    const auto after = backups->list_backups();
    // The listing runs from newest to oldest, so its first 12 items are the ones that must
    // survive.
    EXPECT_EQ(after, std::vector<fs::path>(before.begin(), before.begin() + 12));
    EXPECT_TRUE(fs::exists(backups->backups_dir() / "notes.txt"));
    EXPECT_EQ(backups->prune_backups(), 0);  // default keep: 12
}

TEST_F(BackupsTest, SettingsAreReadTolerantly) {
    // Each row gives the raw JSON for days and keep, then the values expected. Text that is not a
    // number falls back to 1 and 12, a numeric string is accepted, 7.9 is cut to 7, and low values
    // are raised to 0 days and 1 copy.
    const std::vector<std::tuple<std::string, std::string, int, int>> cases = {
        {"1", "12", 1, 12},  {"-3", "0", 0, 1},      {"\"abc\"", "\"x\"", 1, 12},
        {"7.9", "-5", 7, 1}, {"\"4\"", "30", 4, 30},
    };
    for (const auto& [days, keep, expected_days, expected_keep] : cases) {
        // The stream is a temporary, destroyed at the end of this statement, so the settings are
        // on disk before the service reopens and reads them.
        std::ofstream(service->config_path())
            << "{\"auto_backup_days\": " << days << ", \"auto_backup_keep\": " << keep << "}";
        open(FrontEnd::CommandLine);
        EXPECT_EQ(backups->auto_backup_days(), expected_days) << days;
        EXPECT_EQ(backups->auto_backup_keep(), expected_keep) << keep;
    }
}

TEST_F(BackupsTest, AutomaticCopyAtSignInWhenDue) {
    // Real time is needed here: whether a copy is due depends on file write times, which this test
    // sets from the real clock.
    now = Clock::now();
    admin_signed_in();
    EXPECT_TRUE(backups->auto_backup_due());  // no copy yet
    // Eleven copies written 2 days ago, the newest last.
    for (int i = 0; i < 11; ++i) {
        const fs::path copy = backups->backup();
        // Ages each copy to about 48 hours, one minute apart, so that the last one made is also
        // the newest by write time.
        fs::last_write_time(copy, fs::file_time_type::clock::now() - 48h + std::chrono::minutes(i));
        now += 1s;
    }
    // Days and keep are given as text here and as numbers further down; both forms are accepted.
    backups->set_auto_backup(true, "1", "3");
    const auto made = backups->maybe_auto_backup();
    ASSERT_TRUE(made);
    // Eleven old copies and the new one make twelve, and the automatic copy prunes them to the
    // three asked for.
    EXPECT_EQ(backups->list_backups().size(), 3u);
    EXPECT_EQ(backups->list_backups().front(), *made);
    EXPECT_EQ(last_audit(), "sauvegarde automatique|" + made->filename().string());

    // 23 hours later: not due.
    fs::last_write_time(*made, fs::file_time_type::clock::now() - 23h);
    // The loop had pushed the clock eleven seconds ahead; it returns to real time so that the age
    // is close to 23 hours, under the one-day limit.
    now = Clock::now();
    EXPECT_FALSE(backups->auto_backup_due());
    EXPECT_FALSE(backups->maybe_auto_backup());
    // Every time with 0 days; never when switched off.
    backups->set_auto_backup(true, 0, 3);
    EXPECT_TRUE(backups->maybe_auto_backup());
    EXPECT_TRUE(backups->maybe_auto_backup());
    backups->set_auto_backup(false, 0, 3);
    EXPECT_FALSE(backups->maybe_auto_backup());
    // Two more copies were made, yet pruning after each one holds the total at three.
    EXPECT_EQ(backups->list_backups().size(), 3u);

    EXPECT_THROW(backups->set_auto_backup(true, "deux", "3"), domain::ValueError);
    UserAccounts accounts(*service);
    // This role may not change the automatic copy settings or export an encrypted backup.
    accounts.create_user("bob", "Bob-secret-1", "", "saisie");
    ASSERT_TRUE(accounts.login("bob", "Bob-secret-1"));
    EXPECT_THROW(backups->set_auto_backup(true, 1, 12), domain::PermissionError);
    EXPECT_THROW(backups->export_encrypted_backup(dir.path() / "x.ldx", "Phrase-longue-1"),
                 domain::PermissionError);
    EXPECT_TRUE(fs::exists(backups->backup()));  // a plain copy needs no right
}

TEST_F(BackupsTest, EncryptedRoundTripRestoresExactlyTheBackedUpBook) {
    admin_signed_in();
    post("Loyer");
    post("Électricité", 42000);
    // The reference for the round trip: two entries, taken before the export and compared again
    // after the restore and after a reopening.
    const std::vector<std::string> saved = entries();
    const fs::path file = dir.path() / "sauvegarde.ldx";

    // "court" has 5 characters, under the minimum of 8. The refusal must come before the target
    // file is created.
    EXPECT_EQ(refusal([&] { backups->export_encrypted_backup(file, "court"); }),
              "La phrase de passe de la sauvegarde doit comporter au moins 8 caractères.");
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(backups->export_encrypted_backup(file, "Ma phrase secrète"), file);
    EXPECT_EQ(last_audit(), "sauvegarde chiffrée|sauvegarde.ldx");
    // The explicit length keeps the zero byte inside the string. Bytes 4 to 7 hold the iteration
    // count, high byte first: 0x000927C0 is 9 × 65 536 + 10 176.
    EXPECT_EQ(slurp(file).substr(0, 8), std::string("LDX2\x00\x09\x27\xC0", 8));  // 600 000

    // The book moves on, then comes back.
    post("Écriture postérieure à la sauvegarde");
    // Counted before the restore, which must add exactly one safety copy.
    const std::int64_t copies = static_cast<std::int64_t>(backups->list_backups().size());
    const RestoreResult result = backups->restore_encrypted_backup(file, "Ma phrase secrète");
    EXPECT_EQ(entries(), saved);
    EXPECT_TRUE(service->repo().verify_chain().ok);
    EXPECT_EQ(service->db().query_value<std::string>("PRAGMA integrity_check"), "ok");
    // Alice was created before the export, so the restored book knows her and her session goes on.
    ASSERT_TRUE(service->current_user());
    EXPECT_EQ(service->current_user()->username, "alice");
    EXPECT_FALSE(result.signed_out);
    // The line is read from the restored book, so it must be written after the old book has been
    // replaced; written earlier it would vanish with it.
    EXPECT_EQ(last_audit(), "restauration sauvegarde chiffrée|sauvegarde.ldx");
    EXPECT_TRUE(result.warnings.empty());
    // The safety copy holds the book as it was just before.
    EXPECT_EQ(static_cast<std::int64_t>(backups->list_backups().size()), copies + 1);
    data::Database safety(result.safety_copy,
                          data::OpenOptions{.mode = data::OpenMode::ReadOnly, .vfs = {}});
    // The two exported entries plus the one posted afterwards, which the restored book no longer
    // has.
    EXPECT_EQ(safety.query_value<std::int64_t>("SELECT COUNT(*) FROM entries"), 3);
    // No working file is left in the data folder.
    for (const auto& item : fs::directory_iterator(service->data_dir()))
        EXPECT_FALSE(item.path().filename().string().starts_with(".ledrino-")) << item.path();

    // The restored book survives a reopening, and the next entry follows on.
    open(FrontEnd::CommandLine);
    EXPECT_EQ(entries(), saved);
    post("Après restauration");
    EXPECT_TRUE(service->repo().verify_chain().ok);
}

// Every refusal leaves the live book exactly as it was, without a safety copy.
TEST_F(BackupsTest, RefusedRestoresChangeNothing) {
    post("Loyer");
    const fs::path good = dir.path() / "bonne.ldx";
    // 1000 iterations instead of 600 000 keep the many key derivations of this test short. The
    // count travels in the file, so the restore follows it.
    write_encrypted_backup(service->db(), dir.path(), good, "phrase correcte", 1000);
    // Posted after the backup, so a restore wrongly carried out would show up as a missing entry.
    post("Écriture du jour");

    const std::string blob = slurp(good);
    std::string flipped = blob;
    // Picks 'b' if the character is already 'a', so the byte is certain to change while staying a
    // valid base64 character.
    flipped[blob.size() - 60] = flipped[blob.size() - 60] == 'a' ? 'b' : 'a';
    std::string forged = blob;
    // The count becomes 0x7FFFFFFF, over two thousand million iterations. It has to be refused on
    // its value, because deriving a key with it would block the program.
    forged.replace(4, 4, std::string("\x7F\xFF\xFF\xFF", 4));
    std::string zero_count = blob;
    zero_count.replace(4, 4, std::string(4, '\0'));

    // A sound SQLite file that is not a book of ours (no users table).
    const fs::path stranger_db = dir.path() / "autre.db";
    {
        // The inner scope closes this database before its file is read and enciphered below.
        data::Database other(stranger_db);
        other.exec(
            "CREATE TABLE accounts(code); CREATE TABLE entries(id); "
            "CREATE TABLE entry_lines(id)");
    }
    const fs::path stranger = dir.path() / "autre.ldx";
    encrypted_backup(stranger_db, stranger, "phrase correcte", 1000);
    // Random bytes enciphered properly: not even SQLite.
    const fs::path noise = dir.path() / "bruit.ldx";
    {
        // The passphrase fits and decryption succeeds, so the refusal can only come from examining
        // the deciphered content.
        const auto bytes = domain::secure_random_bytes(5000);
        std::ofstream(noise, std::ios::binary)
            << domain::encrypt_bytes(bytes, "phrase correcte", 1000);
    }

    // Each row holds a label, the file's bytes and the expected message. The first cut keeps 24
    // leading bytes and about half of the rest, rounded down to 64: a remainder of 1000 gives 1000
    // / 128 = 7, hence 448 characters.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        // Cut after whole groups of 64 characters (48 bytes): never whole cipher blocks.
        {"tronquée", blob.substr(0, 24 + (blob.size() - 24) / 128 * 64),
         std::string(domain::BACKUP_DAMAGED)},
        {"dernier groupe perdu", blob.substr(0, blob.size() - 4),
         std::string(domain::BACKUP_DAMAGED)},
        {"tronquée au caractère", blob.substr(0, blob.size() - 1),
         std::string(domain::BACKUP_DAMAGED)},
        {"altérée", flipped, std::string(domain::BACKUP_WRONG_PASSPHRASE)},
        {"compteur forgé", forged, std::string(domain::BACKUP_FORMAT_INVALID)},
        {"compteur nul", zero_count, std::string(domain::BACKUP_FORMAT_INVALID)},
        {"pas une sauvegarde", "SQLite format 3", std::string(domain::BACKUP_FORMAT_INVALID)},
        {"vide", "", std::string(domain::BACKUP_FORMAT_INVALID)},
    };
    const auto entries_before = entries();
    // The book's files as they are on the disk, side files included.
    const auto fingerprint = [&] {
        // Both files go into one hash. A missing -wal file counts as "(absent)", so one that
        // appears or disappears also changes the result.
        return std::hash<std::string>{}(slurp(book_file()) + "|" +
                                        slurp(book_file().string() + "-wal"));
    };
    const auto check = [&](const std::string& what, const fs::path& file, std::string_view pass,
                           const std::string& message) {
        SCOPED_TRACE(what);
        const auto started = std::chrono::steady_clock::now();
        const std::size_t files_before = fingerprint();
        EXPECT_EQ(refusal([&] { backups->restore_encrypted_backup(file, pass); }), message);
        // Compared before entries() queries the book again, so only the refused restore lies
        // between the two fingerprints.
        EXPECT_EQ(fingerprint(), files_before);
        EXPECT_EQ(entries(), entries_before);
        // An empty list shows that the file is checked before the safety copy is made.
        EXPECT_TRUE(backups->list_backups().empty());
        if (message == domain::BACKUP_FORMAT_INVALID) {  // refused before any derivation
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        }
    };
    for (const auto& [what, bytes, message] : cases) {
        const fs::path file = dir.path() / "essai.ldx";
        // The same path serves each row, so it is truncated first, and the temporary stream is
        // closed before check() reads the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        check(what, file, "phrase correcte", message);
    }
    // A wrong passphrase and an altered file share one message, since authentication fails alike
    // in both cases.
    check("mauvaise phrase", good, "phrase fausse", std::string(domain::BACKUP_WRONG_PASSPHRASE));
    check("sans table users", stranger, "phrase correcte", std::string(NOT_A_BOOK_MESSAGE));
    check("pas SQLite", noise, "phrase correcte", std::string(NOT_A_BOOK_MESSAGE));
    check("absent", dir.path() / "absent.ldx", "phrase correcte",
          "Fichier de sauvegarde introuvable : " + (dir.path() / "absent.ldx").string());
}

// Builds a file in the older LDX1 layout by hand and restores it, so support for that layout is
// tested without a writer for it.
TEST_F(BackupsTest, Ldx1FileRestores) {
    post("Ancien livre");
    const fs::path plain = dir.path() / "ancien.db";
    data::copy_database(service->db(), plain);
    const std::string bytes = slurp(plain);
    std::vector<std::uint8_t> salt(16, 0x5A);
    // An LDX1 file carries no iteration count, so the reader must use 200 000 by itself; another
    // number would give another key.
    const auto derived = domain::pbkdf2_sha256("ancienne phrase", salt, 200'000, 32);
    domain::FernetKey key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    const fs::path file = dir.path() / "ancien.ldx";
    // The layout is the four-character mark, the 16 salt bytes, then the Fernet token running to
    // the end of the file.
    std::ofstream(file, std::ios::binary)
        << "LDX1" << std::string(salt.begin(), salt.end())
        << domain::fernet_encrypt(
               key, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
               1'600'000'000);
    post("Plus récent");
    backups->restore_encrypted_backup(file, "ancienne phrase");
    ASSERT_EQ(entries().size(), 1u);
    // entries() puts the number before the description, hence the comparison of the ending only.
    EXPECT_TRUE(entries()[0].ends_with("Ancien livre"));
}

TEST_F(BackupsTest, RestoreSignsOutAUserUnknownToTheRestoredBookAndWarnsOfSettings) {
    post("Livre sans alice");
    const fs::path file = dir.path() / "s.ldx";
    // Taken before alice exists, so the restored book will not know the user signed in at that
    // moment.
    write_encrypted_backup(service->db(), dir.path(), file, "phrase correcte", 1000);
    // Written before admin_signed_in(), whose reopening loads it. The settings then say XOF while
    // the restored book is kept in CDF.
    std::ofstream(service->config_path()) << R"({"currency": "XOF", "country": "SN"})";
    admin_signed_in();
    const RestoreResult result = backups->restore_encrypted_backup(file, "phrase correcte");
    EXPECT_TRUE(result.signed_out);
    EXPECT_FALSE(service->current_user());
    // The restore is still logged in the restored book, although nobody is signed in any more.
    EXPECT_EQ(last_audit(), "restauration sauvegarde chiffrée|s.ldx");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("en CDF"), std::string::npos) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find("XOF"), std::string::npos) << result.warnings[0];
}

// A restore killed at any instant leaves a book that opens, passes the
// integrity check, and is either the book before or the restored one.
TEST_F(BackupsTest, KilledRestoreLeavesTheOldOrTheNewBook) {
    // Two states of one book, each in an encrypted backup.
    {
        // One surrounding transaction spares a commit per entry for the 1500 posts.
        data::Transaction tx(service->db());
        for (int i = 0; i < 1500; ++i) post("État A " + std::to_string(i), 1000 + i);
        tx.commit();
    }
    const fs::path a = dir.path() / "a.ldx";
    write_encrypted_backup(service->db(), dir.path(), a, "phrase correcte", 1000);
    {
        data::Transaction tx(service->db());
        // Added on top of state A, so B holds 1500 + 2500 = 4000 entries.
        for (int i = 0; i < 2500; ++i) post("État B " + std::to_string(i), 1000 + i);
        tx.commit();
    }
    const fs::path b = dir.path() / "b.ldx";
    write_encrypted_backup(service->db(), dir.path(), b, "phrase correcte", 1000);
    // The entry count alone tells the states apart. Another total means a mixed or partial book
    // and gives '?', which fails the test.
    const auto state = [&]() -> char {
        const auto n = service->repo().entry_count();
        return n == 1500 ? 'A' : n == 4000 ? 'B' : '?';
    };
    ASSERT_EQ(state(), 'B');
    // Times one full restore on this machine; the kill delays are drawn from that duration.
    auto started = std::chrono::steady_clock::now();
    backups->restore_encrypted_backup(a, "phrase correcte");
    const auto duration = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(state(), 'A');
    // Closed before the fork below: an SQLite connection must not be carried into a child process.
    service.reset();
    backups.reset();

    // A fixed seed repeats the same sequence of draws, though the moment each kill lands still
    // depends on the machine.
    std::mt19937 rng(20251216);
    char current = 'A';
    int changed = 0, unchanged = 0;
    // Reaches 30% past the timed restore, so that some kills come late enough for the restore to
    // have finished.
    auto window = std::chrono::duration_cast<std::chrono::microseconds>(duration * 1.3);
    // Runs at least 12 rounds, then stops as soon as both outcomes have been seen, and after 40
    // rounds at the latest.
    for (int round = 0; round < 40 && (round < 12 || changed == 0 || unchanged == 0); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Restores the state the book is not in, so a completed restore always changes the entry
        // count.
        const fs::path target = current == 'A' ? b : a;
        // The child sends one byte through this pipe once its service is open, so the random delay
        // does not include its start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves through _exit on both paths. A normal return would run the parent's
            // test code and destructors, including the one for the shared folder.
            try {
                ServiceOptions options;
                options.data_dir = dir.path() / "ledrino_data";
                options.machine_dir = dir.path() / "machine";
                LedrinoService child(options);
                Backups child_backups(child);
                (void)!::write(ready[1], "r", 1);
                child_backups.restore_encrypted_backup(target, "phrase correcte");
                ::_exit(0);
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits for the child. With the parent's writing end closed, a child that dies early gives
        // 0 bytes here instead of blocking for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The added 1 makes the upper bound reachable and keeps the divisor above zero.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % (window.count() + 1)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped its file locks are gone, so the reopening below cannot meet a
        // process still writing.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Code 3 means the child threw. Having been killed, or having finished with code 0 first,
        // are both acceptable.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3);

        // Opening the book as a user would lets any interrupted work be recovered before the
        // checks.
        open(FrontEnd::CommandLine);
        EXPECT_EQ(service->db().query_value<std::string>("PRAGMA integrity_check"), "ok");
        EXPECT_TRUE(service->repo().verify_chain().ok);
        const char now_state = state();
        ASSERT_TRUE(now_state == 'A' || now_state == 'B');
        if (now_state != current) {
            ++changed;
        } else {
            ++unchanged;
            // A slower machine than the timed restore: later kills too.
            if (changed == 0) window = window * 5 / 4;
        }
        // The surviving state is where the next round starts, and it decides which backup that
        // round restores.
        current = now_state;
        service.reset();
        backups.reset();
    }
    // The kills fell at different stages: some restores were done, some not.
    EXPECT_GT(changed, 0);
    EXPECT_GT(unchanged, 0);
}

}  // namespace
}  // namespace ledrino::service
