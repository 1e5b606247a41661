/*
 * Builds budget rows by folding each account's stored lines into one amount and looking up its
 * actual sums. The budget lines drive the result: an account with movements but no budget line
 * does not appear.
 */
#include "reports/budget_report.hpp"

#include "domain/errors.hpp"

namespace ledrino::reports {

namespace {

std::int64_t add(std::int64_t a, std::int64_t b) {
    if (__builtin_add_overflow(a, b, &a))
        throw domain::ConversionError("Montant trop grand pour être additionné.");
    return a;
}

std::int64_t sub(std::int64_t a, std::int64_t b) {
    if (__builtin_sub_overflow(a, b, &a))
        throw domain::ConversionError("Montant trop grand pour être soustrait.");
    return a;
}

}  // namespace

domain::Budget budget_from_rows(int year, std::optional<int> month,
                                const std::vector<domain::BudgetLine>& lines,
                                const std::map<std::string, ActualSums>& actuals) {
    domain::Budget budget{year, month, {}, {}};
    // The inner loop moves i past the whole account; ungrouped lines would yield several rows for
    // one account, each with the full actual amount.
    for (std::size_t i = 0; i < lines.size();) {
        // The rows of one account are together (ordered by code).
        const domain::BudgetLine& first = lines[i];
        std::int64_t monthly = 0;
        std::int64_t yearly = 0;
        for (; i < lines.size() && lines[i].account_code == first.account_code; ++i) {
            // For a single month every row counts here. For a year, month 0 marks the yearly row:
            // monthly rows of 100 and 50 beside a yearly 200 give 150, and the 200 is used only if
            // the monthly sum is 0.
            if (month || lines[i].month != 0)
                monthly = add(monthly, lines[i].amount);
            else
                yearly = add(yearly, lines[i].amount);
        }
        domain::BudgetRow row{first.account_code, first.account_name,
                              monthly != 0 || month ? monthly : yearly, 0};
        const bool product = first.account_code.starts_with('7');
        if (const auto found = actuals.find(first.account_code); found != actuals.end()) {
            const ActualSums& sums = found->second;
            row.actual = product ? sub(sums.credit, sums.debit) : sub(sums.debit, sums.credit);
        }
        (product ? budget.produits : budget.charges).push_back(std::move(row));
    }
    return budget;
}

}  // namespace ledrino::reports
