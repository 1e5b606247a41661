#include "service/machine_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "data/atomic_file.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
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
    const char* name_;
    std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& path) {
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
    for (const std::optional<std::string>& unset_or_empty :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv ledrino_home("LEDRINO_HOME", unset_or_empty);
        EXPECT_EQ(machine_folder_path(), dir.path() / ".ledrino");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));  // asking where it is creates nothing
}

TEST(MachineFolder, IsCreatedOwnerOnlyWithItsParents) {
    TempDir dir;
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

}  // namespace
}  // namespace ledrino::service
