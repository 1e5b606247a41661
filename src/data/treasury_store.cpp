/*
 * Ticks an entry's treasury lines and refuses codes that cannot serve as treasury accounts; both
 * go by the code's first character, 5.
 */
#include "data/treasury_store.hpp"

#include <fmt/format.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"

namespace ledrino::data {

void TreasuryStore::point_treasury_lines(std::int64_t entry_id) {
    Transaction tx(db_);
    db_.execute(
        "UPDATE entry_lines SET pointe = 1 WHERE entry_id = ? AND substr(account_code, 1, 1) = '5'",
        entry_id);
    tx.commit();
}

// Existence is tested before the class, so an unknown code is reported as not found, whatever its
// first digit.
void TreasuryStore::require_treasury(std::string_view code) {
    if (!db_.query_value<std::int64_t>("SELECT 1 FROM accounts WHERE code = ?", code))
        throw domain::ValueError(fmt::format("Compte de trésorerie « {} » introuvable.", code));
    if (!code.starts_with("5"))
        throw domain::ValueError(fmt::format(
            "Le compte « {} » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
            "mobile money).",
            code));
}

}  // namespace ledrino::data
