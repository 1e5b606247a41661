#pragma once
// Tolerant reading of text files written by other programs (bank exports,
// spreadsheets, legacy journals): the encoding is guessed, never asked.
#include <filesystem>
#include <string>
#include <string_view>

namespace ledrino::importers {

// Encoding a byte sequence was read as.
enum class TextEncoding { Utf8, Utf16, Windows1252, Latin1 };

struct DecodedText {
    std::string text;  // UTF-8, without byte-order mark and without NUL
    TextEncoding encoding;
};

// Bytes to UTF-8 text with the first encoding that fits: UTF-8 (strictly
// validated), Windows-1252, then Latin-1, which fits any byte sequence. A
// leading byte-order mark is dropped and every NUL character removed. A
// UTF-16 file is recognised by its byte-order mark. Never fails.
DecodedText decode_text_with_encoding(std::string_view bytes);
std::string decode_text(std::string_view bytes);

// The whole file through decode_text. A missing or unreadable file is a
// ValueError naming the file by its base name.
std::string read_text(const std::filesystem::path& path);

}  // namespace ledrino::importers
