#pragma once
// The month's VAT with the credit carried from month to month and its
// settlement entry, the year's profit tax with its provision, and the two
// monthly lists of the standardised-invoice control. Each posting checks the
// right `post`, runs in one transaction and writes its audit row; posting a
// period twice is refused by the entry's reference.
#include <cstdint>
#include <optional>
#include <vector>

#include "data/tax_settlement_store.hpp"
#include "domain/tax_settlement.hpp"

namespace ledrino::service {

class LedrinoService;

class TaxSettlement {
public:
    explicit TaxSettlement(LedrinoService& service) : service_(service) {}

    // The month's figures; without `credit_anterieur` the credit carried in is
    // chained from the book's first movement. ValueError for a month outside 1..12.
    domain::settlement::TvaDeclaration tva_declaration(
        int year, int month, std::optional<std::int64_t> credit_anterieur = std::nullopt);
    // Right `post`: the month's settlement entry; gives its id.
    std::int64_t post_tva_declaration(int year, int month);

    // The year's profit tax with the parameters in force on 31 December;
    // add-backs and deductions in minor units.
    domain::settlement::Ibp ibp(int year, std::int64_t reintegrations = 0,
                                std::int64_t deductions = 0);
    // Right `post`: the year's provision (891 / 441); gives its id.
    std::int64_t post_ibp(int year, std::int64_t reintegrations = 0, std::int64_t deductions = 0);

    std::vector<data::TvaDeductionLine> tva_deduction_lines(int year, int month);
    std::vector<data::UncertifiedInvoice> invoices_without_certificate(int year, int month);

private:
    LedrinoService& service_;
};

}  // namespace ledrino::service
