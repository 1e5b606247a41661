#pragma once
// The starter chart of accounts every book receives: a practical subset of the
// SYSCOHADA revised chart, in two numbering variants for the accounts whose
// numbers were corrected (official for new books, legacy for books that still
// use the older numbering). The two variants are never mixed in one book.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/account.hpp"

namespace ledrino::seed {

struct StarterAccount {
    std::string_view code;
    std::string_view name;
    // Stored side when it differs from what the code alone would give;
    // absent = `domain::default_side_for(code)`.
    std::optional<domain::Side> side;

    domain::Side resolved_side() const;
};

// Rows common to every book.
extern const std::array<StarterAccount, 58> COMMON_ACCOUNTS;
// Official numbering (every new book).
extern const std::array<StarterAccount, 15> OFFICIAL_ACCOUNTS;
// Older numbering, in place of the official rows in a legacy book.
extern const std::array<StarterAccount, 12> LEGACY_ACCOUNTS;

// The common rows plus the rows of one variant, ordered by code.
std::vector<StarterAccount> seed_accounts(bool legacy);

// Every code of both variants (the "standard" codes that sector packages never
// remove), ordered by code.
std::vector<std::string_view> standard_codes();

}  // namespace ledrino::seed
