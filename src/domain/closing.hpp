#pragma once
// Year-end rules: which accounts a closing brings to zero and on which side,
// the year's result, the carry-forward of the balance sheet into the next
// year, the allocation of a closed year's result, and the order in which
// years close and reopen. Pure functions; the service gathers the figures,
// posts and seals.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/entry_kinds.hpp"

namespace ledrino::domain {

inline constexpr std::string_view CLOSING_JOURNAL = CLOSING.journal;
inline constexpr std::string_view CLOSING_REF = CLOSING.reference;
inline constexpr std::string_view CLOSING_DESCRIPTION = "Clôture — détermination du résultat";
inline constexpr std::string_view OPENING_JOURNAL = CARRY_FORWARD.journal;
inline constexpr std::string_view OPENING_REF = CARRY_FORWARD.reference;
inline constexpr std::string_view OPENING_DESCRIPTION = "Réouverture — à-nouveaux";

inline constexpr std::string_view RESULT_BENEFICE = "131";
inline constexpr std::string_view RESULT_PERTE = "139";
// Class-8 accounts (outside ordinary activities) that are income.
inline constexpr std::array<std::string_view, 4> HAO_PRODUIT_PREFIXES{"82", "84", "86", "88"};

inline constexpr std::string_view CLOSING_LINE_LABEL = "Solde de clôture";
inline constexpr std::string_view PROFIT_LINE_LABEL = "Résultat net : bénéfice";
inline constexpr std::string_view LOSS_LINE_LABEL = "Résultat net : perte";
inline constexpr std::string_view CARRY_FORWARD_LINE_LABEL = "À-nouveau";

inline constexpr std::string_view ALLOCATION_JOURNAL = "OD";
inline constexpr std::string_view ALLOCATION_REF = "AFFECT";
inline constexpr std::string_view ALLOCATION_DESCRIPTION = "Affectation du résultat";
inline constexpr std::string_view REPORT_CREDIT = "121";
inline constexpr std::string_view REPORT_DEBIT = "129";

inline constexpr std::string_view DIVIDENDS_JOURNAL = "BQ";
inline constexpr std::string_view DIVIDENDS_DESCRIPTION = "Paiement de dividendes";
inline constexpr std::string_view DIVIDENDS_ACCOUNT = "465";
inline constexpr std::string_view DIVIDENDS_TREASURY = "521";

// Classes 6, 7 and 8.
bool is_compte_de_gestion(std::string_view code);
// Class 7, and the class-8 income prefixes; every other management account is a charge.
bool is_produit(std::string_view code);

// An account's sums over the year (the trial balance's debit and credit).
struct AccountTotals {
    std::string code;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// An account's balance, on one side.
struct AccountBalance {
    std::string code;
    std::int64_t debit_balance = 0;
    std::int64_t credit_balance = 0;
    friend bool operator==(const AccountBalance&, const AccountBalance&) = default;
};

struct ClosingEntry {
    std::optional<JournalEntry> entry;  // nothing when no management account has a balance
    std::int64_t resultat = 0;          // income − charges: positive = profit
};

// The closing entry (OD "CLOTURE"): each management account brought to zero,
// in the order given, and the result on the profit (credit) or loss (debit)
// account. Validated before it is returned.
ClosingEntry determination_resultat(Date entry_date, const std::vector<AccountTotals>& pnl_soldes,
                                    std::string_view benefice_account = RESULT_BENEFICE,
                                    std::string_view perte_account = RESULT_PERTE,
                                    std::string_view currency = BOOK_CURRENCY,
                                    std::string_view description = CLOSING_DESCRIPTION);

// The carry-forward entry (AN "A-NOUVEAU"): one line per non-zero balance, in
// the order given; nothing when that gives fewer than two lines.
std::optional<JournalEntry> build_anouveaux(Date entry_date,
                                            const std::vector<AccountBalance>& bs_soldes,
                                            std::string_view currency = BOOK_CURRENCY,
                                            std::string_view description = OPENING_DESCRIPTION);

// The balance-sheet balances (classes 1 to 5) of a year's trial balance, with
// the result added on the profit account (credit) or the loss account
// (debit), netted per account, zeros dropped, in code order.
std::vector<AccountBalance> balances_to_carry(const std::vector<AccountTotals>& trial_balance,
                                              std::int64_t resultat,
                                              std::string_view benefice_account = RESULT_BENEFICE,
                                              std::string_view perte_account = RESULT_PERTE);

// Accounts with a balance that a closing would neither bring to zero nor
// carry forward (code not starting with 1 to 8), in code order.
std::vector<std::string> unclosable_accounts(const std::vector<AccountTotals>& trial_balance);

// The latest year before `year` that has entries and is not closed.
std::optional<int> open_year_before(int year, const std::vector<int>& years_with_entries,
                                    const std::set<int>& closed_years);
// The closed years after `year`, newest first.
std::vector<int> closed_years_after(int year, const std::set<int>& closed_years);

struct Allocation {
    std::string account;
    std::int64_t amount = 0;  // minor units
};

// The allocation entry (OD "AFFECT"): the result account brought to zero
// against the allocations given, in their order; zero allocations give no
// line. Throws ValueError for a zero result, a negative amount, an account
// that may not receive the result, or a total other than the result.
JournalEntry affectation_resultat(Date entry_date, std::int64_t resultat,
                                  const std::vector<Allocation>& allocations,
                                  std::string_view benefice_account = RESULT_BENEFICE,
                                  std::string_view perte_account = RESULT_PERTE,
                                  std::string_view currency = BOOK_CURRENCY,
                                  std::string_view description = ALLOCATION_DESCRIPTION);

// Whether an account may receive an allocation: class 1, and for a profit also 46…
bool may_receive_allocation(std::string_view code, bool profit);

}  // namespace ledrino::domain
