#pragma once
// Small helpers shared by the benchmark programs.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ledrino::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A new empty folder under the system's temporary folder.
inline std::filesystem::path fresh_folder(std::string_view name) {
    std::string pattern = (std::filesystem::temp_directory_path() /
                           ("ledrino-bench-" + std::string(name) + "-XXXXXX"))
                              .string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace ledrino::bench
