/*
 * Runs a fixed list of old journal files through the CSV importer in turn, giving each the same
 * repository and central currency, and collects one report per file.
 */
#include "service/legacy_migration.hpp"

#include "service/ledrino_service.hpp"

namespace ledrino::service {

std::vector<LegacyFileImport> LegacyMigration::migrate_legacy_files(
    const std::filesystem::path& folder,
    const std::function<void(const LegacyFileImport&)>& on_file) {
    service_.require(domain::Permission::Post);
    const std::string currency = service_.currency();
    std::vector<LegacyFileImport> imports;
    for (const auto name : migration::LEGACY_FILES) {
        LegacyFileImport done{.file = std::string(name),
                              .report = migration::migrate_csv(service_.repo(), folder / name,
                                                               currency, service_.today())};
        // A file that brought in no row leaves the chain mark as it was.
        if (done.report.imported > 0) service_.mark_chain();
        if (on_file) on_file(done);
        imports.push_back(std::move(done));
    }
    return imports;
}

}  // namespace ledrino::service
