#include <gtest/gtest.h>

#include "cli/commands.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

TEST(Dispatch, UnknownCommandPrintsTheUsageAndFails) {
    TempDir dir;
    const auto result = run_ledrino({"nosuch"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, usage_text());
    EXPECT_TRUE(result.out.starts_with(
        "Ledrino — local SYSCOHADA double-entry accounting.\nUsage:\n  ledrino "))
        << result.out;
    EXPECT_TRUE(result.err.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ledrino_data"))
        << "an unknown command must not create a book";
}

TEST(Dispatch, InstalledApplicationKeepsItsBookInItsOwnFolder) {
    TempDir dir;
    const auto app = dir.path() / "bin" / "ledrino-app";
    std::filesystem::create_directories(app.parent_path());
    std::filesystem::create_symlink(testing::ledrino_binary(), app);
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home);
    const std::string home_entry = "HOME=" + home.string();

    const auto result = testing::run_program(app, {"balance"}, dir.path(), {}, {home_entry});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Ledrino/ledrino_data/ledrino.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ledrino_data"));

    // The command-line entry keeps the folder it was started in.
    EXPECT_EQ(run_ledrino({"balance"}, dir.path(), {}, {home_entry}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ledrino_data" / "ledrino.db"));
}

TEST(Dispatch, UsageListsEveryInvocationWithItsComment) {
    const std::string usage = usage_text();
    for (const char* line :
         {"  ledrino close <year>", "# clôture: solder cl.6/7 + générer les à-nouveaux\n",
          "  ledrino budget set <compte> <montant> [<year>]\n",
          "# (A1) réinitialiser un admin — accès local, audité\n"}) {
        EXPECT_NE(usage.find(line), std::string::npos) << line;
    }
    // Comments line up in one column whatever the accents before them.
    std::size_t column = std::string::npos;
    std::size_t start = 0;
    int aligned = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        const auto hash = line.find(" # ");
        if (hash == std::string::npos || hash > 70) continue;
        std::size_t points = 0;
        for (std::size_t i = 0; i < hash; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++points;
        if (column == std::string::npos) column = points;
        EXPECT_EQ(points, column) << line;
        ++aligned;
    }
    EXPECT_GT(aligned, 30);
}

}  // namespace
}  // namespace ledrino::cli
