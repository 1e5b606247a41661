/*
 * Builds the entries that end a financial year and start the next: the one that empties the income
 * and expense accounts into the result, the one that carries balance sheet balances forward, and
 * the one that allocates the result. The first digit of an account code decides how an account is
 * treated. The signed result from determination_resultat, positive for a profit, is the form that
 * balances_to_carry and affectation_resultat expect, and balances_to_carry yields the rows
 * build_anouveaux takes. Nothing is stored here; the remaining helpers tell which years are open
 * or closed and which accounts fit no class.
 */
#include "domain/closing.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

JournalEntry new_entry(Date date, std::string_view journal, std::string_view reference,
                       std::string_view description, std::string_view currency) {
    JournalEntry entry;
    entry.entry_date = date;
    entry.journal_code = std::string(journal);
    entry.reference = std::string(reference);
    entry.description = std::string(description);
    entry.currency = std::string(currency);
    return entry;
}

// An empty code gives '\0', which lies outside each digit range tested below, so it belongs to no
// class.
char first_digit(std::string_view code) {
    return code.empty() ? '\0' : code.front();
}

}  // namespace

bool is_compte_de_gestion(std::string_view code) {
    const char c = first_digit(code);
    return c == '6' || c == '7' || c == '8';
}

bool is_produit(std::string_view code) {
    const char c = first_digit(code);
    if (c == '7') return true;
    // Class 8 mixes income and expenses, so its first two digits decide. A bare "8" counts as an
    // expense.
    if (c != '8' || code.size() < 2) return false;
    return std::find(HAO_PRODUIT_PREFIXES.begin(), HAO_PRODUIT_PREFIXES.end(), code.substr(0, 2)) !=
           HAO_PRODUIT_PREFIXES.end();
}

// Reverses each income and expense balance, then posts the difference. With 701 at 1000 credit and
// 601 at 600 debit, the lines are 701 debit 1000 and 601 credit 600, and the profit account gets
// the missing 400 in credit.
ClosingEntry determination_resultat(Date entry_date, const std::vector<AccountTotals>& pnl_soldes,
                                    std::string_view benefice_account,
                                    std::string_view perte_account, std::string_view currency,
                                    std::string_view description) {
    JournalEntry entry = new_entry(entry_date, CLOSING_JOURNAL, CLOSING_REF, description, currency);
    std::int64_t income = 0;
    std::int64_t charges = 0;
    const std::string label(CLOSING_LINE_LABEL);
    for (const auto& row : pnl_soldes) {
        const std::int64_t net = row.debit - row.credit;
        // Balanced accounts and other classes are skipped, so the caller may pass a full trial
        // balance.
        if (net == 0 || !is_compte_de_gestion(row.code)) continue;
        // A balance is reversed: a debit balance by a credit line and the other way round.
        if (net < 0)
            entry.lines.emplace_back(row.code, label, -net, 0);
        else
            entry.lines.emplace_back(row.code, label, 0, net);
        // Net is debit minus credit, so income, normally in credit, is subtracted to count as
        // positive.
        if (is_produit(row.code))
            income -= net;
        else
            charges += net;
    }
    // With no balance to reverse there is no entry at all, as opposed to an entry with a zero
    // result.
    if (entry.lines.empty()) return {std::nullopt, 0};
    const std::int64_t resultat = income - charges;
    // At exactly zero the reversed lines already balance each other and no result line is added.
    if (resultat > 0)
        entry.lines.emplace_back(std::string(benefice_account), std::string(PROFIT_LINE_LABEL), 0,
                                 resultat);
    else if (resultat < 0)
        entry.lines.emplace_back(std::string(perte_account), std::string(LOSS_LINE_LABEL),
                                 -resultat, 0);
    // The check has to come before the entry is moved into the return value.
    entry.validate();
    return {std::move(entry), resultat};
}

std::optional<JournalEntry> build_anouveaux(Date entry_date,
                                            const std::vector<AccountBalance>& bs_soldes,
                                            std::string_view currency,
                                            std::string_view description) {
    JournalEntry entry = new_entry(entry_date, OPENING_JOURNAL, OPENING_REF, description, currency);
    const std::string label(CARRY_FORWARD_LINE_LABEL);
    for (const auto& row : bs_soldes) {
        // A row is expected to have one side filled; if both were, only the debit would be
        // carried. A row with two zeros writes no line.
        if (row.debit_balance != 0)
            entry.lines.emplace_back(row.code, label, row.debit_balance, 0);
        else if (row.credit_balance != 0)
            entry.lines.emplace_back(row.code, label, 0, row.credit_balance);
    }
    // One line alone cannot balance, so fewer than two means there is nothing to carry forward.
    if (entry.lines.size() < 2) return std::nullopt;
    entry.validate();
    return entry;
}

