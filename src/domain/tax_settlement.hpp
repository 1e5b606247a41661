#pragma once
// The two tax figures the book derives from its own entries, and the entries
// that settle them: the month's VAT (collected, deductible, the credit carried
// from month to month) with its settlement entry, and the year's profit tax
// (result before tax, add-backs, deductions, turnover minimum) with its
// provision. Amounts are minor units of the book's currency.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/decimal.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain::settlement {

// ---- VAT --------------------------------------------------------------------

struct TvaDeclaration {
    int year = 0;
    int month = 0;
    std::int64_t collectee = 0;         // credits − debits on 443…
    std::int64_t deductible = 0;        // debits − credits on 445…
    std::int64_t credit_anterieur = 0;  // credit carried into the month

    std::int64_t net() const { return collectee - deductible - credit_anterieur; }
    std::int64_t a_payer() const { return net() > 0 ? net() : 0; }
    std::int64_t credit_reportable() const { return net() < 0 ? -net() : 0; }

    friend bool operator==(const TvaDeclaration&, const TvaDeclaration&) = default;
};

// The VAT movement of one calendar month.
struct MonthVat {
    int year = 0;
    int month = 0;
    std::int64_t collectee = 0;
    std::int64_t deductible = 0;
};

// Throws ValueError unless 1 <= month <= 12 and the year is 1..9999.
void check_period(int year, int month);

// The credit left after a month that started with `credit_in`.
std::int64_t credit_after(std::int64_t credit_in, std::int64_t collectee, std::int64_t deductible);

// The credit carried into (year, month): 0 at the book's first movement, then
// every earlier month of `months` run through credit_after in date order. A
// month without movement leaves the credit as it is, so only the months that
// moved need be given; months from (year, month) on are ignored.
std::int64_t chained_credit(const std::vector<MonthVat>& months, int year, int month);

// "TVA-AAAA-MM", which marks the month's settlement entry.
std::string tva_reference(int year, int month);
// "AAAA-MM".
std::string month_text(int year, int month);

// The month's settlement, dated its last day, journal OD. `collectee` and
// `deductible` are the month's own figures (no credit carried in),
// `chained_credit` the credit carried into the month and `balance_4449` the
// balance of the carried-credit accounts; the credit used is the smallest of
// the net, those two (none below 0). ValueError when the month has no VAT.
JournalEntry tva_settlement_entry(int year, int month, std::int64_t collectee,
                                  std::int64_t deductible, std::int64_t chained_credit,
                                  std::int64_t balance_4449);

// "La TVA AAAA-MM est déjà comptabilisée (TVA-AAAA-MM)."
std::string tva_already_posted(int year, int month);

// ---- profit tax -------------------------------------------------------------

struct Ibp {
    std::int64_t resultat_avant_impot = 0;
    std::int64_t chiffre_affaires = 0;
    std::int64_t reintegrations = 0;
    std::int64_t deductions = 0;
    Decimal rate{30, 2};
    std::int64_t theorique = 0;
    std::int64_t minimum = 0;
    std::int64_t du = 0;
    Decimal min_rate{1, 2};

    std::int64_t resultat_fiscal() const {
        return resultat_avant_impot + reintegrations - deductions;
    }
};

// The year's figures: the fiscal result taxed at `rate` against `min_rate` of
// the turnover, the larger due.
Ibp ibp_figures(std::int64_t resultat_avant_impot, std::int64_t chiffre_affaires,
                std::int64_t reintegrations, std::int64_t deductions, const Decimal& rate,
                const Decimal& min_rate);

// "{label}-{year}", which marks the year's provision.
std::string ibp_reference(std::string_view label, int year);

// The provision of the tax due, 31 December, journal OD: 891 against 441.
// ValueError "{label} nul — rien à provisionner." when nothing is due.
JournalEntry ibp_provision_entry(std::string_view label, int year, std::int64_t du);

std::string ibp_already_posted(std::string_view label, int year);

}  // namespace ledrino::domain::settlement
