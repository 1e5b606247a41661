// Posting, numbering and reading entries.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/entry_kind_sql.hpp"
#include "data/posting_checks.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry_number.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"
#include "domain/posting_check.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

namespace {

using domain::ValueError;

// Ids bound per query: the engine accepts at most 999 bound values.
constexpr std::size_t ID_BATCH = 900;

// Text that begins with the year "2025": [ "2025-", "2025." ) in text order,
// a range an index on the column can serve.
std::pair<std::string, std::string> year_range(int year) {
    // The year is padded to four digits so that text order follows date order. The upper bound
    // works because '.' is the character right after '-': "2025-12-31" sorts below "2025.", and so
    // does a day the calendar refuses, such as "2025-02-30".
    return {fmt::format("{:04d}-", year), fmt::format("{:04d}.", year)};
}

// Stored date. A day written outside the application that the calendar
// refuses (2025-02-30) is still shown as written rather than hiding the entry.
domain::Date stored_date(const std::string& text, std::int64_t id) {
    if (auto date = domain::parse_iso_date(text)) return *date;
    // The shape is checked before the parts are cut out, so the fixed offsets below are in range.
    // A part with no leading digit makes stoi throw; the empty catch then lets control fall
    // through to the ValueError.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        try {
            const int y = std::stoi(text.substr(0, 4));
            const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
            const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
            // Built from the three parts without asking the calendar: "2025-02-30" comes back as
            // year 2025, month 2, day 30. Code that receives this date can't assume that it is a
            // real day.
            return domain::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
        } catch (const std::exception&) {
        }
    }
    // The message carries the entry id so the row can be found. The exception passes through
    // entry_of_row, so one such row ends a whole entries() read.
    throw ValueError(fmt::format("Date invalide « {} » dans l'écriture n°{}.", text, id));
}

// The order is a contract with entry_of_row, which reads these columns by index from 0 to 12.
// Queries that use the list must give the entries table the alias e.
constexpr std::string_view ENTRY_COLUMNS =
    "e.id, e.entry_date, e.journal_code, e.description, e.reference, e.currency, e.rate, "
    "e.due_date, e.cost_center_id, e.entry_number, e.reversal_of, e.reversal_reason, "
    "e.reversal_origin";

// Expects a statement already stepped onto a row that was selected with ENTRY_COLUMNS. The lines
// stay empty here; attach_lines fills them from a second query.
domain::JournalEntry entry_of_row(const Statement& st) {
    domain::JournalEntry e;
    const std::int64_t id = st.get_int64(0);
    e.id = id;
    e.entry_date = stored_date(st.get_text(1), id);
    e.journal_code = st.get_text(2);
    e.description = st.get_text(3);
    e.reference = st.get_text(4);
    e.currency = st.get_text(5);
    // A null rate is read as 1.0, so amounts multiplied by it stay unchanged.
    e.rate = st.is_null(6) ? 1.0 : st.get_double(6);
    // More lenient than the entry date: a due date that can't be parsed becomes an empty optional
    // and raises no error.
    if (!st.is_null(7)) e.due_date = domain::parse_iso_date(st.get_text(7));
    e.cost_center_id = st.get<std::optional<std::int64_t>>(8);
    e.number = st.get_text(9);
    e.reversal_of = st.get<std::optional<std::int64_t>>(10);
    e.reversal_reason = st.get_text(11);
    e.reversal_origin = st.get_text(12);
    return e;
}

// Lines read as (entry_id, account, label, debit, credit), each entry's lines in
// line id order, dealt to their entries.
void attach_lines(Statement& st, std::vector<domain::JournalEntry>& entries) {
    std::unordered_map<std::int64_t, std::size_t> index;
    index.reserve(entries.size());
    // Maps each entry id to its position in the vector. The id is dereferenced unchecked, so every
    // entry must carry one, as those from entry_of_row do.
    for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(*entries[i].id, i);
    while (st.step()) {
        const auto it = index.find(st.get_int64(0));
        // A line whose entry was not loaded is skipped, so the line query may return more than the
        // entries at hand.
        if (it == index.end()) continue;
        // Lines are appended in the order the statement yields them, so the query's sort on line
        // id decides their order within the entry. How the entries themselves are sorted doesn't
        // matter, thanks to the lookup by id.
        entries[it->second].lines.emplace_back(st.get_text(1), st.get_text(2), st.get_int64(3),
                                               st.get_int64(4));
    }
}

