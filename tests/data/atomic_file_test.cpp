/*
 * Checks that a file is replaced whole or not at all, and that files shared between users are
 * opened only when their owner, links and mode allow it. The writing tests work in a temporary
 * folder under a fixed umask. They compare three things after a write: the content, the mode and
 * the full list of names in the folder, since a leftover temporary file shows up only in the list.
 * Failures are provoked with a file-size limit on the process, which has to be lifted again before
 * the checks and the next test.
 */
#include "data/atomic_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace ledrino::data {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The listing includes hidden files and leaves out "." and "..", so a temporary file left behind
// is seen whatever its name.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename());
    return names;
}

// The mask drops the file type and keeps the nine permission bits. If stat fails, the expectation
// is recorded and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the text is
// on disk before the caller goes on.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The umask belongs to the whole process, so it is saved and put back around each test. Under 022
// a file created with 0666 ends up as 0644, the figure the mode checks rely on.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override { old_umask_ = ::umask(022); }
    void TearDown() override { ::umask(old_umask_); }
    TempDir dir_;
    mode_t old_umask_ = 0;
};

TEST_F(AtomicFile, ReplacesTheContentAndLeavesNothingElseBehind) {
    const fs::path target = dir_.path() / "config.json";
    write_file_atomically(target, "premier");
    EXPECT_EQ(read_file(target), "premier");
    EXPECT_EQ(mode_of(target), 0644u);

    // The explicit length of 5 keeps the bytes after the NUL; built from the literal alone, the
    // string would stop at "a".
    const std::string binary("a\0b\xff\n", 5);
    write_file_atomically(target, binary);
    EXPECT_EQ(read_file(target), binary);
    write_file_atomically(target, "");
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"config.json"});
}

// A requested mode wins over that of the old file. Without one, the old mode is kept with read and
// write added for the owner, so 0440 becomes 0640 and 0000 becomes 0600. With neither, the umask
// decides and gives 0644.
TEST_F(AtomicFile, ModeIsTheRequestedOneOrTheReplacedFilesOne) {
    struct Case {
        std::optional<unsigned> existing;  // mode of the file replaced, if any
        std::optional<fs::perms> requested;
        unsigned expected;
    };
    const Case cases[] = {
        {std::nullopt, PRIVATE_FILE_MODE, 0600},
        {0644, PRIVATE_FILE_MODE, 0600},  // a private file stays private even over a public one
        {0600, std::nullopt, 0600},       // rewriting a private file never widens it
        {0640, std::nullopt, 0640},
        {std::nullopt, std::nullopt, 0644},
        // The owner never loses access: a file left at 000 would be unreadable again.
        {0000, std::nullopt, 0600},
        {0440, std::nullopt, 0640},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case, so that the mode left by one case is not taken for the
        // existing mode of the next.
        const fs::path target = dir_.path() / ("f" + std::to_string(n++));
        if (c.existing) {
            put(target, "ancien");
            ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
        }
        write_file_atomically(target, "nouveau", c.requested);
        EXPECT_EQ(mode_of(target), c.expected) << target;
        EXPECT_EQ(read_file(target), "nouveau");
    }
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
    // A file-size limit binds every user, root included: the write of the
    // temporary file fails half-way, as on a full disk.
    const fs::path target = dir_.path() / "livre.json";
    put(target, "ancien contenu");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write fails with an error code that the writer can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        write_file_atomically(target, std::string(1000, 'x'));
    } catch (const FileWriteError& error) {
        // The text is kept and compared later, once the limit is lifted, so that the checks do not
        // run under a limit of 4 bytes.
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(message, "Impossible d'écrire « livre.json » : fichier trop volumineux.");
    EXPECT_EQ(read_file(target), "ancien contenu");
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"livre.json"});
}

// Pieces smaller and larger than the writer's buffer, about 3 MB in all.
std::vector<std::string> streamed_pieces() {
    // The two numbered runs take 468890 and 228890 bytes; with the two large pieces and the final
    // "fin" the total is 3246359. The three bytes at the end would be lost if the commit forgot
    // what is still in the buffer.
    std::vector<std::string> pieces;
    for (int i = 0; i < 40000; ++i) pieces.push_back("ligne " + std::to_string(i) + "\n");
    pieces.push_back(std::string(1500000, 'x'));
    for (int i = 0; i < 40000; ++i) pieces.push_back(std::to_string(i) + ";");
    pieces.push_back(std::string(1048576, 'y'));
    pieces.push_back("fin");
    return pieces;
}