std::vector<AccountBalance> balances_to_carry(const std::vector<AccountTotals>& trial_balance,
                                              std::int64_t resultat,
                                              std::string_view benefice_account,
                                              std::string_view perte_account) {
    // Rows with the same code are merged, and the result account is created if the trial balance
    // lacks it.
    std::map<std::string, std::int64_t> net;  // debit balance − credit balance, in code order
    for (const auto& row : trial_balance) {
        const char c = first_digit(row.code);
        if (c < '1' || c > '5') continue;
        net[row.code] += row.debit - row.credit;
    }
    // The result is added on top, so the trial balance must not contain it already or it would
    // count twice. A profit of 400 on an account at 0 gives −400, carried as a credit of 400.
    if (resultat > 0) net[std::string(benefice_account)] -= resultat;
    if (resultat < 0) net[std::string(perte_account)] += -resultat;
    std::vector<AccountBalance> out;
    for (const auto& [code, amount] : net) {
        // Accounts whose net is zero match neither test and drop out.
        if (amount > 0) out.push_back({code, amount, 0});
        if (amount < 0) out.push_back({code, 0, -amount});
    }
    return out;
}

std::vector<std::string> unclosable_accounts(const std::vector<AccountTotals>& trial_balance) {
    std::vector<std::string> out;
    for (const auto& row : trial_balance) {
        const char c = first_digit(row.code);
        // Classes 1 to 5 are carried forward and 6 to 8 are reversed into the result. A balance
        // anywhere else would be in neither entry, so it is reported.
        if (c >= '1' && c <= '8') continue;
        if (row.debit != row.credit) out.push_back(row.code);
    }
    // std::unique only removes neighbours, hence the sort first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<int> open_year_before(int year, const std::vector<int>& years_with_entries,
                                    const std::set<int>& closed_years) {
    std::optional<int> latest;
    // The years may come in any order. For 2025, with entries in 2022, 2023 and 2024 and 2024
    // closed, the answer is 2023.
    for (int y : years_with_entries)
        if (y < year && !closed_years.contains(y) && (!latest || y > *latest)) latest = y;
    return latest;
}

std::vector<int> closed_years_after(int year, const std::set<int>& closed_years) {
    std::vector<int> out;
    // The set is in ascending order, so walking it backwards lists the latest year first.
    for (auto it = closed_years.rbegin(); it != closed_years.rend(); ++it)
        if (*it > year) out.push_back(*it);
    return out;
}

// Class 1 takes profits and losses alike; accounts in 46 take a share of a profit only.
bool may_receive_allocation(std::string_view code, bool profit) {
    if (first_digit(code) == '1') return true;
    return profit && code.starts_with("46");
}

JournalEntry affectation_resultat(Date entry_date, std::int64_t resultat,
                                  const std::vector<Allocation>& allocations,
                                  std::string_view benefice_account, std::string_view perte_account,
                                  std::string_view currency, std::string_view description) {
    if (resultat == 0) throw ValueError("Résultat nul : aucune affectation nécessaire.");
    // Negative amounts are refused before the sum, where they could offset an excess elsewhere and
    // still reach the right total.
    for (const auto& a : allocations)
        if (a.amount < 0) throw ValueError("Les montants d'affectation doivent être positifs.");
    const bool profit = resultat > 0;
    for (const auto& a : allocations)
        if (!may_receive_allocation(a.account, profit))
            throw ValueError(fmt::format(
                "Le compte {} ne peut pas recevoir l'affectation du résultat : {}", a.account,
                profit ? "un bénéfice va aux réserves, au report à nouveau (classe 1) ou aux "
                         "associés (46, dividendes à payer)."
                       : "une perte s'impute sur les capitaux propres (classe 1 : report à "
                         "nouveau, réserves)."));
    const std::int64_t absolute = profit ? resultat : -resultat;
    std::int64_t total = 0;
    bool fits = true;
    // Once an addition overflows, the && stops further ones. The total is then meaningless, so the
    // message shows "…" in its place.
    for (const auto& a : allocations)
        fits = fits && !__builtin_add_overflow(total, a.amount, &total);
    if (!fits || total != absolute)
        throw ValueError(
            fmt::format("Le total des affectations doit être égal au résultat ({} ≠ {}).",
                        fits ? fmt::to_string(total) : std::string("…"), absolute));
    JournalEntry entry =
        new_entry(entry_date, ALLOCATION_JOURNAL, ALLOCATION_REF, description, currency);
    // The result account is cleared by a line opposite to its balance. A profit of 400 split 300
    // and 100 gives one debit of 400 and two credits; a loss swaps the sides.
    if (profit) {
        entry.lines.emplace_back(std::string(benefice_account), "Affectation du bénéfice", absolute,
                                 0);
        // Zero allocations pass the checks above but write no line.
        for (const auto& a : allocations)
            if (a.amount > 0)
                entry.lines.emplace_back(a.account, "Affectation du résultat", 0, a.amount);
    } else {
        entry.lines.emplace_back(std::string(perte_account), "Affectation de la perte", 0,
                                 absolute);
        for (const auto& a : allocations)
            if (a.amount > 0)
                entry.lines.emplace_back(a.account, "Imputation de la perte", a.amount, 0);
    }
    entry.validate();
    return entry;
}

}  // namespace ledrino::domain
