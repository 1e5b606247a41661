#pragma once
// The entry kinds of domain/entry_kinds as SQL conditions, so that a query
// selects exactly the entries the C++ predicates recognise.
#include <array>
#include <string>
#include <string_view>

#include "domain/entry_kinds.hpp"

namespace ledrino::data {

// "(table.journal_code = 'OD' AND …)" true for an entry of the kind, over the
// entries table named `table` in the query. An absent reference reads as
// empty, so that a NULL never turns a NOT into "unknown".
std::string kind_sql(const domain::EntryKind& kind, std::string_view table = "e");

// True for an entry of any of the kinds.
template <std::size_t N>
std::string kinds_sql(const std::array<domain::EntryKind, N>& kinds, std::string_view table = "e") {
    std::string out = "(";
    for (std::size_t i = 0; i < N; ++i)
        out.append(i ? " OR " : "").append(kind_sql(kinds[i], table));
    return out + ")";
}

}  // namespace ledrino::data
