// Posting many entries at once (batch import): one transaction, the posting
// rule against reference data read once, numbers and chain carried in memory.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/period_sums.hpp"
#include "data/posting_checks.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/date.hpp"
#include "domain/entry_batch.hpp"
#include "domain/entry_number.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"
#include "domain/posting_check.hpp"
#include "domain/refusal_messages.hpp"

namespace ledrino::data {

namespace {

using domain::ValueError;

// How often the caller hears about the progress.
constexpr std::size_t PROGRESS_STEP = 512;
// Entries whose kept period sums are added together: grouping the lines of a
// whole large batch at once would hold them all in memory.
constexpr std::size_t SUMS_SLICE = 32768;

// Rows go in by multi-row INSERTs, so that the statement's own cost is paid
// once for many rows; the bound values stay under the engine's oldest limit (999).
constexpr std::string_view ENTRY_INSERT =
    "INSERT INTO entries (id, entry_date, journal_code, description, reference, currency, rate, "
    "due_date, cost_center_id, created_by, created_at, reversal_of, reversal_reason, "
    "reversal_origin, entry_number, chain_hash) VALUES ";
constexpr std::size_t ENTRY_VALUES = 16;
constexpr std::size_t ENTRY_ROWS = 32;
constexpr std::string_view LINE_INSERT =
    "INSERT INTO entry_lines (entry_id, account_code, label, debit, credit) VALUES ";
constexpr std::size_t LINE_VALUES = 5;
constexpr std::size_t LINE_ROWS = 128;

// "head (?, ?, …), (?, ?, …), …" with `rows` groups of `values` parameters.
std::string rows_sql(std::string_view head, std::size_t values, std::size_t rows) {
    std::string group = "(";
    for (std::size_t i = 0; i < values; ++i) group += i ? ", ?" : "?";
    group += ")";
    std::string sql(head);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r) sql += ", ";
        sql += group;
    }
    return sql;
}

// Entries written before a failure must not keep ids and numbers that the
// rollback took back.
struct Forget {
    std::vector<domain::JournalEntry>& entries;
    bool committed = false;
    ~Forget() {
        if (committed) return;
        for (auto& e : entries) {
            e.id.reset();
            e.number.clear();
        }
    }
};

// Entries of a compact batch are made values in turn in this many places,
// reused: the lines waiting for a multi-row insert point into the last ones.
constexpr std::size_t WINDOW = 256;

}  // namespace

void Repository::post_batch(std::vector<domain::JournalEntry>& entries,
                            domain::Permission permission,
                            const std::function<void(std::size_t)>& progress) {
    Forget forget{entries};
    write_batch(
        entries.size(), [&](std::size_t i) -> domain::JournalEntry& { return entries[i]; },
        permission, progress);
    forget.committed = true;
}

void Repository::post_batch(domain::EntryBatch& entries, domain::Permission permission,
                            const std::function<void(std::size_t)>& progress) {
    entries.first_id.reset();
    std::vector<domain::JournalEntry> window(std::min(WINDOW, entries.size()));
    const std::int64_t first = write_batch(
        entries.size(),
        [&](std::size_t i) -> domain::JournalEntry& {
            domain::JournalEntry& slot = window[i % WINDOW];
            slot = entries.entry(i);
            return slot;
        },
        permission, progress);
    if (!entries.empty()) entries.first_id = first;
}

