/*
 * Checks how the program judges the folder that holds a book, and how it opens and moves the book
 * accordingly. Classification relies on folder names, marker files left by sync programs and the
 * mount table, and the tests supply that table as data or text so no real share is needed. The
 * same verdict decides the SQLite journal mode when a service opens. The last tests move a live
 * service between folders and follow the location recorded in the machine folder, which outlasts
 * each reopening.
 */
#include "service/storage.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/errors.hpp"
#include "service/data_location.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;

// With a single local disk mounted, a risky verdict has to come from the path or from a marker
// file.
const std::vector<Mount> LOCAL_ONLY{{"/", "ext4"}};

TEST(Storage, ClassifiesByNameMarkerAndMount) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    // Markers are empty files; their name and place are what matter. The one in "deep" is found
    // from four levels below but not from six, so the search upwards is limited.
    fs::create_directories(root / "a" / "b" / "c" / "d");
    std::ofstream(root / "a" / ".stfolder");
    fs::create_directories(root / "deep" / "1" / "2" / "3" / "4" / "5" / "6");
    std::ofstream(root / "deep" / ".dropbox");
    fs::create_directories(root / "cloud");
    std::ofstream(root / "cloud" / ".ledrino.db.icloud");

    // A mount covers whole path components: /mnt/share applies to /mnt/share/compta but not to
    // /mnt/sharex. These paths do not have to exist.
    const std::vector<Mount> share{
        {"/", "ext4"}, {"/mnt/share", "cifs"}, {"/media/x", "fuse.sshfs"}};
    struct Case {
        fs::path path;
        std::vector<Mount> mounts;
        std::string kind;
        std::string service;
    } cases[] = {
        {root / "Dropbox (Perso)" / "compta", LOCAL_ONLY, "synced", "Dropbox"},
        {root / "OneDrive - Company" / "ledrino_data", LOCAL_ONLY, "synced", "OneDrive"},
        {root / "Google Drive" / "x", LOCAL_ONLY, "synced", "Google Drive"},
        {root / "boxes" / "ledrino_data", LOCAL_ONLY, "local", ""},
        {root / "a" / "b" / "c", LOCAL_ONLY, "synced", "Syncthing"},  // grandparent's marker
        {root / "deep" / "1" / "2" / "3" / "4" / "5" / "6", LOCAL_ONLY, "local", ""},  // 7 up
        {root / "deep" / "1" / "2" / "3" / "4", LOCAL_ONLY, "synced", "Dropbox"},
        {"/mnt/share/compta", share, "network", "partage réseau"},
        {"/mnt/share", share, "network", "partage réseau"},
        {"/mnt/sharex", share, "local", ""},
        {"/media/x/livres", share, "network", "partage réseau"},
        {"//serveur/compta", LOCAL_ONLY, "network", "partage réseau"},
        {"\\\\serveur\\compta", LOCAL_ONLY, "network", "partage réseau"},
        {"//?/C:/compta", LOCAL_ONLY, "local", ""},
    };
    // "local" goes with no risk, no warning and no reasons, and the other kinds with all three, so
    // a new kind has to fill in each of them.
    for (const Case& c : cases) {
        const StorageReport report = classify(c.path, c.mounts);
        EXPECT_EQ(report.kind, c.kind) << c.path;
        EXPECT_EQ(report.service, c.service) << c.path;
        EXPECT_EQ(report.risky(), c.kind != "local") << c.path;
        EXPECT_EQ(report.warning().empty(), c.kind == "local") << c.path;
        EXPECT_EQ(report.reasons.empty(), c.kind == "local") << c.path;
    }
    EXPECT_EQ(classify("/mnt/share/compta", share).reasons,
              std::vector<std::string>{"mounted cifs at /mnt/share"});

    // The third argument marks the drive as remote, which outweighs a mount table showing only a
    // local disk.
    const StorageReport remote = classify(root, LOCAL_ONLY, true);
    EXPECT_EQ(remote.service, "lecteur réseau");
    EXPECT_EQ(remote.reasons, std::vector<std::string>{"DRIVE_REMOTE"});
    const StorageReport placeholder = classify(root / "cloud", LOCAL_ONLY);
    EXPECT_TRUE(placeholder.offline_placeholder);
    EXPECT_TRUE(placeholder.risky());
    EXPECT_TRUE(placeholder.warning().starts_with("Le fichier de la base n'est qu'un raccourci"));
    // substr counts bytes, not characters: the expected text has 41 characters, but é takes two
    // bytes, which makes 42.
    EXPECT_EQ(classify("/mnt/share/x", share).warning().substr(0, 42),
              "Ce dossier est sur un partage réseau. La ");
}

TEST(Storage, ReadsLinuxAndBsdMountTables) {
    // Seven lines give four mounts. The empty line, the one with too few fields and the relative
    // mount point are dropped, \040 is decoded to a space and the type is put in lower case. In
    // the BSD form the type is the first word in the brackets.
    const std::string text =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "\n"
        "//srv/compta /mnt/Mes\\040Comptes CIFS rw 0 0\n"
        "short line\n"
        "//guest@srv/share on /Volumes/share (smbfs, nodev, nosuid)\n"
        "map auto_home on /System/Volumes/Data/home (autofs, automounted)\n"
        "srv:/x on relative (nfs)\n";
    EXPECT_EQ(parse_mounts(text), (std::vector<Mount>{{"/", "ext4"},
                                                      {"/mnt/Mes Comptes", "cifs"},
                                                      {"/Volumes/share", "smbfs"},
                                                      {"/System/Volumes/Data/home", "autofs"}}));
}

