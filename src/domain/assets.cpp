/*
 * Computes depreciation plans and turns them, or a disposal, into journal entries. normal_schedule
 * picks the straight-line or declining plan; Asset::schedule cuts that plan at the disposal year
 * and takes its last amount from disposal_year_amount. For a disposal, disposal_figures works out
 * the amounts from what is already posted, and disposal_entries writes them as up to three
 * entries. dotation_entry groups the yearly amounts of many assets into one entry. Nothing is
 * stored here: plans are rebuilt from the asset on each call.
 */
#include "domain/assets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain::assets {

namespace {

// Products such as amount × coefficient × months can exceed 64 bits, so they are formed in 128.
// __extension__ silences the pedantic warning about the non-standard type.
__extension__ using int128 = __int128;

// The longest useful life accepted: a plan has at most duration + 3 rows.
constexpr int MAX_DURATION_YEARS = 100;

// num ÷ den to the nearest integer, an exact half to the even neighbour (den > 0).
std::int64_t round_half_even(int128 num, int128 den) {
    // Working on the magnitude makes rounding symmetric around zero: 5/2 gives 2, 7/2 gives 4 and
    // -5/2 gives -2.
    const bool negative = num < 0;
    if (negative) num = -num;
    int128 q = num / den;
    const int128 r = num % den;
    if (2 * r > den || (2 * r == den && q % 2 == 1)) ++q;
    return static_cast<std::int64_t>(negative ? -q : q);
}

// The declining-balance coefficient as a fraction: 3/2, 2/1 or 5/2.
struct Coefficient {
    int num;
    int den;
};
Coefficient coefficient(int duration) {
    if (duration <= 4) return {3, 2};
    if (duration <= 6) return {2, 1};
    return {5, 2};
}

int month_of(Date date) {
    return static_cast<int>(static_cast<unsigned>(date.month()));
}

int year_of(Date date) {
    return static_cast<int>(date.year());
}

// Guards the divisions by the duration in both plans. validate_asset accepts a duration of 0 and a
// residual value at or above the cost; such assets simply have no plan.
bool has_plan(const Asset& a) {
    return a.duration_years >= 1 && a.base() > 0;
}

// The first year is prorated by months, so its shortfall moves to an extra row at the end. With a
// base of 120000 over 5 years from October, the first row is 120000 × 3 ÷ 60 = 6000, four rows of
// 24000 follow, and a sixth takes the last 18000.
std::vector<ScheduleRow> straight_line(const Asset& a) {
    std::vector<ScheduleRow> rows;
    const std::int64_t base = a.base();
    const int duration = a.duration_years;
    // The acquisition month counts in full whatever the day: January gives 12, December 1.
    const int first_months = 12 - month_of(a.acquisition_date) + 1;
    std::int64_t remaining = base;
    std::int64_t cumul = 0;
    for (int i = 0; remaining > 0 && i < duration + 3; ++i) {
        std::int64_t amount =
            i == 0 ? round_half_even(int128(base) * first_months, int128(duration) * 12)
                   : round_half_even(base, duration);
        // Keeps the last row from going past the base.
        amount = std::min(amount, remaining);
        // An annual amount under half a minor unit would never finish the plan.
        if (amount <= 0) amount = remaining;
        remaining -= amount;
        cumul += amount;
        // The book value starts from the cost, not the base, so a plan that has used up its base
        // ends at the residual value.
        rows.push_back({a.acquisition_year() + i, a.cost, amount, cumul, a.cost - cumul});
    }
    return rows;
}

// Each later year takes the larger of the declining and straight-line rates, compared by
// cross-multiplication to stay in integers. For 100000 over 5 years from January, at 2/1: 40000,
// 24000 and 14400 are declining; with 2 years left, 2 × 2 is below 5, so the remaining 21600 is
// split into 10800 and 10800.
std::vector<ScheduleRow> declining_balance(const Asset& a) {
    std::vector<ScheduleRow> rows;
    const int duration = a.duration_years;
    const Coefficient c = coefficient(duration);
    const int first_months = 12 - month_of(a.acquisition_date) + 1;
    std::int64_t value = a.base();
    std::int64_t cumul = 0;
    int years_left = duration;
    for (int i = 0; value > 0 && i < duration + 3; ++i) {
        std::int64_t amount = 0;
        if (years_left > 0) {
            // declining = value × c ÷ duration; straight-line = value ÷ years left.
            if (i == 0)
                amount = round_half_even(int128(value) * c.num * first_months,
                                         int128(c.den) * duration * 12);
            else if (int128(c.num) * years_left >= int128(c.den) * duration)
                amount = round_half_even(int128(value) * c.num, int128(c.den) * duration);
            else
                amount = round_half_even(value, years_left);
        } else {
            // Reached with a duration of 1, since in longer plans the year with one year left
            // already takes the whole value. Bought in July, 100000 gives 100000 × 3 × 6 ÷ 24 =
            // 75000, then 25000 here.
            amount = value;
        }
        // The cap matters for a duration of 1 bought in January, where the coefficient alone would
        // give one and a half times the value.
        amount = std::min(amount, value);
        // An amount rounded down to zero would leave the value unchanged, so the row takes all
        // that remains.
        if (amount <= 0) amount = value;
        value -= amount;
        cumul += amount;
        rows.push_back({a.acquisition_year() + i, a.cost, amount, cumul, a.cost - cumul});
        --years_left;
    }
    return rows;
}

}  // namespace

