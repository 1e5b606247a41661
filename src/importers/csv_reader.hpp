#pragma once
// The one CSV reader of the program: RFC 4180 quoting (doubled quotes, quoted
// separators and line ends), any one-character delimiter, CRLF/LF/CR line
// ends, a leading byte-order mark skipped and NUL characters dropped. Rows are
// returned as written: ragged rows keep their own number of cells and an empty
// line is a row without cells, so row numbers always match the file.
//
// It is lenient where spreadsheets are: a quote inside an unquoted cell is
// literal, text after a closing quote is kept, and a quote left open runs to
// the end of the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::importers {

using CsvRow = std::vector<std::string>;

// Pull reader over a text it does not copy: one row at a time, reusing the
// caller's row so that a long file costs no allocation per cell.
class CsvReader {
public:
    // Throws ValueError for a delimiter that cannot separate cells (quote,
    // line end, NUL).
    CsvReader(std::string_view text, char delimiter);

    // Reads the next row into `row`; false, with `row` untouched, at the end.
    bool next(CsvRow& row);

    // Line of the text (from 1) on which the row last read begins.
    std::size_t line() const { return row_line_; }
    // Rows read so far, the last one included (its record number, from 1).
    std::size_t record() const { return records_; }
    // The row last read opened a quote that nothing closed: it ran to the end
    // of the text.
    bool quote_left_open() const { return quote_left_open_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    char delimiter_;
    std::size_t next_line_ = 1;
    std::size_t row_line_ = 0;
    std::size_t records_ = 0;
    bool quote_left_open_ = false;
};

// Every row of the text.
std::vector<CsvRow> parse_csv(std::string_view text, char delimiter);

// Calls on_row(const CsvRow&) for every row, without keeping them.
template <class OnRow>
void for_each_csv_row(std::string_view text, char delimiter, OnRow&& on_row) {
    CsvReader reader(text, delimiter);
    CsvRow row;
    while (reader.next(row)) on_row(static_cast<const CsvRow&>(row));
}

// Candidate delimiters, in the order that settles a tie.
inline constexpr std::string_view SNIFFED_DELIMITERS = ";,\t|";

// The candidate delimiter under which the first rows of the text have the
// most consistent number of cells above one: the winner is the one for which
// the most rows share one count (> 1); a tie goes to the earlier candidate.
// ";" when no candidate splits anything.
char sniff_delimiter(std::string_view text);

}  // namespace ledrino::importers
