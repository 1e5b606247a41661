#include "importers/text_decoder.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::importers {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Plain ASCII runs are the common case: skip them eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
        }
        p += extra + 1;
    }
    return true;
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five
// bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

std::optional<std::string> decode_cp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) continue;
        if (c < 0x80) {
            out.push_back(ch);
        } else if (c < 0xA0) {
            const char16_t cp = kCp1252High[c - 0x80];
            if (cp == 0) return std::nullopt;
            append_utf8(out, cp);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string decode_latin1(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) continue;
        append_utf8(out, c);
    }
    return out;
}

// UTF-16 with its byte-order mark (spreadsheets' "Unicode text"); none when
// the length is odd or a surrogate is unpaired.
std::optional<std::string> decode_utf16(std::string_view s) {
    if (s.size() < 2 || s.size() % 2 != 0) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[0]);
    const auto b1 = static_cast<unsigned char>(s[1]);
    bool little;
    if (b0 == 0xFF && b1 == 0xFE) {
        little = true;
    } else if (b0 == 0xFE && b1 == 0xFF) {
        little = false;
    } else {
        return std::nullopt;
    }
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        return static_cast<char16_t>(little ? (b << 8) | a : (a << 8) | b);
    };
    std::string out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 2; i < s.size(); i += 2) {
        const char16_t u = unit(i);
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= s.size()) return std::nullopt;
            const char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp == 0) continue;
        append_utf8(out, cp);
    }
    return out;
}

// Decodes, reusing the caller's buffer when the bytes are already UTF-8.
DecodedText decode_owned(std::string bytes) {
    if (auto utf16 = decode_utf16(bytes)) {
        return {std::move(*utf16), TextEncoding::Utf16};
    }
    // A UTF-8 byte-order mark says how the file was meant, even when a few
    // bytes further on are not UTF-8: never let it reach the text as "ï»¿".
    std::size_t start = bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0 ? kUtf8Bom.size() : 0;
    const std::string_view body = std::string_view(bytes).substr(start);
    if (is_valid_utf8(body)) {
        std::size_t w = 0;
        for (std::size_t r = start; r < bytes.size(); ++r) {
            if (bytes[r] != '\0') bytes[w++] = bytes[r];
        }
        bytes.resize(w);
        return {std::move(bytes), TextEncoding::Utf8};
    }
    if (auto cp1252 = decode_cp1252(body)) {
        return {std::move(*cp1252), TextEncoding::Windows1252};
    }
    return {decode_latin1(body), TextEncoding::Latin1};
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

DecodedText decode_text_with_encoding(std::string_view bytes) {
    return decode_owned(std::string(bytes));
}

std::string decode_text(std::string_view bytes) {
    return decode_owned(std::string(bytes)).text;
}

std::string read_text(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw domain::ValueError(fmt::format("Fichier introuvable : « {} ».", name));
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    }
    std::string bytes;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, got);
    }
    if (std::ferror(file.get())) {
        throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    }
    return decode_owned(std::move(bytes)).text;
}

}  // namespace ledrino::importers
