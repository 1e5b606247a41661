#pragma once
// Checks of an entry before it is posted (warnings the user confirms, never
// refusals), the same rules over a whole year, and the conversion of lines
// typed in a foreign currency into the book's currency.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {

// Warn: a reason to ask before posting. Info: worth knowing, never asked alone.
enum class FlagSeverity { Warn, Info };
std::string_view severity_name(FlagSeverity severity);  // "warn", "info"

struct EntryFlag {
    FlagSeverity severity;
    std::string message;
    friend bool operator==(const EntryFlag&, const EntryFlag&) = default;
};

struct CheckLine {
    std::string account;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    friend auto operator<=>(const CheckLine&, const CheckLine&) = default;
};
std::vector<CheckLine> check_lines(const JournalEntry& entry);

// What the book knows about the entry's surroundings.
struct FlagContext {
    Date today{};
    bool closed_year = false;
    std::optional<std::int64_t> threshold{};     // large-amount threshold of the year
    std::optional<std::int64_t> duplicate_of{};  // id of an identical stored entry
};

// The flags of an entry, in a fixed order: unbalanced, no line, future date,
// closed year, duplicate (warn); no reference, an account on both sides, a large
// amount (info).
std::vector<EntryFlag> flag_entry(Date date, std::string_view journal, std::string_view reference,
                                  std::span<const CheckLine> lines, const FlagContext& context);

// (date, journal, lines sorted): two entries with the same signature are the
// same movement typed twice. Labels, description and reference play no part.
struct EntrySignature {
    Date date{};
    std::string journal;
    std::vector<CheckLine> lines;
    friend bool operator==(const EntrySignature&, const EntrySignature&) = default;
};
EntrySignature entry_signature(Date date, std::string_view journal, std::vector<CheckLine> lines);
// The signature as one compact key, for grouping many entries.
std::string signature_key(const EntrySignature& signature);

// Duplicates seen one entry at a time, in (date, id) order: an entry whose
// signature an earlier one had is a duplicate of the first of them (the
// lowest id, since identical entries share their date).
class DuplicateFinder {
public:
    std::optional<std::int64_t> see(std::int64_t id, std::string key);

private:
    std::map<std::string, std::int64_t, std::less<>> first_;
};

// Among signed entries, each one whose signature an entry of lower id already
// has, mapped to that first id.
struct SignedEntry {
    std::int64_t id = 0;
    std::string key;  // signature_key
};
std::map<std::int64_t, std::int64_t> find_duplicate_groups(std::span<const SignedEntry> entries);

// Large-amount threshold of a year from its entries' debit totals (count and
// sum): none under 5 entries or with a zero mean, else ⌊10 × mean⌋.
std::optional<std::int64_t> large_amount_threshold(std::int64_t entries, std::int64_t debit_sum);

// ---- foreign currency ----------------------------------------------------------

// The rate an entry in `currency` is posted at: 1 for the book's own currency
// (blank or equal to `central`, whatever was typed), else the typed one.
double entry_rate(std::string_view currency, std::string_view central, double typed_rate);

// Lines typed in minor units of a foreign currency, in central minor units:
// each amount × rate rounded to the nearest unit, ties to even. When the typed
// lines balance but the rounded ones do not, the difference goes to the
// largest line of the short side (the first of them), so that rounding never
// refuses a valid entry. A rate of 1 leaves the lines as they are.
std::vector<EntryLine> convert_lines_at_rate(std::span<const EntryLine> lines, const Decimal& rate);

// The entry as typed in its currency (lines in that currency) made ready to
// post: currency resolved, rate forced to 1 for the central currency, lines
// converted as above.
JournalEntry entry_in_central(JournalEntry typed, std::string_view central);

}  // namespace ledrino::domain
