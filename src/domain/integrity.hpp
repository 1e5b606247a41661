#pragma once
// Tamper evidence: the canonical text of an entry, the SHA-256 chain over the
// entries in id order, the trial-balance signature and the seal of a closed year.
// Pure functions; the store and the service decide when they run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/digest.hpp"

namespace ledrino::domain {

struct JournalEntry;

// Head fields of a stored entry, as stored (absent texts are empty).
struct FingerprintHead {
    std::int64_t id = 0;
    std::string entry_date{};  // AAAA-MM-JJ
    std::string journal_code{};
    std::string description{};
    std::string reference{};
    std::string currency{};
    double rate = 1.0;
    std::string created_by{};
    std::string created_at{};
};

struct FingerprintLine {
    std::string account_code{};
    std::string label{};
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// head fields joined by U+001F, U+001E, then the lines sorted by account code,
// debit, credit and label, each "code|label|debit|credit", joined by U+001E.
std::string entry_fingerprint(const FingerprintHead& head, std::vector<FingerprintLine> lines);
// Same for an entry value (its id, date, journal, ... and lines).
std::string entry_fingerprint(const JournalEntry& entry, std::int64_t id,
                              std::string_view created_by, std::string_view created_at);

// The rate as it enters the fingerprint: C's "%.6f" of the stored double
// (1 -> "1.000000", 1.0000005 -> "1.000001", 655.9570005 -> "655.957001").
std::string fingerprint_rate(double rate);

// SHA-256 (lower-case hex) of previous + U+001D + fingerprint; previous is empty
// for the first entry.
std::string chain_hash(std::string_view previous, std::string_view fingerprint);

// Chains entries one after another without a text or a vector of its own per
// entry: the head and the lines are copied into buffers kept from one entry to
// the next, and the chained text is hashed in one call. The bytes hashed are
// exactly those of chain_hash(previous, entry_fingerprint(head, lines)).
class ChainHasher {
public:
    // Starts an entry (its head fields as stored); the lines follow.
    void start(std::int64_t id, std::string_view entry_date, std::string_view journal_code,
               std::string_view description, std::string_view reference, std::string_view currency,
               double rate, std::string_view created_by, std::string_view created_at);
    void start(const FingerprintHead& head);
    void add_line(std::string_view account_code, std::string_view label, std::int64_t debit,
                  std::int64_t credit);
    // The entry's fingerprint (valid until the next start).
    std::string_view fingerprint();
    // The entry's chain hash from the previous one, written over `out`.
    void chain(std::string_view previous, std::string& out);

private:
    struct Line {
        std::uint32_t at;  // account code, then label, in the arena
        std::uint32_t account_size;
        std::uint32_t label_size;
        std::int64_t debit;
        std::int64_t credit;
    };
    void append_fingerprint(std::string& out);

    std::string head_;
    std::string arena_;
    std::vector<Line> lines_;
    std::string text_;
};

struct BalanceRow {
    std::string account_code{};
    std::int64_t balance = 0;  // debit balance minus credit balance, minor units
};

// SHA-256 (hex) of the rows sorted by code then balance, "code=balance" joined by ";".
std::string tb_signature(std::vector<BalanceRow> rows);

// SHA-256 (hex) of "year|chain at seal|signature".
std::string seal_hash(int year, std::string_view chain_at_seal, std::string_view tb_signature);

// What checking a year's seal again found: whether the year is closed and
// sealed, and for a seal, the chain up to its last entry and the trial balance.
struct ClosureCheck {
    bool closed = false;
    bool sealed = false;
    bool ok = false;
    std::string seal;
    std::string sealed_at;
    std::optional<std::string> sealed_by;
    std::int64_t entry_count = 0;
    bool chain_ok = false;
    std::optional<std::int64_t> chain_broken_at;
    bool tb_match = false;
};

}  // namespace ledrino::domain