// A count of 3 gives "?,?,?" and a count of 0 gives an empty text. Callers loop over non-empty
// batches, so they never build an empty IN list.
std::string placeholders(std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
    return out;
}

}  // namespace

// --- posting -------------------------------------------------------------------

std::string Repository::next_entry_number(int year) {
    // The new number is one above the larger of the saved counter and the greatest number in use:
    // a counter of 7 with a stored 9 gives 10. Since the counter is also written here, the call
    // belongs in the same transaction as the insert that uses the number, as in post(); otherwise
    // a failed insert would use up a number.
    const std::int64_t counter =
        db_.query_value<std::int64_t>("SELECT last FROM entry_sequences WHERE year = ?", year)
            .value_or(0);
    // The greatest stored number of the year, found on the unique index of numbers.
    const std::string prefix = fmt::format("{}-{}-", domain::ENTRY_NUMBER_PREFIX, year);
    std::string upper = prefix;
    // Replacing the final '-' with the next character, '.', gives an excluded upper bound that
    // covers every number starting with the prefix.
    upper.back() = '.';
    std::int64_t stored = 0;
    if (auto last = db_.query_value<std::string>(
            "SELECT entry_number FROM entries WHERE entry_number >= ? AND entry_number < ? "
            "ORDER BY entry_number DESC LIMIT 1",
            prefix, upper))
        stored = domain::entry_number_seq(*last);
    std::int64_t sequence = std::max(counter, stored) + 1;
    std::string number = domain::entry_number(year, sequence);
    // Text order equals number order only up to six digits; when a counter was
    // lowered outside the application and longer numbers exist, take the true
    // maximum (one scan of the year, only in that damaged case).
    if (db_.query_value<std::int64_t>("SELECT 1 FROM entries WHERE entry_number = ?", number)) {
        // Say the counter was lowered to 5 while 999999 and 1000000 are both stored. Text order
        // yields 999999 as the greatest, so the candidate 1000000 is already taken. The scan finds
        // 1000000 as the true maximum and the number becomes 1000001.
        std::int64_t highest = 0;
        Statement st = db_.prepare(
            "SELECT entry_number FROM entries WHERE entry_number >= ? AND entry_number < ?");
        st.bind_all(prefix, upper);
        while (st.step()) highest = std::max(highest, domain::entry_number_seq(st.get_text(0)));
        sequence = std::max(sequence, highest + 1);
        number = domain::entry_number(year, sequence);
    }
    // Creates the year's row on first use and otherwise overwrites it. The sequence is above the
    // counter read at the start, so this write only ever raises it.
    db_.execute(
        "INSERT INTO entry_sequences (year, last) VALUES (?, ?) "
        "ON CONFLICT (year) DO UPDATE SET last = excluded.last",
        year, sequence);
    return number;
}

