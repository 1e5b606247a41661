#pragma once
// Reading a batch of entries (saisie par lot) from a CSV file: one row per
// entry line, rows grouped into entries by voucher reference and date. Pure
// reading: nothing is checked against the book and nothing is posted.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entry_batch.hpp"

namespace ledrino::importers {

struct BatchRead {
    // Balanced entries in order of first appearance, in the book currency
    // (empty currency), each with at least one debit and one credit line.
    domain::EntryBatch entries;
    // Row problems, then the unbalanced vouchers, as finished French sentences.
    std::vector<std::string> errors;
    std::size_t rows = 0;  // data rows examined (blank rows left out)
    // The delimiter the file was read with: the one asked for, or the one its
    // header line is written with.
    char delimiter = ',';
};

// Longest cell a batch row may hold, in characters: the label, any other
// column (documented in the command-line help).
inline constexpr std::size_t MAX_BATCH_LABEL_CHARS = 1000;
inline constexpr std::size_t MAX_BATCH_CELL_CHARS = 100;

// The header aliases of one column, in the order in which they are tried.
struct BatchColumn {
    std::string_view name;  // date, journal, piece, label, account, debit, credit
    std::vector<std::string_view> aliases;
    bool required;
};
const std::vector<BatchColumn>& batch_columns();

// The file read with the tolerant decoder, then parse_batch_text. The header
// line settles the delimiter: when it does not name every required column
// under the one asked for but does under a semicolon, a tab or a comma (as a
// French spreadsheet saves CSV), the whole file is read with that one. A missing,
// unreadable, special (pipe, device) or too large file is a ValueError naming
// it; a file mixing UTF-8 with another encoding gives one error saying where.
BatchRead parse_batch(const std::filesystem::path& path, char delimiter = ',');
BatchRead parse_batch_text(std::string_view text, char delimiter = ',');

}  // namespace ledrino::importers
