/*
 * Turns per-account debit and credit sums into a year's income figures set beside those of the
 * year before. The rows of both years pass through the same reduction to class and group totals,
 * from which the headline lines, the result and the group lines are then read. That calculation
 * takes plain rows and needs no database; a thin wrapper fetches them. Sums are 64-bit with
 * overflow checks that throw, so a total is either exact or refused.
 */
#include "reports/activity.hpp"

#include <fmt/format.h>

#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"

namespace ledrino::reports {

namespace {

struct Label {
    std::string_view prefix;
    std::string_view label;
};

// Looked up by exact match. Groups 74 and 76 have no entry and so come out as "Autres".
constexpr Label GROUP_LABELS[] = {
    {"70", "Ventes"},
    {"71", "Subventions d'exploitation"},
    {"72", "Production immobilisée"},
    {"73", "Variations de stocks"},
    {"75", "Autres produits"},
    {"77", "Revenus financiers"},
    {"78", "Reprises de provisions"},
    {"79", "Transferts de charges"},
    {"60", "Achats"},
    {"61", "Transports"},
    {"62", "Services extérieurs A"},
    {"63", "Services extérieurs B"},
    {"64", "Impôts et taxes"},
    {"65", "Autres charges"},
    {"66", "Charges de personnel"},
    {"67", "Frais financiers"},
    {"68", "Dotations aux amortissements"},
    {"69", "Dotations aux provisions financières"},
};

// A report total beyond the 64-bit range says so instead of wrapping.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        throw domain::ValueError(std::string(domain::TOTAL_TOO_LARGE_TO_SHOW));
    return out;
}

std::int64_t subtract(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        throw domain::ValueError(std::string(domain::TOTAL_TOO_LARGE_TO_SHOW));
    return out;
}

// Natural amounts of one year: [0] class 6, [1] class 7, then per group 60…79
// at index 10 + group − 60.
struct YearAmounts {
    std::array<std::int64_t, 22> values{};
    std::int64_t& of_class(int c) { return values[c == 6 ? 0 : 1]; }
    // Groups follow the two class slots: 60 is at 2, 70 at 12 and 79 at 21, the last of the 22.
    // There is no bounds check, so g must lie in 60 to 79.
    std::int64_t& of_group(int g) { return values[static_cast<std::size_t>(2 + g - 60)]; }
};

YearAmounts natural_amounts(std::span<const data::AccountTotals> rows) {
    YearAmounts out;
    for (const auto& row : rows) {
        if (row.code.empty() || (row.code[0] != '6' && row.code[0] != '7')) continue;
        const int account_class = row.code[0] - '0';
        const std::int64_t natural =
            account_class == 7 ? subtract(row.credit, row.debit) : subtract(row.debit, row.credit);
        out.of_class(account_class) = add(out.of_class(account_class), natural);
        // A code such as "7" or "6X" has no group: it still counts in its class total, so the
        // groups may add up to less than the class.
        if (row.code.size() < 2 || row.code[1] < '0' || row.code[1] > '9') continue;
        const int group = account_class * 10 + (row.code[1] - '0');
        out.of_group(group) = add(out.of_group(group), natural);
    }
    return out;
}

}  // namespace

domain::Decimal ActivityLine::variation_pct(int places) const {
    if (previous == 0) return domain::Decimal(current == 0 ? 0 : 100);
    // Dividing by the absolute value keeps the sign of the change: from −200 to 100 the change is
    // 300, and 300 × 100 ÷ 200 gives 150.
    const domain::Decimal change = domain::Decimal(current) - domain::Decimal(previous);
    return (change * domain::Decimal(100))
        .divide(domain::Decimal(previous).abs(), places, domain::Rounding::HalfEven);
}

std::string_view group_label(std::string_view prefix) {
    for (const auto& [code, label] : GROUP_LABELS)
        if (code == prefix) return label;
    return "Autres";
}

ActivityReport activity_from_rows(int year, std::span<const data::AccountTotals> current,
                                  std::span<const data::AccountTotals> previous) {
    YearAmounts now = natural_amounts(current), before = natural_amounts(previous);
    ActivityReport report;
    report.year = year;
    report.revenue = {"Chiffre d'affaires (70)", now.of_group(70), before.of_group(70)};
    report.produits = {"Total produits (cl.7)", now.of_class(7), before.of_class(7)};
    report.charges = {"Total charges (cl.6)", now.of_class(6), before.of_class(6)};
    report.resultat = {"Résultat de l'exercice", subtract(now.of_class(7), now.of_class(6)),
                       subtract(before.of_class(7), before.of_class(6))};
    for (int first : {70, 60}) {
        for (int group = first; group < first + 10; ++group) {
            const std::int64_t a = now.of_group(group), b = before.of_group(group);
            // A group whose debits and credits cancel out in both years is dropped just like one
            // without lines.
            if (a == 0 && b == 0) continue;
            const std::string prefix = std::to_string(group);
            report.groups.push_back({fmt::format("{} — {}", prefix, group_label(prefix)), a, b});
        }
    }
    return report;
}

namespace {

std::vector<data::AccountTotals> income_rows(data::Database& db, int year) {
    // With the closing entry counted, the class 6 and 7 accounts it empties would show nothing for
    // a closed year.
    const data::ScopeFilter filter = scope_filter(Scope(year), {.pre_closing = true});
    auto rows = data::account_totals(db, filter, std::string_view("6"));
    auto products = data::account_totals(db, filter, std::string_view("7"));
    rows.insert(rows.end(), std::make_move_iterator(products.begin()),
                std::make_move_iterator(products.end()));
    return rows;
}

}  // namespace

ActivityReport activity_report(data::Database& db, int year) {
    // Year 1 is refused because the comparison would need year 0.
    if (year < 2 || year > 9999)
        throw domain::ValueError(fmt::format("Exercice hors plage : {}.", year));
    return activity_from_rows(year, income_rows(db, year), income_rows(db, year - 1));
}

// Both sides are returned unnetted, so the caller picks the sense; no matching account gives (0,
// 0).
std::pair<std::int64_t, std::int64_t> group_balance(data::Database& db, std::string_view prefix,
                                                    const Scope& scope, bool pre_closing) {
    const auto rows =
        data::account_totals(db, scope_filter(scope, {.pre_closing = pre_closing}), prefix);
    std::int64_t debit = 0, credit = 0;
    for (const auto& row : rows) {
        debit = add(debit, row.debit);
        credit = add(credit, row.credit);
    }
    return {debit, credit};
}

}  // namespace ledrino::reports
