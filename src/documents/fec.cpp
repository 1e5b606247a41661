/*
 * Exports accounting lines as tab-separated text, handing the sink one row at a time instead of
 * building the whole export first. write_fec sends the header, then turns each line the database
 * yields into a row through fec_row, which quotes and joins the values prepared by fec_fields. The
 * array positions filled there must stay in the order of FEC_COLUMNS, because nothing else ties a
 * value to its heading. Totals grow in the same callback that sends the rows, so they describe
 * exactly what was passed on.
 */
#include "documents/fec.hpp"

#include <fmt/format.h>

#include "documents/formats.hpp"
#include "domain/decimal.hpp"
#include "domain/journal.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"

namespace ledrino::documents {

namespace {

// AAAA-MM-JJ -> AAAAMMJJ.
std::string compact_date(std::string_view date) {
    // Only hyphens are dropped and nothing is validated: "2025-03-09" gives "20250309", and an
    // empty date stays empty.
    std::string out;
    out.reserve(8);
    for (char c : date)
        if (c != '-') out += c;
    return out;
}

bool is_third_party_account(std::string_view code) {
    return code.starts_with("40") || code.starts_with("41");
}

// Amount in a foreign currency: major units ÷ rate, two decimals, decimal comma.
std::string foreign_amount(std::int64_t minor, double rate) {
    // A line of 280000.00 at rate 2800 gives "100,00". The rate must not be zero, which fec_fields
    // checks before calling.
    const domain::Decimal major = domain::from_minor(minor);
    const domain::Decimal value = major.divide(domain::Decimal::from_double(rate), 2);
    return fec_amount(domain::to_minor(value));
}

}  // namespace

std::string_view fec_journal_label(std::string_view code) {
    for (const auto& journal : domain::JOURNALS)
        if (journal.code == code) return journal.name;
    // An unknown code comes back as the caller's own view, so the result must not outlive the
    // argument; fec_fields copies it at once.
    return code;
}

std::array<std::string, 18> fec_fields(const data::FecLine& line, std::string_view book_currency) {
    std::array<std::string, 18> f;
    const std::string date = compact_date(line.entry_date);
    f[0] = line.journal_code;
    f[1] = std::string(fec_journal_label(line.journal_code));
    f[2] = std::to_string(line.entry_id);
    f[3] = date;
    f[4] = line.account_code;
    // The validators refuse an empty account label, piece reference or entry
    // label: each falls back on what identifies the line just as well.
    f[5] = domain::trim(line.account_name);
    if (f[5].empty()) f[5] = "Compte " + line.account_code;
    // The auxiliary account and its name are filled together or both left empty.
    if (is_third_party_account(line.account_code) && !domain::trim(line.tier_name).empty()) {
        f[6] = line.account_code;
        f[7] = domain::trim(line.tier_name);
    }
    f[8] = domain::trim(line.reference);
    // The entry number comes next, then the entry id already stored in f[2], so f[2] must be set
    // first.
    if (f[8].empty()) f[8] = line.entry_number.empty() ? f[2] : line.entry_number;
    f[9] = date;
    f[10] = domain::trim(line.label);
    if (f[10].empty()) f[10] = domain::trim(line.entry_description);
    if (f[10].empty()) f[10] = std::string(fec_journal_label(line.journal_code));
    f[11] = fec_amount(line.debit);
    f[12] = fec_amount(line.credit);
    f[13] = line.lettre;
    // f[14] DateLet: the book keeps no lettering date.
    f[15] = date;
    const std::string currency = domain::upper_ascii(domain::trim(line.currency));
    // Both currency columns stay empty unless the line's currency differs from the book's,
    // ignoring ASCII case, and has a usable rate.
    if (!currency.empty() && currency != domain::upper_ascii(book_currency) && line.rate != 0.0) {
        // Takes the debit, or the credit when the debit is zero; the column does not say which
        // side it came from.
        f[16] = foreign_amount(line.debit != 0 ? line.debit : line.credit, line.rate);
        f[17] = currency;
    }
    return f;
}

std::string fec_row(const data::FecLine& line, std::string_view book_currency) {
    const auto fields = fec_fields(line, book_currency);
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\t';
        out += quote_field(fields[i], '\t');
    }
    out += "\r\n";
    return out;
}

std::string fec_file_name(std::string_view nif, int year) {
    std::string id = domain::trim(nif);
    // Separators are removed here, before safe_file_name would turn them into "_": "A/12" becomes
    // "A12". The empty case is also settled first, otherwise the name would start with "document".
    std::erase_if(id, [](char c) { return c == '/' || c == '\\'; });
    id = id.empty() ? "FEC" : safe_file_name(id);
    return fmt::format("{}_FEC_{}.txt", id, year);
}

FecCounts write_fec(data::Database& db, std::optional<int> year, std::string_view book_currency,
                    const ByteSink& sink) {
    std::string header;
    for (std::size_t i = 0; i < FEC_COLUMNS.size(); ++i) {
        if (i) header += '\t';
        header += FEC_COLUMNS[i];
    }
    header += "\r\n";
    sink(header);
    FecCounts counts;
    data::for_each_fec_line(db, year, [&](const data::FecLine& line) {
        sink(fec_row(line, book_currency));
        ++counts.lines;
        counts.debit += line.debit;
        counts.credit += line.credit;
    });
    return counts;
}

}  // namespace ledrino::documents
