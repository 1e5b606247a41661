// Data location: the machine-local pointer, availability of a folder, finding
// books left by earlier installations, and the texts of the discovery dialog.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/admin_cache.hpp"
#include "service/data_location.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed rather than set to an empty string, since
    // programs can tell the two apart.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Moves the whole process to another working directory until the end of the scope. The tests hold
// it as a local, so the old directory is restored before the fixture's temporary folder is
// destroyed.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Creates missing parent folders first, because ofstream does not. The stream is a temporary,
// closed at the end of the statement, so the text is on disk when the function returns.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The smallest file that looks like a book to discovery: the three core tables
// (accounts optional here), users, `entries` rows dated as given.
void make_book(const fs::path& folder, const std::vector<std::string>& entry_dates, int users,
               bool with_accounts = true) {
    fs::create_directories(folder);
    data::Database db(folder / "ledrino.db");
    db.exec(
        "CREATE TABLE entries (id INTEGER PRIMARY KEY, entry_date TEXT NOT NULL);"
        "CREATE TABLE entry_lines (id INTEGER PRIMARY KEY, entry_id INTEGER);"
        "CREATE TABLE users (id INTEGER PRIMARY KEY, username TEXT);");
    // Leaving this table out gives a file that is a sound SQLite database yet must not count as a
    // book.
    if (with_accounts) db.exec("CREATE TABLE accounts (code TEXT PRIMARY KEY);");
    // One transaction covers all the inserts; otherwise SQLite would commit each row by itself,
    // which is slow for the book of 500 entries.
    data::Transaction tx(db);
    for (const std::string& date : entry_dates)
        db.execute("INSERT INTO entries (entry_date) VALUES (?)", date);
    for (int i = 0; i < users; ++i)
        db.execute("INSERT INTO users (username) VALUES (?)", fmt::format("u{}", i));
    tx.commit();
}

// Gives count dates, the last one as asked and the others 2023-01-15: dates(7, "2025-01-01") is
// six old dates and one new. The count must be at least 1, since count - 1 is cast to an unsigned
// size.
std::vector<std::string> dates(int count, const std::string& last) {
    std::vector<std::string> out(static_cast<std::size_t>(count - 1), "2023-01-15");
    out.push_back(last);
    return out;
}

