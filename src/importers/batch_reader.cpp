#include "importers/batch_reader.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <utf8proc.h>

#include "domain/date.hpp"
#include "domain/text.hpp"
#include "domain/till_amount.hpp"
#include "importers/csv_reader.hpp"
#include "importers/text_decoder.hpp"

namespace ledrino::importers {

namespace {

enum Column { DATE, JOURNAL, PIECE, LABEL, ACCOUNT, DEBIT, CREDIT, COLUMN_COUNT };

// Header cells are compared case-folded and composed (a spreadsheet may write
// "RÉFÉRENCE", another tool "Re\u0301fe\u0301rence").
std::string folded(std::string_view text) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &out,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    if (length < 0) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    std::free(out);
    return result;
}

// Totals as the messages show them: major units with two decimals.
std::string major_units(std::int64_t minor) {
    const bool negative = minor < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    return fmt::format("{}{}.{:02d}", negative ? "-" : "", magnitude / 100, magnitude % 100);
}

// What is kept of one voucher beside its entry while the rows are read.
struct Totals {
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    bool overflow = false;  // a total beyond what an amount can hold
    bool labelled = false;  // its first row has a label (the entry's description)
};

// Vouchers by (piece, date), pointing into the entries being built, which
// keep the piece and date themselves: no key is stored twice. Open addressing
// over a power-of-two table, at most half full.
class VoucherIndex {
public:
    explicit VoucherIndex(const domain::EntryBatch& entries) : entries_(entries) {}

    // The index of the voucher, or the index the caller must add it at (the
    // current number of entries) with `true`.
    std::pair<std::size_t, bool> find_or_add(std::string_view piece, domain::Date date) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(piece, date) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == EMPTY) {
                slots_[at] = static_cast<std::uint32_t>(entries_.size());
                return {entries_.size(), true};
            }
            if (entries_.date(slot) == date && entries_.reference(slot) == piece)
                return {slot, false};
        }
    }

    void clear() { slots_ = {}; }

private:
    // Entries are numbered in 32 bits (the batch keeps them so).
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    static std::size_t hash(std::string_view piece, domain::Date date) {
        const auto days = std::chrono::sys_days(date).time_since_epoch().count();
        return std::hash<std::string_view>{}(piece) ^
               (static_cast<std::size_t>(days) * 0x9E3779B97F4A7C15ULL);
    }

    void grow() {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), EMPTY);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = hash(entries_.reference(i), entries_.date(i)) & mask;
            while (slots[at] != EMPTY) at = (at + 1) & mask;
            slots[at] = static_cast<std::uint32_t>(i);
        }
        slots_ = std::move(slots);
    }

    const domain::EntryBatch& entries_;
    std::vector<std::uint32_t> slots_;
};

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string unclosed_quote(std::size_t n) {
    return fmt::format(
        "Ligne {} : guillemet ouvert et jamais fermé ; la suite du fichier ne peut pas être "
        "lue. Fermez le guillemet (ou doublez-le s'il fait partie du texte).",
        n);
}

std::string_view column_title(Column column) {
    switch (column) {
        case DATE:
            return "date";
        case JOURNAL:
            return "journal";
        case PIECE:
            return "pièce";
        case LABEL:
            return "libellé";
        case ACCOUNT:
            return "compte";
        case DEBIT:
            return "débit";
        default:
            return "crédit";
    }
}

// The delimiters a batch may be written with.
constexpr std::string_view READ_DELIMITERS = ",;\t";

std::string separator_name(char c) {
    if (c == '\t') return "des tabulations";
    return fmt::format("« {} »", c);
}

// The delimiter under which the header names every required column, when it
// is not the one asked for: a file saved with ";" by a spreadsheet.
std::optional<char> separator_of_header(std::string_view text, char delimiter);

}  // namespace

const std::vector<BatchColumn>& batch_columns() {
    static const std::vector<BatchColumn> columns{
        {"date", {"date"}, true},
        {"journal", {"journal", "jrnl", "code journal"}, true},
        {"piece", {"piece", "pièce", "reference", "référence", "ref", "n°", "no", "num"}, true},
        {"label", {"libelle", "libellé", "description", "desc", "intitulé", "intitule"}, false},
        {"account", {"compte", "account", "cpte", "compte général", "n° compte"}, true},
        {"debit", {"debit", "débit"}, false},
        {"credit", {"credit", "crédit"}, false},
    };
    return columns;
}

