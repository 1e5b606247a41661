/*
 * Reads a file to import within a size limit and turns its bytes into UTF-8 text. Every decoding
 * entry point ends in decode_owned, which tries UTF-16, strict UTF-8, Windows-1252 and Latin-1 in
 * that order; a decoder that cannot fit the bytes returns nothing and the next one is tried, so
 * the order decides the result. The search for mixed encodings is a separate scan that shares the
 * UTF-8 sequence check with the decoder but changes no text. The functions keep no state between
 * calls.
 */
#include "importers/text_decoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Expects a code point that is neither a surrogate nor above U+10FFFF, and does not check it; the
// decoders below ensure this. U+00E9 gives C3 A9: 0xE9 >> 6 is 3, added to 0xC0, and the low six
// bits, 0x29, are added to 0x80.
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

// Length of the strict UTF-8 sequence that starts at `p` (a byte of 0x80 or
// more), or 0 when none does: no overlong forms, no surrogates, nothing above
// U+10FFFF.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
    // continuation bytes and cannot start a sequence.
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
        return 0;
    }
    // Must come before p[1] is read. A three-byte lead with only two bytes left gives 2 <= 2, so a
    // sequence cut off by the end of the text is refused.
    if (end - p <= extra) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    // Only the second byte has a narrowed range; the later ones need just the continuation pattern
    // 10xxxxxx.
    for (int k = 2; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
    }
    return extra + 1;
}

// Strict UTF-8.
bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Plain ASCII runs are the common case: skip them eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            // memcpy because p may not be aligned for a 64-bit read. The mask tests the top bit of
            // all eight bytes at once, so byte order does not matter.
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        // Reached for the last few bytes, or when a byte beyond ASCII lies further on in the word:
        // advance by one and try the fast path again.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8_sequence_length(p, end);
        if (length == 0) return false;
        p += length;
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

// One undefined byte, such as 0x81, rejects the whole text, which lets the caller fall back to
// Latin-1. From 0xA0 up the byte is its own code point; below that the table decides, so 0x80
// becomes U+20AC, the euro sign.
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

// Cannot fail: each byte is taken as the code point of the same number, and 0x80 to 0x9F become
// control characters.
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
    // Reads two bytes at i. The even length checked above and the steps of two keep i + 1 inside
    // the text.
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
            // The high half gives the upper ten bits, the low half the lower ten. D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half, which would otherwise be met alone and refused.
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
    // Tried first, since the one-byte encodings would accept the mark's bytes as letters. Bytes
    // that carry the mark but are not well-formed UTF-16 go on to the tests below.
    if (auto utf16 = decode_utf16(bytes)) {
        return {std::move(*utf16), TextEncoding::Utf16};
    }
    // A UTF-8 byte-order mark says how the file was meant, even when a few
    // bytes further on are not UTF-8: never let it reach the text as "ï»¿".
    std::size_t start = bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0 ? kUtf8Bom.size() : 0;
    // A view into bytes: it must not be used once the buffer is compacted in the UTF-8 branch. The
    // two fallbacks can use it because they run only when the buffer is untouched.
    const std::string_view body = std::string_view(bytes).substr(start);
    if (is_valid_utf8(body)) {
        // Writing starts at 0 and reading after the mark, so one pass removes both the mark and
        // the NULs in place; w never overtakes r. A mark followed by "a", NUL, "b" ends with w at
        // 2 and the text "ab".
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

}  // namespace

DecodedText decode_text_with_encoding(std::string_view bytes) {
    // The copy is needed because decode_owned modifies its buffer.
    return decode_owned(std::string(bytes));
}

std::string decode_text(std::string_view bytes) {
    return decode_owned(std::string(bytes)).text;
}

std::optional<MixedEncoding> find_mixed_encoding(std::string_view bytes) {
    // UTF-16 is one encoding whatever its bytes look like as UTF-8.
    if (decode_utf16(bytes)) return std::nullopt;
    // Without this the mark itself would count as a UTF-8 character beyond ASCII, and columns on
    // the first line would be off by three.
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    bool utf8_seen = false;
    std::optional<MixedEncoding> first_bad;
    std::size_t line = 1;
    const unsigned char* line_start = begin;
    for (const unsigned char* p = begin; p < end;) {
        if (*p < 0x80) {
            // A line ends at LF or at a lone CR. The CR of a CR LF pair is passed over, so that
            // the pair counts once.
            if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) {
                ++line;
                line_start = p + 1;
            }
            ++p;
            continue;
        }
        const int length = utf8_sequence_length(p, end);
        if (length > 0) {
            utf8_seen = true;
            p += length;
        } else {
            if (!first_bad)
                first_bad = MixedEncoding{line, static_cast<std::size_t>(p - line_start) + 1};
            ++p;
        }
        // The two kinds may come in either order; when the bad byte came first, its position is
        // still the one returned.
        if (utf8_seen && first_bad) return first_bad;
    }
    return std::nullopt;
}

// Opens first and checks afterwards through the descriptor, so the file that was checked is the
// one that is read, even if the path is replaced in between.
std::string read_import_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const std::string name = path.filename().string();
    // Non-blocking: opening a pipe must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw domain::ValueError(fmt::format("Fichier introuvable : « {} ».", name));
        throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    }
    // Closes the descriptor on every way out, including the exceptions below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
    if (!S_ISREG(info.st_mode))
        throw domain::ValueError(fmt::format(
            "« {} » n'est pas un fichier ordinaire (dossier, tube ou périphérique) : seul un "
            "fichier enregistré sur le disque peut être importé.",
            name));
    auto too_large = [&] {
        return domain::ValueError(fmt::format(
            "Fichier trop volumineux : « {} » dépasse {} Mo. Découpez-le en plusieurs fichiers.",
            name, max_bytes >> 20));
    };
    // Checked before the reserve below, so that an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) throw too_large();
    // Back to blocking reads now that it is known to be a plain file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    // The size from fstat only serves to reserve; the end of the file is where read returns 0. A
    // read interrupted by a signal is simply repeated.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw domain::ValueError(fmt::format("Fichier illisible : « {} ».", name));
        }
        if (got == 0) break;
        // A file still growing while it is read is held to the same bound.
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) throw too_large();
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string decode_import_bytes(std::string bytes) {
    return decode_owned(std::move(bytes)).text;
}

std::string read_text(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    return decode_owned(read_import_bytes(path, max_bytes)).text;
}

}  // namespace ledrino::importers
