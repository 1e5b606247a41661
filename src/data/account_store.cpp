/*
 * Looks up and changes account titles by code, with one bound statement per call.
 */
#include "data/account_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

std::optional<std::string> AccountStore::name(std::string_view code) {
    return db_.query_value<std::string>("SELECT name FROM accounts WHERE code = ?", code);
}

bool AccountStore::rename(std::string_view code, std::string_view name) {
    // Zero changed rows means an unknown code.
    return db_.execute("UPDATE accounts SET name = ? WHERE code = ?", name, code) > 0;
}

}  // namespace ledrino::data
