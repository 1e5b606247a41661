/*
 * Does the arithmetic behind a budget: totals per side, achievement rates, the monthly spread and
 * the scaling of past actuals. Amounts are integers in minor units; rates and scaling go through
 * Decimal and are rounded once, at the end. Totals raise an error on overflow instead of wrapping.
 */
#include "domain/budget.hpp"

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

std::int64_t checked_sum(std::int64_t total, std::int64_t amount) {
    if (__builtin_add_overflow(total, amount, &total))
        throw ConversionError("Montant trop grand pour être additionné.");
    return total;
}

// The member to add up is a template argument, so one loop serves both budget and actual. No rows
// give 0.
template <auto Field>
std::int64_t sum_of(const std::vector<BudgetRow>& rows) {
    std::int64_t total = 0;
    for (const BudgetRow& row : rows) total = checked_sum(total, row.*Field);
    return total;
}

}  // namespace

Decimal budget_rate(std::int64_t actual, std::int64_t budget, int places) {
    if (budget == 0) return Decimal(actual == 0 ? 0 : 100).round(places, Rounding::HalfEven);
    // Multiplying by 100 before dividing leaves a single rounding: 1 out of 3 gives 33.3.
    return (Decimal(actual) * Decimal(100)).divide(Decimal(budget), places, Rounding::HalfEven);
}

std::int64_t Budget::total_produits_budget() const {
    return sum_of<&BudgetRow::budget>(produits);
}
std::int64_t Budget::total_produits_actual() const {
    return sum_of<&BudgetRow::actual>(produits);
}
std::int64_t Budget::total_charges_budget() const {
    return sum_of<&BudgetRow::budget>(charges);
}
std::int64_t Budget::total_charges_actual() const {
    return sum_of<&BudgetRow::actual>(charges);
}

std::array<std::int64_t, 12> spread_over_months(std::int64_t total) {
    // Floor division, so a negative total also leaves a remainder in 0..11.
    std::int64_t share = total / 12;
    // C++ division truncates towards zero. For −14 it gives −1 with remainder −2, so the share
    // drops to −2 and December takes −14 + 22 = 8.
    if (total % 12 < 0) --share;
    std::array<std::int64_t, 12> months{};
    months.fill(share);
    months[11] = total - share * 11;
    return months;
}

std::int64_t scaled_amount(std::int64_t actual, const Decimal& factor) {
    // Ties go to the even unit: 5 × 0.5 = 2.5 gives 2.
    return (Decimal(actual) * factor).round(0, Rounding::HalfEven).to_int64();
}

std::string prefill_note(int source_year) {
    return fmt::format("D'après réalisé {}", source_year);
}

void check_budget_period(int year, int month) {
    if (year < 1 || year > 9999)
        throw ValueError(fmt::format("Exercice invalide : {} (attendu 1 à 9999).", year));
    if (month < 0 || month > 12)
        throw ValueError(
            fmt::format("Mois invalide : {} (attendu 0 pour l'année entière, ou 1 à 12).", month));
}

}  // namespace ledrino::domain
