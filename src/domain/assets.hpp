#pragma once
// Fixed assets: the checks of an asset, its depreciation plan (straight-line or
// declining balance, prorated by whole months in the first year), the
// prorated amount of a disposal year, what a disposal posts, and the yearly
// depreciation entry of the whole register. Amounts are exact minor units:
// every plan amount is one exact fraction rounded to the nearest minor unit,
// ties to even.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/id.hpp"

namespace ledrino::domain::assets {

inline constexpr std::string_view LINEAIRE = "lineaire";
inline constexpr std::string_view DEGRESSIF = "degressif";
inline constexpr std::string_view DEFAULT_AMORT_ACCOUNT = "2831";
inline constexpr std::string_view DEFAULT_DOTATION_ACCOUNT = "681";
inline constexpr std::string_view DEFAULT_CONTREPARTIE = "521";
// Net book value of disposed assets, and the disposal proceeds (HAO).
inline constexpr std::string_view VNC_CESSION_ACCOUNT = "812";
inline constexpr std::string_view PRIX_CESSION_ACCOUNT = "822";
inline constexpr std::string_view DOTATION_JOURNAL = "OD";
inline constexpr std::string_view DISPOSAL_JOURNAL = "OD";

// "AMORT-2025" and "CESSION-7".
std::string dotation_reference(int year);
std::string disposal_reference(AssetId asset_id);

// "linéaire" / "dégressif".
std::string_view method_label(std::string_view method);
bool is_method(std::string_view method);
// 1.5 up to 4 years, 2.0 for 5 or 6, 2.5 above.
double degressif_coefficient(int duration_years);

struct ScheduleRow {
    int year = 0;
    std::int64_t base = 0;  // the asset's cost
    std::int64_t dotation = 0;
    std::int64_t cumul = 0;
    std::int64_t vnc = 0;

    friend bool operator==(const ScheduleRow&, const ScheduleRow&) = default;
};

struct Asset {
    std::optional<AssetId> id{};
    std::string name{};
    std::string category_account{};
    Date acquisition_date{};
    std::int64_t cost = 0;
    int duration_years = 0;
    std::string method{LINEAIRE};
    std::int64_t residual = 0;
    std::string amort_account{DEFAULT_AMORT_ACCOUNT};
    std::string dotation_account{DEFAULT_DOTATION_ACCOUNT};
    std::optional<Date> disposal_date{};
    std::int64_t disposal_price = 0;

    bool is_disposed() const { return disposal_date.has_value(); }
    std::int64_t base() const { return cost - residual; }
    double linear_rate() const { return duration_years > 0 ? 1.0 / duration_years : 0.0; }
    int acquisition_year() const { return static_cast<int>(acquisition_date.year()); }

    // The plan; for a disposed asset it stops at the disposal year, whose
    // amount is prorated to the disposal date.
    std::vector<ScheduleRow> schedule() const;
    // The plan's amount of that year, 0 when none.
    std::int64_t dotation_for(int year) const;
    // The accumulated amount of the last row up to that year, 0 before the first.
    std::int64_t cumul_through(int year) const;
    std::int64_t vnc_at(int year) const { return cost - cumul_through(year); }
    // Whole months held in the year of `upto`, from January (or the
    // acquisition month in the acquisition year) through its month; 0 before
    // the acquisition year.
    int prorata_months(Date upto) const;
    double prorata_fraction(Date upto) const { return prorata_months(upto) / 12.0; }
};

// The plan of the asset as if it stayed in service.
std::vector<ScheduleRow> normal_schedule(const Asset& asset);

// The depreciation of the year of `date` up to that date. In a later year it
// is the plan's amount × months held ÷ 12; in the acquisition year it is
// prorated once: the full first-year amount × the months from the acquisition
// month through the date's month ÷ 12 (never the already prorated first year
// prorated again).
std::int64_t disposal_year_amount(const Asset& asset, Date date);

// Refusals of an asset as typed (name, method, negative or zero amounts and
// duration, residual value); accounts are checked against the chart by the caller.
void validate_asset(const Asset& asset);

// What a disposal would post.
struct DisposalFigures {
    Date date{};
    std::int64_t cumul_posted = 0;  // depreciation really on the 28x account
    std::int64_t complement = 0;    // prorated depreciation of the disposal year
    std::int64_t cumul = 0;
    std::int64_t vnc = 0;
    std::int64_t price = 0;
    std::int64_t plus_value = 0;  // price − net book value, negative for a loss
};

// Checks the date (not before the acquisition) and the price (not negative);
// the complement is 0 when the disposal year's depreciation is already posted.
DisposalFigures disposal_figures(const Asset& asset, Date date, std::int64_t price,
                                 std::int64_t cumul_posted, bool disposal_year_posted);

// The disposal's entries, in posting order: the complementary depreciation
// (when not 0), the asset's removal, the price (when not 0). Journal OD,
// reference CESSION-{id}, dated the disposal date, validated.
struct DisposalEntries {
    std::optional<JournalEntry> dotation{};
    JournalEntry sortie{};
    std::optional<JournalEntry> prix{};
};
DisposalEntries disposal_entries(const Asset& asset, const DisposalFigures& figures,
                                 std::string_view contrepartie);

// One asset's amount in the yearly depreciation.
struct DotationShare {
    std::string dotation_account;
    std::string amort_account;
    std::int64_t amount = 0;
};
// Debits by expense account then credits by 28x account, each summed in order
// of first appearance; 31 December, OD, AMORT-{year}. Nothing when the shares
// add up to nothing.
std::optional<JournalEntry> dotation_entry(int year, const std::vector<DotationShare>& shares);

// Audit detail of a disposal: "{name} le {date} — VNC {vnc}, prix {price},
// {plus|moins}-value {abs}".
std::string disposal_audit_detail(const Asset& asset, const DisposalFigures& figures);

}  // namespace ledrino::domain::assets
