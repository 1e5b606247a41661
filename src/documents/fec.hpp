#pragma once
// The FEC (fichier des écritures comptables) of a year: UTF-8 without
// byte-order mark, tab-separated, CR LF, the 18 standard columns, amounts
// with a decimal comma, no formula guard (other accounting software reads the
// file back verbatim).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/fec_queries.hpp"
#include "documents/csv_writer.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::documents {

inline constexpr std::array<std::string_view, 18> FEC_COLUMNS{
    "JournalCode", "JournalLib",  "EcritureNum", "EcritureDate", "CompteNum",     "CompteLib",
    "CompAuxNum",  "CompAuxLib",  "PieceRef",    "PieceDate",    "EcritureLib",   "Debit",
    "Credit",      "EcritureLet", "DateLet",     "ValidDate",    "Montantdevise", "Idevise"};

// The journal's label ("Journal des achats", ...), or the code itself.
std::string_view fec_journal_label(std::string_view code);

// The 18 fields of one line, before quoting.
std::array<std::string, 18> fec_fields(const data::FecLine& line, std::string_view book_currency);

// One line of the file, CR LF included.
std::string fec_row(const data::FecLine& line, std::string_view book_currency);

// "{NIF}_FEC_{year}.txt", the NIF reduced to a plain name ("FEC" when empty).
std::string fec_file_name(std::string_view nif, int year);

struct FecCounts {
    std::int64_t lines = 0;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// Writes the header and every line of the year (every year when absent).
FecCounts write_fec(data::Database& db, std::optional<int> year, std::string_view book_currency,
                    const ByteSink& sink);

}  // namespace ledrino::documents
