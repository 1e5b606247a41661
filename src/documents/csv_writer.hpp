#pragma once
// CSV files meant for a spreadsheet: UTF-8 with a byte-order mark, comma
// separator, quotes only where needed, CR LF, and the formula guard on every
// cell so that a spreadsheet never runs a text of the book as a formula.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::documents {

// Receives the bytes of a file in pieces, in order.
using ByteSink = std::function<void(std::string_view)>;

// The first characters a spreadsheet reads as the start of a formula.
inline constexpr std::string_view FORMULA_STARTS = "=+-@\t\r";

// A text cell as it is written: unchanged when empty, when it does not start
// with a formula starter, or when it is a plain number ("-1250.00", "+3",
// "12,5"); otherwise with a leading apostrophe ("=SUM(A1)" -> "'=SUM(A1)").
std::string cell(std::string_view text);

// The reverse, for a file we exported and read back: an apostrophe followed
// by a formula starter loses the apostrophe; anything else is unchanged.
std::string uncell(std::string_view text);

// One row as written: every text through `cell`.
std::vector<std::string> row(const std::vector<std::string>& values);

// A field quoted when it holds `separator`, a double quote, CR or LF (inner
// quotes doubled).
std::string quote_field(std::string_view field, char separator);

// The guarded CSV writer: machine amounts ("-1250.00") pass the guard as numbers.
class CsvWriter {
public:
    // Writes the byte-order mark at once.
    explicit CsvWriter(ByteSink sink);

    void write_row(const std::vector<std::string>& cells);
    void write_row(std::initializer_list<std::string_view> cells);

private:
    ByteSink sink_;
    std::string line_;
};

}  // namespace ledrino::documents
