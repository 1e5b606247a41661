#pragma once
// The activity report: a year's revenue, income, expenses and result against
// the year before, and the same per two-digit account group, each with its
// variation. Amounts are minor units in their natural sense (class 7: credit −
// debit; class 6: debit − credit), the closing entry left out.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/report_queries.hpp"
#include "domain/decimal.hpp"
#include "reports/period.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::reports {

struct ActivityLine {
    std::string label;
    std::int64_t current = 0;
    std::int64_t previous = 0;

    std::int64_t variation() const { return current - previous; }
    // variation ÷ |previous| × 100, rounded half-even to `places` decimals;
    // 0 when previous and current are both 0, 100 when only previous is 0.
    domain::Decimal variation_pct(int places = 1) const;

    friend bool operator==(const ActivityLine&, const ActivityLine&) = default;
};

struct ActivityReport {
    int year = 0;
    ActivityLine revenue;              // "Chiffre d'affaires (70)"
    ActivityLine produits;             // "Total produits (cl.7)"
    ActivityLine charges;              // "Total charges (cl.6)"
    ActivityLine resultat;             // "Résultat de l'exercice"
    std::vector<ActivityLine> groups;  // 70…79 then 60…69, those that moved in either year

    // The four headline lines in their order.
    std::array<const ActivityLine*, 4> headline() const {
        return {&revenue, &produits, &charges, &resultat};
    }
};

// The label of a two-digit group ("Ventes" for 70), "Autres" for a group without one.
std::string_view group_label(std::string_view prefix);

// From the per-account sums of classes 6 and 7 of each year (others ignored).
ActivityReport activity_from_rows(int year, std::span<const data::AccountTotals> current,
                                  std::span<const data::AccountTotals> previous);

// The year against the year before, from the kept sums.
ActivityReport activity_report(data::Database& db, int year);

// (Σ debit, Σ credit) of the lines in scope on every code beginning with `prefix`.
std::pair<std::int64_t, std::int64_t> group_balance(data::Database& db, std::string_view prefix,
                                                    const Scope& scope, bool pre_closing = false);

}  // namespace ledrino::reports