// File times have a clock of their own, whose epoch may differ from the system clock's, so the
// value is converted and not merely cast.
void set_mtime(const fs::path& file, std::chrono::system_clock::time_point when) {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

// The mask drops the file type bits that st_mode also carries, leaving permissions that compare
// directly with an octal value such as 0600.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// Redirects both the machine-local folder and the home folder into a temporary directory, so no
// test reads or writes the real ones.
class DataLocationTest : public ::testing::Test {
protected:
    // Declaration order matters: the paths and the environment guards below are built from this
    // directory. Members are destroyed in reverse, so the environment is restored before the
    // directory goes.
    TempDir dir;
    fs::path machine = dir.path() / "machine";
    fs::path home = dir.path() / "home";
    ScopedEnv ledrino_home{"LEDRINO_HOME", machine.string()};
    ScopedEnv home_env{"HOME", home.string()};

    // Only home is created. The machine folder is left absent, so the code under test has to
    // create it on its first write.
    void SetUp() override { fs::create_directories(home); }

    // A missing file parses as JSON null, so a lookup with contains() answers false instead of the
    // parse throwing.
    nlohmann::json location() const {
        return nlohmann::json::parse(data::read_file(machine / "location.json").value_or("null"));
    }
};

// The pointer and the administrators' cache share location.json, so each writer has to preserve
// the other's keys. The test writes in the order cache, pointer, cache, then removes the pointer.
TEST_F(DataLocationTest, PointerIsRecordedBesideTheAdministratorsCacheAndForgotten) {
    EXPECT_EQ(configured_data_dir(), std::nullopt);
    EXPECT_EQ(resolve_data_dir(), fs::path("ledrino_data"));
    // With no pointer recorded, even an unrelated path counts as the default; once one is
    // recorded, only the checks below tell the two apart.
    EXPECT_TRUE(is_default("anything"));

    AdminCache().cache_admin("admin", "1$00$11");
    fs::create_directories(dir.path() / "disque");
    // The folder itself need not exist yet: its parent does.
    set_data_dir(dir.path() / "disque" / "compta" / "");

    // The folder was given with a trailing separator, and as a path "compta/" is not equal to
    // "compta", so these comparisons also prove that the separator was removed before recording.
    const fs::path expected = dir.path() / "disque" / "compta";
    EXPECT_EQ(configured_data_dir(), expected);
    EXPECT_EQ(resolve_data_dir(), expected);
    EXPECT_FALSE(is_default(expected));
    EXPECT_TRUE(is_default("ledrino_data"));
    EXPECT_EQ(location()["data_dir"], expected.string());
    EXPECT_EQ(location()["admins"]["admin"], "1$00$11");
    EXPECT_EQ(mode_of(machine / "location.json"), 0600u);
    // The cache written after the pointer keeps the pointer too.
    AdminCache().cache_admin("chef", "1$22$33");
    EXPECT_EQ(configured_data_dir(), expected);

    reset_data_dir();
    EXPECT_EQ(configured_data_dir(), std::nullopt);
    EXPECT_EQ(resolve_data_dir(), fs::path("ledrino_data"));
    EXPECT_FALSE(location().contains("data_dir"));
    // Resetting takes out the data_dir key alone; the entries for admin and chef, written before
    // and after the pointer, both remain.
    EXPECT_EQ(location()["admins"].size(), 2u);
}

TEST_F(DataLocationTest, RelativeAndHomeFoldersAreRecordedAbsolute) {
    fs::create_directories(dir.path() / "work");
    {
        // The guard ends before the pointer is read back, so a path stored as plain "livres" would
        // no longer lead to the work folder.
        ScopedCwd cwd(dir.path() / "work");
        set_data_dir("livres");
    }
    EXPECT_EQ(configured_data_dir(), dir.path() / "work" / "livres");

    set_data_dir("~/compta");
    EXPECT_EQ(location()["data_dir"], (home / "compta").string());
}

TEST_F(DataLocationTest, UnreachableFolderIsRefusedWithNothingWritten) {
    write_text(dir.path() / "un-fichier", "x");
    // Three ways to fail: the parent folder is missing, the target is a regular file, and the path
    // is empty. All of them must give the same message.
    for (const fs::path& folder :
         {dir.path() / "non-monte" / "compta", dir.path() / "un-fichier", fs::path()}) {
        SCOPED_TRACE(folder.string());
        try {
            set_data_dir(folder);
            // ADD_FAILURE records the problem without leaving the test, so the remaining folders
            // are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(),
                         "Emplacement inaccessible — vérifiez le chemin / le montage du lecteur.");
        }
        EXPECT_FALSE(fs::exists(machine / "location.json"));
    }
}

