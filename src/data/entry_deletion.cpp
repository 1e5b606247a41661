// Deleting entries: the lines, the entry, and the chain rebuilt after it.
#include <algorithm>

#include <fmt/format.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"

namespace ledrino::data {

namespace {

using domain::ValueError;

// Year of a stored date "AAAA-MM-JJ"; absent when the text does not start with one.
std::optional<int> year_of(const std::string& date) {
    if (date.size() < 4) return std::nullopt;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (date[i] < '0' || date[i] > '9') return std::nullopt;
        year = year * 10 + (date[i] - '0');
    }
    return year;
}

}  // namespace

void Repository::delete_entry(std::int64_t id, bool allow_closed, bool rechain) {
    Transaction tx(db_);
    const auto date =
        db_.query_value<std::string>("SELECT entry_date FROM entries WHERE id = ?", id);
    if (!date) throw ValueError(domain::entry_not_found(id));
    if (const auto year = year_of(*date); year && !allow_closed && year_closed(*year))
        throw ValueError(domain::closed_year_for_deletion(*year));

    // A deletion rewrites every later hash: first record whether the chain was
    // already broken, or the rewrite would silently cover an outside edit. An
    // earlier deletion still waiting for its rebuild has legitimately broken
    // the chain after its own id, so only what comes before it can be judged.
    const std::optional<std::int64_t> pending = pending_unchained();
    const ChainStatus before = audit_chain_break(pending);

    db_.execute("DELETE FROM entry_lines WHERE entry_id = ?", id);
    db_.execute("DELETE FROM entries WHERE id = ?", id);

    const std::int64_t unchained = pending ? std::min(*pending, id) : id;
    if (rechain)
        write_chain_from(before.broken_at ? std::min(*before.broken_at, unchained) : unchained);
    tx.commit();
    if (rechain)
        unchained_from_.reset();
    else
        unchained_from_ = unchained;
}

void Repository::delete_entries(const std::vector<std::int64_t>& ids, bool allow_closed) {
    Transaction tx(db_);
    std::vector<std::int64_t> present;
    for (const std::int64_t id : ids) {
        const auto date =
            db_.query_value<std::string>("SELECT entry_date FROM entries WHERE id = ?", id);
        if (!date) continue;
        if (const auto year = year_of(*date); year && !allow_closed && year_closed(*year))
            throw ValueError(domain::closed_year_for_deletion(*year));
        present.push_back(id);
    }
    if (present.empty()) {
        tx.commit();
        return;
    }
    const std::optional<std::int64_t> pending = pending_unchained();
    const ChainStatus before = audit_chain_break(pending);
    std::int64_t lowest = *std::min_element(present.begin(), present.end());
    if (pending) lowest = std::min(lowest, *pending);
    for (const std::int64_t id : present) {
        db_.execute("DELETE FROM entry_lines WHERE entry_id = ?", id);
        db_.execute("DELETE FROM entries WHERE id = ?", id);
    }
    write_chain_from(before.broken_at ? std::min(*before.broken_at, lowest) : lowest);
    tx.commit();
    unchained_from_.reset();
}

}  // namespace ledrino::data