TEST_F(AtomicFile, StreamedWriteAppearsWholeOnCommitOnly) {
    const fs::path target = dir_.path() / "export.journal";
    put(target, "ancien");
    // 0640 is not what the umask would give a new file, so finding it after the commit shows that
    // the mode came from the replaced file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::string expected;
    {
        AtomicFileWriter writer(target);
        for (const auto& piece : streamed_pieces()) {
            writer.write(piece);
            expected += piece;
        }
        EXPECT_EQ(read_file(target), "ancien");  // nothing visible before the commit
        writer.commit();
    }
    EXPECT_EQ(read_file(target), expected);
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"export.journal"});

    // Abandoned (an exception on the way): the target stays, the rest goes.
    {
        // The writer goes out of scope without a commit, and its destructor has to remove what was
        // written. The second block does the same with 3 MB and a target that does not exist yet,
        // which must not appear.
        AtomicFileWriter writer(target);
        writer.write("à moitié");
    }
    EXPECT_EQ(read_file(target), expected);
    {
        AtomicFileWriter writer(dir_.path() / "nouveau.journal");
        writer.write(std::string(3000000, 'z'));
    }
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"export.journal"});
}

TEST_F(AtomicFile, StreamedWriteFailingHalfWayKeepsTheOldFile) {
    const fs::path target = dir_.path() / "export.journal";
    put(target, "ancien contenu");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The first run and the large piece after it take 468890 + 1500000 = 1968890 bytes, so the
    // limit is met 31110 bytes later, with much of the data already accepted. The error may come
    // from write or from commit; both are inside the try.
    small.rlim_cur = 2000000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        AtomicFileWriter writer(target);
        for (const auto& piece : streamed_pieces()) writer.write(piece);
        writer.commit();
    } catch (const FileWriteError& error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(message, "Impossible d'écrire « export.journal » : fichier trop volumineux.");
    EXPECT_EQ(read_file(target), "ancien contenu");
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"export.journal"});
}

TEST_F(AtomicFile, FailuresNameTheFileAndTheCause) {
    // A folder stands where the file should go, and "plain" is a file used further down as if it
    // were a folder.
    fs::create_directory(dir_.path() / "config.json");
    put(dir_.path() / "plain", "x");
    struct Case {
        fs::path target;
        std::optional<fs::perms> mode;
        const char* message;
    };
    const Case cases[] = {
        {dir_.path() / "config.json", std::nullopt,
         "Impossible d'écrire « config.json » : un dossier porte déjà ce nom."},
        {dir_.path() / "config.json", PRIVATE_FILE_MODE,
         "Impossible d'écrire « config.json » : un dossier porte déjà ce nom."},
        {dir_.path() / "absent" / "a.json", std::nullopt,
         "Impossible d'écrire « a.json » : dossier introuvable."},
        {dir_.path() / "plain" / "b.json", std::nullopt,
         "Impossible d'écrire « b.json » : un élément du chemin n'est pas un dossier."},
    };
    for (const Case& c : cases) {
        try {
            write_file_atomically(c.target, "{}", c.mode);
            ADD_FAILURE() << "no failure for " << c.target;
        } catch (const FileWriteError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The folder must survive and stay empty: a temporary file moved into it instead of over it
    // would show here.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "config.json"));
    EXPECT_TRUE(fs::is_empty(dir_.path() / "config.json"));
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"config.json", "plain"}));
}

