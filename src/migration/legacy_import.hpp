#pragma once
// Import of the legacy single-column journal files (journal_data_Old.csv,
// journal_data.csv): each one-sided row becomes a balanced entry against the
// suspense account.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/date.hpp"

namespace ledrino::data {
class Repository;
}

namespace ledrino::migration {

// The two legacy files, in the order they are imported.
inline constexpr std::array<std::string_view, 2> LEGACY_FILES{"journal_data_Old.csv",
                                                              "journal_data.csv"};

// Old treasury codes and their SYSCOHADA accounts.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> LEGACY_ACCOUNT_MAP{
    {{"56", "521"}, {"57", "571"}}};

// Suspense account (compte d'attente) that balances every legacy row.
inline constexpr std::string_view SUSPENSE = "471";

struct MigrationReport {
    std::size_t imported = 0;
    std::size_t skipped = 0;
    std::size_t created_accounts = 0;
    std::vector<std::string> errors;
};

// A legacy date: "2024-03-05 14:30:00", "3/5/24 14:30", "3/5/24" or "2024-03-05";
// absent when none fits.
std::optional<domain::Date> parse_legacy_date(std::string_view text);

// Imports one legacy file in `currency` (empty: the book's). Rows are posted
// through the store, each on its own savepoint inside one transaction for the
// whole file, so a row that fails is reported and skipped while a crash leaves
// the file entirely imported or not at all. Rows without a readable date take
// `today`.
MigrationReport migrate_csv(data::Repository& repository, const std::filesystem::path& path,
                            std::string_view currency, domain::Date today);

}  // namespace ledrino::migration