// Opens books in folders of one temporary directory, with a common machine folder so that a
// recorded location is still there after reopening.
class LocationTest : public ::testing::Test {
protected:
    void open(const fs::path& data_dir, std::optional<std::string> mounts = std::nullopt) {
        // The old service is closed before the new one is built, as both may use the same
        // database.
        service.reset();
        ServiceOptions options;
        options.data_dir = data_dir;
        options.machine_dir = dir.path() / "machine";
        options.mount_table = std::move(mounts);
        service = std::make_unique<LedrinoService>(options);
    }
    std::int64_t entries() {
        // -1 stands for a query without a result, which must not pass for an empty book.
        return service->db().query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(-1);
    }
    void post(const std::string& text) {
        auto e = domain::JournalEntry::simple_minor(*domain::parse_iso_date("2025-02-01"), "OD",
                                                    text, "622", "521", 1000);
        service->post(e);
    }

    // Declared before the service and so destroyed after it: the book is closed while its folder
    // still exists.
    testing::TempDir dir;
    std::unique_ptr<LedrinoService> service;
};

// A folder the mount table puts on a network file system opens without WAL.
TEST_F(LocationTest, NetworkShareOpensInDeleteMode) {
    const fs::path folder = dir.path() / "partage" / "ledrino_data";
    const std::string table = "/dev/sda1 / ext4 rw 0 0\nsrv:/export " +
                              (dir.path() / "partage").string() + " nfs4 rw 0 0\n";
    open(folder, table);
    // SQLite's write-ahead log needs memory shared between processes, which does not work across a
    // network file system. Hence the rollback journal, and no memory mapping either.
    EXPECT_EQ(service->db().query_value<std::string>("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(service->db().query_value<std::int64_t>("PRAGMA mmap_size"), 0);
    const StorageReport report = DataLocation(*service).storage_report();
    EXPECT_EQ(report.kind, "network");
    EXPECT_FALSE(report.journal_note().empty());
    post("Sur le partage");
    EXPECT_EQ(entries(), 1);

    // The same folder on a local disk: write-ahead log.
    open(folder, "/dev/sda1 / ext4 rw 0 0\n");
    EXPECT_EQ(service->db().query_value<std::string>("PRAGMA journal_mode"), "wal");
    EXPECT_TRUE(DataLocation(*service).storage_report().journal_note().empty());
}

TEST_F(LocationTest, MovingCopiesTheBookOrTakesTheOneThere) {
    open(dir.path() / "ledrino_data");
    post("Première");
    // The configuration is written behind the running service's back, so the book is reopened to
    // have it read.
    std::ofstream(dir.path() / "ledrino_data" / "config.json") << R"({"company": "Société Alpha"})";
    open(dir.path() / "ledrino_data");
    DataLocation location(*service);

    // The parent folder does not exist, so the move is refused, and the next check shows that
    // nothing was recorded.
    EXPECT_THROW(location.set_data_location(dir.path() / "absent" / "x"), domain::ValueError);
    EXPECT_FALSE(configured_data_dir(dir.path() / "machine"));

    const fs::path moved = dir.path() / "nouveau";
    // The running service itself changes folder: the same object now gives the new path, with the
    // entry and the company name copied along.
    location.set_data_location(moved);
    EXPECT_EQ(service->data_dir(), moved);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(service->company(), "Société Alpha");
    EXPECT_EQ(configured_data_dir(dir.path() / "machine"), moved);
    EXPECT_TRUE(fs::exists(dir.path() / "ledrino_data" / "ledrino.db"));  // the old one stays
    // Read through the moved service, so the move is logged in the new book.
    EXPECT_EQ(service->db()
                  .query_value<std::string>(
                      "SELECT action || '|' || detail FROM audit_log ORDER BY id DESC LIMIT 1")
                  .value_or(""),
              "emplacement des données|" + moved.string());
    post("Dans le nouveau dossier");

    // A folder that already holds a book: used as it is.
    const fs::path other = dir.path() / "autre";
    // Creates an empty book and closes it, then goes back to the moved one, which holds two
    // entries by now.
    open(other);
    service.reset();
    open(moved);
    DataLocation again(*service);
    again.set_data_location(other);
    // Zero entries: the book already there was neither overwritten nor merged with the two entries
    // of the one left behind.
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(configured_data_dir(dir.path() / "machine"), other);
    const fs::path cwd = fs::current_path();
    // The default location is the relative path "ledrino_data", so the working directory is moved
    // into the temporary one to keep the book out of wherever the tests are run.
    fs::current_path(dir.path());
    // Restores the working directory when the test ends, even by an exception, as later tests
    // share the process.
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{cwd};
    again.reset_data_location();
    EXPECT_FALSE(configured_data_dir(dir.path() / "machine"));
    EXPECT_EQ(service->data_dir(), fs::path("ledrino_data"));
}

}  // namespace
}  // namespace ledrino::service
