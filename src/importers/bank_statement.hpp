#pragma once
// Bank statement exports read into plain statement lines: CSV through a
// per-account column profile, OFX/QFX, MT940. Reading is pure: nothing here
// touches the book. A row that cannot be read never stops the reading; it is
// reported with its reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bank_reconciliation.hpp"
#include "domain/date.hpp"

namespace ledrino::importers {

using StatementLine = domain::bank::StatementLine;

// A row, block or transaction of the file left unread, and why. `row` is the
// CSV row counted from 1 on the raw file (header included), 0 for the other
// formats; `tag` is "STMTTRN" for OFX, "61" for MT940, empty for CSV.
struct UnreadRow {
    std::size_t row = 0;
    std::string tag;
    std::string reason;
};

struct ParsedStatement {
    std::vector<StatementLine> lines;
    std::optional<std::int64_t> closing;  // closing balance the file states
    std::string currency;                 // ISO code the file states, else empty
    std::vector<UnreadRow> unread;
};

// How the columns of an account's CSV exports are read. A column is named by
// its header text (when the file has a header) or by a zero-based index in
// digits; a column that is neither reads as empty.
struct CsvMapping {
    std::string delimiter = ";";
    bool has_header = true;
    std::string date = "Date";
    std::string label = "Libellé";
    std::string reference;
    std::string amount_mode = "debit_credit";  // or "signed"
    std::string amount = "Montant";
    std::string debit = "Débit";
    std::string credit = "Crédit";
    std::string balance = "Solde";
    std::string date_format = "%d/%m/%Y";
    std::string decimal = ",";
    std::string thousands = " ";
    bool sign_invert = false;

    bool operator==(const CsvMapping&) const = default;
};

enum class StatementFormat { Csv, Ofx, Mt940 };

// The format of an export: by its extension (".ofx"/".qfx", ".sta"/".mt940"/
// ".940", any case) and, for any other name, by what the text shows (an OFX
// header or element, MT940 tags); CSV otherwise.
StatementFormat statement_format(const std::filesystem::path& path, std::string_view text);
// The same from the file's name and first kilobytes (CSV when it cannot be read).
StatementFormat statement_format(const std::filesystem::path& path);

// Largest statement file read.
inline constexpr std::uintmax_t MAX_STATEMENT_BYTES = std::uintmax_t{50} << 20;

// The text of a statement file: at most MAX_STATEMENT_BYTES, decoded as the
// other imports are. A missing, special, larger or binary file is a
// ValueError in French naming the file.
std::string read_statement_text(const std::filesystem::path& path);

// The readers, over decoded text. Lines keep the file's order for CSV and are
// sorted by date (stable) for OFX and MT940.
ParsedStatement parse_csv_statement(std::string_view text, const CsvMapping& mapping);
ParsedStatement parse_ofx(std::string_view text);
ParsedStatement parse_mt940(std::string_view text);

// The file read with the reader its format calls for (`mapping` for CSV).
ParsedStatement parse_statement_file(const std::filesystem::path& path, const CsvMapping& mapping);

// A date written after a strptime-like pattern: %d, %m, %Y (four digits), %y
// (two digits: 00-68 are 2000-2068, 69-99 are 1969-1999), %% and literal
// characters; day and month take one or two digits. Absent when the text does
// not follow the pattern to its end or is no real day.
std::optional<domain::Date> parse_date_pattern(std::string_view text, std::string_view pattern);

}  // namespace ledrino::importers
