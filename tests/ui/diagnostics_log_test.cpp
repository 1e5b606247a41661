/*
 * Checks the text of a diagnostic record, the trimming of an oversized log before an append, and
 * the silence of failed writes. The trimming tests seed the log in a temporary folder, append one
 * record through DiagnosticsLog, then compare the raw bytes read back. Formatting and code-point
 * counting are tested directly on strings, without touching the disk.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/program_runner.hpp"
#include "ui/diagnostics_log.hpp"

namespace ledrino::ui {
namespace {

std::string read_file(const std::filesystem::path& path) {
    // Binary mode on both the read and write side keeps newlines untranslated, so string lengths
    // match file sizes. A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(DiagnosticsLog, RecordLayout) {
    EXPECT_EQ(format_diagnostic({.code = "LD-SYS-000",
                                 .kind = "std::runtime_error",
                                 .user = "",
                                 .detail = "disque plein"},
                                "2026-03-01T14:05:09"),
              "\n[2026-03-01T14:05:09] LD-SYS-000 (std::runtime_error) user=?\ndisque plein\n");
    // An empty detail adds no line of its own, whereas an empty user is shown as "?" above.
    EXPECT_EQ(
        format_diagnostic({.code = "LD-LOCK-001", .kind = "K", .user = "awa", .detail = ""}, "T"),
        "\n[T] LD-LOCK-001 (K) user=awa\n");
}

TEST(DiagnosticsLog, AFileAboveTheLimitKeepsItsLastCharactersBeforeTheNextRecord) {
    ledrino::testing::TempDir dir;
    const DiagnosticsLog log = DiagnosticsLog::in_folder(dir.path());
    // 600 000 bytes; the newest part has two-byte characters so that bytes and
    // characters differ where the cut falls.
    std::string old(600000 - 2 * 100000, 'a');
    std::string recent;
    for (int i = 0; i < 100000; ++i) recent += "é";
    write_file(log.file(), old + recent);
    // Confirms that each "é" took two bytes: 400 000 + 2 × 100 000.
    ASSERT_EQ(std::filesystem::file_size(log.file()), 600000u);

    log.append({.code = "LD-SYS-000", .kind = "K", .user = "awa", .detail = "détail"});
    const std::string text = read_file(log.file());
    // The seeded text has no newline, so the first match is where the new record starts.
    const std::size_t record = text.find("\n[");
    ASSERT_NE(record, std::string::npos);
    const std::string kept = text.substr(0, record);
    // 262 144 characters: 162 144 'a' and the 100 000 'é'.
    EXPECT_EQ(kept, std::string(262144 - 100000, 'a') + recent);
    EXPECT_NE(text.find("] LD-SYS-000 (K) user=awa\ndétail\n", record), std::string::npos);
}

TEST(DiagnosticsLog, AFileAtTheLimitIsOnlyAppendedTo) {
    ledrino::testing::TempDir dir;
    const DiagnosticsLog log = DiagnosticsLog::in_folder(dir.path());
    // Exactly 524 288 bytes must not trigger trimming; a cut would shorten the prefix compared
    // below.
    write_file(log.file(), std::string(524288, 'x'));
    log.append({.code = "LD-SYS-000", .kind = "K", .user = "", .detail = "d"});
    const std::string text = read_file(log.file());
    EXPECT_EQ(text.substr(0, 524288), std::string(524288, 'x'));
    EXPECT_GT(text.size(), 524288u);
}

TEST(DiagnosticsLog, WritingNeverRaises) {
    ledrino::testing::TempDir dir;
    // The "file" is a folder: nothing can be written, and nothing is thrown.
    std::filesystem::create_directory(dir.path() / "x");
    EXPECT_NO_THROW(DiagnosticsLog(dir.path() / "x").append({.code = "C", .kind = "K"}));
    // Here the parent folder doesn't exist, so the log can't be opened.
    EXPECT_NO_THROW(DiagnosticsLog(dir.path() / "absent" / "log").append({.code = "C"}));
}

TEST(DiagnosticsLog, LastCharactersCountCodePoints) {
    // "é€" is two characters but five bytes, so counting bytes would split "€".
    EXPECT_EQ(last_characters("abcé€", 2), "é€");
    EXPECT_EQ(last_characters("abc", 5), "abc");
    EXPECT_EQ(last_characters("abc", 0), "");
}

}  // namespace
}  // namespace ledrino::ui
