#pragma once
// The book's entries as a plain-text journal that both `ledger` and `hledger`
// read: one transaction per entry, one posting per line, amounts in the book
// currency with two decimals, debits positive and credits negative. The lines
// are exactly those the trial balance of the same scope counts, so the tools'
// per-account totals are the balance's debit − credit.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "reports/period.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::reports {

struct JournalExportCounts {
    std::int64_t entries = 0;
    std::int64_t lines = 0;
};

// Receives the text in pieces, in order.
using TextSink = std::function<void(std::string_view)>;

// --- the pieces of the format, each safe for both tools ----------------------

// Free text on one line: invalid UTF-8 becomes U+FFFD, control characters and
// every Unicode space or line separator a plain space, runs of spaces one space,
// no space at either end.
std::string flatten_text(std::string_view text);

// "<code> <title>" (the code alone without a title), flattened, with ":" (the
// tools' hierarchy separator) turned into "-", ";" into ",", and no leading
// "(", "[", "*" or "!" (virtual postings and statuses).
std::string ledger_account_name(std::string_view code, std::string_view title);

// "<number> <reference> | <description>", leaving out the empty parts,
// flattened, with ";" turned into "," and no leading "(", "*" or "!" (a
// transaction code or status right after the date).
std::string ledger_description(std::string_view entry_number, std::string_view reference,
                               std::string_view description);

// A posting comment's text, flattened, with ":" turned into "-" and brackets
// into parentheses, so that no tag or bracketed date is read from it.
std::string ledger_comment(std::string_view text);

// The commodity: the code itself when it is letters only, else quoted.
std::string ledger_commodity(std::string_view currency);

// Minor units as "-1234.56 CDF": two decimals, no thousands separators.
std::string ledger_amount(std::int64_t minor, std::string_view commodity);

// Writes the journal of the scope to `sink`: a comment header, then the
// entries by date, entry, line. Streams: memory does not grow with the book.
// Throws ValueError for an entry whose lines do not balance (the tools would
// refuse the whole file).
JournalExportCounts export_journal(data::Database& db, const Scope& scope,
                                   std::string_view currency, const TextSink& sink);

}  // namespace ledrino::reports
