#include "data/account_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

std::optional<std::string> AccountStore::name(std::string_view code) {
    return db_.query_value<std::string>("SELECT name FROM accounts WHERE code = ?", code);
}

}  // namespace ledrino::data