namespace {

std::optional<char> separator_of_header(std::string_view text, char delimiter) {
    for (const char candidate : SNIFFED_DELIMITERS) {
        if (candidate == delimiter) continue;
        CsvReader reader(text, candidate);
        CsvRow header;
        if (!reader.next(header) || header.size() < 2) continue;
        for (auto& cell : header) cell = folded(domain::trim_view(cell));
        bool all = true;
        for (const auto& column : batch_columns()) {
            if (!column.required) continue;
            bool found = false;
            for (const auto alias : column.aliases)
                found = found || std::find(header.begin(), header.end(), alias) != header.end();
            all = all && found;
        }
        if (all) return candidate;
    }
    return std::nullopt;
}

}  // namespace

BatchRead parse_batch(const std::filesystem::path& path, char delimiter) {
    std::string bytes = read_import_bytes(path);
    if (const auto mixed = find_mixed_encoding(bytes)) {
        BatchRead result;
        result.errors.push_back(fmt::format(
            "Encodage mélangé : le fichier contient des caractères UTF-8 mais aussi, ligne {} "
            "(octet {}), un caractère d'un autre encodage (Windows-1252 ou Latin-1). "
            "Enregistrez tout le fichier en UTF-8 puis recommencez.",
            mixed->line, mixed->column));
        return result;
    }
    const std::string text = decode_import_bytes(std::move(bytes));
    return parse_batch_text(text, delimiter);
}

