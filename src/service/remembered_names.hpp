#pragma once
// User names that once signed in on this computer (`usernames.json` of the
// machine folder), with how often: the sign-in window offers them as completions.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::service {

class RememberedNames {
public:
    // `machine_dir` empty: LEDRINO_HOME or ~/.ledrino.
    explicit RememberedNames(std::filesystem::path machine_dir = {});

    // Adds one to the trimmed name's count; an empty name and a write failure
    // are ignored.
    void remember_username(std::string_view name);

    // Highest count first, equal counts in ascending name order.
    std::vector<std::string> recent_usernames() const;

    std::filesystem::path file() const;

private:
    std::filesystem::path machine_dir_;
};

// The same with the machine folder.
void remember_username(std::string_view name);
std::vector<std::string> recent_usernames();

}  // namespace ledrino::service
