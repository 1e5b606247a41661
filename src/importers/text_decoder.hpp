#pragma once
// Tolerant reading of text files written by other programs (bank exports,
// spreadsheets, legacy journals): the encoding is guessed, never asked.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Largest file an import reads (documented in the command-line help).
inline constexpr std::uintmax_t MAX_IMPORT_BYTES = std::uintmax_t{128} << 20;

// The bytes of a file to import. Only a regular file is read (a pipe, a
// device or a folder is refused at once, without waiting or reading), and at
// most `max_bytes` of it. A missing, unreadable, special or larger file is a
// ValueError naming the file by its base name.
std::string read_import_bytes(const std::filesystem::path& path,
                              std::uintmax_t max_bytes = MAX_IMPORT_BYTES);

// decode_text over bytes the caller gives up (no copy when already UTF-8).
std::string decode_import_bytes(std::string bytes);

// The whole file (read_import_bytes) through decode_text.
std::string read_text(const std::filesystem::path& path,
                      std::uintmax_t max_bytes = MAX_IMPORT_BYTES);

// Where a text mixes UTF-8 with a one-byte encoding: the first byte that is
// not UTF-8 in bytes that also hold UTF-8 characters beyond ASCII. Such bytes
// would all be decoded as Windows-1252, turning every UTF-8 accent into two
// wrong characters. Absent for pure UTF-8, ASCII or one-byte text.
struct MixedEncoding {
    std::size_t line;    // from 1
    std::size_t column;  // byte on that line, from 1
};
std::optional<MixedEncoding> find_mixed_encoding(std::string_view bytes);

}  // namespace ledrino::importers
