#pragma once
// The end of a financial year: closing it (the closing and carry-forward
// entries, the closure and its seal), reopening it, allocating a closed
// year's result and paying the dividends it made payable.
//
// Each operation is one transaction of the book: a closing interrupted at any
// instant leaves the year open with nothing of it written, a reopening leaves
// it closed or fully open, an allocation is posted and recorded together.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/closure_store.hpp"
#include "domain/closing.hpp"
#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/plan_codes.hpp"

namespace ledrino::service {

class LedrinoService;

struct CloseSummary {
    int year = 0;
    std::int64_t resultat = 0;  // minor units, positive = profit
    std::optional<std::int64_t> cloture_id;
    std::optional<std::int64_t> anouveaux_id;
    int reported_accounts = 0;  // balances carried into the next year
    std::string seal;
    std::vector<std::string> warnings;
    std::filesystem::path backup;  // the copy of the book taken before
};

struct AllocationRequest {
    std::string account;
    domain::Decimal amount;  // currency units
};

struct AffectSummary {
    int year = 0;
    std::int64_t resultat = 0;
    std::int64_t affectation_id = 0;
    int lines = 0;  // allocations given
};

struct DividendPayment {
    std::int64_t entry_id = 0;
    std::int64_t paid = 0;       // minor units
    std::int64_t remaining = 0;  // still owed after the payment
};

class YearEnd {
public:
    explicit YearEnd(LedrinoService& service) : service_(service) {}

    // Right `close`. Refuses, before anything is written: a closed year, a
    // year before the book's opening, an earlier year left open, an
    // unbalanced trial balance, a balance outside classes 1 to 8. Then a
    // plain copy of the book, and in one transaction the two entries, the
    // closure row and the seal.
    CloseSummary close_exercice(int year);
    // Right `close`. Refuses a year not closed, or one a later closed year
    // rests on. Removes the allocation, closing and carry-forward entries and
    // the closure, rebuilds the chain after checking it, writes the audit row.
    void reopen_exercice(int year);

    bool is_closed(int year);
    std::optional<data::ClosureRecord> closure(int year);
    std::set<int> closed_years();
    // Newest year first.
    std::vector<data::ClosureRecord> list_closures();
    // The codes the book posts its result and carried-forward earnings to.
    const domain::PlanCodes& plan_codes();

    // The closed year's result still to allocate: 0 when not closed or
    // already allocated.
    std::int64_t resultat_to_affect(int year);
    bool is_affected(int year);
    // Right `close` (and `post` for the entry). Dated 1 January of the next
    // year unless a date is given.
    AffectSummary affect_resultat(int year, const std::vector<AllocationRequest>& allocations,
                                  std::optional<domain::Date> entry_date = std::nullopt);

    // Credit − debit of the accounts beginning with `compte`, carry-forwards
    // left out.
    std::int64_t dividendes_a_payer(std::string_view compte = domain::DIVIDENDS_ACCOUNT);
    // Right `close`. Dated the computer's today unless a date is given. An
    // amount above what is owed is refused.
    DividendPayment pay_dividendes(const domain::Decimal& montant,
                                   std::string_view compte_tresorerie = domain::DIVIDENDS_TREASURY,
                                   std::string_view compte_dividendes = domain::DIVIDENDS_ACCOUNT,
                                   std::optional<domain::Date> entry_date = std::nullopt,
                                   std::string_view reference = {});

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
