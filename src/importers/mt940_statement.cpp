// SWIFT MT940 statements, with the envelopes and line habits of real banks:
// SOH/ETX bytes, "{1:…}{4:" headers, "-}" or "-" ending a message, detail
// lines continued without a tag.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/text.hpp"
#include "importers/bank_statement.hpp"
#include "importers/statement_amount.hpp"
#include "importers/statement_parsing.hpp"

namespace ledrino::importers {

namespace {

// One tagged field, its tag stored without the colons and its value trimmed, with any continuation
// lines already joined.
struct Field {
    std::string tag;  // "20", "61", "86", "62F"…
    std::string value;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// ":NN:" or ":NNX:" at the start of a line: the tag's length, else 0.
std::size_t tag_length(std::string_view line) {
    // The line is tested untrimmed, so a tag preceded by a space counts as continuation text.
    // ":61:" gives 4 and ":62F:" gives 5, both colons included.
    if (line.size() >= 4 && line[0] == ':' && is_digit(line[1]) && is_digit(line[2])) {
        if (line[3] == ':') return 4;
        if (line.size() >= 5 && is_upper(line[3]) && line[4] == ':') return 5;
    }
    return 0;
}

// The fields of the text in order, continuation lines joined with a space.
std::vector<Field> fields_of(std::string_view text) {
    std::vector<Field> fields;
    bool open = false;  // a tag's value can still be continued
    std::size_t pos = 0;
    // The bound is inclusive so that a text ending without a line end still goes through the loop;
    // the break at the bottom is what stops it. CRLF produces an empty line between its two
    // characters, which no branch below picks up.
    while (pos <= text.size()) {
        auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line;
        for (const char c : text.substr(pos, end - pos)) {
            // The cast keeps bytes of 0x80 and above, such as those of accented letters, which
            // would compare as negative where char is signed.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                line.push_back(c);  // envelope bytes dropped
        }
        pos = end + 1;
        const std::string_view trimmed = domain::trim_view(line);
        if (const std::size_t n = tag_length(line)) {
            // For ":62F:" n is 5, so three characters are taken from position 1: "62F".
            fields.push_back({line.substr(1, n - 2),
                              std::string(domain::trim_view(std::string_view(line).substr(n)))});
            open = true;
        } else if (trimmed == "-" || trimmed.starts_with("-}")) {
            // Text is then ignored until the next tag, which keeps the envelope header of a
            // following message out of the last field. A line such as "-12,50" does not end the
            // message and is joined as continuation.
            open = false;  // end of a message
        } else if (!trimmed.empty() && open && !fields.empty()) {
            fields.back().value += ' ';
            fields.back().value += trimmed;
        }
        if (end == text.size()) break;
    }
    return fields;
}

// The caller must have checked that both positions exist and hold digits.
int two_digits(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

std::optional<domain::Date> yymmdd(std::string_view s) {
    const int yy = two_digits(s, 0);
    // Two-digit years pivot at 68: 68 gives 2068 and 69 gives 1969.
    return domain::make_date(yy <= 68 ? 2000 + yy : 1900 + yy,
                             static_cast<unsigned>(two_digits(s, 2)),
                             static_cast<unsigned>(two_digits(s, 4)));
}

// "1.234,56" or "0," read as an amount: points dropped, comma as decimal mark.
std::optional<std::int64_t> mt940_amount(std::string_view text) {
    std::string s;
    for (const char c : text) {
        if (c != '.') s.push_back(c == ',' ? '.' : c);
    }
    // A lone comma has become "." by now and holds no digit, so it is no amount.
    if (s.empty() || s == ".") return std::nullopt;
    return parse_amount(s, ".", "");
}

// Stops at the first other character: "100,00NTRF" gives "100,00". Empty when the text does not
// begin with a digit, point or comma.
std::string_view leading_amount(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && (is_digit(s[n]) || s[n] == '.' || s[n] == ',')) ++n;
    return s.substr(0, n);
}

// The amount carries no sign; credit tells which way it counts. It may be absent while the
// currency is still usable.
struct Balance {
    bool credit;
    std::string currency;
    std::optional<std::int64_t> amount;
};

// "C131130CHF0," → mark, date, currency, amount.
std::optional<Balance> balance_of(std::string_view v) {
    // Ten characters cover the mark, six date digits and three currency letters, which makes the
    // fixed positions read below valid. The date is checked for digits but not kept.
    if (v.size() < 10 || (v[0] != 'C' && v[0] != 'D')) return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i) {
        if (!is_digit(v[i])) return std::nullopt;
    }
    if (!is_upper(v[7]) || !is_upper(v[8]) || !is_upper(v[9])) return std::nullopt;
    return Balance{v[0] == 'C', std::string(v.substr(7, 3)),
                   mt940_amount(leading_amount(v.substr(10)))};
}

}  // namespace

// Walks the fields in text order, pairing each 61 with the 86 directly after it through
// label_pending. Fields with other tags add nothing but break that pairing.
ParsedStatement parse_mt940(std::string_view text) {
    ParsedStatement out;
    const std::vector<Field> fields = fields_of(text);
    bool label_pending = false;  // the last line read still waits for its 86
    for (const Field& f : fields) {
        const std::string_view v = f.value;
        if (f.tag == "60F" || f.tag == "60M" || f.tag == "62F" || f.tag == "62M") {
            if (const auto b = balance_of(v)) {
                // Opening balances supply only the currency; closing ones also set the closing
                // amount. When the text holds several messages, the last readable value of each
                // wins.
                out.currency = b->currency;
                if (f.tag.starts_with("62") && b->amount)
                    out.closing = b->credit ? *b->amount : -*b->amount;
            }
            label_pending = false;
        } else if (f.tag == "61") {
            // Cleared before parsing, so that the 86 following an unreadable 61 cannot overwrite
            // the label of the previous line.
            label_pending = false;
            auto unread = [&](std::string reason) {
                out.unread.push_back({0, "61", std::move(reason)});
            };
            // The mark follows the six-digit date directly, as in "131130C100,00", or after four
            // more digits, as in "1311301130C100,00", where i becomes 10. Those four digits are
            // skipped and play no part in the line's date.
            std::size_t i = 6;
            bool shape = v.size() > 6;
            for (std::size_t k = 0; shape && k < 6; ++k) shape = is_digit(v[k]);
            if (shape && v.size() >= 10 && is_digit(v[6]) && is_digit(v[7]) && is_digit(v[8]) &&
                is_digit(v[9]))
                i = 10;
            // The optional R comes before C or D, so it must be consumed first for the mark to be
            // found.
            bool reversal = false, debit = false;
            if (shape && i < v.size() && v[i] == 'R') {
                reversal = true;
                ++i;
            }
            if (shape && i < v.size() && (v[i] == 'C' || v[i] == 'D')) {
                debit = v[i] == 'D';
                ++i;
            } else {
                shape = false;
            }
            // A funds code letter may stand between the mark and the amount.
            if (shape && i < v.size() && is_upper(v[i])) ++i;
            // substr is reached only while shape holds, and i is then at most v.size(), so it
            // cannot throw.
            const std::string_view amount_text =
                shape ? leading_amount(v.substr(i)) : std::string_view{};
            if (!shape || amount_text.empty()) {
                unread("format non reconnu : « " + detail::quoted_excerpt(v, 60) + " »");
                continue;
            }
            // Safe to index because shape has already proved the first six characters to be
            // digits.
            const auto date = yymmdd(v);
            if (!date) {
                unread("date illisible « " + std::string(v.substr(0, 6)) + " »");
                continue;
            }
            const auto amount = mt940_amount(amount_text);
            if (!amount) {
                unread("montant illisible « " + std::string(amount_text) + " »");
                continue;
            }
            const bool negative = debit != reversal;  // RC is money out, RD money in
            // The default label stays when no 86 follows.
            out.lines.push_back(
                {*date, "Opération", negative ? -*amount : *amount, "", std::nullopt});
            label_pending = true;
        } else if (f.tag == "86") {
            if (label_pending) {
                // Cut by code points, not bytes, so an accented letter is never split. A second 86
                // in a row, or one after a balance, finds label_pending false and is ignored.
                const std::string label = domain::first_code_points(detail::clean_text(v), 120);
                out.lines.back().label = label.empty() ? "Opération" : label;
            }
            label_pending = false;
        } else {
            label_pending = false;
        }
    }
    // Sorting waits until the end because the 86 branch relies on back() being the line just read.
    detail::sort_by_date(out.lines);
    return out;
}

}  // namespace ledrino::importers
