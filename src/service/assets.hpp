#pragma once
// The fixed-asset register of the service: adding and deleting assets, their
// plans and the register table of a year, the yearly depreciation posted as one
// entry (remembered per asset and year), and the disposal of an asset with its
// preview and its undoing. Each write is one transaction with its audit row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/assets.hpp"
#include "domain/date.hpp"

namespace ledrino::service {

class LedrinoService;

// One line of the register at 31 December of a year.
struct AssetTableRow {
    domain::assets::Asset asset;
    std::int64_t cost = 0;
    std::int64_t cumul = 0;
    std::int64_t vnc = 0;
};

struct CessionPreview {
    domain::assets::Asset asset;
    domain::assets::DisposalFigures figures;
};

struct CessionResult {
    domain::AssetId asset_id{};
    std::string name;
    domain::assets::DisposalFigures figures;
    std::optional<std::int64_t> dotation_entry_id;
    std::optional<std::int64_t> sortie_entry_id;
    std::optional<std::int64_t> prix_entry_id;
};

struct CessionUndoPreview {
    domain::assets::Asset asset;
    std::vector<std::int64_t> entry_ids;     // oldest first
    std::vector<std::string> entry_numbers;  // the same, by number
    int year = 0;
    bool closed = false;
    // The disposal itself recorded that year's depreciation (its complement).
    bool dotation_to_drop = false;
};

struct CessionUndoResult {
    domain::AssetId asset_id{};
    std::string name;
    int deleted_entries = 0;
    int year = 0;
};

class Assets {
public:
    explicit Assets(LedrinoService& service) : service_(service) {}

    // By acquisition date, then id.
    std::vector<domain::assets::Asset> assets();
    std::optional<domain::assets::Asset> get_asset(domain::AssetId id);
    // Empty for an id not in the register.
    std::vector<domain::assets::ScheduleRow> asset_schedule(domain::AssetId id);

    // Right `post`. Accounts trimmed and checked against the chart.
    domain::assets::Asset add_asset(domain::assets::Asset asset);
    // Right `delete`; refused once depreciation is posted or while disposed.
    void delete_asset(domain::AssetId id);

    std::vector<AssetTableRow> immobilisations_table(int year);
    // The year's depreciation still to post.
    std::int64_t dotation_planned(int year);
    // Right `post`: one entry for every asset whose year is still to post;
    // gives the entry's id.
    std::int64_t post_dotations(int year);

    CessionPreview cession_preview(domain::AssetId id, domain::Date date, std::int64_t price);
    // The date as typed (AAAA-MM-JJ).
    CessionPreview cession_preview(domain::AssetId id, std::string_view date, std::int64_t price);
    // Right `post`: the complement, the removal and the price, with the
    // asset's disposal, in one transaction.
    CessionResult cede_asset(domain::AssetId id, domain::Date date, std::int64_t price,
                             std::string_view contrepartie = domain::assets::DEFAULT_CONTREPARTIE);
    CessionResult cede_asset(domain::AssetId id, std::string_view date, std::int64_t price,
                             std::string_view contrepartie = domain::assets::DEFAULT_CONTREPARTIE);

    CessionUndoPreview cession_undo_preview(domain::AssetId id);
    // Right `delete`: the disposal's entries, the depreciation it recorded and
    // the disposal itself go, in one transaction.
    CessionUndoResult undo_cession(domain::AssetId id);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
