/*
 * Picks the name to record, then binds all three texts as parameters of one insert; the caller
 * keeps control of the transaction.
 */
#include "data/audit_log.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

void append_audit(Database& db, std::optional<std::string_view> username, std::string_view action,
                  std::string_view detail) {
    const std::string_view who = username && !username->empty() ? *username : SYSTEM_USER;
    db.execute("INSERT INTO audit_log (username, action, detail) VALUES (?, ?, ?)", who, action,
               detail);
}

}  // namespace ledrino::data
