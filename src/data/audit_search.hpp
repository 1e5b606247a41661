#pragma once
// Looking for one row of the audit trail, for work that records its own
// progress there (a replayed queued write leaves a row naming it).
#include <string_view>

namespace ledrino::data {

class Database;

// An audit row with this action whose detail ends with `detail_suffix`,
// written at or after `since` ("AAAA-MM-JJ HH:MM:SS" UTC, the trail's own
// clock; empty: at any time), exists. The time bound keeps the search on the
// recent rows, through the index of the trail's times.
bool audit_row_exists(Database& db, std::string_view action, std::string_view detail_suffix,
                      std::string_view since = {});

}  // namespace ledrino::data
