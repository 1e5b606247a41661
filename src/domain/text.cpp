/*
 * Works on raw UTF-8 bytes, without decoding, to trim, cut, upper-case and vet text. Both ends of
 * a trim rely on space_at for what counts as white space, so the forward and backward scans agree.
 * The cutting functions find character starts by skipping continuation bytes, whose top two bits
 * are 10. trim_view returns a view into the caller's buffer, which must outlive it, while trim
 * makes a copy.
 */
#include "domain/text.hpp"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

// Length in bytes of the white-space character starting at text[pos], 0 when
// there is none there.
std::size_t space_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    const std::size_t left = text.size() - pos;
    if (c == 0xC2 && left >= 2) {
        const auto d = static_cast<unsigned char>(text[pos + 1]);
        if (d == 0x85 || d == 0xA0) return 2;  // NEL, no-break space
        return 0;
    }
    // The remaining candidates are three bytes long, so a sequence cut short by the end of the
    // text counts as no space instead of being read past the end.
    if (left < 3) return 0;
    const auto d = static_cast<unsigned char>(text[pos + 1]);
    const auto e = static_cast<unsigned char>(text[pos + 2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
    if (c == 0xE2 && d == 0x80) {
        if (e <= 0x8A) return 3;                            // U+2000..U+200A
        if (e == 0xA8 || e == 0xA9 || e == 0xAF) return 3;  // U+2028, U+2029, U+202F
        return 0;
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character ending just before text[end], 0 when none.
std::size_t space_before(std::string_view text, std::size_t end) {
    // The text still holds the bytes after end, so a match must be exactly len bytes long. For "a"
    // followed by C2 A0, length 1 finds A0 and fails, then length 2 starts at C2 and matches.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        const std::size_t start = end - len;
        // Only try a start that is a lead byte (not a continuation byte), except length 1.
        if (len > 1 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
        if (space_at(text, start) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_view(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    // Stopping at begin covers text that is all white space: the first loop has consumed it, and
    // the result is an empty view.
    while (end > begin) {
        const std::size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) {
    return std::string(trim_view(text));
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string first_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // This is the lead byte of the first character over the limit, so the last one kept stays
        // whole. "été" with a limit of 2 stops at byte 3 and gives "ét".
        if (count == max_code_points) return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

std::string excerpt(std::string_view text, std::size_t max_code_points) {
    std::string cut = first_code_points(text, max_code_points);
    if (cut.size() < text.size()) cut += "…";
    return cut;
}

std::optional<char32_t> first_control_character(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Stepping byte by byte through longer characters is enough, because continuation bytes
    // (0x80..0xBF) match none of the tests below.
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        if (b >= 0x20 && b < 0x7F) continue;
        if (b < 0x20 || b == 0x7F) return static_cast<char32_t>(b);
        // U+0080..U+009F: C2 80..C2 9F.
        if (b == 0xC2 && i + 1 < size && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F)
            return static_cast<char32_t>(bytes[i + 1]);
        // U+202A..U+202E: E2 80 AA..AE; U+2066..U+2069: E2 81 A6..A9.
        if (b == 0xE2 && i + 2 < size) {
            const unsigned char b1 = bytes[i + 1], b2 = bytes[i + 2];
            // The third byte adds its low six bits to the base set by the first two: E2 80 AE
            // gives 0x2000 + 0x2E, U+202E.
            if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 0x2000 + (b2 - 0x80);
            if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0x2040 + (b2 - 0x80);
        }
    }
    return std::nullopt;
}

void refuse_control_characters(std::string_view text, std::string_view what) {
    // Tabs and line feeds are refused too; a tab is reported as U+0009.
    if (const auto code = first_control_character(text))
        throw ValueError(fmt::format("Caractère de contrôle interdit (U+{:04X}) dans {}.",
                                     static_cast<std::uint32_t>(*code), what));
}

}  // namespace ledrino::domain