BatchRead parse_batch_text(std::string_view text, char delimiter) {
    BatchRead result;
    result.delimiter = delimiter;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // byte-order mark
    if (domain::trim_view(text).empty()) {
        result.errors.emplace_back("Fichier vide.");
        return result;
    }

    CsvReader reader(text, delimiter);
    CsvRow row;
    reader.next(row);
    if (reader.quote_left_open()) {
        result.errors.push_back(unclosed_quote(1));
        return result;
    }

    // Position of each column in the header: the first alias present wins.
    std::vector<std::string> header;
    header.reserve(row.size());
    for (const auto& cell : row) header.push_back(folded(domain::trim_view(cell)));
    const auto& columns = batch_columns();
    std::optional<std::size_t> position[COLUMN_COUNT];
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const auto alias : columns[c].aliases) {
            for (std::size_t i = 0; i < header.size() && !position[c]; ++i)
                if (header[i] == alias) position[c] = i;
            if (position[c]) break;
        }
        if (!position[c] && columns[c].required)
            result.errors.push_back(
                fmt::format("Colonne « {} » introuvable dans l'en-tête.", columns[c].name));
    }
    if (!result.errors.empty()) {
        if (const auto other = separator_of_header(text, delimiter)) {
            // A header written with another delimiter: the same rules, read with it.
            if (READ_DELIMITERS.find(*other) != std::string_view::npos)
                return parse_batch_text(text, *other);
            result.errors.assign(
                1, fmt::format("Les colonnes de ce fichier sont séparées par {} et non par des "
                               "virgules, des points-virgules ou des tabulations : enregistrez-le "
                               "au format CSV.",
                               separator_name(*other)));
        }
        return result;
    }

    auto cell = [&](Column column) -> std::string_view {
        const auto& at = position[column];
        if (!at || *at >= row.size()) return {};
        return domain::trim_view(row[*at]);
    };
    // The first cell beyond its limit, as a finished sentence.
    auto overlong = [&](std::size_t n) -> std::optional<std::string> {
        for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
            const std::size_t limit = c == LABEL ? MAX_BATCH_LABEL_CHARS : MAX_BATCH_CELL_CHARS;
            const std::string_view value = cell(static_cast<Column>(c));
            // Bytes bound code points from above: count only when it may matter.
            if (value.size() <= limit) continue;
            const std::size_t chars = code_points(value);
            if (chars > limit)
                return fmt::format("Ligne {} : {} trop long ({} caractères ; au plus {}).", n,
                                   column_title(static_cast<Column>(c)), chars, limit);
        }
        return std::nullopt;
    };

    // The entries are built in place, in order of first appearance; the
    // unbalanced ones are taken out at the end. A line takes a few numbers,
    // so room for one per line of text is taken at once rather than by
    // doubling (which would hold both sizes for a moment); a row that makes a
    // line has a date, an account, a piece, an amount and its separators, so
    // a file of empty lines does not ask for more than its size allows.
    auto& entries = result.entries;
    constexpr std::size_t SHORTEST_ROW = 16;
    entries.reserve(std::min(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                             text.size() / SHORTEST_ROW) +
                    1);
    std::vector<Totals> totals;
    VoucherIndex group_of(entries);
    while (reader.next(row)) {
        // Rows are records, numbered as a spreadsheet shows them (the header
        // is 1), whatever line ends their quoted cells hold.
        const std::size_t n = reader.record();
        if (reader.quote_left_open()) {
            result.errors.push_back(unclosed_quote(n));
            break;
        }
        bool blank = true;
        for (const auto& c : row) blank = blank && domain::trim_view(c).empty();
        if (blank) continue;
        ++result.rows;
        if (auto message = overlong(n)) {
            result.errors.push_back(std::move(*message));
            continue;
        }

        const std::string_view piece = cell(PIECE);
        if (piece.empty()) {
            result.errors.push_back(fmt::format("Ligne {} : pièce (référence) manquante.", n));
            continue;
        }
        const std::string_view account = cell(ACCOUNT);
        if (account.empty()) {
            result.errors.push_back(fmt::format("Ligne {} : compte manquant.", n));
            continue;
        }
        const std::string_view date_text = cell(DATE);
        const std::optional<domain::Date> date = domain::parse_iso_date(date_text);
        if (!date) {
            result.errors.push_back(
                fmt::format("Ligne {} : date invalide « {} » (attendu AAAA-MM-JJ).", n, date_text));
            continue;
        }
        const std::string_view debit_text = cell(DEBIT);
        const std::string_view credit_text = cell(CREDIT);
        std::optional<std::int64_t> debit = std::int64_t{0}, credit = std::int64_t{0};
        if (!debit_text.empty()) debit = domain::till::parse_amount(debit_text);
        if (!credit_text.empty()) credit = domain::till::parse_amount(credit_text);
        if (!debit || !credit) {
            result.errors.push_back(fmt::format(
                "Ligne {} : montant illisible « {} » (nombre positif attendu ; un montant à "
                "l'envers se saisit dans l'autre colonne).",
                n, !debit ? debit_text : credit_text));
            continue;
        }
        if ((*debit != 0) == (*credit != 0)) {
            result.errors.push_back(fmt::format(
                "Ligne {} : indiquez soit un débit, soit un crédit (pas les deux ni aucun).", n));
            continue;
        }

        const std::string_view label = cell(LABEL);
        const auto [index, fresh] = group_of.find_or_add(piece, *date);
        if (fresh) {
            const std::string_view journal = cell(JOURNAL);
            entries.add_entry(*date, journal.empty() ? "OD" : domain::upper_ascii(journal),
                              label.empty() ? fmt::format("Lot {}", piece) : label, piece);
            totals.push_back({0, 0, false, !label.empty()});
        }
        Totals& t = totals[index];
        // A line without a label takes the voucher's (its first row's).
        if (label.empty() && t.labelled)
            entries.add_line_with_description(index, account, *debit, *credit);
        else
            entries.add_line(index, account, label, *debit, *credit);
        t.overflow = t.overflow || __builtin_add_overflow(t.debit, *debit, &t.debit) ||
                     __builtin_add_overflow(t.credit, *credit, &t.credit);
    }
    group_of.clear();

    std::vector<bool> keep(entries.size(), true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Totals& t = totals[i];
        if (t.overflow) {
            result.errors.push_back(fmt::format(
                "Pièce « {} » : total trop élevé pour être enregistré.", entries.reference(i)));
            keep[i] = false;
        } else if (t.debit != t.credit) {
            result.errors.push_back(
                fmt::format("Pièce « {} » déséquilibrée : débit {} ≠ crédit {}.",
                            entries.reference(i), major_units(t.debit), major_units(t.credit)));
            keep[i] = false;
        }
    }
    totals = {};
    entries.finish(keep);
    return result;
}

}  // namespace ledrino::importers
