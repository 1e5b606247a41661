#pragma once
// Shared by the fuzz targets: the input as text, a check that stops the run
// with a readable message, and a scratch file for readers that take a path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ledrino::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken property is a finding: print it and abort so that libFuzzer keeps
// the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** propriété violée : %s\n%.*s\n", what,
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

#define LEDRINO_FUZZ_CHECK(cond, ...)                                         \
    do {                                                                      \
        if (!(cond)) ::ledrino::fuzz::fail(#cond __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// A file of this process, rewritten for each input.
class ScratchFile {
public:
    explicit ScratchFile(std::string_view name)
        : path_(folder() /
                ("ledrino-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name))) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& write(std::string_view bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) fail("écriture du fichier temporaire", path_.native());
        return path_;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    // Memory-backed when the system has it: rewriting a file on disk for every
    // input slows the run a hundredfold.
    static std::filesystem::path folder() {
        std::error_code ignored;
        if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path path_;
};

}  // namespace ledrino::fuzz

namespace ledrino::fuzz {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
// written apart from the decoder so that it does not share its mistakes.
inline bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace ledrino::fuzz
