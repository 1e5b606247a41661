/*
 * Reads the whole chart into memory with one query; an account whose name is NULL is kept, with an
 * empty name.
 */
#include "data/chart_query.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

std::vector<std::pair<std::string, std::string>> chart_accounts(Database& db) {
    std::vector<std::pair<std::string, std::string>> accounts;
    Statement st = db.prepare("SELECT code, COALESCE(name, '') FROM accounts ORDER BY code");
    while (st.step()) accounts.emplace_back(st.get<std::string>(0), st.get<std::string>(1));
    return accounts;
}

}  // namespace ledrino::data