// A damaged or odd pointer file must never stop the program from starting: whatever cannot be used
// as a path reads as no pointer, and the default folder takes over.
TEST_F(DataLocationTest, PointerFileIsReadLeniently) {
    struct Case {
        std::string text;
        std::optional<fs::path> configured;
    };
    // In turn: broken JSON, a root that is not an object, a value that is not a string, a blank
    // string, a path with spaces around it to trim, and a home-relative path to expand.
    const std::vector<Case> cases = {
        {"{ not json", std::nullopt},
        {"[\"/srv/compta\"]", std::nullopt},
        {R"({"data_dir": 12})", std::nullopt},
        {R"({"data_dir": "   "})", std::nullopt},
        {R"({"data_dir": " /srv/compta "})", fs::path("/srv/compta")},
        {R"({"data_dir": "~/Données/compta", "admins": {}})", home / "Données" / "compta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(machine / "location.json", c.text);
        EXPECT_EQ(configured_data_dir(), c.configured);
        EXPECT_EQ(resolve_data_dir(), c.configured.value_or("ledrino_data"));
    }
}

TEST_F(DataLocationTest, AvailabilityOfAFolder) {
    const fs::path base = dir.path() / "avail";
    fs::create_directories(base / "existing");
    fs::create_directories(base / "placeholder");
    // This hidden name is what iCloud leaves in place of a file that is not downloaded. Alone it
    // makes the folder unavailable; next to a real ledrino.db, as in the downloaded folder, it no
    // longer matters.
    write_text(base / "placeholder" / ".ledrino.db.icloud", "");
    fs::create_directories(base / "downloaded");
    write_text(base / "downloaded" / ".ledrino.db.icloud", "");
    write_text(base / "downloaded" / "ledrino.db", "");
    write_text(base / "a-file", "x");
    fs::create_directories(home / "compta");

    struct Case {
        fs::path folder;
        bool available;
    };
    const std::vector<Case> cases = {
        {base / "existing", true},
        {base / "not-yet", true},                // parent exists and is writable
        {base / "not-yet" / "", true},           // trailing separator
        {base / "unmounted" / "compta", false},  // parent missing: drive not mounted
        {base / "placeholder", false},           // only the "online only" shortcut
        {base / "downloaded", true},
        {base / "a-file", false},
        {base / "a-file" / "compta", false},
        {"~/compta", true},
        {"~/absent/compta", false},
        {fs::path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(is_available(c.folder), c.available);
    }
    EXPECT_TRUE(is_offline_placeholder(base / "placeholder"));
    EXPECT_FALSE(is_offline_placeholder(base / "downloaded"));

    // Entered only after the table has run; the relative default folder does not exist here, so
    // its availability depends on base, its parent.
    ScopedCwd cwd(base);
    EXPECT_TRUE(is_available("ledrino_data"));  // relative: the working directory is its parent
}

// Builds a mix of real books, look-alikes and repeated paths, then checks which are found, in what
// order and with what details, and finally that the probed file is unchanged.
TEST_F(DataLocationTest, DiscoveryFindsValidBooksRichestFirstWithoutChangingThem) {
    const fs::path work = dir.path() / "work";
    const auto now = std::chrono::system_clock::now();

    // The current book (skipped), books in the usual places, one level below
    // the home folder, and an extra folder.
    make_book(work / "ledrino_data", dates(7, "2025-01-01"), 1);
    make_book(home / "Documents" / "Ledrino" / "ledrino_data", dates(120, "2025-06-30"), 3);
    make_book(home / "ancienne", dates(40, "2024-12-31"), 2);
    write_text(home / "ancienne" / "config.json",
               R"({"company": "Alpha SARL", "currency": "CDF"})");
    make_book(home / "Documents" / "projet" / "ledrino_data", dates(40, "2024-03-01"), 1);
    make_book(dir.path() / "ailleurs", dates(2, "2022-02-02"), 0);
    // Both of these books have 40 entries, so the modification time decides between them: the one
    // changed an hour ago must come before the one changed two days ago.
    set_mtime(home / "ancienne" / "ledrino.db", now - 1h);
    set_mtime(home / "Documents" / "projet" / "ledrino_data" / "ledrino.db", now - 48h);
    // Not books: no accounts table, not a database at all; and the same book
    // seen again through a link.
    make_book(home / "sans-comptes", dates(500, "2025-01-01"), 1, /*with_accounts=*/false);
    write_text(home / "abime" / "ledrino.db", "ceci n'est pas une base");
    // The same folder can now be reached directly, through this link, and through the extra
    // "~/ancienne" passed below, yet it may be listed only once.
    fs::create_directory_symlink(home / "ancienne", home / "lien");
    const fs::path probed = home / "ancienne" / "ledrino.db";
    // Content and time are captured after set_mtime and before discovery, so any difference found
    // at the end comes from the probing itself.
    const std::string before = data::read_file(probed).value();
    const auto before_time = fs::last_write_time(probed);

    fs::create_directories(work);
    ScopedCwd cwd(work);
    const std::vector<FoundBook> books =
        discover_databases("ledrino_data", {dir.path() / "ailleurs", "~/ancienne"});

    std::vector<fs::path> folders;
    for (const FoundBook& book : books) folders.push_back(book.folder);
    const std::vector<fs::path> expected = {
        home / "Documents" / "Ledrino" / "ledrino_data",
        home / "ancienne",  // 40 entries, changed an hour ago
        home / "Documents" / "projet" / "ledrino_data",
        dir.path() / "ailleurs",
    };
    // Has to be an ASSERT: the lines below index books[0] and books[1], which would be out of
    // range in a shorter list.
    ASSERT_EQ(folders, expected);

    const FoundBook& richest = books[0];
    EXPECT_TRUE(richest.valid);
    EXPECT_EQ(richest.entries, 120);
    EXPECT_EQ(richest.users, 3);
    EXPECT_EQ(richest.last_entry, "2025-06-30");
    EXPECT_EQ(richest.company, "");
    EXPECT_EQ(richest.db_path, richest.folder / "ledrino.db");
    EXPECT_EQ(richest.size, fs::file_size(richest.db_path));

    const FoundBook& alpha = books[1];
    EXPECT_EQ(alpha.company, "Alpha SARL");
    EXPECT_EQ(alpha.entries, 40);
    EXPECT_EQ(alpha.users, 2);
    ASSERT_TRUE(alpha.mtime.has_value());
    // The two seconds leave room for coarser file timestamps and for the conversion between
    // clocks.
    EXPECT_LT(std::chrono::abs(*alpha.mtime - (now - 1h)), 2s);

    // Looking did not touch the book.
    EXPECT_EQ(data::read_file(probed).value(), before);
    EXPECT_EQ(fs::last_write_time(probed), before_time);
    EXPECT_FALSE(fs::exists(home / "ancienne" / "ledrino.db-journal"));
}

TEST_F(DataLocationTest, DiscoveryFindsNothingInAnEmptyHome) {
    fs::create_directories(dir.path() / "work");
    ScopedCwd cwd(dir.path() / "work");
    EXPECT_TRUE(discover_databases().empty());
}

TEST_F(DataLocationTest, ReadBookOfSomethingThatIsNotABook) {
    // 4096 bytes of 0x01 lack the header of an SQLite file. The book is invalid, yet its size is
    // still reported because that comes from the file and not from a query.
    write_text(dir.path() / "x" / "ledrino.db", std::string(4096, '\x01'));
    const FoundBook book = read_book(dir.path() / "x");
    EXPECT_FALSE(book.valid);
    EXPECT_EQ(book.size, 4096u);
    EXPECT_EQ(book.entries, 0);
}

// Units step by 1024 and the unit is chosen before rounding: one byte under 1 Mo is 1023.999 Ko,
// shown as 1024,0 Ko. 5 Go plus 300 Mo is 5.29, shown as 5,3, and Go is the largest unit, hence
// 3000,0 Go.
TEST(DataLocationTexts, SizesInFrenchUnits) {
    const std::vector<std::pair<std::uintmax_t, std::string>> cases = {
        {0, "0 o"},
        {1023, "1023 o"},
        {1024, "1,0 Ko"},
        {1536, "1,5 Ko"},
        {1024 * 1024 - 1, "1024,0 Ko"},
        {1024 * 1024, "1,0 Mo"},
        {5ull * 1024 * 1024 * 1024 + 300ull * 1024 * 1024, "5,3 Go"},
        {3000ull * 1024 * 1024 * 1024, "3000,0 Go"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(DataLocationTexts, DiscoveryRowAndDetails) {
    // The row shows the time in the local zone, so the zone is pinned. tzset makes the C library
    // take up the new TZ before any time is formatted.
    ScopedEnv tz("TZ", "UTC");
    ::tzset();
    FoundBook book;
    book.folder = "/home/ama/Documents/Ledrino/ledrino_data";
    book.company = "Kivu Pharma SARL";
    book.entries = 1250;
    book.users = 3;
    // The 59 seconds are cut off and not rounded, so the row must say 09:05 and not 09:06.
    book.mtime = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + 9h + 5min + 59s;
    book.last_entry = "2025-03-13";
    // 2 621 440 / 1 048 576 = 2.5, shown with a decimal comma.
    book.size = 2'621'440;
    EXPECT_EQ(
        discovery_row(book),
        "  Kivu Pharma SARL  ·  1250 écritures  ·  3 utilisateur(s)  ·  maj 2025-03-14 09:05");
    EXPECT_EQ(discovery_details(book),
              "Dossier : /home/ama/Documents/Ledrino/ledrino_data\n"
              "Dernière écriture : 2025-03-13   ·   Taille : 2,5 Mo");

    // Everything else keeps its default, so this covers the replacement texts: a company made of
    // blanks counts as unnamed, a missing time gives a dash, and an empty last entry gives
    // "aucune".
    FoundBook bare;
    bare.folder = "/x";
    bare.company = "  ";
    EXPECT_EQ(discovery_row(bare),
              "  (organisation sans nom)  ·  0 écritures  ·  0 utilisateur(s)  ·  maj —");
    EXPECT_EQ(discovery_details(bare),
              "Dossier : /x\nDernière écriture : aucune   ·   Taille : 0 o");
}

}  // namespace
}  // namespace ledrino::service
