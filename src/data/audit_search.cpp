/*
 * Asks the trail for a single matching row and reports only whether there was one.
 */
#include "data/audit_search.hpp"

#include <string>

#include "data/sqlite.hpp"

namespace ledrino::data {

bool audit_row_exists(Database& db, std::string_view action, std::string_view detail_suffix,
                      std::string_view since) {
    // The leading % accepts any beginning; escape_like goes with the ESCAPE clause below.
    const std::string pattern = "%" + escape_like(detail_suffix);
    return db
        .query_value<std::int64_t>(
            "SELECT 1 FROM audit_log WHERE at >= ? AND action = ? AND detail LIKE ? ESCAPE '\\' "
            "LIMIT 1",
            since, action, pattern)
        .has_value();
}

}  // namespace ledrino::data
