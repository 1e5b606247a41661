/*
 * Checks how a command name leads to a handler and how the usage text is put together. Two tests
 * start the program in temporary folders and look at its output and at where its book lands; the
 * others call the usage and table functions in this process. The layout's slots fix the order of
 * the rows, the command table supplies the lines of commands already built, and usage_text_of
 * merges the two. The last tests hold the real layout and the real table to the same rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/usage_layout.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

TEST(Dispatch, UnknownCommandPrintsTheUsageAndFails) {
    TempDir dir;
    const auto result = run_ledrino({"nosuch"}, dir.path());
    EXPECT_EQ(result.status, 1);
    // The usage goes to standard output, not to the error stream, and must equal the text that
    // usage_text gives in this process.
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
    // The link leads to the same binary, so only the path it is started by can make it choose
    // another data folder.
    std::filesystem::create_symlink(testing::ledrino_binary(), app);
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home);
    // HOME points inside the temporary folder, so the book is not created in the real home of
    // whoever runs the tests.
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
    // The needles include their surroundings: the `budget set` one ends in a newline right after
    // the invocation, so that row must have no comment.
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
    // Relies on every line, the last included, ending in a newline: end + 1 then reaches size()
    // and ends the loop.
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end - start);
        start = end + 1;
        const auto hash = line.find(" # ");
        // Rows without a comment are skipped, and so are those whose comment starts beyond byte
        // 70, as a long invocation pushes it out of the common column.
        if (hash == std::string::npos || hash > 70) continue;
        std::size_t points = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx, so
        // masking with 0xC0 gives 0x80 and they are left out. An "é" is two bytes but adds 1.
        for (std::size_t i = 0; i < hash; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++points;
        // The first commented row sets the column that the later ones must share.
        if (column == std::string::npos) column = points;
        EXPECT_EQ(points, column) << line;
        ++aligned;
    }
    // Keeps the loop from passing on a text where hardly any row was compared.
    EXPECT_GT(aligned, 30);
}

int no_op(const Arguments&) {
    return 0;
}

// How the lines of built commands and the lines still planned make one text.
TEST(UsageLayout, BuiltCommandsTakeTheirRowsInOrderAndNewOnesComeLast) {
    // The two `immo` slots are kept apart by `tva`, so the cases can tell filling rows in place
    // from printing a command's lines together.
    constexpr UsageSlot LAYOUT[] = {
        {"immo", {"immo [<year>]", "planned 1"}},
        {"tva", {"tva <year> <month>", "TVA"}},
        {"immo", {"immo cede <id>", "planned 2"}},
        {"budget", {"budget set <compte>", ""}},
    };
    // Three lines for two slots: the third has no row of its own and must come right after the
    // second.
    constexpr UsageLine IMMO[] = {{"immo [<year>]", "tableau"},
                                  {"immo cede <id>", "céder"},
                                  {"immo annuler <id>", "annuler"}};
    constexpr UsageLine ZEBRE[] = {{"zèbre", "nouveau"}};
    constexpr UsageLine TVA_AS_BUILT[] = {{"tva <year> <month>", "TVA"}};
    const std::string head = "Ledrino — local SYSCOHADA double-entry accounting.\nUsage:\n";
    // Builds an expected row with its comment at column 60: "  ledrino immo [<year>]" is 23 bytes,
    // so 37 spaces follow. It pads by bytes, hence only ASCII invocations shorter than 60 may be
    // passed. The "zèbre" row is written out by hand because it has 15 characters in 16 bytes.
    const auto line = [](std::string invocation, std::string_view comment) {
        invocation = "  ledrino " + invocation;
        if (comment.empty()) return invocation + "\n";
        return invocation + std::string(60 - invocation.size(), ' ') + "# " + std::string(comment) +
               "\n";
    };
    struct Case {
        const char* what;
        std::vector<Command> table;
        std::string expected;
    };
    // In the last case `zèbre` stands first in the table but is printed last: the layout decides
    // the order, not the table.
    const Case cases[] = {
        {"nothing built: the planned lines",
         {},
         line("immo [<year>]", "planned 1") + line("tva <year> <month>", "TVA") +
             line("immo cede <id>", "planned 2") + line("budget set <compte>", "")},
        {"a built command fills its rows; its extra line follows its last row",
         {{"immo", IMMO, no_op}},
         line("immo [<year>]", "tableau") + line("tva <year> <month>", "TVA") +
             line("immo cede <id>", "céder") + line("immo annuler <id>", "annuler") +
             line("budget set <compte>", "")},
        {"a command the layout does not know comes last; one without usage lines prints none",
         {{"zèbre", ZEBRE, no_op}, {"tva", TVA_AS_BUILT, no_op}, {"guichet", {}, no_op}},
         line("immo [<year>]", "planned 1") + line("tva <year> <month>", "TVA") +
             line("immo cede <id>", "planned 2") + line("budget set <compte>", "") +
             "  ledrino zèbre" + std::string(60 - 15, ' ') + "# nouveau\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usage_text_of(LAYOUT, c.table), head + c.expected) << c.what;
}

// A command that lands keeps the usage lines it had while planned (else the
// usage text would change under the users' feet), and no row is left empty.
TEST(UsageLayout, PlannedLinesAgreeWithTheCommandsBuilt) {
    // Number of rows met so far for each command, so that its nth slot is compared with its nth
    // usage line.
    std::map<std::string_view, std::size_t> seen;
    for (const UsageSlot& slot : usage_layout()) {
        const Command* command = find_command(slot.command);
        if (!command) {
            EXPECT_TRUE(slot.has_planned_line()) << slot.command << ": a row with no line";
            continue;
        }
        // A name met for the first time starts at 0, and the increment prepares the index of its
        // next row.
        const std::size_t index = seen[slot.command]++;
        // Must stop the test on failure, as the index is used to read the usage lines just below.
        ASSERT_LT(index, command->usage.size()) << slot.command << " has fewer lines than rows";
        // A slot with no planned line only reserves a place for the built command, so there is no
        // wording to compare.
        if (!slot.has_planned_line()) continue;
        EXPECT_EQ(command->usage[index].invocation, slot.planned.invocation) << slot.command;
        EXPECT_EQ(command->usage[index].comment, slot.planned.comment) << slot.command;
    }
}

TEST(CommandTable, EveryCommandIsFoundByItsNameInTheOrderOfTheUsage) {
    const std::vector<Command> table = commands();
    std::vector<std::string_view> names;
    for (const Command& command : table) {
        names.push_back(command.name);
        ASSERT_NE(find_command(command.name), nullptr);
        // Comparing handlers also catches two entries that share a name but run different
        // functions, since a lookup by name can return only one of them.
        EXPECT_EQ(find_command(command.name)->handler, command.handler) << command.name;
    }
    // A minimum list: the table may hold more commands, and of the order only the first place is
    // checked.
    const std::vector<std::string_view> built{"run",   "migrate",       "balance",  "currencies",
                                              "etats", "journaux",      "users",    "reset-admin",
                                              "lot",   "export-ledger", "integrite"};
    for (const auto name : built)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(names.front(), "run");
    EXPECT_EQ(find_command("nosuch"), nullptr);
}

}  // namespace
}  // namespace ledrino::cli
