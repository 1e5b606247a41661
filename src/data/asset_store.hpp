#pragma once
// The stored side of the fixed-asset register: the assets, and per asset and
// year the depreciation recorded (with the entry that carried it once posted).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/assets.hpp"

namespace ledrino::data {

class Database;

struct DotationRecord {
    domain::AssetId asset_id{};
    int year = 0;
    std::int64_t amount = 0;
    std::optional<std::int64_t> entry_id{};
};

class AssetStore {
public:
    explicit AssetStore(Database& db) : db_(db) {}

    // By acquisition date, then id.
    std::vector<domain::assets::Asset> assets();
    std::optional<domain::assets::Asset> asset(domain::AssetId id);
    domain::AssetId insert(const domain::assets::Asset& asset);
    // The asset and its depreciation records.
    void remove(domain::AssetId id);
    void set_disposal(domain::AssetId id, domain::Date date, std::int64_t price);
    void clear_disposal(domain::AssetId id);

    std::optional<DotationRecord> dotation(domain::AssetId asset_id, int year);
    // Replaces any record of that asset and year.
    void record_dotation(const DotationRecord& record);
    void record_dotations(const std::vector<DotationRecord>& records);
    void remove_dotation(domain::AssetId asset_id, int year);
    // Assets whose year carries a posted record.
    std::set<domain::AssetId> posted_assets(int year);
    // Σ posted records of one asset, and of every asset.
    std::int64_t posted_total(domain::AssetId asset_id);
    std::map<domain::AssetId, std::int64_t> posted_totals();

    // The entries of a reference (CESSION-…), oldest first.
    std::vector<std::int64_t> entries_with_reference(std::string_view reference);

private:
    Database& db_;
};

}  // namespace ledrino::data
