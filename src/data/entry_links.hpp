#pragma once
// Which documents own an entry, and what happens to them when an entry goes:
// one ordered table, a row per kind of document. A feature whose documents
// point at entries adds its row in entry_links.cpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ledrino::data {

class Database;

// What the rows are told of the entry.
struct LinkedEntry {
    std::int64_t id = 0;
    std::string journal{};
    std::string reference{};
};

struct EntryLink {
    std::string_view document;  // the kind of document, for readers of the table
    // The phrase completing "Cette écriture est liée …" when a document of the
    // kind owns the entry (it is undone through the document, never deleted
    // alone); nothing when none does. Absent when the kind never owns entries.
    std::optional<std::string> (*owner)(Database& db, const LinkedEntry& entry) = nullptr;
    // Gives back to the documents what the entry had done; run in the
    // deletion's transaction while the entry and its lines are still there.
    // Absent when there is nothing to give back.
    void (*on_delete)(Database& db, const LinkedEntry& entry) = nullptr;
};

// The rows, in the order owners are looked for.
std::span<const EntryLink> entry_links();

// The first owner's phrase, absent when the entry is free (or absent).
std::optional<std::string> entry_owner(Database& db, std::int64_t entry_id);
// Runs every row's on-delete action for the entry, in order.
void release_entry_documents(Database& db, std::int64_t entry_id);

}  // namespace ledrino::data
