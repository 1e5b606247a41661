/*
 * Loads a bank export, decides which of three formats it has and hands its text to the matching
 * reader. In parse_statement_file the raw bytes are read under a size limit, tested for binary
 * content and only then decoded; the file name's extension, or failing that the start of the text,
 * picks the reader. CSV is the fallback and the only format that uses the column mapping. The text
 * and date helpers work on their arguments alone and keep no state.
 */
#include "importers/bank_statement.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "importers/statement_parsing.hpp"
#include "importers/text_decoder.hpp"

namespace ledrino::importers {

namespace detail {

// Each run of spaces and control characters becomes one space, held back until another byte is
// kept, so none is written at either end: " a\t\n b " gives "a b". Bytes from 0x80 up are copied
// as they are, which keeps multi-byte characters whole.
std::string clean_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return domain::trim(out);
}

std::string quoted_excerpt(std::string_view text, std::size_t max_code_points) {
    return domain::excerpt(clean_text(text), max_code_points);
}

}  // namespace detail

namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool looks_like_ofx(std::string_view head) {
    std::string upper = domain::upper_ascii(head);
    return upper.find("OFXHEADER") != std::string::npos || upper.find("<OFX>") != std::string::npos;
}

bool looks_like_mt940(std::string_view head) {
    // ":20:" alone is not enough, since a time such as "10:20:30" in a CSV file contains it; a
    // balance or movement tag must be there too.
    return head.find(":20:") != std::string_view::npos &&
           (head.find(":60F:") != std::string_view::npos ||
            head.find(":61:") != std::string_view::npos);
}

// A file made for machines, not a text export: NUL bytes (outside UTF-16) or
// many control bytes in its first kilobytes. Tabs, line ends and the SWIFT
// envelope bytes (SOH…EOT) are text.
bool looks_binary(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 8192);
    // Must come before the NUL test: ASCII characters in UTF-16 each carry a NUL byte.
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return false;
    std::size_t controls = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return true;
        if (u < 0x20 && u > 0x04 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ++controls;
    }
    // More than one control byte in twenty means binary: in a full head of 8192 bytes, 409 pass
    // and 410 do not. An empty file compares 0 with 0 and is not binary.
    return controls * 20 > head.size();
}

}  // namespace

StatementFormat statement_format(const std::filesystem::path& path, std::string_view text) {
    const std::string ext = lower_extension(path);
    if (ext == ".ofx" || ext == ".qfx") return StatementFormat::Ofx;
    if (ext == ".sta" || ext == ".mt940" || ext == ".940") return StatementFormat::Mt940;
    const std::string_view head = text.substr(0, 4096);
    if (looks_like_ofx(head)) return StatementFormat::Ofx;
    if (looks_like_mt940(head)) return StatementFormat::Mt940;
    return StatementFormat::Csv;
}

StatementFormat statement_format(const std::filesystem::path& path) {
    std::string head(4096, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer puts the stream in a failed state, and gcount then tells how
    // much was read. Cutting to that size keeps the filler NULs out of the decoded text; a file
    // that cannot be opened leaves an empty head.
    head.resize(in ? head.size()
                   : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return statement_format(path, decode_text(head));
}

std::string read_statement_text(const std::filesystem::path& path) {
    std::string bytes = read_import_bytes(path, MAX_STATEMENT_BYTES);
    // This test needs the raw bytes, so it comes before decoding, which also moves `bytes` away.
    if (looks_binary(bytes)) {
        throw domain::ValueError(
            "Le fichier « " + path.filename().string() +
            " » n'est pas un relevé lisible : c'est un fichier binaire, pas un export texte "
            "(CSV, OFX ou MT940).");
    }
    return decode_import_bytes(std::move(bytes));
}

ParsedStatement parse_statement_file(const std::filesystem::path& path, const CsvMapping& mapping) {
    const std::string text = read_statement_text(path);
    switch (statement_format(path, text)) {
        case StatementFormat::Ofx:
            return parse_ofx(text);
        case StatementFormat::Mt940:
            return parse_mt940(text);
        case StatementFormat::Csv:
            break;
    }
    return parse_csv_statement(text, mapping);
}

std::optional<domain::Date> parse_date_pattern(std::string_view text, std::string_view pattern) {
    // -1 marks a field not yet read, so a pattern that lacks the day, month or year fails at the
    // end instead of getting a default.
    int year = -1, month = -1, day = -1;
    std::size_t t = 0;
    // Takes as many digits as allowed and moves `t` past them, or gives -1 when there are too few.
    // With "%d%m", the text "112" reads as day 11, month 2.
    const auto number = [&](std::size_t min_digits, std::size_t max_digits) -> int {
        std::size_t n = 0;
        int value = 0;
        while (n < max_digits && t < text.size() && text[t] >= '0' && text[t] <= '9') {
            value = value * 10 + (text[t++] - '0');
            ++n;
        }
        return n >= min_digits ? value : -1;
    };
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '%' && p + 1 < pattern.size()) {
            switch (pattern[++p]) {
                case 'd':
                    day = number(1, 2);
                    if (day < 0) return std::nullopt;
                    // `continue` goes to the next pattern character and skips the literal
                    // comparison after the switch. Only "%%" breaks out to it, with `p` on the
                    // second "%".
                    continue;
                case 'm':
                    month = number(1, 2);
                    if (month < 0) return std::nullopt;
                    continue;
                case 'Y':
                    year = number(4, 4);
                    if (year < 0) return std::nullopt;
                    continue;
                case 'y': {
                    const int yy = number(2, 2);
                    if (yy < 0) return std::nullopt;
                    year = yy <= 68 ? 2000 + yy : 1900 + yy;
                    continue;
                }
                case '%':
                    break;
                default:
                    return std::nullopt;
            }
        }
        // A lone "%" at the end of the pattern is also compared here, as a literal.
        if (t >= text.size() || text[t] != pattern[p]) return std::nullopt;
        ++t;
    }
    // Text left over is refused: "01/02/2024 10:00" read with "%d/%m/%Y" stops at the space.
    // Ruling out negative fields here also keeps the unsigned casts below meaningful.
    if (t != text.size() || year < 0 || month < 0 || day < 0) return std::nullopt;
    return domain::make_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

}  // namespace ledrino::importers
