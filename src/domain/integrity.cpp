#include "domain/integrity.hpp"

#include <algorithm>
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

constexpr char FIELD_SEP = '\x1f';
constexpr char LINE_SEP = '\x1e';
constexpr char CHAIN_SEP = '\x1d';

}  // namespace

std::string fingerprint_rate(double rate) {
    // Never fails: verification must be able to hash whatever is stored. The
    // text is exactly what C's "%.6f" gives for the stored double, so that any
    // other program verifying the chain gets the same bytes.
    if (std::isnan(rate)) return "nan";
    if (std::isinf(rate)) return rate < 0 ? "-inf" : "inf";
    char small[64];
    const int size = std::snprintf(small, sizeof small, "%.6f", rate);
    if (size < 0) return "nan";
    if (static_cast<std::size_t>(size) < sizeof small) return std::string(small, size);
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.6f", rate);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string entry_fingerprint(const FingerprintHead& head, std::vector<FingerprintLine> lines) {
    std::sort(lines.begin(), lines.end(), [](const FingerprintLine& a, const FingerprintLine& b) {
        return std::tie(a.account_code, a.debit, a.credit, a.label) <
               std::tie(b.account_code, b.debit, b.credit, b.label);
    });
    std::string out = std::to_string(head.id);
    for (const std::string* field : {&head.entry_date, &head.journal_code, &head.description,
                                     &head.reference, &head.currency}) {
        out.push_back(FIELD_SEP);
        out += *field;
    }
    out.push_back(FIELD_SEP);
    out += fingerprint_rate(head.rate);
    out.push_back(FIELD_SEP);
    out += head.created_by;
    out.push_back(FIELD_SEP);
    out += head.created_at;
    out.push_back(LINE_SEP);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) out.push_back(LINE_SEP);
        const auto& line = lines[i];
        out += line.account_code;
        out.push_back('|');
        out += line.label;
        out.push_back('|');
        out += std::to_string(line.debit);
        out.push_back('|');
        out += std::to_string(line.credit);
    }
    return out;
}

std::string entry_fingerprint(const JournalEntry& entry, std::int64_t id,
                              std::string_view created_by, std::string_view created_at) {
    FingerprintHead head{id,
                         iso_date(entry.entry_date),
                         entry.journal_code,
                         entry.description,
                         entry.reference,
                         entry.currency,
                         entry.rate,
                         std::string(created_by),
                         std::string(created_at)};
    std::vector<FingerprintLine> lines;
    lines.reserve(entry.lines.size());
    for (const auto& l : entry.lines)
        lines.push_back({l.account_code(), l.label(), l.debit(), l.credit()});
    return entry_fingerprint(head, std::move(lines));
}

std::string chain_hash(std::string_view previous, std::string_view fingerprint) {
    std::string data;
    data.reserve(previous.size() + 1 + fingerprint.size());
    data += previous;
    data.push_back(CHAIN_SEP);
    data += fingerprint;
    return sha256_hex(data);
}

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

std::string seal_hash(int year, std::string_view chain_at_seal, std::string_view tb_signature) {
    return sha256_hex(fmt::format("{}|{}|{}", year, chain_at_seal, tb_signature));
}

}  // namespace ledrino::domain
