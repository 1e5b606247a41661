/*
 * Numbers the entries that have none, year by year, and makes the numbers unique. A map of year to
 * last sequence passes through the run: it is loaded from the stored counters, raised by the
 * numbers found in the entries, advanced for each entry numbered, then compared with the loaded
 * copy to decide what to write. numbering_needed makes a lighter, read-only check first, with the
 * same counter functions.
 */
#include "data/numbering.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "data/sqlite.hpp"
#include "domain/entry_number.hpp"
#include "domain/errors.hpp"

namespace ledrino::data {

namespace {

// At most this many duplicated numbers are named in the message.
constexpr std::size_t DUPLICATES_SHOWN = 10;

// Accepts exactly four digits: "2024" gives 2024, while "24" and "202a" give nothing. The result
// of from_chars needs no test, since four digits always fit an int.
std::optional<int> parse_year(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int year = 0;
    std::from_chars(text.data(), text.data() + text.size(), year);
    return year;
}

// The three hyphen-separated parts of a number, or nothing.
bool split_three(std::string_view number, std::string_view& year, std::string_view& sequence) {
    // "AB-2024-000012" gives the year "2024" and the sequence "000012". Both are views into the
    // number, so its string must outlive them; a text with fewer or more than two hyphens is
    // refused.
    const auto first = number.find('-');
    if (first == std::string_view::npos) return false;
    const auto second = number.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    if (number.find('-', second + 1) != std::string_view::npos) return false;
    year = number.substr(first + 1, second - first - 1);
    sequence = number.substr(second + 1);
    return true;
}

// Counts every duplicated number but keeps only the first ten: twelve of them give ten names and
// "et 2 autre(s)". Returns quietly when there are none.
void refuse_duplicates(Database& db) {
    std::vector<std::string> duplicated;
    std::size_t total = 0;
    Statement st = db.prepare(
        "SELECT entry_number FROM entries WHERE entry_number IS NOT NULL AND entry_number <> '' "
        "GROUP BY entry_number HAVING COUNT(*) > 1 ORDER BY entry_number");
    while (st.step()) {
        ++total;
        if (duplicated.size() < DUPLICATES_SHOWN) duplicated.push_back(st.get_text(0));
    }
    if (total == 0) return;
    std::string list = fmt::format("{}", fmt::join(duplicated, ", "));
    if (total > duplicated.size())
        list += fmt::format(" et {} autre(s)", total - duplicated.size());
    throw domain::ValueError(fmt::format(
        "Numéros d'écriture en double dans le livre : {} — corrigez le fichier avant de l'ouvrir.",
        list));
}

bool has_schema_object(Database& db, std::string_view type, std::string_view name) {
    return db
        .query_value<int>("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", type, name)
        .has_value();
}

// The counters raised to the stored numbers of the entries after `read_to`.
std::map<int, std::int64_t> counters_after(Database& db, std::int64_t read_to,
                                           std::map<int, std::int64_t> counters) {
    Statement st = db.prepare(
        "SELECT entry_number FROM entries WHERE id > ? AND entry_number IS NOT NULL"
        " AND entry_number <> ''");
    st.bind_int64(1, read_to);
    while (st.step()) {
        const std::string number = st.get_text(0);
        std::string_view year_part, sequence_part;
        if (!split_three(number, year_part, sequence_part)) continue;
        const auto year = parse_year(year_part);
        if (!year) continue;
        const std::int64_t sequence = domain::entry_number_seq(number);
        if (sequence <= 0) continue;
        // A year new to the map starts at 0 and is raised at once, because the sequence is
        // positive here. No year is added with a zero counter, which would make numbering_needed
        // see a difference that is not one.
        auto& counter = counters[*year];
        if (sequence > counter) counter = sequence;
    }
    return counters;
}

// The counters raised to the highest stored number of each year, every entry
// counted (a counter lost or lowered outside the program must not hand out a
// number again): one aggregate over the numbers, read from their index.
std::map<int, std::int64_t> counters_from_all_numbers(Database& db,
                                                      std::map<int, std::int64_t> counters) {
    // Numbers of three parts "<prefix>-<year>-<sequence>", as split_three reads them.
    Statement st = db.prepare(
        "SELECT CAST(substr(rest, 1, 4) AS INTEGER), max(CAST(substr(rest, 6) AS INTEGER))"
        " FROM (SELECT substr(entry_number, instr(entry_number, '-') + 1) AS rest FROM entries"
        "       WHERE entry_number GLOB '*-[0-9][0-9][0-9][0-9]-[0-9]*')"
        " WHERE rest GLOB '[0-9][0-9][0-9][0-9]-[0-9]*' AND NOT substr(rest, 6) GLOB '*[^0-9]*'"
        " GROUP BY 1");
    // One row per year. For "AB-2024-000012", rest is "2024-000012": its first four characters
    // give 2024 and those from the sixth give 12. "A-B-2024-1" passes the inner pattern, but its
    // rest "B-2024-1" fails the outer one.
    while (st.step()) {
        auto& counter = counters[st.get<int>(0)];
        counter = std::max(counter, st.get_int64(1));
    }
    return counters;
}

std::map<int, std::int64_t> stored_counters(Database& db) {
    std::map<int, std::int64_t> stored;
    Statement st = db.prepare("SELECT year, last FROM entry_sequences");
    while (st.step()) stored[st.get<int>(0)] = st.get_int64(1);
    return stored;
}

std::optional<std::int64_t> read_mark(Database& db) {
    return db.query_value<std::int64_t>("SELECT numbers_read_to FROM numbering_state WHERE id = 1");
}

}  // namespace

// Any one reason is enough. Entries whose date has no four-digit year are left out of the test,
// because the run cannot number them and would otherwise be called for every time.
bool numbering_needed(Database& db) {
    if (!has_schema_object(db, "index", "ux_entries_number")) return true;
    const auto mark = read_mark(db);
    if (!mark) return true;
    // An entry without a number whose date gives a year to number it in.
    if (db.query_value<int>(
            "SELECT 1 FROM entries WHERE (entry_number IS NULL OR entry_number = '')"
            " AND substr(entry_date, 1, 4) GLOB '[0-9][0-9][0-9][0-9]' LIMIT 1"))
        return true;
    const auto stored = stored_counters(db);
    // Only numbers after the mark are read here, so a counter that is too low for older numbers is
    // not noticed; the run itself counts them all.
    return counters_after(db, *mark, stored) != stored;
}

NumberingResult number_unnumbered_entries(Database& db) {
    NumberingResult result;
    // Kept unchanged, so that the years whose counter rose can be told apart at the end.
    const std::map<int, std::int64_t> stored = stored_counters(db);

    // Numbers read at an earlier opening should already be in the stored
    // counters, but a counter may have been lost since: before numbering,
    // every stored number is counted.
    const std::optional<std::int64_t> mark = read_mark(db);
    // Without a mark, reading starts at 0 and takes in all entries with a positive id.
    const std::int64_t read_to = mark.value_or(0);
    std::map<int, std::int64_t> counters =
        counters_from_all_numbers(db, counters_after(db, read_to, stored));

    {
        // The rows are collected before any update, because the updates change the column this
        // query selects on, and SQLite does not define what a running query then sees.
        std::vector<std::pair<std::int64_t, std::string>> pending;  // id, date
        Statement st = db.prepare(
            "SELECT id, entry_date FROM entries WHERE entry_number IS NULL OR entry_number = '' "
            "ORDER BY entry_date, id");
        while (st.step()) pending.emplace_back(st.get_int64(0), st.get_text(1));
        st.reset();

        for (const auto& [id, date] : pending) {
            const auto year = parse_year(std::string_view(date).substr(0, 4));
            if (!year) continue;  // no year to number it in; it stays unnumbered
            // The counter is raised before use: at 12, the next two entries of that year get 13
            // and 14. A year with no counter starts at 1.
            const std::int64_t sequence = ++counters[*year];
            db.execute("UPDATE entries SET entry_number = ? WHERE id = ?",
                       domain::entry_number(*year, sequence), id);
            ++result.numbered;
        }
    }

    for (const auto& [year, last] : counters) {
        const auto it = stored.find(year);
        // Counters only rise during the run, so a stored value that is not lower means there is
        // nothing to write for that year.
        if (it != stored.end() && it->second >= last) continue;
        db.execute(
            "INSERT INTO entry_sequences (year, last) VALUES (?, ?) "
            "ON CONFLICT (year) DO UPDATE SET last = max(last, excluded.last)",
            year, last);
    }

    const std::int64_t last_id =
        db.query_value<std::int64_t>("SELECT coalesce(max(id), 0) FROM entries").value_or(0);
    // The missing mark is tested by itself because an empty book has a last id of 0, equal to the
    // default of read_to. Without that test the mark would not be written, and numbering_needed
    // would keep returning true.
    if (!mark || last_id != read_to)
        db.execute(
            "INSERT INTO numbering_state (id, numbers_read_to) VALUES (1, ?)"
            " ON CONFLICT (id) DO UPDATE SET numbers_read_to = excluded.numbers_read_to",
            last_id);

    // The index comes last, once the new numbers are in place. Duplicates are looked for first, so
    // that the failure names them; the exception leaves the writes above to the caller's
    // transaction.
    if (!db.query_value<int>(
            "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'ux_entries_number'")) {
        refuse_duplicates(db);
        db.exec("CREATE UNIQUE INDEX IF NOT EXISTS ux_entries_number ON entries(entry_number)");
    }

    result.counters = std::move(counters);
    return result;
}

}  // namespace ledrino::data