// Posts in one transaction: check, number, entry row, line rows, chain hash, audit row. The order
// matters, because the hash needs the row id and the lines, and the lines need the entry id. The
// caller's entry gets its id and number at the very end.
std::int64_t Repository::post(domain::JournalEntry& entry, domain::Permission permission,
                              bool reserved, bool system) {
    // With no actor set, the permission test is skipped, and so is the audit row further down.
    if (actor_ && !actor_->can(permission))
        throw domain::PermissionError(std::string(domain::READ_ONLY_ROLE));

    // The checks read the book inside the writing transaction, so what they see
    // is what the writes build on.
    Transaction tx(db_);
    domain::check_posting(entry, central_currency_, BookPostingFacts(db_), {reserved, system});
    const int year = static_cast<int>(entry.entry_date.year());

    // The author and the creation time are each fixed once, because the same values go into both
    // the entry row and the fingerprint. Reading the clock a second time could make the two
    // disagree.
    const std::optional<std::string> created_by = author();
    // A creation time supplied by the caller is kept; the clock serves only when it is absent or
    // empty.
    const std::string created_at =
        entry.created_at && !entry.created_at->empty() ? *entry.created_at : clock_();
    const std::string date = domain::iso_date(entry.entry_date);
    // Numbers are counted per year of the entry date, not of the creation time. An entry dated
    // 2024 but posted in 2025 takes the next 2024 number.
    const std::string number = next_entry_number(year);
    std::optional<std::string> due;
    if (entry.due_date) due = domain::iso_date(*entry.due_date);

    {
        Statement st = db_.prepare(
            "INSERT INTO entries (entry_date, journal_code, description, reference, currency, "
            "rate, due_date, cost_center_id, created_by, created_at, reversal_of, "
            "reversal_reason, reversal_origin, entry_number) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Values are bound by position, so this list must follow the column list of the INSERT
        // exactly, with the number last.
        st.bind_all(date, entry.journal_code, entry.description, entry.reference, entry.currency,
                    entry.rate, due, entry.cost_center_id, created_by, created_at,
                    entry.reversal_of, entry.reversal_reason, entry.reversal_origin, number);
        st.run();
    }
    // Must be read before the lines are inserted, since each of those inserts changes the last row
    // id.
    const std::int64_t id = db_.last_insert_rowid();

    std::vector<domain::FingerprintLine> lines;
    lines.reserve(entry.lines.size());
    for (const auto& line : entry.lines) {
        Statement st = db_.prepare(
            "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) "
            "VALUES (?, ?, ?, ?, ?)");
        st.bind_all(id, line.account_code(), line.label(), line.debit(), line.credit());
        st.run();
        // The fingerprint gets the same four values that were just stored, in the same order. A
        // change to what is written for a line must be made here too.
        lines.push_back({line.account_code(), line.label(), line.debit(), line.credit()});
    }

    // The predecessor is the entry with the greatest smaller id, so gaps in the ids don't break
    // the chain. The strict comparison leaves out the row just inserted, whose hash is not set
    // yet. The first entry has no predecessor and starts from an empty text.
    const std::string previous =
        db_.query_value<std::string>(
               "SELECT chain_hash FROM entries WHERE id < ? ORDER BY id DESC LIMIT 1", id)
            .value_or("");
    // Contains the row id, which is why the hash is added by an UPDATE after the insert. The date
    // is passed as the stored text and a missing author as an empty text. Changing a field or its
    // format here changes the hash of new entries.
    const domain::FingerprintHead head{id,
                                       date,
                                       entry.journal_code,
                                       entry.description,
                                       entry.reference,
                                       entry.currency,
                                       entry.rate,
                                       created_by.value_or(""),
                                       created_at};
    const std::string hash =
        domain::chain_hash(previous, domain::entry_fingerprint(head, std::move(lines)));
    db_.execute("UPDATE entries SET chain_hash = ? WHERE id = ?", hash, id);

    // Written inside the same transaction, so the entry and its audit row are kept or dropped
    // together.
    if (actor_)
        data::append_audit(
            db_, created_by, "écriture",
            fmt::format("{} · {} (n°{})", entry.journal_code, entry.description, id));

    tx.commit();
    // Set only after the commit, so a posting that fails doesn't leave the caller with an id or
    // number that was never stored.
    entry.id = id;
    entry.number = number;
    return id;
}

// --- reading -------------------------------------------------------------------

std::vector<domain::JournalEntry> Repository::entries(std::optional<int> year) {
    Transaction tx(db_, TransactionMode::Deferred);  // one view for both queries
    std::vector<domain::JournalEntry> out;
    if (year) {
        const auto [from, to] = year_range(*year);
        Statement st = db_.prepare(
            fmt::format("SELECT {} FROM entries e WHERE e.entry_date >= ? AND e.entry_date < ? "
                        "ORDER BY e.entry_date, e.id",
                        ENTRY_COLUMNS));
        st.bind_all(from, to);
        while (st.step()) out.push_back(entry_of_row(st));
        // Uses the same date range as the entry query, so the lines read belong to the entries
        // just loaded.
        Statement lines = db_.prepare(
            "SELECT l.entry_id, l.account_code, l.label, l.debit, l.credit "
            "FROM entry_lines l JOIN entries e ON e.id = l.entry_id "
            "WHERE e.entry_date >= ? AND e.entry_date < ? ORDER BY e.entry_date, e.id, l.id");
        lines.bind_all(from, to);
        attach_lines(lines, out);
    } else {
        Statement st = db_.prepare(
            fmt::format("SELECT {} FROM entries e ORDER BY e.entry_date, e.id", ENTRY_COLUMNS));
        while (st.step()) out.push_back(entry_of_row(st));
        // No join is needed when every entry is loaded. This order differs from that of the
        // entries, which attach_lines accepts.
        Statement lines = db_.prepare(
            "SELECT entry_id, account_code, label, debit, credit FROM entry_lines "
            "ORDER BY entry_id, id");
        attach_lines(lines, out);
    }
    tx.commit();
    return out;
}

std::optional<domain::JournalEntry> Repository::entry(std::int64_t id) {
    Transaction tx(db_, TransactionMode::Deferred);
    std::vector<domain::JournalEntry> out;
    {
        Statement st =
            db_.prepare(fmt::format("SELECT {} FROM entries e WHERE e.id = ?", ENTRY_COLUMNS));
        st.bind(1, id);
        // Leaving without a commit loses nothing, since the transaction has only read.
        if (!st.step()) return std::nullopt;
        out.push_back(entry_of_row(st));
    }
    Statement lines = db_.prepare(
        "SELECT entry_id, account_code, label, debit, credit FROM entry_lines "
        "WHERE entry_id = ? ORDER BY id");
    lines.bind(1, id);
    attach_lines(lines, out);
    tx.commit();
    return std::move(out.front());
}

// Returns the date as stored text instead of a parsed value, so a date that would make entry()
// throw can still be shown through this method.
std::optional<EntryDetail> Repository::entry_detail(std::int64_t id) {
    Transaction tx(db_, TransactionMode::Deferred);
    EntryDetail d;
    {
        Statement st = db_.prepare(
            "SELECT id, entry_number, entry_date, journal_code, description, reference, "
            "created_by, created_at FROM entries WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        d.id = st.get_int64(0);
        d.number = st.get_text(1);
        d.date = st.get_text(2);
        d.journal = st.get_text(3);
        d.description = st.get_text(4);
        d.reference = st.get_text(5);
        d.created_by = st.get_text(6);
        d.created_at = st.get_text(7);
    }
    Statement st = db_.prepare(
        "SELECT account_code, label, debit, credit FROM entry_lines WHERE entry_id = ? "
        "ORDER BY id");
    st.bind(1, id);
    while (st.step())
        d.lines.push_back({st.get_text(0), st.get_text(1), st.get_int64(2), st.get_int64(3)});
    tx.commit();
    return d;
}

std::optional<EntryRecord> Repository::entry_record(std::int64_t id) {
    Transaction tx(db_, TransactionMode::Deferred);
    EntryRecord r;
    {
        Statement st = db_.prepare(
            "SELECT id, entry_number, entry_date, journal_code, reference, description, "
            "currency, created_by, created_at, reversal_of, reversal_reason, reversal_origin, "
            "reviewed_by, reviewed_at FROM entries WHERE id = ?");
        st.bind(1, id);
        if (!st.step()) return std::nullopt;
        r.id = st.get_int64(0);
        r.number = st.get_text(1);
        r.date = st.get_text(2);
        r.journal = st.get_text(3);
        r.reference = st.get_text(4);
        r.description = st.get_text(5);
        r.currency = st.get_text(6);
        r.created_by = st.get_text(7);
        r.created_at = st.get_text(8);
        r.reversal_of = st.get<std::optional<std::int64_t>>(9);
        r.reason = st.get_text(10);
        r.origin = st.get_text(11);
        r.reviewed_by = st.get_text(12);
        r.reviewed_at = st.get_text(13);
    }
    {
        // The left join keeps lines whose account is missing from the chart; their account name is
        // then empty.
        Statement st = db_.prepare(
            "SELECT l.account_code, COALESCE(a.name, ''), l.label, l.debit, l.credit "
            "FROM entry_lines l LEFT JOIN accounts a ON a.code = l.account_code "
            "WHERE l.entry_id = ? ORDER BY l.id");
        st.bind(1, id);
        while (st.step()) {
            r.lines.push_back(
                {st.get_text(0), st.get_text(1), st.get_text(2), st.get_int64(3), st.get_int64(4)});
            // The entry's amount is the sum of its debits: debits of 1000 and 180 against a credit
            // of 1180 give 1180, not 2360.
            r.amount += r.lines.back().debit;
        }
    }
    r.created_by_name = display_name(r.created_by);
    r.reviewed_by_name = display_name(r.reviewed_by);
    tx.commit();
    return r;
}

// Ids without an entry are absent from the result, while an entry without a number maps to an
// empty text. Repeated ids collapse into one key, and an empty list runs no query.
std::map<std::int64_t, std::string> Repository::entry_numbers(
    const std::vector<std::int64_t>& ids) {
    std::map<std::int64_t, std::string> out;
    for (std::size_t start = 0; start < ids.size(); start += ID_BATCH) {
        // The last batch takes what is left: 2000 ids are read as 900, 900 and 200.
        const std::size_t count = std::min(ID_BATCH, ids.size() - start);
        // The SQL text changes with the batch size, unlike the fixed statements elsewhere, which
        // go through prepare.
        Statement st = db_.prepare_uncached(
            "SELECT id, COALESCE(entry_number, '') FROM entries WHERE id IN (" +
            placeholders(count) + ")");
        // Parameters are numbered from 1, while result columns are read from 0.
        for (std::size_t i = 0; i < count; ++i) st.bind(static_cast<int>(i + 1), ids[start + i]);
        while (st.step()) out[st.get_int64(0)] = st.get_text(1);
    }
    return out;
}

// The result is in descending order, newest year first.
std::vector<int> Repository::years() {
    // Hops from year to year down the date index instead of reading every entry.
    std::vector<int> out;
    std::optional<std::string> bound;
    for (;;) {
        std::optional<std::string> date =
            bound ? db_.query_value<std::string>(
                        "SELECT entry_date FROM entries WHERE entry_date < ? "
                        "ORDER BY entry_date DESC LIMIT 1",
                        *bound)
                  : db_.query_value<std::string>("SELECT MAX(entry_date) FROM entries");
        if (!date || date->empty()) break;
        // After "2025-03-14" the bound becomes "2025". Every text that starts with "2025" is at
        // least as great as that, so the next query lands on an earlier year. The bound gets
        // strictly smaller each time, which ends the loop.
        const std::string head = date->substr(0, 4);
        bool numeric = head.size() == 4;
        for (char c : head) numeric = numeric && c >= '0' && c <= '9';
        // A head that isn't four digits is left out of the result but still becomes the bound, so
        // an odd date doesn't stop the walk.
        if (numeric) out.push_back(std::stoi(head));
        bound = head;
    }
    return out;
}

std::int64_t Repository::last_entry_id() {
    // MAX over an empty table is null, which becomes 0 here.
    return db_.query_value<std::int64_t>("SELECT MAX(id) FROM entries").value_or(0);
}

std::int64_t Repository::entry_count(std::optional<std::int64_t> up_to) {
    if (!up_to) return db_.query_value<std::int64_t>("SELECT COUNT(*) FROM entries").value_or(0);
    return db_.query_value<std::int64_t>("SELECT COUNT(*) FROM entries WHERE id <= ?", *up_to)
        .value_or(0);
}

// The parameter ?1 appears twice but is bound once. When it is null, every entry counts; otherwise
// the limit includes the given id. Journals without entries are absent from the map.
std::map<std::string, std::int64_t> Repository::journal_counts(std::optional<std::int64_t> up_to) {
    std::map<std::string, std::int64_t> out;
    Statement st = db_.prepare(
        "SELECT journal_code, COUNT(*) FROM entries WHERE ?1 IS NULL OR id <= ?1 "
        "GROUP BY journal_code");
    st.bind(1, up_to);
    while (st.step()) out[st.get_text(0)] = st.get_int64(1);
    return out;
}

// The comparison is strict and made on text, so the date must be written year first, like the
// stored ones.
std::int64_t Repository::entries_before(std::string_view date) {
    return db_.query_value<std::int64_t>("SELECT COUNT(*) FROM entries WHERE entry_date < ?", date)
        .value_or(0);
}

std::vector<BookOpening> Repository::book_openings() {
    std::vector<BookOpening> out;
    Statement st =
        db_.prepare(std::string("SELECT id, entry_date, journal_code, COALESCE(reference, ''), "
                                "COALESCE(entry_number, '') FROM entries WHERE ") +
                    kinds_sql(domain::OPENING_KINDS, "entries") + " ORDER BY entry_date, id");
    while (st.step())
        out.push_back(
            {st.get_int64(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_text(4)});
    return out;
}

// Groups by rate as well as by account and currency, so one account with entries at two rates
// gives two rows. Debits and credits are summed apart, not netted. Entries with a null, zero or
// negative rate don't pass the filter.
std::vector<ForeignLine> Repository::foreign_lines(std::string_view as_of,
                                                   std::string_view central) {
    std::vector<ForeignLine> out;
    Statement st = db_.prepare(
        "SELECT l.account_code, e.currency, e.rate, SUM(l.debit), SUM(l.credit) "
        "FROM entry_lines l JOIN entries e ON e.id = l.entry_id "
        "WHERE e.entry_date <= ? AND e.currency <> ? AND e.rate > 0 "
        "GROUP BY l.account_code, e.currency, e.rate ORDER BY 1, 2, 3");
    st.bind_all(as_of, central);
    while (st.step())
        out.push_back(
            {st.get_text(0), st.get_text(1), st.get_double(2), st.get_int64(3), st.get_int64(4)});
    return out;
}

std::map<std::string, std::int64_t> Repository::book_balances(
    std::string_view as_of, const std::vector<std::string>& codes) {
    std::map<std::string, std::int64_t> out;
    // Every requested code starts at zero, so an account without movements still appears in the
    // result. The map also removes duplicate codes before they are batched.
    for (const auto& code : codes) out[code] = 0;
    std::vector<std::string> unique;
    unique.reserve(out.size());
    for (const auto& [code, zero] : out) unique.push_back(code);
    for (std::size_t start = 0; start < unique.size(); start += ID_BATCH) {
        const std::size_t count = std::min(ID_BATCH, unique.size() - start);
        // The balance is debit minus credit: debits of 500 and credits of 200 give 300, and a
        // credit balance is negative. The date takes one more parameter, so a full batch binds 901
        // values, still under the engine's limit.
        Statement st = db_.prepare_uncached(
            "SELECT l.account_code, SUM(l.debit - l.credit) "
            "FROM entry_lines l JOIN entries e ON e.id = l.entry_id "
            "WHERE l.account_code IN (" +
            placeholders(count) + ") AND e.entry_date <= ? AND NOT " +
            kinds_sql(std::array{domain::CARRY_FORWARD, domain::CLOSING, domain::REVALUATION}) +
            " GROUP BY l.account_code");
        int index = 1;
        for (std::size_t i = 0; i < count; ++i) st.bind(index++, unique[start + i]);
        // The loop has left index one past the last code, which is the position of the date
        // parameter.
        st.bind(index, as_of);
        while (st.step()) out[st.get_text(0)] = st.get_int64(1);
    }
    return out;
}

// --- reversal links ----------------------------------------------------------------

std::optional<std::int64_t> Repository::reversal_of_entry(std::int64_t id) {
    // Gives the lowest id if several entries reverse the same one. With none, MIN yields null and
    // the result is empty.
    return db_.query_value<std::int64_t>("SELECT MIN(id) FROM entries WHERE reversal_of = ?", id);
}

std::map<std::int64_t, std::int64_t> Repository::reversal_links(std::optional<int> year) {
    std::map<std::int64_t, std::int64_t> out;
    std::optional<std::string> from, to;
    if (year) std::tie(from, to) = year_range(*year);
    // A link counts for a year if either side is dated in it: an entry of December 2024 reversed
    // in January 2025 is found for both years. The left join keeps reversals whose original can't
    // be found.
    Statement st = db_.prepare(
        "SELECT r.reversal_of, MIN(r.id) FROM entries r "
        "LEFT JOIN entries o ON o.id = r.reversal_of "
        "WHERE r.reversal_of IS NOT NULL AND (?1 IS NULL "
        "   OR (r.entry_date >= ?1 AND r.entry_date < ?2) "
        "   OR (o.entry_date >= ?1 AND o.entry_date < ?2)) "
        "GROUP BY r.reversal_of");
    // Without a year both bounds are bound as null, and the test on ?1 lets every link through.
    st.bind(1, from);
    st.bind(2, to);
    while (st.step()) out[st.get_int64(0)] = st.get_int64(1);
    return out;
}

std::vector<ReversalRecord> Repository::reversals(bool pending_only) {
    std::vector<ReversalRecord> out;
    // The amount comes from a subquery, so the lines don't multiply the reversal rows. A reversal
    // counts as pending while its reviewer is null or empty.
    Statement st = db_.prepare(
        "SELECT r.id, r.entry_date, r.journal_code, r.description, r.reference, r.created_by, "
        "r.created_at, r.reversal_of, r.reversal_reason, r.reviewed_by, r.reviewed_at, "
        "o.entry_date, o.description, o.created_by, "
        "(SELECT COALESCE(SUM(debit), 0) FROM entry_lines WHERE entry_id = r.id) "
        "FROM entries r LEFT JOIN entries o ON o.id = r.reversal_of "
        "WHERE r.reversal_of IS NOT NULL "
        "AND (?1 = 0 OR r.reviewed_by IS NULL OR r.reviewed_by = '') "
        "ORDER BY r.id DESC");
    st.bind(1, pending_only);
    while (st.step()) {
        ReversalRecord r;
        r.id = st.get_int64(0);
        r.entry_date = st.get_text(1);
        r.journal_code = st.get_text(2);
        r.description = st.get_text(3);
        r.reference = st.get_text(4);
        r.created_by = st.get_text(5);
        r.created_at = st.get_text(6);
        r.reversal_of = st.get_int64(7);
        r.reversal_reason = st.get_text(8);
        r.reviewed_by = st.get_text(9);
        r.reviewed_at = st.get_text(10);
        r.original_date = st.get_text(11);
        r.original_description = st.get_text(12);
        r.original_by = st.get_text(13);
        r.amount = st.get_int64(14);
        out.push_back(std::move(r));
    }
    return out;
}

// The conditions sit in the UPDATE itself, so only the first review is recorded. A second call
// changes no row and returns false, as does an unknown id or an entry that isn't a reversal. An
// empty reviewer name would leave the reversal pending.
bool Repository::mark_reversal_reviewed(std::int64_t id, std::string_view who,
                                        std::string_view at) {
    Transaction tx(db_);
    const int changed = db_.execute(
        "UPDATE entries SET reviewed_by = ?, reviewed_at = ? WHERE id = ? "
        "AND reversal_of IS NOT NULL AND (reviewed_by IS NULL OR reviewed_by = '')",
        who, at, id);
    tx.commit();
    return changed == 1;
}

}  // namespace ledrino::data
