/*
 * Manages the fixed-asset register: adding and deleting assets, posting yearly depreciation, and
 * disposing of an asset or undoing that. Amounts come from the domain's asset functions, while
 * this code checks rights and accounts, posts the entries and records which entry covers which
 * asset and year. Those records link the operations: they keep a year from being posted twice,
 * block deletion, and tell an undo which depreciation belongs to the disposal. Each change writes
 * its data and its audit line inside one transaction. The previews and the table only read and ask
 * for no right.
 */
#include "service/assets.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "data/account_store.hpp"
#include "data/asset_store.hpp"
#include "data/closure_store.hpp"
#include "data/entry_links.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"

namespace ledrino::service {

namespace assets = domain::assets;
using domain::ValueError;

namespace {

constexpr std::string_view NOT_FOUND = "Immobilisation introuvable.";

int year_of(domain::Date date) {
    return static_cast<int>(date.year());
}

// Cuts the ISO text by position: 2024-03-15 gives "15", "03" and "2024", joined as 15/03/2024.
std::string date_fr(domain::Date date) {
    const std::string iso = domain::iso_date(date);
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// Turns an unknown id into an error, so callers can use the asset without testing for it.
assets::Asset require_asset(data::AssetStore& store, domain::AssetId id) {
    std::optional<assets::Asset> asset = store.asset(id);
    if (!asset) throw ValueError(std::string(NOT_FOUND));
    return std::move(*asset);
}

// Assets in service whose year is not posted yet, with the plan's amount (above
// 0). A disposed asset never takes part: its disposal took out of the balance
// sheet what was posted until then, and a year posted afterwards would stay on
// the 28x account with nothing to write it back.
std::vector<std::pair<assets::Asset, std::int64_t>> pending_dotations(data::AssetStore&& store,
                                                                      int year) {
    // The posted assets are fetched once for the year, so the loop tests a set instead of asking
    // the database for each asset.
    const std::set<domain::AssetId> posted = store.posted_assets(year);
    std::vector<std::pair<assets::Asset, std::int64_t>> out;
    for (assets::Asset& asset : store.assets()) {
        if (asset.is_disposed() || posted.contains(*asset.id)) continue;
        // An asset whose plan gives 0 for the year is left out, so it gets neither a share of the
        // entry nor a record.
        const std::int64_t amount = asset.dotation_for(year);
        if (amount > 0) out.emplace_back(std::move(asset), amount);
    }
    return out;
}

}  // namespace

std::vector<assets::Asset> Assets::assets() {
    return data::AssetStore(service_.db()).assets();
}

std::optional<assets::Asset> Assets::get_asset(domain::AssetId id) {
    return data::AssetStore(service_.db()).asset(id);
}

// An unknown id gives an empty schedule rather than an error, unlike the operations that go
// through require_asset().
std::vector<assets::ScheduleRow> Assets::asset_schedule(domain::AssetId id) {
    const std::optional<assets::Asset> asset = get_asset(id);
    return asset ? asset->schedule() : std::vector<assets::ScheduleRow>{};
}

assets::Asset Assets::add_asset(assets::Asset asset) {
    service_.require(domain::Permission::Post);
    // Text is trimmed before the checks, so the accounts verified below are the very ones stored.
    // An account or method holding only spaces becomes empty and takes its default.
    asset.name = domain::trim(asset.name);
    asset.category_account = domain::trim(asset.category_account);
    asset.amort_account = domain::trim(asset.amort_account);
    asset.dotation_account = domain::trim(asset.dotation_account);
    asset.method = domain::trim(asset.method);
    if (asset.method.empty()) asset.method = std::string(assets::LINEAIRE);
    if (asset.amort_account.empty()) asset.amort_account = assets::DEFAULT_AMORT_ACCOUNT;
    if (asset.dotation_account.empty()) asset.dotation_account = assets::DEFAULT_DOTATION_ACCOUNT;
    // A new asset starts in service whatever the caller filled in, because only cede_asset() posts
    // the entries that go with a disposal.
    asset.disposal_date.reset();
    asset.disposal_price = 0;
    assets::validate_asset(asset);

    data::AccountStore accounts(service_.db());
    if (!accounts.name(asset.category_account))
        throw ValueError(
            fmt::format("Compte d'immobilisation « {} » inexistant dans le plan comptable.",
                        asset.category_account));
    // Accounts under 28 also start with 2, so they need their own test: 245 is accepted, while
    // 2845 is refused because it holds depreciation.
    if (!asset.category_account.starts_with('2') || asset.category_account.starts_with("28"))
        throw ValueError(fmt::format(
            "Le compte « {} » n'est pas un compte d'immobilisation (classe 2, hors 28).",
            asset.category_account));
    if (!accounts.name(asset.amort_account))
        throw ValueError(
            fmt::format("Compte d'amortissements « {} » inexistant dans le plan comptable.",
                        asset.amort_account));
    if (!asset.amort_account.starts_with("28"))
        throw ValueError(fmt::format("Le compte « {} » n'est pas un compte d'amortissements (28…).",
                                     asset.amort_account));
    if (!accounts.name(asset.dotation_account))
        throw ValueError(fmt::format("Compte de dotation « {} » inexistant dans le plan comptable.",
                                     asset.dotation_account));

    data::Transaction tx(service_.db());
    // The caller gets the asset back with the id given by the insert.
    asset.id = data::AssetStore(service_.db()).insert(asset);
    service_.audit(
        "ajout immobilisation",
        fmt::format("{} — compte {} — coût {} — {} an(s) {}", asset.name, asset.category_account,
                    asset.cost, asset.duration_years, assets::method_label(asset.method)));
    tx.commit();
    return asset;
}

// Allowed only while the books hold no trace of the asset. The checks run inside the same
// transaction as the removal.
void Assets::delete_asset(domain::AssetId id) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    data::AssetStore store(service_.db());
    const assets::Asset asset = require_asset(store, id);
    // The disposal's entries name the asset: they go with "Annuler la cession" first.
    if (asset.is_disposed())
        throw ValueError(fmt::format(
            "« {} » a été cédée : annulez d'abord la cession avant de la supprimer.", asset.name));
    // Either trace is enough to refuse: a posted depreciation total other than 0, or an entry that
    // still carries the asset's disposal reference.
    if (store.posted_total(id) != 0 ||
        !store.entries_with_reference(assets::disposal_reference(id)).empty())
        throw ValueError("Immobilisation avec dotations comptabilisées : suppression impossible.");
    store.remove(id);
    // The name comes from the copy read before the removal, as the row is gone by now.
    service_.audit("suppression immobilisation", asset.name);
    tx.commit();
}

// ---------------------------------------------------------------------------
// The register and the yearly depreciation

std::vector<AssetTableRow> Assets::immobilisations_table(int year) {
    data::AssetStore store(service_.db());
    // One map serves the whole register, which avoids a query for each asset.
    const std::map<domain::AssetId, std::int64_t> posted = store.posted_totals();
    std::vector<AssetTableRow> rows;
    for (assets::Asset& asset : store.assets()) {
        AssetTableRow row;
        row.cost = asset.cost;
        // From its disposal year on, an asset shows what was really posted and a net value of 0;
        // before that it shows the plan. An asset costing 1,000,000 with 400,000 planned through
        // 2023 and sold in 2024 shows 600,000 for 2023 and 0 for 2024.
        if (asset.disposal_date && year_of(*asset.disposal_date) <= year) {
            const auto it = posted.find(*asset.id);
            row.cumul = it == posted.end() ? 0 : it->second;
            row.vnc = 0;
        } else {
            row.cumul = asset.cumul_through(year);
            row.vnc = asset.cost - row.cumul;
        }
        // The move comes last because the figures above are read from the asset.
        row.asset = std::move(asset);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Sums the same list that post_dotations() works from, so the two totals agree as long as nothing
// changes in between.
std::int64_t Assets::dotation_planned(int year) {
    std::int64_t total = 0;
    for (const auto& [asset, amount] : pending_dotations(data::AssetStore(service_.db()), year))
        total += amount;
    return total;
}

// Posts one entry for all pending assets of the year and one record for each asset. A second call
// for the same year leaves out those already recorded; if none remain it ends in the "Aucune
// dotation" error.
std::int64_t Assets::post_dotations(int year) {
    service_.require(domain::Permission::Post);
    data::Database& db = service_.db();
    data::Transaction tx(db);
    data::AssetStore store(db);
    std::vector<assets::DotationShare> shares;
    std::vector<data::DotationRecord> records;
    std::int64_t total = 0;
    // Two assets at 200,000 and 50,000 give two shares, two records and a total of 250,000. The
    // entry id in the records stays empty here because it is known only after posting.
    for (const auto& [asset, amount] : pending_dotations(data::AssetStore(db), year)) {
        shares.push_back({asset.dotation_account, asset.amort_account, amount});
        records.push_back({*asset.id, year, amount, std::nullopt});
        total += amount;
    }
    std::optional<domain::JournalEntry> entry = assets::dotation_entry(year, shares);
    if (!entry) throw ValueError(fmt::format("Aucune dotation à comptabiliser pour {}.", year));
    // The share list carries no currency, so the entry receives the book's currency before it is
    // posted.
    entry->currency = service_.currency();
    const std::int64_t id = service_.repo().post(*entry, domain::Permission::Post);
    // All the records point to the single entry, which must therefore be posted before they are
    // stored.
    for (data::DotationRecord& r : records) r.entry_id = id;
    store.record_dotations(records);
    service_.audit("dotations aux amortissements",
                   fmt::format("{} — {} immobilisation(s), {} — écriture n°{}", year,
                               records.size(), total, id));
    tx.commit();
    // Reached only after the commit, so a failed posting does not get this far.
    service_.mark_chain();
    return id;
}

// ---------------------------------------------------------------------------
// Disposal

CessionPreview Assets::cession_preview(domain::AssetId id, domain::Date date, std::int64_t price) {
    data::AssetStore store(service_.db());
    assets::Asset asset = require_asset(store, id);
    if (asset.disposal_date)
        throw ValueError(fmt::format("« {} » a déjà été cédée le {}.", asset.name,
                                     date_fr(*asset.disposal_date)));
    const std::optional<data::DotationRecord> year_record = store.dotation(id, year_of(date));
    // A record without an entry id does not count as posted; both are needed before the disposal
    // treats the year's depreciation as done.
    const bool year_posted = year_record && year_record->entry_id;
    assets::DisposalFigures figures =
        assets::disposal_figures(asset, date, price, store.posted_total(id), year_posted);
    return {std::move(asset), figures};
}

CessionPreview Assets::cession_preview(domain::AssetId id, std::string_view date, std::int64_t price) {
    data::AssetStore store(service_.db());
    const assets::Asset asset = require_asset(store, id);
    // Tested before the date is parsed, so an asset already disposed of is reported as such even
    // when the date is malformed.
    if (asset.disposal_date)
        throw ValueError(fmt::format("« {} » a déjà été cédée le {}.", asset.name,
                                     date_fr(*asset.disposal_date)));
    // Spaces around the date are accepted, but the error message quotes the text as it was given.
    const std::optional<domain::Date> parsed = domain::parse_iso_date(domain::trim(date));
    if (!parsed)
        throw ValueError(
            fmt::format("Date de cession invalide : « {} ». Format attendu : AAAA-MM-JJ.", date));
    return cession_preview(id, *parsed, price);
}

CessionResult Assets::cede_asset(domain::AssetId id, std::string_view date, std::int64_t price,
                                 std::string_view contrepartie) {
    service_.require(domain::Permission::Post);
    // This preview serves to validate the input and obtain the parsed date. The other overload
    // computes the figures again inside its transaction.
    const CessionPreview preview = cession_preview(id, date, price);
    return cede_asset(id, preview.figures.date, price, contrepartie);
}

// Runs every check before the first posting, then posts up to three entries in order: the missing
// depreciation if there is some, the asset's removal, and the sale price if there is one. The
// disposal is marked on the asset last.
CessionResult Assets::cede_asset(domain::AssetId id, domain::Date date, std::int64_t price,
                                 std::string_view contrepartie) {
    service_.require(domain::Permission::Post);
    data::Database& db = service_.db();
    data::Transaction tx(db);
    // Called within the transaction, so the figures rest on the same state of the book that the
    // postings change. It also refuses an asset that has already been disposed of.
    const CessionPreview preview = cession_preview(id, date, price);
    const assets::Asset& asset = preview.asset;
    const assets::DisposalFigures& f = preview.figures;

    const std::string account = domain::trim(contrepartie).empty()
                                    ? std::string(assets::DEFAULT_CONTREPARTIE)
                                    : domain::trim(contrepartie);
    data::AccountStore accounts(db);
    if (!accounts.name(account))
        throw ValueError(fmt::format("Compte de contrepartie « {} » inexistant.", account));
    // The price must land on a third-party or treasury account: 411 and 521 pass, 701 does not.
    if (!account.starts_with('4') && !account.starts_with('5'))
        throw ValueError(fmt::format(
            "Le compte « {} » ne peut pas recevoir le prix de cession (trésorerie classe 5 ou "
            "tiers classe 4).",
            account));
    // Both disposal accounts must exist even if no price entry follows.
    for (const std::string_view code : {assets::VNC_CESSION_ACCOUNT, assets::PRIX_CESSION_ACCOUNT})
        if (!accounts.name(code))
            throw ValueError(fmt::format(
                "Compte de cession « {} » absent du plan comptable : appliquez le plan Standard "
                "à jour avant de céder.",
                code));

    assets::DisposalEntries entries = assets::disposal_entries(asset, f, account);
    data::Repository& repo = service_.repo();
    data::AssetStore store(db);
    CessionResult result{*asset.id, asset.name, f, std::nullopt, std::nullopt, std::nullopt};
    const std::string currency = service_.currency();
    // The depreciation still due is recorded under the disposal year with its entry id.
    // cession_undo_preview() relies on that id to recognise it as part of the disposal.
    if (entries.dotation) {
        entries.dotation->currency = currency;
        result.dotation_entry_id = repo.post(*entries.dotation, domain::Permission::Post);
        store.record_dotation({*asset.id, year_of(date), f.complement, result.dotation_entry_id});
    }
    // Unlike the other two, this entry is not optional, so each disposal posts at least one.
    entries.sortie.currency = currency;
    result.sortie_entry_id = repo.post(entries.sortie, domain::Permission::Post);
    if (entries.prix) {
        entries.prix->currency = currency;
        result.prix_entry_id = repo.post(*entries.prix, domain::Permission::Post);
    }
    // The asset stays in the register; its stored disposal date is what later takes it out of the
    // yearly depreciation and gives the undo its year.
    store.set_disposal(*asset.id, date, price);
    service_.audit("cession immobilisation", assets::disposal_audit_detail(asset, f));
    tx.commit();
    service_.mark_chain();
    return result;
}

// Gathers what an undo would touch, without changing anything. A closed year is reported here as a
// flag and becomes an error only in undo_cession().
CessionUndoPreview Assets::cession_undo_preview(domain::AssetId id) {
    data::AssetStore store(service_.db());
    assets::Asset asset = require_asset(store, id);
    if (!asset.disposal_date)
        throw ValueError(fmt::format("« {} » n'a pas été cédée.", asset.name));
    CessionUndoPreview p;
    p.year = year_of(*asset.disposal_date);
    // The entries are found again through the reference derived from the asset's id, not through a
    // stored list.
    p.entry_ids = store.entries_with_reference(assets::disposal_reference(id));
    const std::map<std::int64_t, std::string> numbers = service_.repo().entry_numbers(p.entry_ids);
    for (const std::int64_t entry : p.entry_ids) {
        const auto it = numbers.find(entry);
        // An entry without a number is shown by its id, so the list of numbers keeps the same
        // length and order as the ids.
        p.entry_numbers.push_back(it == numbers.end() ? std::to_string(entry) : it->second);
    }
    p.closed = data::ClosureStore(service_.db()).closed(p.year);
    // The year's depreciation is dropped only if its entry belongs to the disposal. With disposal
    // entries 50, 51 and 52, a record pointing to 50 goes; one pointing to 40, posted earlier by
    // post_dotations(), stays along with its entry.
    if (const auto record = store.dotation(id, p.year); record && record->entry_id)
        p.dotation_to_drop = std::ranges::find(p.entry_ids, *record->entry_id) != p.entry_ids.end();
    p.asset = std::move(asset);
    return p;
}

CessionUndoResult Assets::undo_cession(domain::AssetId id) {
    service_.require(domain::Permission::Delete);
    data::Database& db = service_.db();
    data::Transaction tx(db);
    // Read inside the transaction, so the list of entries to delete matches the book being
    // changed.
    const CessionUndoPreview p = cession_undo_preview(id);
    if (p.closed)
        throw ValueError(fmt::format(
            "L'exercice {} est clôturé : rouvrez-le pour annuler cette cession.", p.year));
    // Taken before anything is deleted, because the last step needs the seals as they stood
    // beforehand.
    const std::vector<data::SealRecord> held = holding_seals(service_);
    data::AssetStore store(db);
    // The record names an entry that is about to disappear, so it is removed first.
    if (p.dotation_to_drop) store.remove_dotation(id, p.year);
    // Newest first; the chain is rebuilt once, after the last.
    std::vector<std::int64_t> newest_first(p.entry_ids.rbegin(), p.entry_ids.rend());
    // Documents are released while their entries still exist; the deletion follows as a single
    // call for the whole list.
    for (const std::int64_t entry : newest_first) data::release_entry_documents(db, entry);
    service_.repo().delete_entries(newest_first);
    // With the disposal cleared, the asset counts as in service again: it can take part in yearly
    // depreciation and be disposed of anew.
    store.clear_disposal(id);
    const int n = static_cast<int>(p.entry_ids.size());
    service_.audit("annulation cession",
                   fmt::format("{} — {} écriture(s) supprimée(s)", p.asset.name, n));
    // Runs after the deletions but before the commit, so the seals and the entries they cover
    // change together.
    reissue_disturbed_seals(service_, held,
                            fmt::format("annulation de la cession de « {} »", p.asset.name));
    tx.commit();
    return {id, p.asset.name, n, p.year};
}

}  // namespace ledrino::service
