#pragma once
// The dated tax-table history (`tax_tables`): versions are only ever added,
// one row per distinct content (tax, date and parameters), and resolved by
// date and country.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::data {

class Database;

struct StoredTaxVersion {
    std::int64_t id = 0;
    std::string tax;
    std::string effective_date;  // AAAA-MM-JJ
    std::string data;            // the parameter set, canonical JSON
    std::string source;
    std::optional<std::string> country;  // a baseline's profile; none: every country
};

class TaxStore {
public:
    explicit TaxStore(Database& db) : db_(db) {}

    // Stores the version unless a row already has its content hash (whatever
    // its source or country); true when added. `data` is the canonical text.
    // Joins the caller's transaction as a savepoint.
    bool add_version(std::string_view tax, std::string_view effective_date, std::string_view data,
                     std::string_view source, const std::optional<std::string>& country);

    // Whether a version of this content is stored (a read: no write lock).
    bool contains(std::string_view tax, std::string_view effective_date, std::string_view data);

    // The data of the version in force on `date` (AAAA-MM-JJ) for the country:
    // the latest date on or before it among untagged versions and those of
    // the country; on equal dates a tagged one first, then the last added.
    std::optional<std::string> resolve(std::string_view tax, std::string_view date,
                                       std::string_view country);

    // Versions of one tax key (all when empty), by key, then newest date first.
    std::vector<StoredTaxVersion> versions(std::string_view tax = {});

    // Changes when another connection commits to the book: what a cache of
    // resolved sets compares (this connection's own writes clear it directly).
    std::int64_t outside_changes();

private:
    Database& db_;
};

}  // namespace ledrino::data