std::string dotation_reference(int year) {
    return fmt::format("AMORT-{}", year);
}

std::string disposal_reference(AssetId asset_id) {
    return fmt::format("CESSION-{}", asset_id.value());
}

// Does not check its argument: an unknown method reads as straight-line, just as normal_schedule
// treats it. is_method is the check.
std::string_view method_label(std::string_view method) {
    return method == DEGRESSIF ? "dégressif" : "linéaire";
}

bool is_method(std::string_view method) {
    return method == LINEAIRE || method == DEGRESSIF;
}

// The plans use the integer fraction rather than this double, which keeps their amounts exact.
double degressif_coefficient(int duration_years) {
    const Coefficient c = coefficient(duration_years);
    return static_cast<double>(c.num) / c.den;
}

std::vector<ScheduleRow> normal_schedule(const Asset& asset) {
    if (!has_plan(asset)) return {};
    return asset.method == DEGRESSIF ? declining_balance(asset) : straight_line(asset);
}

// Both end months count and days are ignored: acquired 20 March, a date of 5 May gives 3. The max
// covers a date in an earlier month of the acquisition year.
int Asset::prorata_months(Date upto) const {
    const int year = year_of(upto);
    if (year < acquisition_year()) return 0;
    const int from = year == acquisition_year() ? month_of(acquisition_date) : 1;
    return std::max(0, month_of(upto) - from + 1);
}

std::int64_t disposal_year_amount(const Asset& asset, Date date) {
    if (!has_plan(asset)) return 0;
    const int year = year_of(date);
    const int months = asset.prorata_months(date);
    if (year != asset.acquisition_year()) {
        std::int64_t planned = 0;
        // Reads the uncut plan because Asset::schedule itself calls this function for a disposed
        // asset; using it here would recurse. A year with no row leaves 0.
        for (const ScheduleRow& row : normal_schedule(asset))
            if (row.year == year) planned = row.dotation;
        // A planned 24000 with a disposal in June gives 24000 × 6 ÷ 12 = 12000.
        return round_half_even(int128(planned) * months, 12);
    }
    // The full first-year amount, before its own proration, prorated once.
    const std::int64_t base = asset.base();
    const int duration = asset.duration_years;
    std::int64_t amount = 0;
    if (asset.method == DEGRESSIF) {
        const Coefficient c = coefficient(duration);
        amount = round_half_even(int128(base) * c.num * months, int128(c.den) * duration * 12);
    } else {
        amount = round_half_even(int128(base) * months, int128(duration) * 12);
    }
    // Needed for a declining plan of 1 year, where twelve months would give 1.5 times the base.
    return std::min(amount, base);
}

