#pragma once
// The import of the legacy journal files (journal_data_Old.csv, then
// journal_data.csv) into the book.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "migration/legacy_import.hpp"

namespace ledrino::service {

class LedrinoService;

struct LegacyFileImport {
    std::string file;  // the file's name, as in migration::LEGACY_FILES
    migration::MigrationReport report;
};

class LegacyMigration {
public:
    explicit LegacyMigration(LedrinoService& service) : service_(service) {}

    // Right Post. Imports each legacy file of `folder` (empty: the working
    // directory), in order, in the book's central currency; each file in one
    // transaction (a row that fails is reported and skipped). Rows without a
    // readable date take the service's today. `on_file` hears of each file
    // once it is committed, so a failure later on does not hide it.
    std::vector<LegacyFileImport> migrate_legacy_files(
        const std::filesystem::path& folder = {},
        const std::function<void(const LegacyFileImport&)>& on_file = {});

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
