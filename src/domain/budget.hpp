#pragma once
// Budgets: one amount per (year, account, month), month 0 standing for the
// whole year, in the account's natural sense, compared with what the books
// show. The arithmetic here is exact: rates are rounded half to even from the
// exact quotient, a yearly amount spread over months loses nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/decimal.hpp"

namespace ledrino::domain {

// A stored budget row with its account's title.
struct BudgetLine {
    int year = 0;
    std::string account_code;
    std::string account_name;
    int month = 0;  // 0 = the whole year, 1..12 one month
    std::int64_t amount = 0;
    std::string note;
    friend bool operator==(const BudgetLine&, const BudgetLine&) = default;
};

// actual ÷ budget × 100 with `places` decimals, ties to the even neighbour;
// with no budget: 0 when nothing happened either, else 100.
Decimal budget_rate(std::int64_t actual, std::int64_t budget, int places = 1);

struct BudgetRow {
    std::string code;
    std::string name;
    std::int64_t budget = 0;
    std::int64_t actual = 0;

    std::int64_t ecart() const { return actual - budget; }
    Decimal taux(int places = 1) const { return budget_rate(actual, budget, places); }
};

struct Budget {
    int year = 0;
    std::optional<int> month;  // absent: the whole year
    std::vector<BudgetRow> produits;
    std::vector<BudgetRow> charges;

    std::int64_t total_produits_budget() const;
    std::int64_t total_produits_actual() const;
    std::int64_t total_charges_budget() const;
    std::int64_t total_charges_actual() const;
    std::int64_t resultat_prevu() const { return total_produits_budget() - total_charges_budget(); }
    std::int64_t resultat_realise() const {
        return total_produits_actual() - total_charges_actual();
    }
};

// The twelve monthly shares of a yearly total: each month the total divided
// by 12 rounded down, December that plus the remainder, so the twelve add up
// exactly to the total (negative totals too).
std::array<std::int64_t, 12> spread_over_months(std::int64_t total);

// A year's actual times a factor, to the nearest minor unit, ties to even.
std::int64_t scaled_amount(std::int64_t actual, const Decimal& factor);

// The note of the rows a spread writes, and of a prefilled row.
inline constexpr const char* SPREAD_NOTE = "Réparti sur 12 mois";
std::string prefill_note(int source_year);

// Refuses a month outside 0..12 and a year outside 1..9999 (ValueError).
void check_budget_period(int year, int month);

}  // namespace ledrino::domain
