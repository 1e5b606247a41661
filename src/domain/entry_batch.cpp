/*
 * Gathers many entries in compact form and rebuilds them one at a time as JournalEntry objects.
 * Texts sit end to end in one buffer and are referred to by offset and size, accounts by index,
 * and amounts as one signed number. The order of calls matters: add_entry gives the index that
 * add_line needs, finish drops the unwanted entries and lays each remaining entry's lines side by
 * side, and only then can entry read them.
 */
#include "domain/entry_batch.hpp"

#include <limits>
#include <stdexcept>

#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

// Positions are kept in 32 bits; stopping one below the maximum leaves that value free for DROPPED
// in finish.
constexpr std::size_t LIMIT = std::numeric_limits<std::uint32_t>::max() - 1;

void check_room(std::size_t used, std::size_t more) {
    if (used + more > LIMIT)
        throw ValueError("Lot trop volumineux pour être lu en une fois : découpez le fichier.");
}

}  // namespace

// The room is checked before the sizes are narrowed to 32 bits. With 10 bytes stored, "ABC" gives
// {10, 3}; an offset stays right when the buffer grows and moves, where a view would not.
EntryBatch::Text EntryBatch::store(std::string_view value) {
    check_room(text_.size(), value.size());
    const Text t{static_cast<std::uint32_t>(text_.size()),
                 static_cast<std::uint32_t>(value.size())};
    text_ += value;
    return t;
}

// For values that recur, such as journal and account codes: each distinct one is stored once.
// Descriptions and references go straight to store.
EntryBatch::Text EntryBatch::intern(std::string_view value) {
    if (const auto it = interned_.find(value); it != interned_.end()) return it->second;
    const Text t = store(value);
    interned_.emplace(std::string(value), t);
    return t;
}

