#pragma once
// The lines of the FEC (fichier des écritures comptables): every entry line on
// an account of the chart, with its entry, account and third party, in entry
// date, entry id, line id order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ledrino::data {

class Database;

// One line; the same object is refilled for each row.
struct FecLine {
    std::int64_t entry_id = 0;
    std::string journal_code;
    std::string entry_number;  // empty when none
    std::string entry_date;    // AAAA-MM-JJ
    std::string account_code;
    std::string account_name;
    std::string tier_name;  // the third party whose code is the account's, else empty
    std::string reference;
    std::string label;              // the line's own label
    std::string entry_description;  // the entry's description
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::string lettre;
    std::string currency;
    double rate = 1.0;
};

using FecLineSink = std::function<void(const FecLine&)>;

// With a year: every entry dated in that calendar year. Without: every entry
// except the carry-forwards of a closing (AN "A-NOUVEAU"). One read statement.
void for_each_fec_line(Database& db, std::optional<int> year, const FecLineSink& sink);

}  // namespace ledrino::data
