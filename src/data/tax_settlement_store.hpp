#pragma once
// The reads behind the VAT figures and the profit-tax provision: the monthly
// VAT movement (one grouped read for the whole span the credit chain needs),
// the balance of the carried-credit accounts, whether a settlement reference
// is taken, and the two monthly lists of the standardised-invoice control.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/sqlite.hpp"
#include "domain/tax_settlement.hpp"

namespace ledrino::data {

struct TvaDeductionLine {
    std::int64_t entry_id = 0;
    std::string date;
    std::string journal;
    std::string reference;  // empty when none
    std::string label;      // the entry's description
    std::int64_t deductible = 0;
    std::string supplier_code;  // the first 401… line's account, empty when none
    std::string supplier;       // the third party's name, else the account's name
    std::string supplier_nif;   // NIF, else the tax identifier, else empty

    friend bool operator==(const TvaDeductionLine&, const TvaDeductionLine&) = default;
};

struct UncertifiedInvoice {
    std::int64_t id = 0;
    std::string number;
    std::string kind;
    std::string client_code;
    std::string inv_date;
    std::string currency;
    std::string status;
    std::string client;  // the third party's name, else the client code

    friend bool operator==(const UncertifiedInvoice&, const UncertifiedInvoice&) = default;
};

class TaxSettlementStore {
public:
    explicit TaxSettlementStore(Database& db) : db_(db) {}

    // The VAT movement of every month from `from` to `to` (AAAA-MM-JJ, both
    // included) that has one, in month order. Leaves out each month's own
    // settlement (TVA-AAAA-MM), the carry-forwards and the book's openings.
    std::vector<domain::settlement::MonthVat> month_vat(std::string_view from, std::string_view to);

    // Debits − credits of the accounts beginning with 4449, all dates,
    // carry-forwards left out.
    std::int64_t carried_credit_balance();

    // An entry with exactly this reference exists.
    bool reference_taken(std::string_view reference);

    // Entries from `from` to `to` whose 445… lines do not sum to zero (same
    // exclusions as month_vat), by date then id, with their supplier.
    std::vector<TvaDeductionLine> deduction_lines(std::string_view from, std::string_view to);

    // Issued or paid invoices and credit notes dated from `from` to `to`
    // without a recorded standardised-invoice certificate, by date then id.
    std::vector<UncertifiedInvoice> invoices_without_certificate(std::string_view from,
                                                                 std::string_view to);

private:
    Database& db_;
};

}  // namespace ledrino::data