TEST(SharedFile, TrustDependsOnKindLinksOwnerAndOthersWrite) {
    // Two links are normal for a folder and do not count against it. The cases that leave out the
    // kind or the link count rely on the defaults of FileFacts, which must describe a regular file
    // with one link for the first rows to pass.
    const FileFacts folder{.regular = false, .links = 2, .uid = 1000, .gid = 100, .mode = 0770};
    const struct {
        FileFacts file;
        unsigned self;
        bool trusted;
    } cases[] = {
        {{.uid = 1001, .gid = 1001, .mode = 0640}, 1001, true},   // ours
        {{.uid = 1000, .gid = 1000, .mode = 0640}, 1001, true},   // the folder owner's
        {{.uid = 1002, .gid = 100, .mode = 0640}, 1001, true},    // a member of its group
        {{.uid = 0, .gid = 0, .mode = 0644}, 1001, true},         // root's
        {{.uid = 1002, .gid = 1002, .mode = 0640}, 1001, false},  // a stranger's
        {{.uid = 1001, .gid = 1001, .mode = 0666}, 1001, false},  // others may write it
        {{.regular = false, .uid = 1001, .gid = 1001, .mode = 0640}, 1001, false},
        {{.links = 2, .uid = 1001, .gid = 1001, .mode = 0640}, 1001, false},  // hard link
    };
    for (const auto& c : cases)
        EXPECT_EQ(trusted_shared_file(c.file, folder, c.self), c.trusted)
            << c.file.uid << " " << std::oct << c.file.mode << " links " << c.file.links;
}

TEST_F(AtomicFile, SharedFilesRefuseLinksPipesAndOpenWritableFiles) {
    const fs::path secret = dir_.path() / "prive.txt";
    put(secret, "mot de passe");
    fs::create_symlink(secret, dir_.path() / "lien");
    fs::create_symlink(dir_.path() / "absent", dir_.path() / "lien-mort");
    // The hard link raises the link count of the secret file itself, so the refusal of "dur" rests
    // on the count and not on the name.
    ASSERT_EQ(::link(secret.c_str(), (dir_.path() / "dur").c_str()), 0);
    // A plain read-only open of a pipe waits until somebody writes to it, so the reading function
    // must refuse the pipe without blocking.
    ASSERT_EQ(::mkfifo((dir_.path() / "tube").c_str(), 0600), 0);
    put(dir_.path() / "ouvert", "x");
    // The umask of 022 would have removed write access for others at creation, so the mode is set
    // afterwards.
    ASSERT_EQ(::chmod((dir_.path() / "ouvert").c_str(), 0666), 0);
    for (const char* name : {"lien", "lien-mort", "dur", "tube", "ouvert"}) {
        errno = 0;
        const int fd = open_shared_file(dir_.path() / name, O_RDWR | O_APPEND | O_CREAT);
        EXPECT_LT(fd, 0) << name;
        if (fd >= 0) ::close(fd);
        EXPECT_FALSE(read_shared_file(dir_.path() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "absent"));  // not created through the dangling link
    EXPECT_EQ(read_file(secret), "mot de passe");

    // A new file gets the mode asked, less nothing for others.
    const int fd = open_shared_file(dir_.path() / "file.jsonl", O_RDWR | O_CREAT, 0640);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(dir_.path() / "file.jsonl") & 0007, 0u);
    // A file just created reads as an empty string, which is distinct from the empty optional
    // given for a refused file.
    EXPECT_EQ(read_shared_file(dir_.path() / "file.jsonl"), "");
}

TEST(FileErrorCause, CommonCausesAreSaidInFrench) {
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "disque plein"},           {EDQUOT, "quota de disque dépassé"},
        {EACCES, "accès refusé"},           {EPERM, "accès refusé"},
        {EROFS, "disque en lecture seule"}, {EIO, "erreur d'entrée/sortie du disque"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(describe_file_error(number), text);
}

// The losing call reports false and leaves the first content alone. The mode is 0600 although the
// umask alone would allow 0644.
TEST_F(AtomicFile, ExclusiveCreationHasOneWinner) {
    const fs::path target = dir_.path() / "secrets.key";
    EXPECT_TRUE(create_file_exclusively(target, "cle-1"));
    EXPECT_FALSE(create_file_exclusively(target, "cle-2"));
    EXPECT_EQ(read_file(target), "cle-1");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"secrets.key"});
}

// An absent file and a folder both give an empty optional, so a caller can tell them from an empty
// file, which gives "".
TEST_F(AtomicFile, ReadingWhatIsNotAReadableFileGivesNothing) {
    fs::create_directory(dir_.path() / "dossier");
    EXPECT_FALSE(read_file(dir_.path() / "absent.json").has_value());
    EXPECT_FALSE(read_file(dir_.path() / "dossier").has_value());
}

}  // namespace
}  // namespace ledrino::data
