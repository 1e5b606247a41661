/*
 * Writes a journal entry as one canonical text and hashes it together with the previous entry's
 * hash, so that a change to a stored entry shows in its own hash and in those chained after it. In
 * ChainHasher, start resets the buffers and writes the head, add_line stores the lines, then
 * fingerprint or chain sorts them and builds the text. The entry_fingerprint functions go through
 * the same class, so both routes give the same bytes. The last functions hash a trial balance and
 * bind it to a year and a chain value.
 */
#include "domain/integrity.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"
#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

// These separators are part of the hashed bytes: changing one changes every hash computed from
// then on. They keep neighbouring fields apart, so "AB" then "C" does not read like "A" then "BC".
constexpr char FIELD_SEP = '\x1f';
constexpr char LINE_SEP = '\x1e';
constexpr char CHAIN_SEP = '\x1d';

}  // namespace

namespace {

// Must give the same bytes as fingerprint_rate for every rate. The bound lies below 2^53, so the
// cast to an integer is exact; NaN, infinities and fractional rates such as 655.957 fail the test
// and take the general path.
void append_rate(double rate, std::string& out) {
    // Whole rates (the central currency's 1, most fixed rates) are spelled
    // without going through printf; "%.6f" of them is the integer and six zeros.
    if (rate == std::trunc(rate) && std::fabs(rate) < 9.0e15) {
        char digits[24];
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(rate));
        if (error == std::errc{}) {
            // The cast turns -0.0 into plain 0, while printf writes "-0.000000"; the sign is put
            // back here.
            if (rate == 0 && std::signbit(rate)) out.push_back('-');
            out.append(digits, end);
            out += ".000000";
            return;
        }
    }
    out += fingerprint_rate(rate);
}

void append_integer(std::int64_t value, std::string& out) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 24 characters hold any 64-bit integer
    out.append(digits, end);
}

}  // namespace

std::string fingerprint_rate(double rate) {
    // Never fails: verification must be able to hash whatever is stored. The
    // text is exactly what C's "%.6f" gives for the stored double, so that any
    // other program verifying the chain gets the same bytes.
    if (std::isnan(rate)) return "nan";
    // C lets printf write either "inf" or "infinity", so the spelling is fixed here.
    if (std::isinf(rate)) return rate < 0 ? "-inf" : "inf";
    char small[64];
    const int size = std::snprintf(small, sizeof small, "%.6f", rate);
    if (size < 0) return "nan";
    // snprintf returns the length it needed, even when it cut the text. A rate of 1e300 needs 308
    // characters, so it is printed again into a buffer of the right size.
    if (static_cast<std::size_t>(size) < sizeof small) return std::string(small, size);
    // One byte more for the terminating null that snprintf writes; the resize below drops it, as
    // it must not be hashed.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.6f", rate);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Clearing keeps the buffers' capacity for the next entry. Texts are copied, so the caller's views
// need not outlive the call. An empty field still gets its separator, which keeps each later field
// in its place.
void ChainHasher::start(std::int64_t id, std::string_view entry_date, std::string_view journal_code,
                        std::string_view description, std::string_view reference,
                        std::string_view currency, double rate, std::string_view created_by,
                        std::string_view created_at) {
    head_.clear();
    arena_.clear();
    lines_.clear();
    append_integer(id, head_);
    for (const std::string_view field :
         {entry_date, journal_code, description, reference, currency}) {
        head_.push_back(FIELD_SEP);
        head_ += field;
    }
    head_.push_back(FIELD_SEP);
    append_rate(rate, head_);
    head_.push_back(FIELD_SEP);
    head_ += created_by;
    head_.push_back(FIELD_SEP);
    head_ += created_at;
}

void ChainHasher::start(const FingerprintHead& head) {
    start(head.id, head.entry_date, head.journal_code, head.description, head.reference,
          head.currency, head.rate, head.created_by, head.created_at);
}

void ChainHasher::add_line(std::string_view account_code, std::string_view label,
                           std::int64_t debit, std::int64_t credit) {
    // Must run before the texts are appended, since the arena's present size is where this line
    // begins: after "411" and "Client" at 0, the next line starts at 9. Offsets are kept rather
    // than views because the arena may move as it grows.
    lines_.push_back({static_cast<std::uint32_t>(arena_.size()),
                      static_cast<std::uint32_t>(account_code.size()),
                      static_cast<std::uint32_t>(label.size()), debit, credit});
    arena_ += account_code;
    arena_ += label;
}

// Appends to what `out` already holds, which lets chain put its prefix first. The lines are sorted
// in place; those that tie are equal in all four fields, so their relative order cannot change the
// text.
void ChainHasher::append_fingerprint(std::string& out) {
    const std::string_view arena = arena_;
    auto account = [&](const Line& l) { return arena.substr(l.at, l.account_size); };
    auto label = [&](const Line& l) { return arena.substr(l.at + l.account_size, l.label_size); };
    // Sorted so that the order in which identical lines were stored does not
    // count, while any change of account, amount or label does.
    std::sort(lines_.begin(), lines_.end(), [&](const Line& a, const Line& b) {
        if (const int c = account(a).compare(account(b)); c != 0) return c < 0;
        if (a.debit != b.debit) return a.debit < b.debit;
        if (a.credit != b.credit) return a.credit < b.credit;
        return label(a) < label(b);
    });
    // The separator follows the head even when the entry has no lines.
    out += head_;
    out.push_back(LINE_SEP);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i != 0) out.push_back(LINE_SEP);
        const Line& line = lines_[i];
        out += account(line);
        out.push_back('|');
        out += label(line);
        out.push_back('|');
        append_integer(line.debit, out);
        out.push_back('|');
        append_integer(line.credit, out);
    }
}