std::vector<ScheduleRow> Asset::schedule() const {
    std::vector<ScheduleRow> rows = normal_schedule(*this);
    if (!disposal_date) return rows;
    const int year = year_of(*disposal_date);
    // Rows are in ascending years, so after this the disposal year, if the plan reaches it, is the
    // last row. If the plan ended earlier, the remaining rows stay as they are.
    std::erase_if(rows, [&](const ScheduleRow& row) { return row.year > year; });
    if (!rows.empty() && rows.back().year == year) {
        rows.back().dotation = disposal_year_amount(*this, *disposal_date);
        // The running total and book value must be rebuilt once the last amount has changed.
        std::int64_t cumul = 0;
        for (ScheduleRow& row : rows) {
            cumul += row.dotation;
            row.cumul = cumul;
            row.vnc = cost - cumul;
        }
    }
    return rows;
}

std::int64_t Asset::dotation_for(int year) const {
    for (const ScheduleRow& row : schedule())
        if (row.year == year) return row.dotation;
    return 0;
}

std::int64_t Asset::cumul_through(int year) const {
    std::int64_t cumul = 0;
    for (const ScheduleRow& row : schedule()) {
        // Relies on the ascending order of the rows. A year after the end of the plan gets the
        // last row's total.
        if (row.year > year) break;
        cumul = row.cumul;
    }
    return cumul;
}

// Throws at the first broken rule, so the order decides which message the user sees.
void validate_asset(const Asset& a) {
    if (trim(a.name).empty()) throw ValueError("La désignation de l'immobilisation est requise.");
    if (!is_method(a.method))
        throw ValueError(fmt::format(
            "Méthode d'amortissement inconnue : « {} » (lineaire ou degressif).", a.method));
    if (a.cost <= 0) throw ValueError("Le coût d'acquisition doit être positif.");
    if (a.residual < 0) throw ValueError("La valeur résiduelle ne peut pas être négative.");
    if (a.duration_years < 0)
        throw ValueError("La durée d'amortissement ne peut pas être négative.");
    if (a.duration_years > MAX_DURATION_YEARS)
        throw ValueError(fmt::format("La durée d'amortissement ne peut pas dépasser {} ans.",
                                     MAX_DURATION_YEARS));
}

// Starts from the depreciation really posted, not from the plan. With a cost of 120000, no
// residual value, 48000 posted and a complement of 12000, the total is 60000 and the book value
// 60000; a price of 70000 then gives a gain of 10000.
DisposalFigures disposal_figures(const Asset& asset, Date date, std::int64_t price,
                                 std::int64_t cumul_posted, bool disposal_year_posted) {
    if (date < asset.acquisition_date)
        throw ValueError("La date de cession précède la date d'acquisition.");
    if (price < 0) throw ValueError("Le prix de cession ne peut pas être négatif.");
    DisposalFigures f;
    f.date = date;
    f.cumul_posted = cumul_posted;
    if (!disposal_year_posted) {
        // Limits the complement to what is left of the base, and to 0 when the posted amount
        // already exceeds it.
        const std::int64_t room = std::max<std::int64_t>(0, asset.base() - cumul_posted);
        f.complement = std::min(disposal_year_amount(asset, date), room);
    }
    f.cumul = cumul_posted + f.complement;
    f.vnc = asset.cost - f.cumul;
    f.price = price;
    f.plus_value = price - f.vnc;
    return f;
}

