#pragma once
// Runs the real `ledrino` binary in a folder and captures what it prints.
#include <filesystem>
#include <string>
#include <vector>

namespace ledrino::testing {

struct ProgramResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// The machine folder (LEDRINO_HOME) is `cwd`/.machine unless the caller sets
// the variable in `env` ("NAME=value" entries added to the environment).
ProgramResult run_ledrino(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::string& stdin_text = {},
                          const std::vector<std::string>& env = {});

// The same with another program file, for example a link to the program
// under another name.
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::string& stdin_text = {},
                          const std::vector<std::string>& env = {});

// The program under test.
std::filesystem::path ledrino_binary();

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace ledrino::testing
