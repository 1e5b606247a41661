#pragma once
// The number and text forms every document and export shares: machine amounts
// for files read by programs, human amounts for people, the FEC's amounts,
// French percentages, and the shortening of long texts in table cells.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ledrino::documents {

// Narrow no-break space (HTML, CSV read by people) and no-break space (PDF).
inline constexpr std::string_view NARROW_NBSP = "\u202F";
inline constexpr std::string_view NBSP = "\u00A0";

// "1250000.00", "-12.50", "0.00": two decimals, a point, no grouping.
std::string amt(std::int64_t minor);

// "1 250 000,00" grouped with U+202F and a decimal comma; a zero-decimal
// currency (GNF, XOF, XAF, KMF) rounded half up to whole units: "1 250 000".
std::string amt_fr(std::int64_t minor, std::string_view currency);

// The same grouped with U+00A0, for PDF pages.
std::string amt_pdf(std::int64_t minor, std::string_view currency);

// "1250000,00", "0,00": two decimals, a comma, nothing else.
std::string fec_amount(std::int64_t minor);

// A rate as a French percentage: rate × 100 with at most six significant
// digits, no superfluous zeros, a decimal comma (0.185 -> "18,5", 0.16 -> "16").
std::string pct_fr(double rate);

// At most `n` code points: a longer text keeps n − 1 of them, cut back to a
// word boundary when a space lies in the second half, stripped of trailing
// spaces and punctuation, followed by "…".
std::string clip(std::string_view text, std::size_t n);

// A plain file name made from book texts (company, NIF, account names): path
// separators, control characters and characters that file systems refuse
// become "_", no leading dot or space, at most 120 bytes; "document" when
// nothing remains.
std::string safe_file_name(std::string_view text);

}  // namespace ledrino::documents