// The view points into text_, which the next call of fingerprint or chain rewrites: copy it to
// keep it.
std::string_view ChainHasher::fingerprint() {
    text_.clear();
    append_fingerprint(text_);
    return text_;
}

// `previous` is copied before `out` is written, so both may be the same string, as when a running
// hash is carried along. It must not be the view returned by fingerprint, whose buffer is cleared
// first.
void ChainHasher::chain(std::string_view previous, std::string& out) {
    text_.clear();
    text_ += previous;
    text_.push_back(CHAIN_SEP);
    append_fingerprint(text_);
    sha256_hex_into(text_, out);
}

std::string entry_fingerprint(const FingerprintHead& head, std::vector<FingerprintLine> lines) {
    ChainHasher hasher;
    hasher.start(head);
    for (const auto& line : lines)
        hasher.add_line(line.account_code, line.label, line.debit, line.credit);
    // Copied because the view would die with the local hasher.
    return std::string(hasher.fingerprint());
}

std::string entry_fingerprint(const JournalEntry& entry, std::int64_t id,
                              std::string_view created_by, std::string_view created_at) {
    ChainHasher hasher;
    hasher.start(id, iso_date(entry.entry_date), entry.journal_code, entry.description,
                 entry.reference, entry.currency, entry.rate, created_by, created_at);
    for (const auto& l : entry.lines)
        hasher.add_line(l.account_code(), l.label(), l.debit(), l.credit());
    return std::string(hasher.fingerprint());
}

std::string chain_hash(std::string_view previous, std::string_view fingerprint) {
    std::string data;
    data.reserve(previous.size() + 1 + fingerprint.size());
    data += previous;
    data.push_back(CHAIN_SEP);
    data += fingerprint;
    return sha256_hex(data);
}

// Taken by value because it is sorted here. Codes compare as text, and the balance settles equal
// codes, so the order of the caller's rows does not count: 411 at 500 and 101 at -500 give
// "101=-500;411=500".
std::string tb_signature(std::vector<BalanceRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const BalanceRow& a, const BalanceRow& b) {
        return std::tie(a.account_code, a.balance) < std::tie(b.account_code, b.balance);
    });
    std::string data;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) data.push_back(';');
        data += rows[i].account_code;
        data.push_back('=');
        data += std::to_string(rows[i].balance);
    }
    return sha256_hex(data);
}

// The seal covers both the entries, through the chain value, and the balances, through the
// signature: a change in either gives another seal.
std::string seal_hash(int year, std::string_view chain_at_seal, std::string_view tb_signature) {
    return sha256_hex(fmt::format("{}|{}|{}", year, chain_at_seal, tb_signature));
}

}  // namespace ledrino::domain
