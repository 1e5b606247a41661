#pragma once
// Many entries held compactly (a batch read from a file): their texts in one
// buffer, each line in a few numbers. A batch of a million lines takes a few
// tens of bytes per line instead of several allocated texts per line and per
// entry; an entry becomes a JournalEntry value only when it is looked at.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/date.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {

class EntryBatch {
public:
    // A new entry in the book currency, at index size() - 1.
    std::size_t add_entry(Date date, std::string_view journal_code, std::string_view description,
                          std::string_view reference);
    // A line of entry `entry`; an empty `label` stays empty (a label equal to
    // the description is kept once). One of debit and credit is positive, the
    // other 0 (the reader has checked it).
    void add_line(std::size_t entry, std::string_view account_code, std::string_view label,
                  std::int64_t debit, std::int64_t credit);
    // The same label as the entry's description, without storing it again.
    void add_line_with_description(std::size_t entry, std::string_view account_code,
                                   std::int64_t debit, std::int64_t credit);
    // Room for this many lines (an upper bound known beforehand), and for
    // the entries they make.
    void reserve(std::size_t lines);
    // Keeps the entries whose `keep[i]` is true, in order, and puts every
    // entry's lines together in the order they were added. Called once, when
    // everything is added.
    void finish(const std::vector<bool>& keep);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    Date date(std::size_t i) const { return entries_[i].date; }
    std::string_view reference(std::size_t i) const { return text(entries_[i].reference); }
    std::size_t line_count(std::size_t i) const { return entries_[i].line_count; }

    // The entry as a value (its id once the batch is posted).
    JournalEntry entry(std::size_t i) const;
    JournalEntry operator[](std::size_t i) const { return entry(i); }
    JournalEntry at(std::size_t i) const;

    // Entries are posted with consecutive ids from this one on.
    std::optional<std::int64_t> first_id;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = JournalEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = JournalEntry;

        const_iterator(const EntryBatch* batch, std::size_t at) : batch_(batch), at_(at) {}
        JournalEntry operator*() const { return batch_->entry(at_); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const EntryBatch* batch_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }

private:
    // A text in the buffer.
    struct Text {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    struct Entry {
        Date date;
        Text journal;
        Text description;
        Text reference;
        std::uint32_t first_line = 0;  // once finished
        std::uint32_t line_count = 0;
    };
    struct Line {
        std::uint32_t entry;
        std::uint32_t account;  // index in accounts_
        Text label;             // at == DESCRIPTION: the entry's description
        std::int64_t amount;    // debit when positive, credit when negative
    };
    static constexpr std::uint32_t DESCRIPTION = 0xFFFFFFFFu;

    std::string_view text(Text t) const { return std::string_view(text_).substr(t.at, t.size); }
    Text store(std::string_view value);
    Text intern(std::string_view value);  // short texts met again and again
    std::uint32_t account(std::string_view code);

    std::string text_;
    std::vector<Entry> entries_;
    std::vector<Line> lines_;
    std::vector<Text> accounts_;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> account_index_;
    std::unordered_map<std::string, Text, Hash, std::equal_to<>> interned_;
};

}  // namespace ledrino::domain
