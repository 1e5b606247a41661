/*
 * Imports the rows of a legacy CSV file as journal entries, each amount booked between the row's
 * account and the suspense account. The header row gives the column positions; then each row is
 * parsed, its accounts are created if absent and its entry is posted. One transaction covers the
 * file and a savepoint covers each posted row, so a bad row is undone alone while the others stay.
 * Problems with rows are collected in the report, and a failure that ends the transaction itself
 * is thrown. The date helpers share a cursor: each reads at pos and moves it forward.
 */
#include "migration/legacy_import.hpp"

#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "data/account_creation.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/account.hpp"
#include "domain/decimal.hpp"
#include "domain/entry.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "importers/csv_reader.hpp"
#include "importers/text_decoder.hpp"

namespace ledrino::migration {

namespace {

// Reads digits at `pos`: at least `min`, at most `max`; -1 when too few.
int read_number(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max) {
    // The digits read stay consumed even when -1 is returned, so a caller must give up then, as
    // those below do. The callers' limit of four digits at most keeps value far from overflow.
    std::size_t count = 0;
    int value = 0;
    while (pos < text.size() && count < max &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    return count < min ? -1 : value;
}

// The cursor moves only when the character matches.
bool read_char(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// One or more blanks, as a blank in a date pattern matches.
bool read_blanks(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos > start;
}

// hours:minutes[:seconds], each of one or two digits, in range.
bool read_time(std::string_view text, std::size_t& pos, bool seconds) {
    const int h = read_number(text, pos, 1, 2);
    if (h < 0 || h > 23 || !read_char(text, pos, ':')) return false;
    const int m = read_number(text, pos, 1, 2);
    if (m < 0 || m > 59) return false;
    // Stops after the minutes; a ":30" that follows is left unread and makes the caller's
    // end-of-text check fail.
    if (!seconds) return true;
    if (!read_char(text, pos, ':')) return false;
    const int s = read_number(text, pos, 1, 2);
    // Accepts 60 and 61 as well. The time is only checked for form; no part of it reaches the
    // date.
    return s >= 0 && s <= 61;
}

// year-month-day, with or without " hours:minutes:seconds".
std::optional<domain::Date> iso_form(std::string_view text, bool with_time) {
    std::size_t pos = 0;
    const int y = read_number(text, pos, 4, 4);
    if (y < 0 || !read_char(text, pos, '-')) return std::nullopt;
    const int m = read_number(text, pos, 1, 2);
    if (m < 0 || !read_char(text, pos, '-')) return std::nullopt;
    const int d = read_number(text, pos, 1, 2);
    if (d < 0) return std::nullopt;
    if (with_time && !(read_blanks(text, pos) && read_time(text, pos, true))) return std::nullopt;
    // Text left over after the date means that this form does not fit.
    if (pos != text.size()) return std::nullopt;
    // Month and day are known only to have one or two digits here; their range has not been
    // tested.
    return domain::make_date(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

// month/day/two-digit year, with or without " hours:minutes". Two-digit years
// 69..99 are 1969..1999, 00..68 are 2000..2068.
std::optional<domain::Date> us_form(std::string_view text, bool with_time) {
    std::size_t pos = 0;
    const int m = read_number(text, pos, 1, 2);
    if (m < 0 || !read_char(text, pos, '/')) return std::nullopt;
    const int d = read_number(text, pos, 1, 2);
    if (d < 0 || !read_char(text, pos, '/')) return std::nullopt;
    // Exactly two digits: in "12/31/2024" this reads 20, and the remaining "24" makes the form
    // fail instead of giving 2020.
    const int yy = read_number(text, pos, 2, 2);
    if (yy < 0) return std::nullopt;
    if (with_time && !(read_blanks(text, pos) && read_time(text, pos, false))) return std::nullopt;
    if (pos != text.size()) return std::nullopt;
    return domain::make_date(yy < 69 ? 2000 + yy : 1900 + yy, static_cast<unsigned>(m),
                             static_cast<unsigned>(d));
}

// A legacy amount in major units: a plain decimal number, the point or a single
// comma as decimal mark; empty is 0. Absent when unreadable.
std::optional<std::int64_t> legacy_amount(std::string_view raw) {
    // 0 and no value must stay distinct: the import treats 0 as a side without an amount, and no
    // value as a row to report.
    const std::string_view text = domain::trim_view(raw);
    if (text.empty()) return 0;
    std::string spelling(text);
    // A comma becomes the point only if it is alone and there is no point: "12,50" is read as
    // 12.50 and "1,234" as 1.234. With two commas, or a comma and a point, the spelling goes to
    // the parser unchanged.
    if (spelling.find('.') == std::string::npos) {
        const auto comma = spelling.find(',');
        if (comma != std::string::npos && spelling.find(',', comma + 1) == std::string::npos)
            spelling[comma] = '.';
    }
    try {
        return domain::to_minor(domain::Decimal::parse(spelling));
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

// Sets length to the bytes of the mark found, 1 for a space or hyphen and 3 for the two long
// dashes in UTF-8. It is left alone when nothing matches.
bool is_dash_or_space(std::string_view text, std::size_t at, std::size_t& length) {
    static constexpr std::string_view MARKS[] = {" ", "-", "\u2014", "\u2013"};
    for (const auto mark : MARKS) {
        if (text.substr(at, mark.size()) == mark) {
            length = mark.size();
            return true;
        }
    }
    return false;
}

// The text without the spaces and dashes around it.
std::string strip_dashes(std::string_view text) {
    std::size_t length = 0;
    for (;;) {
        if (!text.empty() && is_dash_or_space(text, 0, length)) {
            text.remove_prefix(length);
            continue;
        }
        bool cut = false;
        // Marks are one or three bytes long, so both sizes are tried from the end. The test on
        // length matters: in "x ab" the last three bytes begin with a space, and without it " ab"
        // would be cut off as if it were a dash.
        for (std::size_t size : {std::size_t{1}, std::size_t{3}}) {
            if (text.size() >= size && is_dash_or_space(text, text.size() - size, length) &&
                length == size) {
                text.remove_suffix(size);
                cut = true;
                break;
            }
        }
        if (!cut) return std::string(text);
    }
}

// A code that is not in the map is kept as it is.
std::string mapped_account(std::string_view code) {
    for (const auto& [old_code, new_code] : LEGACY_ACCOUNT_MAP)
        if (code == old_code) return std::string(new_code);
    return std::string(code);
}

// Changes only A to Z, whatever the locale; bytes of accented characters pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// These values index both FIELD_NAMES and the column positions, so the order here and in the names
// must stay the same, with FIELD_COUNT last.
enum Field { DATE, DEBIT, CREDIT, ACCOUNT, OPERATION, LIBELE, NAME, NO, FIELD_COUNT };
constexpr std::string_view FIELD_NAMES[FIELD_COUNT] = {"Date",      "Debit",  "Credit", "Acc. Code",
                                                       "Operation", "Libele", "Name",   "No"};

}  // namespace

// Each form must use up the whole text, and they differ in separator or in having a time, so at
// most one can fit and the order of the attempts does not affect the result.
std::optional<domain::Date> parse_legacy_date(std::string_view text) {
    if (auto d = iso_form(text, true)) return d;
    if (auto d = us_form(text, true)) return d;
    if (auto d = us_form(text, false)) return d;
    return iso_form(text, false);
}

MigrationReport migrate_csv(data::Repository& repository, const std::filesystem::path& path,
                            std::string_view currency, domain::Date today) {
    MigrationReport report;
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; a folder or a missing
    // file ends up in the report.
    if (!std::filesystem::is_regular_file(path, ec)) {
        report.errors.push_back(fmt::format("File not found: {}", path.string()));
        return report;
    }
    std::string text;
    try {
        text = importers::read_text(path);
    } catch (const domain::Error& e) {
        report.errors.emplace_back(e.what());
        return report;
    }

    importers::CsvReader reader(text, ',');
    importers::CsvRow row;
    // The first row is taken as the header. An empty file gives an empty report without an error.
    if (!reader.next(row)) return report;
    // Names are compared without case or surrounding blanks, and the first matching column wins. A
    // column that is not found stays unset and reads as empty in every row.
    std::optional<std::size_t> position[FIELD_COUNT];
    for (std::size_t f = 0; f < FIELD_COUNT; ++f)
        for (std::size_t i = 0; i < row.size() && !position[f]; ++i)
            if (ascii_lower(domain::trim_view(row[i])) == ascii_lower(FIELD_NAMES[f]))
                position[f] = i;
    // Returns a view into the current row, valid only until the next row is read. A row shorter
    // than the header gives an empty cell instead of reading past its end.
    auto cell = [&](Field f) -> std::string_view {
        if (!position[f] || *position[f] >= row.size()) return {};
        return domain::trim_view(row[*position[f]]);
    };

    data::Database& db = repository.conn();
    // The whole file in one transaction: a crash cannot leave half a file
    // imported (and a second run importing the first half twice).
    data::Transaction tx(db);
    std::size_t i = 0;
    while (reader.next(row)) {
        if (row.empty()) continue;  // an empty line is not a row
        // Counts the data rows that are not empty, header excluded, so the number in messages can
        // differ from the line in the file.
        ++i;

        const std::string_view raw_date = cell(DATE);
        domain::Date date = today;
        // An empty date takes today's date silently; an unreadable one takes it too but leaves an
        // error, and the row can still count as imported.
        if (!raw_date.empty()) {
            if (auto parsed = parse_legacy_date(raw_date))
                date = *parsed;
            else
                report.errors.push_back(fmt::format(
                    "Row {}: date illisible « {} » — importée avec la date du jour, à corriger.", i,
                    raw_date));
        }
        const auto debit = legacy_amount(cell(DEBIT));
        const auto credit = legacy_amount(cell(CREDIT));
        if (!debit || !credit) {
            // When both amounts are unreadable, the debit is the one quoted.
            report.errors.push_back(fmt::format("Row {}: montant illisible « {} » — ligne ignorée.",
                                                i, !debit ? cell(DEBIT) : cell(CREDIT)));
            ++report.skipped;
            continue;
        }
        // A row without any amount has nothing to post: it is counted as skipped, with no error. A
        // row without an account is treated the same way below.
        if (*debit == 0 && *credit == 0) {
            ++report.skipped;
            continue;
        }
        const std::string_view raw_account = cell(ACCOUNT);
        if (raw_account.empty()) {
            ++report.skipped;
            continue;
        }

        // Declared outside the try block so that the handlers can still roll it back.
        data::Savepoint row_work(db);
        try {
            const std::string account = domain::validate_code(mapped_account(raw_account));
            // Kept apart from the report until the row is released: a rollback also undoes the
            // accounts created for the row, which must then not be counted.
            std::size_t created = 0;
            for (const std::string& code : {account, std::string(SUSPENSE)})
                if (data::add_account_if_absent(db, code, fmt::format("Compte importé {}", code),
                                                domain::default_side_for(code)))
                    ++created;

            domain::JournalEntry entry;
            entry.entry_date = date;
            entry.journal_code = "AN";
            const std::string_view operation = cell(OPERATION);
            // An empty name leaves a dash at the end, which strip_dashes removes: "Import héritage
            // — " becomes "Import héritage".
            entry.description = strip_dashes(fmt::format(
                "{} — {}", operation.empty() ? "Import héritage" : operation, cell(NAME)));
            // A row numbered 42 gets "LEG-42"; without a number the row's position in the import
            // is used.
            const std::string_view number = cell(NO);
            entry.reference =
                number.empty() ? fmt::format("LEG-{}", i) : fmt::format("LEG-{}", number);
            entry.currency = std::string(currency);
            const std::string label(cell(LIBELE));
            const std::string counterpart = "Contrepartie import";
            // A row carrying both amounts keeps both: each side against the suspense account.
            if (*debit != 0) {
                // Each pair balances on its own. With a debit of 1000 and a credit of 300, the
                // account gets 1000 in debit and 300 in credit, the suspense account the reverse,
                // and both sides total 1300.
                entry.lines.emplace_back(account, label, *debit, 0);
                entry.lines.emplace_back(std::string(SUSPENSE), counterpart, 0, *debit);
            }
            if (*credit != 0) {
                entry.lines.emplace_back(std::string(SUSPENSE), counterpart, *credit, 0);
                entry.lines.emplace_back(account, label, 0, *credit);
            }
            repository.post(entry);
            // The counters follow the release, so a row that fails while being posted or released
            // is not counted as imported.
            row_work.release();
            report.created_accounts += created;
            ++report.imported;
        } catch (const data::DatabaseError& e) {
            // The engine may have ended the whole transaction (disk full, I/O
            // error): then nothing of the file can be kept.
            if (!db.in_transaction()) throw;
            row_work.rollback();
            report.errors.push_back(fmt::format("Row {}: {}", i, e.what()));
            ++report.skipped;
        } catch (const domain::Error& e) {
            // Undoes this row only, then the loop goes on; the rows before it stay in the open
            // transaction.
            row_work.rollback();
            report.errors.push_back(fmt::format("Row {}: {}", i, e.what()));
            ++report.skipped;
        }
    }
    // Nothing is kept before this point. Rows that were skipped or failed do not prevent the
    // commit of the others.
    tx.commit();
    return report;
}

}  // namespace ledrino::migration