std::int64_t Repository::write_batch(
    std::size_t total, const std::function<domain::JournalEntry&(std::size_t)>& entry_at,
    domain::Permission permission, const std::function<void(std::size_t)>& progress) {
    if (actor_ && !actor_->can(permission))
        throw domain::PermissionError(std::string(domain::READ_ONLY_ROLE));
    if (total == 0) return 0;

    Transaction tx(db_);
    const PostingChecks checks(db_);

    // Next sequence of each year met: above the year's counter and above every
    // stored number of the year (read as numbers, so that numbers of more than
    // six digits count), so that the following ones are free too.
    std::map<int, std::int64_t> next_sequence;
    auto take_number = [&](int year) {
        auto it = next_sequence.find(year);
        if (it == next_sequence.end()) {
            const std::int64_t counter =
                db_.query_value<std::int64_t>("SELECT last FROM entry_sequences WHERE year = ?",
                                              year)
                    .value_or(0);
            const std::string prefix = fmt::format("{}-{}-", domain::ENTRY_NUMBER_PREFIX, year);
            std::string upper = prefix;
            upper.back() = '.';
            const std::int64_t stored =
                db_.query_value<std::int64_t>(
                       "SELECT MAX(CAST(substr(entry_number, ?) AS INTEGER)) FROM entries "
                       "WHERE entry_number >= ? AND entry_number < ?",
                       static_cast<std::int64_t>(prefix.size() + 1), prefix, upper)
                    .value_or(0);
            it = next_sequence.emplace(year, std::max(counter, stored) + 1).first;
        }
        return it->second++;
    };

    const std::optional<std::string> created_by = author();
    const std::string now = clock_();  // one recording time for the whole batch
    // The ids the entries will get (the table never reuses an id): known before
    // the insert, the chained hash is written with the row instead of after it.
    std::int64_t next_id = last_entry_id() + 1;
    if (db_.table_exists("sqlite_sequence"))  // absent in a book without AUTOINCREMENT tables
        next_id = std::max(next_id, db_.query_value<std::int64_t>(
                                           "SELECT seq FROM sqlite_sequence WHERE name = 'entries'")
                                            .value_or(0) +
                                        1);
    // Nobody else writes while this transaction is open, so the entry before
    // each new one is the one written just before it.
    std::string previous = db_.query_value<std::string>(
                                  "SELECT chain_hash FROM entries WHERE id < ? ORDER BY id DESC "
                                  "LIMIT 1",
                                  next_id)
                               .value_or("");
    Statement insert_entry = db_.prepare(rows_sql(ENTRY_INSERT, ENTRY_VALUES, 1));
    Statement insert_entries = db_.prepare(rows_sql(ENTRY_INSERT, ENTRY_VALUES, ENTRY_ROWS));
    Statement insert_line = db_.prepare(rows_sql(LINE_INSERT, LINE_VALUES, 1));
    Statement insert_lines = db_.prepare(rows_sql(LINE_INSERT, LINE_VALUES, LINE_ROWS));
    const std::int64_t first_new_id = next_id;
    pause_period_sums(db_);
    std::int64_t summed_from = first_new_id;  // entries whose sums are not added yet

    std::vector<std::string> dates(ENTRY_ROWS), hashes(ENTRY_ROWS);
    auto bind_entry = [&](Statement& st, int at, const domain::JournalEntry& e, std::size_t k) {
        const std::string& created_at =
            e.created_at && !e.created_at->empty() ? *e.created_at : now;
        std::optional<std::string> due;
        if (e.due_date) due = domain::iso_date(*e.due_date);
        st.bind(at, *e.id).bind(at + 1, dates[k]).bind(at + 2, e.journal_code);
        st.bind(at + 3, e.description).bind(at + 4, e.reference).bind(at + 5, e.currency);
        st.bind(at + 6, e.rate).bind(at + 7, due).bind(at + 8, e.cost_center_id);
        st.bind(at + 9, created_by).bind(at + 10, created_at).bind(at + 11, e.reversal_of);
        st.bind(at + 12, e.reversal_reason).bind(at + 13, e.reversal_origin);
        st.bind(at + 14, e.number).bind(at + 15, hashes[k]);
    };
    struct PendingLine {
        std::int64_t entry_id;
        const domain::EntryLine* line;
    };
    std::vector<PendingLine> pending;
    pending.reserve(2 * LINE_ROWS);
    auto bind_line = [](Statement& st, int at, const PendingLine& p) {
        st.bind(at, p.entry_id).bind(at + 1, p.line->account_code()).bind(at + 2, p.line->label());
        st.bind(at + 3, p.line->debit()).bind(at + 4, p.line->credit());
    };
    // Writes the waiting lines by full multi-row INSERTs; with `all`, the rest one by one.
    auto write_lines = [&](bool all) {
        std::size_t at = 0;
        for (; pending.size() - at >= LINE_ROWS; at += LINE_ROWS) {
            insert_lines.reset();
            for (std::size_t k = 0; k < LINE_ROWS; ++k)
                bind_line(insert_lines, static_cast<int>(k * LINE_VALUES + 1), pending[at + k]);
            insert_lines.run();
        }
        for (; all && at < pending.size(); ++at) {
            insert_line.reset();
            bind_line(insert_line, 1, pending[at]);
            insert_line.run();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    };

    domain::ChainHasher hasher;
    std::vector<domain::JournalEntry*> chunk(ENTRY_ROWS);
    for (std::size_t start = 0; start < total; start += ENTRY_ROWS) {
        const std::size_t count = std::min(ENTRY_ROWS, total - start);
        for (std::size_t k = 0; k < count; ++k) {
            domain::JournalEntry& entry = entry_at(start + k);
            chunk[k] = &entry;
            domain::check_posting(entry, central_currency_, checks);
            const std::int64_t id = next_id++;
            const int year = static_cast<int>(entry.entry_date.year());
            dates[k] = domain::iso_date(entry.entry_date);
            entry.number = domain::entry_number(year, take_number(year));
            entry.id = id;
            hasher.start(id, dates[k], entry.journal_code, entry.description, entry.reference,
                         entry.currency, entry.rate, created_by.value_or(""),
                         entry.created_at && !entry.created_at->empty() ? *entry.created_at : now);
            for (const auto& line : entry.lines)
                hasher.add_line(line.account_code(), line.label(), line.debit(), line.credit());
            // Nobody else writes while this transaction is open, so the entry
            // before each new one is the one hashed just before it.
            hasher.chain(previous, hashes[k]);
            previous = hashes[k];
        }
        if (count == ENTRY_ROWS) {
            insert_entries.reset();
            for (std::size_t k = 0; k < count; ++k)
                bind_entry(insert_entries, static_cast<int>(k * ENTRY_VALUES + 1), *chunk[k], k);
            insert_entries.run();
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                insert_entry.reset();
                bind_entry(insert_entry, 1, *chunk[k], k);
                insert_entry.run();
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            const domain::JournalEntry& entry = *chunk[k];
            for (const auto& line : entry.lines) pending.push_back({*entry.id, &line});
            if (actor_)
                data::append_audit(db_, created_by, "écriture",
                                   fmt::format("{} · {} (n°{})", entry.journal_code,
                                               entry.description, *entry.id));
        }
        const std::size_t done = start + count;
        if (done % SUMS_SLICE == 0 && done < total) {
            // Every line of the slice written, then its sums added.
            write_lines(true);
            add_paused_period_sums(db_, summed_from, next_id);
            summed_from = next_id;
        } else {
            write_lines(false);
        }
        if (progress && (done / PROGRESS_STEP != start / PROGRESS_STEP || done == total))
            progress(done);
    }
    write_lines(true);
    resume_period_sums(db_, summed_from);

    for (const auto& [year, next] : next_sequence)
        db_.execute(
            "INSERT INTO entry_sequences (year, last) VALUES (?, ?) "
            "ON CONFLICT (year) DO UPDATE SET last = excluded.last",
            year, next - 1);
    tx.commit();
    return first_new_id;
}

}  // namespace ledrino::data
