/*
 * Formats failure records as text and appends them to a log file of bounded size. Each append
 * trims first and writes second, so the file may exceed the limit by the latest record until the
 * next call. The limit is measured in bytes, while the part kept is measured in UTF-8 characters.
 */
#include "ui/diagnostics_log.hpp"

#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ledrino::ui {

// The leading newline leaves a blank line between records, and the detail ends with exactly one
// added newline only if it lacks its own.
std::string format_diagnostic(const DiagnosticRecord& record, const std::string& local_time) {
    std::string text = fmt::format("\n[{}] {} ({}) user={}\n", local_time, record.code, record.kind,
                                   record.user.empty() ? "?" : record.user);
    text += record.detail;
    if (!record.detail.empty() && record.detail.back() != '\n') text += '\n';
    return text;
}

// For "aéb" and 2 characters: b counts one, the second byte of é is skipped, its first byte counts
// two, and "éb" is returned. Shorter text comes back whole.
std::string last_characters(const std::string& text, std::size_t chars) {
    if (chars == 0) return {};
    // Walk back over code points: a byte that is not a continuation byte starts one.
    std::size_t counted = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        const auto byte = static_cast<unsigned char>(text[i - 1]);
        if ((byte & 0xC0) != 0x80 && ++counted == chars) return text.substr(i - 1);
    }
    return text;
}

std::string local_time_iso() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

void DiagnosticsLog::trim_if_oversized() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    // A log that does not exist yet sets `ec` and needs no trimming.
    if (ec || size <= DIAGNOSTICS_MAX_BYTES) return;
    std::string text;
    {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string kept = last_characters(text, DIAGNOSTICS_KEEP_CHARS);
    // Written beside and renamed over, so a crash never leaves half a log.
    auto temp = file_;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
        if (!out) return;
    }
    std::filesystem::rename(temp, file_, ec);
    // When the rename fails, the full log stays in place and only the temporary copy goes.
    if (ec) std::filesystem::remove(temp, ec);
}

void DiagnosticsLog::append(const DiagnosticRecord& record) const noexcept {
    try {
        trim_if_oversized();
        const std::string text = format_diagnostic(record, local_time_iso());
        std::ofstream out(file_, std::ios::binary | std::ios::app);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } catch (...) {
        // The log is an aid: failing to write it must never hide the failure itself.
    }
}

}  // namespace ledrino::ui
