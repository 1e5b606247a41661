#pragma once
// Files written by other people and programs (../shared/testdata beside the
// project). A test that needs them skips on a developer's clone without them,
// but fails in CI (CI=true), where their absence would hide the check:
//
//     const auto file = testdata_path("crypto/…/pbkdf2_test.json");
//     LEDRINO_NEED_TESTDATA(file);
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#ifndef LEDRINO_TESTDATA_DIR
#error "LEDRINO_TESTDATA_DIR must name the shared test data folder"
#endif

namespace ledrino::testing {

inline std::filesystem::path testdata_path(std::string_view relative = {}) {
    return std::filesystem::path(LEDRINO_TESTDATA_DIR) / relative;
}

inline bool in_ci() {
    const char* value = std::getenv("CI");
    if (!value) return false;
    const std::string_view text(value);
    return text == "true" || text == "1";
}

}  // namespace ledrino::testing

// Ends the test when `where` is absent: skipped, or failed in CI.
#define LEDRINO_NEED_TESTDATA(where)                                             \
    do {                                                                         \
        const std::filesystem::path ledrino_needed_(where);                      \
        if (!std::filesystem::exists(ledrino_needed_)) {                         \
            if (::ledrino::testing::in_ci())                                     \
                FAIL() << "shared test data missing in CI: " << ledrino_needed_; \
            else                                                                 \
                GTEST_SKIP() << "shared test data absent: " << ledrino_needed_;  \
        }                                                                        \
    } while (false)
