#pragma once
// Reference data every book receives when it is opened: journals, starter
// currencies, the starter chart and the built-in till presets. Each function
// only adds what is absent and never changes an existing row.
namespace ledrino::data {

class Database;

// The six journals, only when the journals table is empty.
void seed_journals(Database& db);

// Each starter currency whose code is absent, with its indicative rate and no rate date.
void seed_currencies(Database& db);

// A book uses the older numbering exactly when account 120 exists and 131 does not.
bool uses_legacy_chart(Database& db);

// Each starter account of that variant whose code is absent (a deleted starter
// account comes back; titles and deactivations chosen by users stay). Returns
// the number of accounts written.
int seed_missing_accounts(Database& db, bool legacy);

// Each built-in till preset whose key is absent, inactive.
void seed_builtin_presets(Database& db);

}  // namespace ledrino::data
