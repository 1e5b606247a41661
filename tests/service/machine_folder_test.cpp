/*
 * Pins down where the machine folder lies, how it is created and when its use is refused, then the
 * permissions of a new book folder. The tests work on real directories under a temporary folder,
 * because the results are mode bits read back with stat. Several of them change process-wide
 * state, the environment or the umask, and put it back before they end, so they must not run on
 * parallel threads of one process.
 */
#include "service/machine_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "data/atomic_file.hpp"
#include "service/admin_cache.hpp"
#include "service/data_location.hpp"
#include "service/ledrino_service.hpp"
#include "service/machine_json.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv may no longer
        // be valid after the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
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
    // Empty optional means the variable did not exist, which differs from an empty value: the
    // destructor then removes it instead of setting it to "".
    std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& path) {
    // Zero-initialised, so a failed stat returns mode 0 after the recorded failure instead of
    // reading garbage.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(MachineFolder, LedrinoHomeWinsUnlessEmpty) {
    TempDir dir;
    const ScopedEnv home("HOME", dir.path().string());
    {
        const ScopedEnv ledrino_home("LEDRINO_HOME", (dir.path() / "ailleurs").string());
        EXPECT_EQ(machine_folder_path(), dir.path() / "ailleurs");
    }
    // The first value removes the variable and the second leaves it set but empty; both must fall
    // back to .ledrino under HOME.
    for (const std::optional<std::string>& unset_or_empty :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv ledrino_home("LEDRINO_HOME", unset_or_empty);
        EXPECT_EQ(machine_folder_path(), dir.path() / ".ledrino");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));  // asking where it is creates nothing
}

TEST(MachineFolder, IsCreatedOwnerOnlyWithItsParents) {
    TempDir dir;
    // Under umask 022 a plain mkdir would give 0755, so the 0700 expected below can only come from
    // the code under test.
    const mode_t old_umask = ::umask(022);
    const ScopedEnv ledrino_home("LEDRINO_HOME", (dir.path() / "a" / "b" / "machine").string());
    const fs::path folder = machine_folder();
    ::umask(old_umask);
    EXPECT_EQ(folder, dir.path() / "a" / "b" / "machine");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(machine_folder(), folder);  // a second call finds it
}

TEST(MachineFolder, AnExistingFolderKeepsItsModeAndAFileInTheWayIsReported) {
    TempDir dir;
    fs::create_directory(dir.path() / "partage");
    ::chmod((dir.path() / "partage").c_str(), 0750);
    // 0750 is neither the 0700 given to new folders nor the usual 0755, so a stray chmod would
    // show.
    ensure_private_folder(dir.path() / "partage");
    EXPECT_EQ(mode_of(dir.path() / "partage"), 0750u);

    data::write_file_atomically(dir.path() / "fichier", "x");
    try {
        ensure_private_folder(dir.path() / "fichier");
        ADD_FAILURE() << "a file took the folder's name";
    } catch (const data::FileWriteError& error) {
        EXPECT_NE(std::string(error.what()).find("Impossible de créer le dossier"),
                  std::string::npos);
    }
}

TEST(MachineFolder, ProblemsAreOwnersOtherThanUsOrRootAndWritesByOthers) {
    const struct {
        unsigned owner;
        unsigned mode;
        bool refused;
    } cases[] = {
        {1000, 0700, false}, {1000, 0755, false}, {0, 0755, false},  // ours, or root's
        {1000, 0777, true},  {1000, 0770, true},  {1000, 0702, true},
        {1001, 0700, true},  // another user's, however private
    };
    for (const auto& c : cases) {
        // Owner and mode are passed as plain numbers, so another user's folder can be tried
        // without the root rights a real chown would need.
        const auto problem = machine_folder_problem("/home/a/.ledrino", c.owner, c.mode, 1000);
        EXPECT_EQ(problem.has_value(), c.refused) << c.owner << " " << std::oct << c.mode;
    }
    EXPECT_EQ(*machine_folder_problem("/home/a/.ledrino", 1000, 0777, 1000),
              "Le dossier machine « /home/a/.ledrino » est modifiable par d'autres utilisateurs "
              "(droits 0777) : Ledrino refuse de s'en servir (identifiants, emplacement des "
              "données). Rendez-le privé : chmod 700 « /home/a/.ledrino ».");
}

TEST(MachineFolder, AFolderOthersMayWriteIsNeitherReadNorWritten) {
    // A planted data-folder pointer and administrator hash must not be used.
    TempDir dir;
    const fs::path machine = dir.path() / "machine";
    ensure_private_folder(machine);
    const fs::path location = machine / "location.json";
    data::write_file_atomically(location,
                                R"({"data_dir": "/tmp/piege", "admins": {"mallory": "1$00$00"}})");
    // Reading works while the folder is private, which ties the two refusals below to the chmod
    // alone.
    EXPECT_EQ(read_machine_json(location).size(), 2u);
    ASSERT_EQ(::chmod(machine.c_str(), 0777), 0);
    EXPECT_THROW(read_machine_json(location), UnsafeMachineFolderError);
    EXPECT_THROW(write_machine_json(location, nlohmann::ordered_json::object()),
                 UnsafeMachineFolderError);
    EXPECT_EQ(configured_data_dir(machine), std::nullopt);
    EXPECT_TRUE(AdminCache(machine).cached_admins().empty());

    // Opening a book says why, in French, and keeps working without those files.
    ServiceOptions options;
    options.data_dir = dir.path() / "donnees";
    options.machine_dir = machine;
    options.front_end = FrontEnd::Desktop;
    LedrinoService service(options);
    // ASSERT, because the next line indexes the first notice.
    ASSERT_EQ(service.notices().size(), 1u);
    EXPECT_TRUE(service.notices()[0].starts_with("Le dossier machine")) << service.notices()[0];
    EXPECT_FALSE(service.set_secret("smtp_password", "x"));
    EXPECT_FALSE(fs::exists(machine / "secrets.json"));
}

TEST(BookFolder, IsCreatedWithoutAnyPermissionForOthersWhateverTheUmask) {
    TempDir dir;
    // A umask of 0 strips nothing, so bits missing for others must have been left out by the code
    // that creates the files.
    const mode_t old_mask = ::umask(0);
    {
        ServiceOptions options;
        options.data_dir = dir.path() / "a" / "donnees";
        options.machine_dir = dir.path() / "machine";
        LedrinoService service(options);
        service.config().set("company", "Pharmacie du Fleuve");
        service.save_config();
    }
    ::umask(old_mask);
    const fs::path data = dir.path() / "a" / "donnees";
    EXPECT_EQ(mode_of(data) & 0007, 0u);
    for (const char* name : {"ledrino.db", "config.json"}) {
        ASSERT_TRUE(fs::exists(data / name)) << name;
        EXPECT_EQ(mode_of(data / name) & 0007, 0u) << name;
    }
    // Covers files beside the two named above, whatever the service left in the folder.
    for (const auto& item : fs::directory_iterator(data))
        EXPECT_EQ(mode_of(item.path()) & 0007, 0u) << item.path();

    // An existing folder and book keep the modes their owner gave them.
    const fs::path shared = dir.path() / "partage";
    fs::create_directories(shared);
    // chmod sets the mode exactly, whereas create_directories is subject to the umask.
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    prepare_book_folder(shared);
    EXPECT_EQ(mode_of(shared), 0755u);
    EXPECT_TRUE(fs::exists(shared / "ledrino.db"));
}

}  // namespace
}  // namespace ledrino::service
