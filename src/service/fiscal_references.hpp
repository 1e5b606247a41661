#pragma once
// Standardised invoices in the service: the device's elements recorded on an
// issued invoice or on a purchase entry whose VAT is deducted, their
// removal, the check that recorded invoices did not change since, and the
// monthly control (issued invoices without elements, the deductions annex
// with the VAT at risk of rejection). Only a DR Congo book records them; in
// any other book the control is empty and recording is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/fiscal_certificate_store.hpp"
#include "data/tax_settlement_store.hpp"
#include "domain/date.hpp"
#include "domain/fiscal_references.hpp"

namespace ledrino::service {

class LedrinoService;

// One purchase of the month with its deductible VAT and what justifies it.
struct DeductionAnnexLine {
    data::TvaDeductionLine line;
    domain::fiscal::DeductionStatus status = domain::fiscal::DeductionStatus::NonJustifiee;
    std::string status_label;
    std::string def_nid;  // empty without record
    std::string def_code;
    std::string certified_at;
    std::string supplier_nif;  // the record's, else the supplier's
};

struct DeductionAnnex {
    int year = 0;
    int month = 0;
    std::vector<DeductionAnnexLine> lines;
    std::int64_t justified = 0;
    std::int64_t unjustified = 0;
    std::int64_t refused = 0;
    std::int64_t at_risk() const { return unjustified + refused; }
    std::int64_t deductible() const { return justified + unjustified + refused; }
};

// A recorded reference whose document no longer matches it.
struct ReferenceProblem {
    std::int64_t document_id = 0;
    std::string number;
    std::string problem;  // "facture disparue", "facture modifiée depuis l'enregistrement"
};

class FiscalReferences {
public:
    explicit FiscalReferences(LedrinoService& service) : service_(service) {}

    // The book's country (RDC when none is set) is the DR Congo.
    bool fiscal_applies() const;
    // The regime of the book's country, or none.
    const domain::fiscal::Regime* fiscal_regime() const;
    // The seller fields a standardised invoice lacks, as (key, label); empty
    // when the rules do not apply.
    std::vector<std::pair<std::string, std::string>> fiscal_identity_gaps() const;

    std::optional<data::CertificateRecord> invoice_certificate(std::int64_t invoice_id);
    std::optional<data::CertificateRecord> purchase_reference(std::int64_t entry_id);

    // Right `post`. On an issued or paid invoice; replaces an earlier record.
    data::CertificateRecord record_invoice_certificate(std::int64_t invoice_id,
                                                       std::string_view nid, std::string_view code,
                                                       std::string_view certified_at,
                                                       std::string_view qr_payload = {},
                                                       std::string_view note = {});
    // Right `delete`; a reason is required.
    void remove_invoice_certificate(std::int64_t invoice_id, std::string_view reason);
    // Right `post`. On an entry carrying deductible VAT (a 445… debit).
    data::CertificateRecord record_purchase_reference(std::int64_t entry_id,
                                                      std::string_view supplier_nif,
                                                      std::string_view nid, std::string_view code,
                                                      std::string_view certified_at,
                                                      std::string_view qr_payload = {},
                                                      std::string_view note = {});
    void remove_purchase_reference(std::int64_t entry_id, std::string_view reason);

    DeductionAnnex tva_deduction_annex(int year, int month);
    // Issued invoices of the month without elements; empty where the rules do not apply.
    std::vector<data::UncertifiedInvoice> uncertified_invoices(int year, int month);
    // Invoice records whose invoice is gone or changed since the recording.
    std::vector<ReferenceProblem> verify_fiscal_references();
    // The administration's group of a line; none when the table has none.
    std::optional<domain::fiscal::TaxGroup> fiscal_tax_group(double rate, std::string_view nature,
                                                             domain::Date on);

private:
    void require_rules() const;
    std::chrono::sys_seconds now_local() const;
    std::string recorder() const;
    LedrinoService& service_;
};

}  // namespace ledrino::service
