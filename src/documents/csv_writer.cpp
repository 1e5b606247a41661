/*
 * Turns rows of text into CSV lines and hands them to a sink. A value goes through cell() first
 * and quote_field() second, and the order matters: once quoted, a text starts with a double quote
 * and the formula test would no longer see its first character. So "=A1,B1" gets its apostrophe
 * and is then quoted for the comma.
 */
#include "documents/csv_writer.hpp"

#include <utility>

namespace ledrino::documents {

namespace {

bool starts_formula(std::string_view text) {
    return !text.empty() && FORMULA_STARTS.find(text.front()) != std::string_view::npos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Optional sign, digits, optionally one "." or "," followed by digits.
bool is_plain_number(std::string_view text) {
    // For "-12,5" the sign moves i to 1, the digits to 3, the comma to 4 and the last digit to 5,
    // the end, so it is a number. "-" has no digits, "-12." has none after the point, and "-1+2"
    // stops at the plus; these three get the apostrophe.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digits_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits_start) return false;
    if (i == text.size()) return true;
    if (text[i] != '.' && text[i] != ',') return false;
    ++i;
    const std::size_t decimals_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i == text.size() && i > decimals_start;
}

}  // namespace

std::string cell(std::string_view text) {
    if (!starts_formula(text) || is_plain_number(text)) return std::string(text);
    std::string out = "'";
    out += text;
    return out;
}

std::string uncell(std::string_view text) {
    if (text.size() >= 2 && text.front() == '\'' && starts_formula(text.substr(1)))
        return std::string(text.substr(1));
    return std::string(text);
}

std::vector<std::string> row(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const auto& value : values) out.push_back(cell(value));
    return out;
}

std::string quote_field(std::string_view field, char separator) {
    bool needs = false;
    for (char c : field)
        if (c == separator || c == '"' || c == '\r' || c == '\n') {
            needs = true;
            break;
        }
    if (!needs) return std::string(field);
    std::string out = "\"";
    for (char c : field) {
        // An inner quote is written twice, so a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

CsvWriter::CsvWriter(ByteSink sink) : sink_(std::move(sink)) {
    sink_("\xEF\xBB\xBF");
}

void CsvWriter::write_row(const std::vector<std::string>& cells) {
    // The buffer is a member, so its memory serves again from row to row. An empty row still sends
    // its CR LF, which makes a blank line.
    line_.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line_ += ',';
        line_ += quote_field(cell(cells[i]), ',');
    }
    line_ += "\r\n";
    sink_(line_);
}

// Takes views, so a row of literals needs no vector of strings; the output is the same as in the
// other overload.
void CsvWriter::write_row(std::initializer_list<std::string_view> cells) {
    line_.clear();
    bool first = true;
    for (const auto text : cells) {
        if (!first) line_ += ',';
        first = false;
        line_ += quote_field(cell(text), ',');
    }
    line_ += "\r\n";
    sink_(line_);
}

}  // namespace ledrino::documents
