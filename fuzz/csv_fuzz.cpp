// The CSV reader. The first byte picks the delimiter (one of the usual four,
// or any ASCII character), the rest is the text. Only a ValueError for a delimiter
// that cannot separate cells may come out. Reading is deterministic, the pull
// reader and parse_csv agree, and writing the rows back with every cell quoted
// reads back the same rows: no cell is lost, split or changed.
#include <string>
#include <vector>

#include "domain/errors.hpp"
#include "fuzz_support.hpp"
#include "importers/csv_reader.hpp"

namespace {

using namespace ledrino;

std::string quoted(const std::vector<importers::CsvRow>& rows, char delimiter) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out.push_back(delimiter);
            out.push_back('"');
            for (char c : row[i]) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        }
        out.push_back('\n');
    }
    return out;
}

std::size_t line_ends(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::string_view usual = ",;\t|";
    const char delimiter =
        data[0] < 0x80 ? usual[data[0] % usual.size()] : static_cast<char>(data[0] - 0x80);
    const std::string_view text = fuzz::as_text(data + 1, size - 1);

    const char sniffed = importers::sniff_delimiter(text);
    LEDRINO_FUZZ_CHECK(importers::SNIFFED_DELIMITERS.find(sniffed) != std::string_view::npos, text);

    std::vector<importers::CsvRow> rows;
    try {
        rows = importers::parse_csv(text, delimiter);
    } catch (const domain::ValueError&) {
        return 0;
    }
    LEDRINO_FUZZ_CHECK(importers::parse_csv(text, delimiter) == rows, text);

    std::size_t bytes = 0;
    for (const auto& row : rows)
        for (const auto& cell : row) {
            LEDRINO_FUZZ_CHECK(cell.find('\0') == std::string::npos, text);
            bytes += cell.size();
        }
    LEDRINO_FUZZ_CHECK(bytes <= text.size(), text);

    // The pull reader, reusing one row: same rows, line numbers rising within the text.
    importers::CsvReader reader(text, delimiter);
    importers::CsvRow row;
    std::size_t count = 0, last_line = 0;
    const std::size_t lines = line_ends(text) + 1;
    while (reader.next(row)) {
        LEDRINO_FUZZ_CHECK(count < rows.size() && row == rows[count], text);
        LEDRINO_FUZZ_CHECK(reader.line() > last_line && reader.line() <= lines, text);
        last_line = reader.line();
        ++count;
    }
    LEDRINO_FUZZ_CHECK(count == rows.size(), text);

    const std::string written = quoted(rows, delimiter);
    LEDRINO_FUZZ_CHECK(importers::parse_csv(written, delimiter) == rows, written);
    return 0;
}
