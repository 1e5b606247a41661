// The stored side of the integrity chain: stamping, verifying, rebuilding, seals.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "data/audit_log.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"

namespace ledrino::data {

namespace {

constexpr std::int64_t NO_LIMIT = std::numeric_limits<std::int64_t>::max();

// Streams the entries with from ≤ id ≤ to in id order, each with its lines, in
// two queries whatever the size of the book: entries by id, lines by entry then
// line id, merged as they come. `visit(head, lines, stored hash, exact)`
// returns false to stop; `exact` is false when a stored amount is not an
// integer (written from outside: a fingerprint of its truncated value would
// hide the difference).
template <class Visit>
void walk_chain(Database& db, std::int64_t from, std::int64_t to, Visit&& visit) {
    Statement entries = db.prepare(
        "SELECT id, entry_date, journal_code, description, reference, currency, rate, "
        "created_by, created_at, chain_hash FROM entries WHERE id >= ? AND id <= ? ORDER BY id");
    entries.bind_all(from, to);
    Statement lines = db.prepare(
        "SELECT entry_id, account_code, label, debit, credit,"
        " typeof(debit) = 'integer' AND typeof(credit) = 'integer' FROM entry_lines "
        "WHERE entry_id >= ? AND entry_id <= ? ORDER BY entry_id, id");
    lines.bind_all(from, to);

    bool line_ready = lines.step();
    domain::FingerprintHead head;
    std::vector<domain::FingerprintLine> entry_lines;
    while (entries.step()) {
        head.id = entries.get_int64(0);
        head.entry_date = entries.get_text(1);
        head.journal_code = entries.get_text(2);
        head.description = entries.get_text(3);
        head.reference = entries.get_text(4);
        head.currency = entries.get_text(5);
        head.rate = entries.is_null(6) ? 1.0 : entries.get_double(6);
        head.created_by = entries.get_text(7);
        head.created_at = entries.get_text(8);
        entry_lines.clear();
        bool exact = true;
        while (line_ready && lines.get_int64(0) < head.id) line_ready = lines.step();
        while (line_ready && lines.get_int64(0) == head.id) {
            entry_lines.push_back(
                {lines.get_text(1), lines.get_text(2), lines.get_int64(3), lines.get_int64(4)});
            exact = exact && lines.get_int64(5) != 0;
            line_ready = lines.step();
        }
        if (!visit(head, entry_lines, entries.get_text(9), exact)) return;
    }
}

}  // namespace

ChainStatus Repository::verify_chain(std::optional<std::int64_t> up_to) {
    Transaction tx(db_, TransactionMode::Deferred);  // one view for both queries
    ChainStatus status;
    std::string expected;
    walk_chain(
        db_, 0, up_to.value_or(NO_LIMIT),
        [&](const domain::FingerprintHead& head, const std::vector<domain::FingerprintLine>& lines,
            const std::string& stored, bool exact) {
            expected = domain::chain_hash(expected, domain::entry_fingerprint(head, lines));
            if (!exact || stored != expected) {
                status.ok = false;
                status.broken_at = head.id;
                return false;
            }
            ++status.checked;
            return true;
        });
    tx.commit();
    return status;
}

std::optional<ChainStatus> Repository::verify_chain_part(ChainWalk& walk,
                                                         std::int64_t max_entries) {
    Transaction tx(db_, TransactionMode::Deferred);  // one view for both queries
    std::optional<ChainStatus> done;
    std::int64_t seen = 0;
    bool more = false;
    walk_chain(
        db_, walk.next_id, NO_LIMIT,
        [&](const domain::FingerprintHead& head, const std::vector<domain::FingerprintLine>& lines,
            const std::string& stored, bool exact) {
            if (seen == max_entries) {
                more = true;
                return false;
            }
            ++seen;
            std::string expected =
                domain::chain_hash(walk.expected, domain::entry_fingerprint(head, lines));
            if (!exact || stored != expected) {
                done = ChainStatus{.ok = false, .checked = walk.checked, .broken_at = head.id};
                return false;
            }
            walk.expected = std::move(expected);
            ++walk.checked;
            walk.next_id = head.id + 1;
            return true;
        });
    tx.commit();
    if (!done && !more) done = ChainStatus{.ok = true, .checked = walk.checked, .broken_at = {}};
    return done;
}

void Repository::write_chain_from(std::int64_t from_id) {
    std::string previous =
        db_.query_value<std::string>(
               "SELECT chain_hash FROM entries WHERE id < ? ORDER BY id DESC LIMIT 1", from_id)
            .value_or("");
    walk_chain(
        db_, from_id, NO_LIMIT,
        [&](const domain::FingerprintHead& head, const std::vector<domain::FingerprintLine>& lines,
            const std::string& stored, bool) {
            previous = domain::chain_hash(previous, domain::entry_fingerprint(head, lines));
            // Only the hash column changes, never the id order being walked.
            if (stored != previous)
                db_.execute("UPDATE entries SET chain_hash = ? WHERE id = ?", previous, head.id);
            return true;
        });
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
