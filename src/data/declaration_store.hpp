#pragma once
// The filing register: one row per return and period, born "generated" by a
// package or directly "filed" by a filing, and never going back from "filed".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqlite.hpp"

namespace ledrino::data {

struct DeclarationRow {
    std::int64_t id = 0;
    std::string kind;
    std::string period;
    std::int64_t amount_due = 0;
    std::string status;  // "generated" or "filed"
    std::string reference;
    std::string channel;  // "offline" or "online"
    std::string content_hash;
    std::string filed_by;
    std::string filed_at;

    friend bool operator==(const DeclarationRow&, const DeclarationRow&) = default;
};

struct DeclarationRecord {
    std::string kind;
    std::string period;
    std::int64_t amount_due = 0;
    std::string status;  // "generated" or "filed"
    std::string channel;
    std::string reference;
    std::string content_hash;
    std::string who;
    std::string now;  // the service clock's time, ISO to the second
};

class DeclarationStore {
public:
    explicit DeclarationStore(Database& db) : db_(db) {}

    // Inserts the row of (kind, period) or updates it: a filing overwrites the
    // figures and the filing details; a generation of a row not yet filed
    // updates the amount and the fingerprint only; a filed row stays as it is
    // for a generation. Empty texts are stored as null. Gives the row id.
    // Runs inside the caller's transaction.
    std::int64_t record_declaration(const DeclarationRecord& record);

    // One kind, or every kind when empty: newest period first, then by kind,
    // then newest row first.
    std::vector<DeclarationRow> declarations(std::string_view kind = {});
    std::optional<DeclarationRow> declaration(std::string_view kind, std::string_view period);

private:
    Database& db_;
};

}  // namespace ledrino::data
