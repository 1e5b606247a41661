// CSV exports read through the account's column profile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "importers/bank_statement.hpp"
#include "importers/csv_reader.hpp"
#include "importers/statement_amount.hpp"
#include "importers/statement_parsing.hpp"

namespace ledrino::importers {

namespace {

// A real one-byte separator goes through unchanged, so a quote or a line end is refused later, by
// the CsvReader constructor. Size is counted in bytes: a character that UTF-8 writes on several
// bytes, such as "§", is rejected here.
char delimiter_of(std::string_view delimiter) {
    if (delimiter.empty()) return ';';
    // The first spelling is a backslash followed by the letter t, two characters as typed in a
    // profile; an actual tab character has size 1 and leaves by the last return.
    if (delimiter == "\\t" || delimiter == "TAB" || delimiter == "tab") return '\t';
    if (delimiter.size() != 1) {
        throw domain::ValueError("Séparateur de colonnes invalide « " + std::string(delimiter) +
                                 " » : un seul caractère est attendu.");
    }
    return delimiter.front();
}

// Column named by a header cell (cells compared trimmed) or by a zero-based
// index in digits; absent when it is neither.
std::optional<std::size_t> column_of(std::string_view name, const CsvRow* header) {
    const std::string_view wanted = domain::trim_view(name);
    if (wanted.empty()) return std::nullopt;
    // Names are tried before indexes, so a header cell reading "3" wins over the fourth column.
    // The match is case-sensitive, and the first of two identical headers is taken.
    if (header) {
        for (std::size_t i = 0; i < header->size(); ++i) {
            if (domain::trim_view((*header)[i]) == wanted) return i;
        }
    }
    // Six digits at most keep std::stoul within range. The index is not checked against the
    // header's width; cell() deals with one beyond the row.
    if (domain::all_digits(wanted) && wanted.size() < 7) return std::stoul(std::string(wanted));
    return std::nullopt;
}

// Positions settled once for the whole text. An absent one reads as an empty cell in every row.
struct Columns {
    std::optional<std::size_t> date, label, reference, amount, debit, credit, balance;
};

Columns columns_of(const CsvMapping& m, const CsvRow* header) {
    return {column_of(m.date, header),   column_of(m.label, header), column_of(m.reference, header),
            column_of(m.amount, header), column_of(m.debit, header), column_of(m.credit, header),
            column_of(m.balance, header)};
}

// Gives an empty view for an absent column or a row too short to reach it. The view points into
// the row, whose strings the reader reuses, so it must not outlive the next call to next().
std::string_view cell(const CsvRow& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.size()) return {};
    return row[*column];
}

// The cell without a currency sign written against the number ("-$7,971.39",
// "12,50 €"), which exports from some banks carry on every amount.
std::string without_currency_sign(std::string_view cell) {
    static constexpr std::string_view kSigns[] = {"$", "€", "£", "¥"};
    std::string out(cell);
    for (const std::string_view sign : kSigns) {
        // Only one sign is removed, and by its size in bytes, since "€" takes several in UTF-8.
        // "12,50 €" becomes "12,50 " with its trailing space.
        if (const auto at = out.find(sign); at != std::string::npos) {
            out.erase(at, sign.size());
            break;
        }
    }
    return out;
}

std::optional<std::int64_t> amount_of(std::string_view cell, const CsvMapping& m) {
    return parse_amount(without_currency_sign(cell), m.decimal, m.thousands);
}

// True for a row without cells as well as for one made of separators alone, such as ";;;".
bool all_blank(const CsvRow& row) {
    for (const auto& c : row) {
        if (!domain::trim_view(c).empty()) return false;
    }
    return true;
}

}  // namespace

// One pass over the rows: the first one settles the columns, then each row that is not blank adds
// either a statement line or an unread entry with its reason. A bad row does not stop the reading,
// and lines stay in file order.
ParsedStatement parse_csv_statement(std::string_view text, const CsvMapping& mapping) {
    const char delimiter = delimiter_of(mapping.delimiter);
    const bool is_signed = mapping.amount_mode == "signed";
    ParsedStatement out;
    CsvReader reader(text, delimiter);
    CsvRow row;
    CsvRow header;
    Columns columns;
    bool first = true;
    while (reader.next(row)) {
        if (first) {
            first = false;
            if (mapping.has_header) {
                header = row;
                columns = columns_of(mapping, &header);
                continue;
            }
            // With no header to search, only digit indexes can resolve; a column given by name
            // stays absent.
            columns = columns_of(mapping, nullptr);
        }
        if (all_blank(row)) continue;
        const std::size_t row_number = reader.line();
        auto unread = [&](std::string reason) {
            out.unread.push_back({row_number, "", std::move(reason)});
        };

        const std::string_view date_text = domain::trim_view(cell(row, columns.date));
        const auto date = parse_date_pattern(date_text, mapping.date_format);
        if (!date) {
            unread("date illisible « " + detail::quoted_excerpt(date_text, 40) +
                   " » (ligne de total ?)");
            continue;
        }
        std::optional<std::int64_t> amount;
        if (is_signed) {
            amount = amount_of(cell(row, columns.amount), mapping);
            if (!amount) {
                unread("montant illisible");
                continue;
            }
            // Inversion concerns signed mode only; with two columns, the direction comes from
            // which one holds the amount.
            if (mapping.sign_invert) *amount = -*amount;
        } else {
            const auto debit = amount_of(cell(row, columns.debit), mapping);
            const auto credit = amount_of(cell(row, columns.credit), mapping);
            std::int64_t difference = 0;
            // Both cells must parse, and the result is credit minus debit: 100 credited and 30
            // debited give 70. A difference too large for 64 bits makes the row unread instead of
            // wrapping round.
            if (!debit || !credit || __builtin_sub_overflow(*credit, *debit, &difference)) {
                unread("montant débit/crédit illisible");
                continue;
            }
            amount = difference;
        }
        StatementLine line;
        line.op_date = *date;
        line.label = detail::clean_text(cell(row, columns.label));
        line.reference = detail::clean_text(cell(row, columns.reference));
        line.amount = *amount;
        if (const std::string_view balance = cell(row, columns.balance);
            !domain::trim_view(balance).empty()) {
            // An unreadable balance is left absent and the line is kept, whereas an unreadable
            // amount discards the row.
            line.running_balance = amount_of(balance, mapping);
        }
        out.lines.push_back(std::move(line));
    }
    return out;
}

}  // namespace ledrino::importers
