#include "importers/csv_reader.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::importers {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// How much of the text the sniffer looks at.
constexpr std::size_t kSniffRows = 50;
constexpr std::size_t kSniffBytes = 64 * 1024;

std::string describe(char c) {
    switch (c) {
        case '"':
            return "guillemet";
        case '\n':
        case '\r':
            return "fin de ligne";
        case '\0':
            return "caractère nul";
        default:
            return fmt::format("« {} »", c);
    }
}

}  // namespace

CsvReader::CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    if (delimiter == '"' || delimiter == '\n' || delimiter == '\r' || delimiter == '\0') {
        throw domain::ValueError(
            fmt::format("Séparateur de colonnes invalide : {}.", describe(delimiter)));
    }
    if (text_.substr(0, kUtf8Bom.size()) == kUtf8Bom) pos_ = kUtf8Bom.size();
}

bool CsvReader::next(CsvRow& row) {
    const std::size_t size = text_.size();
    if (pos_ >= size) return false;
    const char* const data = text_.data();
    const char delimiter = delimiter_;
    row_line_ = next_line_;
    ++records_;
    quote_left_open_ = false;

    std::size_t count = 0;  // cells of this row so far
    auto new_cell = [&]() -> std::string& {
        if (count < row.size()) {
            row[count].clear();
        } else {
            row.emplace_back();
        }
        return row[count++];
    };
    // Consumes the line end at pos_ (CR, LF or CRLF).
    auto end_line = [&] {
        if (data[pos_] == '\r' && pos_ + 1 < size && data[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++next_line_;
    };

    const std::size_t row_start = pos_;
    for (;;) {
        std::string& cell = new_cell();
        if (pos_ < size && data[pos_] == '"') {
            ++pos_;
            for (;;) {
                std::size_t run = pos_;
                while (run < size && data[run] != '"' && data[run] != '\0' && data[run] != '\n' &&
                       data[run] != '\r') {
                    ++run;
                }
                cell.append(data + pos_, run - pos_);
                pos_ = run;
                if (pos_ >= size) {  // quote left open: the cell runs to the end
                    quote_left_open_ = true;
                    break;
                }
                const char c = data[pos_];
                if (c == '"') {
                    if (pos_ + 1 < size && data[pos_ + 1] == '"') {
                        cell.push_back('"');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                if (c == '\0') {
                    ++pos_;
                    continue;
                }
                // A line end inside quotes belongs to the cell, as written.
                if (c == '\r' && pos_ + 1 < size && data[pos_ + 1] == '\n') {
                    cell.append("\r\n");
                    pos_ += 2;
                } else {
                    cell.push_back(c);
                    ++pos_;
                }
                ++next_line_;
            }
        }
        // Unquoted cell, or what follows a closing quote, up to the delimiter.
        for (;;) {
            std::size_t run = pos_;
            while (run < size && data[run] != delimiter && data[run] != '\n' && data[run] != '\r' &&
                   data[run] != '\0') {
                ++run;
            }
            cell.append(data + pos_, run - pos_);
            pos_ = run;
            if (pos_ < size && data[pos_] == '\0') {
                ++pos_;
                continue;
            }
            break;
        }
        if (pos_ >= size) break;
        if (data[pos_] == delimiter) {
            ++pos_;
            continue;
        }
        // Line end. A line with nothing on it (NULs aside) is a row without cells.
        const bool blank_line =
            count == 1 && cell.empty() &&
            std::all_of(data + row_start, data + pos_, [](char c) { return c == '\0'; });
        end_line();
        if (blank_line) count = 0;
        break;
    }
    row.resize(count);
    return true;
}

std::vector<CsvRow> parse_csv(std::string_view text, char delimiter) {
    std::vector<CsvRow> rows;
    CsvReader reader(text, delimiter);
    CsvRow row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

char sniff_delimiter(std::string_view text) {
    // Only whole rows count: a row cut by the end of the sample would show a
    // wrong number of cells, so the sample stops at a line end.
    std::string_view sample = text;
    if (sample.size() > kSniffBytes) {
        sample = sample.substr(0, kSniffBytes);
        const std::size_t last_end = sample.find_last_of("\r\n");
        if (last_end != std::string_view::npos) sample = sample.substr(0, last_end + 1);
    }

    char best = ';';
    std::size_t best_rows = 0;
    CsvRow row;
    for (const char candidate : SNIFFED_DELIMITERS) {
        CsvReader reader(sample, candidate);
        std::map<std::size_t, std::size_t> rows_by_width;
        std::size_t seen = 0;
        while (seen < kSniffRows && reader.next(row)) {
            if (row.empty()) continue;  // blank line
            ++seen;
            if (row.size() > 1) ++rows_by_width[row.size()];
        }
        std::size_t agreeing = 0;
        for (const auto& [width, rows] : rows_by_width) agreeing = std::max(agreeing, rows);
        if (agreeing > best_rows) {
            best_rows = agreeing;
            best = candidate;
        }
    }
    return best;
}

}  // namespace ledrino::importers
