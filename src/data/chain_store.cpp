// The stored side of the integrity chain: stamping, verifying, rebuilding, seals.
#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"

namespace ledrino::data {

namespace {

constexpr std::int64_t NO_LIMIT = std::numeric_limits<std::int64_t>::max();

// Where a walk of the lines in table order stands.
struct LineOrder {
    bool by_index = false;  // lines through the entry index instead
    // Table order: the first line not consumed yet (line ids may be negative
    // when written from outside).
    std::int64_t next_line = std::numeric_limits<std::int64_t>::min();
    bool out_of_order = false;  // table order met a line of an earlier entry
    bool paused = false;        // entries left after the number asked for
};

// Streams the entries with from ≤ id ≤ to in id order, each hashed with its
// lines into one ChainHasher, in two queries whatever the size of the book.
// `visit(id, hasher, stored hash, exact)` returns false to stop; `exact` is
// false when a stored amount is not an integer (written from outside: a
// fingerprint of its truncated value would hide the difference). After
// `max_entries` entries the walk pauses (`order.paused` when more are left).
//
// Posting writes the lines of an entry together, after those of every entry
// before it, so the lines table in its own order is already grouped and in
// entry order: read that way it is one pass over the table instead of a
// lookup per line through the entry index. The pass starts at
// `order.next_line`, before which no line of an entry ≥ from may lie (by
// default the whole table). It checks the order it relies on: a line of an entry below
// the one it has reached (an edit made outside the program) sets
// `order.out_of_order`, and the caller walks again by the index. When the
// walk ends or stops short, the rest of the table is looked over for such a
// line too, since a stray line there would belong to an entry already
// visited. With `order.by_index` the lines come through the index.
template <class Visit>
void walk_chain(Database& db, std::int64_t from, std::int64_t to, LineOrder& order, Visit&& visit,
                std::int64_t max_entries = NO_LIMIT) {
    Statement entries = db.prepare(
        "SELECT id, entry_date, journal_code, description, reference, currency, rate, "
        "created_by, created_at, chain_hash FROM entries WHERE id >= ? AND id <= ? ORDER BY id");
    entries.bind_all(from, to);
    Statement lines;
    if (order.by_index) {
        lines = db.prepare(
            "SELECT entry_id, account_code, label, debit, credit, id FROM entry_lines "
            "WHERE entry_id >= ? AND entry_id <= ? ORDER BY entry_id, id");
        lines.bind_all(from, to);
    } else {
        lines = db.prepare(
            "SELECT entry_id, account_code, label, debit, credit, id FROM entry_lines "
            "WHERE id >= ? ORDER BY id");
        lines.bind_all(order.next_line);
    }

    domain::ChainHasher hasher;
    // Lines before `from` have been looked at already (or there are none).
    std::int64_t last_entry = from - 1;
    std::optional<std::int64_t> last_line;  // the last line consumed
    bool line_ready = lines.step();
    std::int64_t line_entry = line_ready ? lines.get_int64(0) : 0;
    if (line_ready && !order.by_index && line_entry < last_entry) order.out_of_order = true;
    // Steps to the next line, checking that table order is entry order.
    auto next_line = [&] {
        last_entry = line_entry;
        last_line = lines.get_int64(5);
        line_ready = lines.step();
        if (!line_ready) return;
        line_entry = lines.get_int64(0);
        if (line_entry < last_entry && !order.by_index) order.out_of_order = true;
    };
    bool go = true;
    for (std::int64_t visited = 0; go && !order.out_of_order && entries.step(); ++visited) {
        if (visited == max_entries) {
            order.paused = true;
            break;
        }
        const std::int64_t id = entries.get_int64(0);
        hasher.start(id, entries.get_text_view(1), entries.get_text_view(2),
                     entries.get_text_view(3), entries.get_text_view(4), entries.get_text_view(5),
                     entries.is_null(6) ? 1.0 : entries.get_double(6), entries.get_text_view(7),
                     entries.get_text_view(8));
        bool exact = true;
        while (line_ready && !order.out_of_order && line_entry < id) next_line();
        while (line_ready && !order.out_of_order && line_entry == id) {
            exact = exact && lines.is_integer(3) && lines.is_integer(4);
            hasher.add_line(lines.get_text_view(1), lines.get_text_view(2), lines.get_int64(3),
                            lines.get_int64(4));
            next_line();
        }
        if (order.out_of_order) break;
        go = visit(id, hasher, entries.get_text_view(9), exact);
    }
    if (order.by_index || order.out_of_order) return;
    if (order.paused) {
        // The next part starts at the first line not consumed.
        if (line_ready)
            order.next_line = lines.get_int64(5);
        else if (last_line)
            order.next_line = *last_line + 1;
        return;
    }
    if (!line_ready) return;
    // The rest of the table, for a line of an entry already visited.
    const std::int64_t rest_from = lines.get_int64(5);
    lines = Statement();
    Statement rest = db.prepare("SELECT entry_id FROM entry_lines WHERE id >= ? ORDER BY id");
    rest.bind_all(rest_from);
    while (rest.step()) {
        const std::int64_t entry = rest.get_int64(0);
        if (entry < last_entry) {
            order.out_of_order = true;
            return;
        }
        last_entry = entry;
    }
}

}  // namespace

ChainStatus Repository::verify_chain(std::optional<std::int64_t> up_to) {
    Transaction tx(db_, TransactionMode::Deferred);  // one view for both queries
    ChainStatus status;
    std::string expected;
    for (LineOrder order;; order = LineOrder{.by_index = true}) {
        status = ChainStatus{};
        expected.clear();
        walk_chain(
            db_, 0, up_to.value_or(NO_LIMIT), order,
            [&](std::int64_t id, domain::ChainHasher& hasher, std::string_view stored, bool exact) {
                hasher.chain(expected, expected);
                if (!exact || stored != expected) {
                    status.ok = false;
                    status.broken_at = id;
                    return false;
                }
                ++status.checked;
                return true;
            });
        if (!order.out_of_order) break;
    }
    tx.commit();
    return status;
}

std::optional<ChainStatus> Repository::verify_chain_part(ChainWalk& walk,
                                                         std::int64_t max_entries) {
    Transaction tx(db_, TransactionMode::Deferred);  // one view for both queries
    std::optional<ChainStatus> done;
    for (;;) {
        // A walk not started yet reads the lines from the very first.
        LineOrder order{.by_index = walk.by_index};
        if (walk.next_id != 0) order.next_line = walk.next_line;
        std::string expected;
        walk_chain(
            db_, walk.next_id, NO_LIMIT, order,
            [&](std::int64_t id, domain::ChainHasher& hasher, std::string_view stored, bool exact) {
                hasher.chain(walk.expected, expected);
                if (!exact || stored != expected) {
                    done = ChainStatus{.ok = false, .checked = walk.checked, .broken_at = id};
                    return false;
                }
                walk.expected.swap(expected);
                ++walk.checked;
                walk.next_id = id + 1;
                return true;
            },
            max_entries);
        if (order.out_of_order) {
            // Lines out of entry order: everything again, by the entry index.
            walk = ChainWalk{.by_index = true};
            done.reset();
            continue;
        }
        walk.next_line = order.next_line;
        if (!done && !order.paused)
            done = ChainStatus{.ok = true, .checked = walk.checked, .broken_at = {}};
        break;
    }
    tx.commit();
    return done;
}

void Repository::write_chain_from(std::int64_t from_id) {
    const std::string start =
        db_.query_value<std::string>(
               "SELECT chain_hash FROM entries WHERE id < ? ORDER BY id DESC LIMIT 1", from_id)
            .value_or("");
    // From the first entry on, the lines can be read in table order.
    const bool whole =
        !db_.query_value<std::int64_t>("SELECT 1 FROM entries WHERE id < ? LIMIT 1", from_id);
    std::string previous;
    for (LineOrder order{.by_index = !whole};; order = LineOrder{.by_index = true}) {
        previous = start;
        walk_chain(
            db_, from_id, NO_LIMIT, order,
            [&](std::int64_t id, domain::ChainHasher& hasher, std::string_view stored, bool) {
                hasher.chain(previous, previous);
                // Only the hash column changes, never the id order being walked.
                if (stored != previous)
                    db_.execute("UPDATE entries SET chain_hash = ? WHERE id = ?", previous, id);
                return true;
            });
        if (!order.out_of_order) break;
    }
}

std::optional<std::int64_t> Repository::pending_unchained() {
    if (unchained_from_ &&
        db_.query_value<std::int64_t>("SELECT 1 FROM entries WHERE id = ?", *unchained_from_))
        unchained_from_.reset();
    return unchained_from_;
}

ChainStatus Repository::audit_chain_break(std::optional<std::int64_t> up_to) {
    ChainStatus status = verify_chain(up_to);
    if (!status.ok)
        data::append_audit(db_, std::nullopt, "intégrité : chaîne rompue",
                           fmt::format("écriture n°{} sans empreinte ou modifiée hors de "
                                       "l'application — non recalculée",
                                       *status.broken_at));
    return status;
}

void Repository::rebuild_chain() {
    Transaction tx(db_);
    const std::optional<std::int64_t> pending = pending_unchained();
    const ChainStatus status = audit_chain_break(pending);
    std::optional<std::int64_t> from = status.broken_at;
    if (pending) from = from ? std::min(*from, *pending) : *pending;
    if (from) write_chain_from(*from);
    tx.commit();
    unchained_from_.reset();
}

ChainRepair Repository::ensure_chain(bool established) {
    // Looked at without the write lock: normally nothing is missing, and an
    // opening must then write nothing (read-only folder, full disk, another
    // process writing).
    const auto first_missing = db_.query_value<std::int64_t>(
        "SELECT MIN(id) FROM entries WHERE chain_hash IS NULL OR chain_hash = ''");
    if (!first_missing) return ChainRepair::Ok;
    // A stamped entry after the missing one: the hole was made afterwards.
    if (db_.query_value<std::int64_t>("SELECT 1 FROM entries WHERE id > ? AND chain_hash <> '' "
                                      "LIMIT 1",
                                      *first_missing))
        return ChainRepair::Gap;
    // A whole chain blanked in a book known to have had one.
    if (established &&
        db_.query_value<std::int64_t>("SELECT MIN(id) FROM entries") == first_missing)
        return ChainRepair::Gap;
    Transaction tx(db_);
    // Another process may have chained them meanwhile.
    const auto still_missing = db_.query_value<std::int64_t>(
        "SELECT MIN(id) FROM entries WHERE chain_hash IS NULL OR chain_hash = ''");
    if (!still_missing) return ChainRepair::Ok;
    write_chain_from(*still_missing);
    tx.commit();
    return ChainRepair::Backfilled;
}

std::string Repository::entry_chain_hash(std::int64_t id) {
    return db_.query_value<std::string>("SELECT chain_hash FROM entries WHERE id = ?", id)
        .value_or("");
}

std::optional<std::int64_t> Repository::entry_id_by_chain_hash(std::string_view hash) {
    if (hash.empty()) return std::nullopt;
    return db_.query_value<std::int64_t>("SELECT MIN(id) FROM entries WHERE chain_hash = ?", hash);
}

void Repository::seal_closure(int year, std::string_view seal, std::int64_t last_id,
                              std::int64_t entry_count, std::string_view signature,
                              std::optional<std::string_view> who, std::string_view sealed_at) {
    Transaction tx(db_);
    const int changed = db_.execute(
        "UPDATE closures SET seal_hash = ?, seal_last_id = ?, seal_entry_count = ?, "
        "seal_tb_sig = ?, sealed_by = ?, sealed_at = ? WHERE year = ?",
        seal, last_id, entry_count, signature, who, sealed_at, year);
    if (changed == 0)
        throw domain::ValueError(fmt::format("L'exercice {} n'est pas clôturé.", year));
    tx.commit();
}

std::vector<SealRecord> Repository::seals() {
    std::vector<SealRecord> out;
    Statement st = db_.prepare(
        "SELECT year, COALESCE(seal_last_id, 0), COALESCE(seal_entry_count, 0), sealed_by, "
        "COALESCE(sealed_at, ''), seal_hash, COALESCE(seal_tb_sig, '') FROM closures "
        "WHERE seal_hash IS NOT NULL AND seal_hash <> '' ORDER BY year");
    while (st.step()) {
        SealRecord s;
        s.year = static_cast<int>(st.get_int64(0));
        s.seal_last_id = st.get_int64(1);
        s.seal_entry_count = st.get_int64(2);
        s.sealed_by = st.get<std::optional<std::string>>(3);
        s.sealed_at = st.get_text(4);
        s.seal_hash = st.get_text(5);
        s.seal_tb_sig = st.get_text(6);
        out.push_back(std::move(s));
    }
    return out;
}

void Repository::reissue_seal(int year, std::string_view seal, std::string_view signature) {
    Transaction tx(db_);
    const int changed = db_.execute(
        "UPDATE closures SET seal_hash = ?, seal_tb_sig = ? WHERE year = ? "
        "AND seal_hash IS NOT NULL AND seal_hash <> ''",
        seal, signature, year);
    if (changed == 0)
        throw domain::ValueError(fmt::format("L'exercice {} n'est pas scellé.", year));
    tx.commit();
}

}  // namespace ledrino::data
