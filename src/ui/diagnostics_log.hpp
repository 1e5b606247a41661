#pragma once
// The diagnostics log `ledrino-errors.log` of the data folder: one record per
// error or blocking failure the window showed, for whoever supports the user.
// Append-only, UTF-8, kept small by cutting its oldest part.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ledrino::ui {

inline constexpr std::string_view DIAGNOSTICS_FILE = "ledrino-errors.log";
// Above this size (bytes) the file keeps only its newest KEEP characters.
inline constexpr std::uintmax_t DIAGNOSTICS_MAX_BYTES = 524288;
inline constexpr std::size_t DIAGNOSTICS_KEEP_CHARS = 262144;

struct DiagnosticRecord {
    std::string code{};    // "LD-SYS-000"
    std::string kind{};    // the failure's kind name
    std::string user{};    // empty: nobody signed in
    std::string detail{};  // the technical text of the failure
};

// The record as written: a blank line, "[local ISO time] code (kind) user=name",
// then the detail on the following lines.
std::string format_diagnostic(const DiagnosticRecord& record, const std::string& local_time);

// The last `chars` code points of UTF-8 text (all of it when shorter).
std::string last_characters(const std::string& text, std::size_t chars);

class DiagnosticsLog {
public:
    explicit DiagnosticsLog(std::filesystem::path file) : file_(std::move(file)) {}
    static DiagnosticsLog in_folder(const std::filesystem::path& data_dir) {
        return DiagnosticsLog(data_dir / DIAGNOSTICS_FILE);
    }

    // Appends one record stamped with the computer's local time, after cutting
    // an oversized file. Never throws: a log that cannot be written is skipped.
    void append(const DiagnosticRecord& record) const noexcept;

    const std::filesystem::path& file() const { return file_; }

private:
    void trim_if_oversized() const;

    std::filesystem::path file_;
};

// The computer's local time to the second, ISO 8601 ("2026-03-01T14:05:09").
std::string local_time_iso();

}  // namespace ledrino::ui
