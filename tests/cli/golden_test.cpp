// Command output against golden files: every folder tests/cli/golden/<command>/<case>/
// is one run of the real program in a fresh folder (see golden/README.md for
// what a case holds). LEDRINO_GOLDEN_UPDATE=1 rewrites the expected files of
// every case from what the program prints now (review the diff before
// committing).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/batch_reader.hpp"
#include "service/batch_import.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;

// The password of the users a case's book description creates.
constexpr const char* USER_PASSWORD = "Golden-Pass-2025";

// Points into the source tree, so an update rewrites the expected files there and not in a build
// folder.
fs::path golden_root() {
    return fs::path(LEDRINO_SOURCE_DIR) / "tests" / "cli" / "golden";
}

// Binary mode keeps line endings exact for the comparisons. A file that cannot be opened reads as
// empty.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A final newline adds no empty element, but a blank line in the middle is kept: in an args file
// it is an empty argument.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits on white space with no quoting, so a word of a book step cannot contain a space.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// "<command>/<case>" of every case folder, sorted.
std::vector<std::string> case_names() {
    std::vector<std::string> names;
    // An absent folder gives an empty list, where directory_iterator would throw.
    if (!fs::is_directory(golden_root())) return names;
    for (const auto& command : fs::directory_iterator(golden_root())) {
        if (!command.is_directory()) continue;
        for (const auto& one : fs::directory_iterator(command.path()))
            if (one.is_directory())
                names.push_back(command.path().filename().string() + "/" +
                                one.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Prepares the book of `folder` from the case's description; returns what went
// wrong, empty when all went well.
std::string prepare_book(const fs::path& case_dir, const fs::path& folder) {
    // Closed while a step runs the program itself on the folder.
    auto book_ptr = std::make_unique<service::LedrinoService>(testing::book_options(folder));
    // Steps run in the order of the file, each on the book the previous ones left, and the first
    // one reported as failed ends the preparation.
    for (const std::string& line : lines_of(read_file(case_dir / "book"))) {
        const std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0].starts_with("#")) continue;
        if (words[0] == "ledrino" && words.size() >= 2) {
            book_ptr->close();
            book_ptr.reset();
            // The rest of the line becomes the arguments: "ledrino currencies rate USD 2900"
            // passes four words, starting with "currencies".
            const auto run = testing::run_ledrino({words.begin() + 1, words.end()}, folder);
            if (run.status != 0) return line + ": " + run.out + run.err;
            book_ptr = std::make_unique<service::LedrinoService>(testing::book_options(folder));
            continue;
        }
        // Bound again for each line, since a `ledrino` step replaces the service object.
        service::LedrinoService& book = *book_ptr;
        if (words[0] == "entries" && words.size() == 2) {
            importers::BatchRead read = importers::parse_batch(case_dir / words[1]);
            const auto result = service::BatchImport(book).import(read);
            // The errors are joined behind the step's own line, so the failed test names both the
            // step and the reasons.
            if (!result.ok) {
                std::string why = line + ":";
                for (const auto& error : result.errors) why += " " + error;
                return why;
            }
        } else if (words[0] == "user" && words.size() == 3) {
            service::UserAccounts(book).create_user(words[1], USER_PASSWORD, {}, words[2]);
        } else if (words[0] == "file" && words.size() == 2) {
            // copy_file throws when the target already exists, so a step cannot overwrite a file
            // in the folder.
            fs::copy_file(case_dir / words[1], folder / words[1]);
        } else if (words[0] == "country" && words.size() == 2) {
            service::CountrySetup(book).choose_country(words[1]);
        } else {
            // Also reached by a known word with the wrong number of operands, such as `entries`
            // alone.
            return "unknown book step: " + line;
        }
    }
    // Releases the book before the case's own command is run on the folder.
    book_ptr->close();
    return {};
}

// The parameter is a "<command>/<case>" name, which is also the path of the case under the golden
// root.
class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, OutputAndStatusAreTheExpectedOnes) {
    const fs::path case_dir = golden_root() / GetParam();
    ASSERT_TRUE(fs::exists(case_dir / "args")) << case_dir << " has no args file";
    // One argument per line, so an argument may contain spaces.
    const std::vector<std::string> args = lines_of(read_file(case_dir / "args"));

    testing::TempDir dir;
    if (fs::exists(case_dir / "book")) {
        const std::string failed = prepare_book(case_dir, dir.path());
        ASSERT_EQ(failed, "");
    }
    const std::string input =
        fs::exists(case_dir / "stdin") ? read_file(case_dir / "stdin") : std::string();
    const testing::ProgramResult result = testing::run_ledrino(args, dir.path(), input);

    const fs::path written = case_dir / "written";
    const char* update = std::getenv("LEDRINO_GOLDEN_UPDATE");
    // Only the exact value "1" rewrites; any other setting compares as usual.
    if (update && std::string_view(update) == "1") {
        write_file(case_dir / "stdout", result.out);
        write_file(case_dir / "status", std::to_string(result.status) + "\n");
        // A run that prints no error gets no stderr file, but one that already exists is
        // rewritten, empty if need be, so it cannot keep outdated text.
        if (!result.err.empty() || fs::exists(case_dir / "stderr"))
            write_file(case_dir / "stderr", result.err);
        // The files already present in `written` decide what is refreshed; a new output needs its
        // file put there first.
        if (fs::is_directory(written))
            for (const auto& file : fs::directory_iterator(written))
                write_file(file.path(), read_file(dir.path() / file.path().filename()));
        // Ends the test as skipped, so a rewriting run is not mistaken for a comparison that
        // passed.
        GTEST_SKIP() << "expected files rewritten";
    }

    EXPECT_EQ(std::to_string(result.status) + "\n", read_file(case_dir / "status")) << result.err;
    EXPECT_EQ(result.out, read_file(case_dir / "stdout"));
    // Without a stderr file the program must print nothing there.
    const std::string expected_err =
        fs::exists(case_dir / "stderr") ? read_file(case_dir / "stderr") : std::string();
    EXPECT_EQ(result.err, expected_err);
    if (fs::is_directory(written)) {
        // Only files listed under `written` are compared; others the program leaves in its folder
        // are not looked at.
        for (const auto& file : fs::directory_iterator(written)) {
            const fs::path made = dir.path() / file.path().filename();
            ASSERT_TRUE(fs::exists(made)) << made.filename() << " not written";
            EXPECT_EQ(read_file(made), read_file(file.path())) << made.filename();
        }
    }
}

// Test names may hold only letters, digits and underscores, so "etats/bilan-2025" becomes
// "etats_bilan_2025". Names must also be unique: two cases of a command that differ only in
// punctuation would clash. The cast is needed because isalnum is undefined for negative char
// values, as accented bytes can be.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()), test_name);
// With no case found, the empty suite is tolerated here and the next test reports it with the
// folder's path.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

// A folder that holds no case is a case left half-written.
TEST(GoldenFolder, EveryCaseHasItsArgumentsAndExpectations) {
    const std::vector<std::string> names = case_names();
    ASSERT_FALSE(names.empty()) << "no case under " << golden_root();
    for (const std::string& name : names) {
        // The three files every case needs; book, stdin, stderr and written are optional, and
        // their absence is handled where they are read.
        for (const char* file : {"args", "stdout", "status"})
            EXPECT_TRUE(fs::exists(golden_root() / name / file)) << name << " lacks " << file;
    }
}

}  // namespace
}  // namespace ledrino::cli