DisposalEntries disposal_entries(const Asset& asset, const DisposalFigures& f,
                                 std::string_view contrepartie) {
    const std::string reference = disposal_reference(asset.id.value_or(AssetId{}));
    const auto make = [&](std::string description) {
        JournalEntry e;
        e.entry_date = f.date;
        e.journal_code = std::string(DISPOSAL_JOURNAL);
        e.description = std::move(description);
        e.reference = reference;
        return e;
    };
    DisposalEntries out;
    if (f.complement != 0) {
        JournalEntry e = make(fmt::format("Dotation complémentaire — {} (cession)", asset.name));
        e.lines.emplace_back(asset.dotation_account, "Dotation au prorata", f.complement, 0);
        e.lines.emplace_back(asset.amort_account, "Dotation au prorata", 0, f.complement);
        e.validate();
        out.dotation = std::move(e);
    }
    // This entry balances because the book value was computed as cost minus accumulated
    // depreciation: debits of 60000 and 60000 face a credit of 120000. Figures passed in must
    // therefore come from the same asset. Zero debits are left out.
    out.sortie = make(fmt::format("Cession — sortie de l'actif : {}", asset.name));
    if (f.cumul != 0)
        out.sortie.lines.emplace_back(asset.amort_account, "Reprise des amortissements", f.cumul,
                                      0);
    if (f.vnc != 0)
        out.sortie.lines.emplace_back(std::string(VNC_CESSION_ACCOUNT), "Valeur comptable cédée",
                                      f.vnc, 0);
    out.sortie.lines.emplace_back(asset.category_account, "Sortie de l'immobilisation", 0,
                                  asset.cost);
    out.sortie.validate();
    if (f.price != 0) {
        JournalEntry e = make(fmt::format("Cession — prix de vente : {}", asset.name));
        e.lines.emplace_back(std::string(contrepartie), "Prix de cession", f.price, 0);
        e.lines.emplace_back(std::string(PRIX_CESSION_ACCOUNT), "Prix de cession", 0, f.price);
        e.validate();
        out.prix = std::move(e);
    }
    return out;
}

std::optional<JournalEntry> dotation_entry(int year, const std::vector<DotationShare>& shares) {
    // Lists of pairs rather than a map, because the entry's lines keep the order in which accounts
    // first appear.
    std::vector<std::pair<std::string, std::int64_t>> debits;
    std::vector<std::pair<std::string, std::int64_t>> credits;
    const auto add = [](auto& sums, const std::string& account, std::int64_t amount) {
        for (auto& [code, total] : sums)
            if (code == account) {
                total += amount;
                return;
            }
        sums.emplace_back(account, amount);
    };
    for (const DotationShare& share : shares) {
        // A skipped share is dropped from both lists, so total debits and total credits stay
        // equal.
        if (share.amount <= 0) continue;
        add(debits, share.dotation_account, share.amount);
        add(credits, share.amort_account, share.amount);
    }
    // Checking one list is enough, as both are filled together.
    if (debits.empty()) return std::nullopt;
    const std::string description = fmt::format("Dotations aux amortissements {}", year);
    JournalEntry e;
    e.entry_date = *make_date(year, 12, 31);
    e.journal_code = std::string(DOTATION_JOURNAL);
    e.description = description;
    e.reference = dotation_reference(year);
    for (const auto& [code, amount] : debits) e.lines.emplace_back(code, description, amount, 0);
    for (const auto& [code, amount] : credits) e.lines.emplace_back(code, description, 0, amount);
    e.validate();
    return e;
}

// The word carries the sign, so the amount is printed without it: -500 reads "moins-value 500" and
// 0 counts as "plus". Amounts appear in minor units.
std::string disposal_audit_detail(const Asset& asset, const DisposalFigures& f) {
    return fmt::format("{} le {} — VNC {}, prix {}, {}-value {}", asset.name, iso_date(f.date),
                       f.vnc, f.price, f.plus_value >= 0 ? "plus" : "moins",
                       f.plus_value < 0 ? -f.plus_value : f.plus_value);
}

}  // namespace ledrino::domain::assets
