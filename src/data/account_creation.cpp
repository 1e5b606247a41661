/*
 * Inserts an account only when its code is free, leaving the uniqueness test to the database.
 */
#include "data/account_creation.hpp"

#include "data/sqlite.hpp"
#include "domain/text.hpp"

namespace ledrino::data {

bool add_account_if_absent(Database& db, std::string_view code, std::string_view name,
                           domain::Side side) {
    // Both texts are checked first, so a refused one leaves the table untouched.
    domain::refuse_control_characters(code, "le code du compte");
    domain::refuse_control_characters(name, "l'intitulé du compte");
    // A code already present changes 0 rows, giving false.
    return db.execute(
               "INSERT INTO accounts (code, name, side, active) VALUES (?, ?, ?, 1) "
               "ON CONFLICT (code) DO NOTHING",
               code, name, domain::side_code(side)) == 1;
}

}  // namespace ledrino::data