// Accounts are numbered in order of first appearance, so a line holds a small index instead of the
// code.
std::uint32_t EntryBatch::account(std::string_view code) {
    if (const auto it = account_index_.find(code); it != account_index_.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(accounts_.size());
    accounts_.push_back(intern(code));
    account_index_.emplace(std::string(code), index);
    return index;
}

std::size_t EntryBatch::add_entry(Date date, std::string_view journal_code,
                                  std::string_view description, std::string_view reference) {
    check_room(entries_.size(), 1);
    Entry e;
    e.date = date;
    e.journal = intern(journal_code);
    e.description = store(description);
    e.reference = store(reference);
    entries_.push_back(e);
    return entries_.size() - 1;
}

void EntryBatch::add_line(std::size_t entry, std::string_view account_code, std::string_view label,
                          std::int64_t debit, std::int64_t credit) {
    check_room(lines_.size(), 1);
    // Rows of one voucher mostly repeat its label: kept once.
    const Text description = entries_[entry].description;
    const Text stored =
        !label.empty() && label == text(description) ? Text{DESCRIPTION, 0} : store(label);
    // The sign carries the side: a debit of 500 is kept as 500, a credit of 500 as -500. When
    // debit is non-zero credit is ignored, so the caller must pass one-sided amounts.
    lines_.push_back({static_cast<std::uint32_t>(entry), account(account_code), stored,
                      debit != 0 ? debit : -credit});
    ++entries_[entry].line_count;
}

// Same result as add_line with the entry's own description as label, without comparing the texts.
void EntryBatch::add_line_with_description(std::size_t entry, std::string_view account_code,
                                           std::int64_t debit, std::int64_t credit) {
    check_room(lines_.size(), 1);
    lines_.push_back({static_cast<std::uint32_t>(entry), account(account_code),
                      Text{DESCRIPTION, 0}, debit != 0 ? debit : -credit});
    ++entries_[entry].line_count;
}

void EntryBatch::reserve(std::size_t lines) {
    lines_.reserve(lines);
    // An entry has two lines at least, but a voucher with only one row is
    // still an entry until it is found unbalanced.
    entries_.reserve(lines / 2 + 1);
}

void EntryBatch::finish(const std::vector<bool>& keep) {
    // New index of each kept entry (DROPPED for the others).
    constexpr std::uint32_t DROPPED = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> renumber(entries_.size(), DROPPED);
    std::uint32_t kept = 0;
    std::uint32_t kept_lines = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!keep[i]) continue;
        renumber[i] = kept;
        // kept never exceeds i, so moving entries down in place overwrites none that is still to
        // be read.
        Entry& e = entries_[kept++];
        e = entries_[i];
        e.first_line = kept_lines;
        kept_lines += e.line_count;
    }
    // No shrinking: it would hold both sizes for a moment, at the batch's largest.
    entries_.resize(kept);

    // Lines usually come entry by entry already: then they only close up.
    bool grouped = true;
    {
        std::uint32_t next = 0;  // where the next kept line goes
        std::uint32_t current = DROPPED;
        std::uint32_t seen = 0;  // lines of the current entry so far
        for (const Line& line : lines_) {
            const std::uint32_t to = renumber[line.entry];
            if (to == DROPPED) continue;
            if (to != current) {
                // When the entry changes, the previous one must have shown all its lines and the
                // new one must start at the next free place. For two entries of two lines, the
                // order 0, 0, 1, 1 passes; 0, 1, 0, 1 fails at the second line.
                if (current != DROPPED && seen != entries_[current].line_count) grouped = false;
                if (entries_[to].first_line != next) grouped = false;
                current = to;
                seen = 0;
            }
            ++seen;
            ++next;
            if (!grouped) break;
        }
    }
    if (grouped) {
        std::size_t out = 0;
        for (const Line& line : lines_) {
            const std::uint32_t to = renumber[line.entry];
            if (to == DROPPED) continue;
            Line& moved = lines_[out++];
            moved = line;
            moved.entry = to;
        }
        lines_.resize(out);
    } else {
        // Each line to its entry's place, in the order the lines were added.
        std::vector<Line> placed(kept_lines);
        std::vector<std::uint32_t> fill(entries_.size(), 0);
        for (const Line& line : lines_) {
            const std::uint32_t to = renumber[line.entry];
            if (to == DROPPED) continue;
            // With starts 0 and 2, lines of entries 0, 1, 0, 1 go to places 0, 2, 1, 3.
            Line& moved = placed[entries_[to].first_line + fill[to]++];
            moved = line;
            moved.entry = to;
        }
        lines_ = std::move(placed);
    }
    // These maps serve only while adding; accounts_ and the text buffer stay because the lines
    // refer to them.
    account_index_.clear();
    interned_.clear();
}

// The index is not checked here; at does that. Currency and rate keep their defaults, the book
// currency and 1.0, and validate is not called.
JournalEntry EntryBatch::entry(std::size_t i) const {
    const Entry& e = entries_[i];
    JournalEntry out;
    out.entry_date = e.date;
    out.journal_code = text(e.journal);
    out.description = text(e.description);
    out.reference = text(e.reference);
    // Ids follow the numbering after finish: a first id of 500 gives entry 2 the id 502.
    if (first_id) out.id = *first_id + static_cast<std::int64_t>(i);
    out.lines.reserve(e.line_count);
    for (std::uint32_t k = 0; k < e.line_count; ++k) {
        const Line& line = lines_[e.first_line + k];
        const std::string_view label =
            line.label.at == DESCRIPTION ? text(e.description) : text(line.label);
        // Splits the signed amount back into two sides: -500 becomes debit 0, credit 500. A zero
        // amount makes the EntryLine constructor throw.
        out.lines.emplace_back(std::string(text(accounts_[line.account])), std::string(label),
                               line.amount > 0 ? line.amount : 0,
                               line.amount < 0 ? -line.amount : 0);
    }
    return out;
}

JournalEntry EntryBatch::at(std::size_t i) const {
    if (i >= entries_.size()) throw std::out_of_range("EntryBatch::at");
    return entry(i);
}

}  // namespace ledrino::domain
