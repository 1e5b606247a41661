#pragma once
// Invoices and credit notes of the service: drafts, issuing (number + sales
// entry), payments with automatic lettering, credit notes, deletion of drafts,
// the duplicate check and the printed documents. Each write checks its right
// and runs in one transaction with its audit row, so that a failure at any
// point leaves the book as it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/invoice_store.hpp"
#include "domain/date.hpp"
#include "domain/invoice.hpp"

namespace ledrino::service {

class LedrinoService;

struct SubmitInvoiceResult {
    bool queued = false;
    std::optional<domain::Invoice> invoice;  // the saved draft; nothing when queued
};

struct InvoiceDuplicate {
    data::InvoiceSummary other;
    std::string reason;  // "même numéro" / "même client, montant et date"
};

// The queue form of an invoice, and back.
nlohmann::ordered_json invoice_queue_form(const domain::Invoice& invoice);
domain::Invoice invoice_from_queue(const nlohmann::ordered_json& data);

class Invoices {
public:
    explicit Invoices(LedrinoService& service) : service_(service) {}

    // ---- reading ----------------------------------------------------------------
    std::vector<data::InvoiceSummary> invoices(std::optional<domain::InvoiceStatus> status = {});
    std::optional<domain::Invoice> get_invoice(std::int64_t id);
    // By number (FAC-…, AV-…) or, for a draft, by its id written in digits.
    std::optional<domain::Invoice> find_invoice(std::string_view number_or_id);
    // TTC − credited − paid, in minor units of the invoice's currency; 0 when absent.
    std::int64_t invoice_balance(std::int64_t id);
    std::int64_t paid_total(std::int64_t id);
    std::int64_t credited_total(std::int64_t id);
    std::vector<InvoiceDuplicate> invoice_duplicates(const domain::Invoice& invoice);
    // The VAT rate proposed for a new line: the rate in force on the date
    // (today when absent) in the book's tax tables.
    double proposed_tva_rate(std::optional<domain::Date> on = {});

    // ---- writing (right `post`; deletion `delete`) --------------------------------
    // A new invoice is stored as a draft without number; an existing one must
    // still be a draft ("Seuls les brouillons sont modifiables.").
    domain::Invoice save_invoice(domain::Invoice invoice);
    // save_invoice when this process may write, else queued for the lock holder.
    SubmitInvoiceResult submit_invoice(const domain::Invoice& invoice);
    // Number, sales entry and status in one transaction.
    domain::Invoice issue_invoice(std::int64_t id);
    // A new invoice saved and issued in one transaction: refused, nothing is kept.
    domain::Invoice issue_new(domain::Invoice invoice);
    // Posts the payment (journal BQ) and, when it settles the invoice, letters
    // the customer's lines and marks it paid; returns the payment entry's id.
    std::int64_t pay_invoice(std::int64_t id, std::string_view treasury = "521",
                             std::optional<domain::Date> date = {},
                             std::optional<std::int64_t> amount = {}, std::string_view note = {});
    // A credit note copying the invoice, saved then issued; when issuing fails
    // it stays a draft and the failure goes on to the caller.
    domain::Invoice create_avoir(std::int64_t id);
    void delete_invoice(std::int64_t id);

    // ---- documents ----------------------------------------------------------------
    std::filesystem::path export_invoice_html(std::int64_t id, const std::filesystem::path& path);
    std::filesystem::path export_invoice_pdf(std::int64_t id, const std::filesystem::path& path);
    // The HTML page of the invoice, for printing through the system's dialog.
    std::string invoice_page(std::int64_t id);

private:
    friend std::string replay_save_invoice(LedrinoService&, const nlohmann::ordered_json&);
    // Saves inside the caller's transaction; `keep_number` for a queued draft
    // whose number was allocated at replay.
    domain::Invoice save_in(domain::Invoice invoice, bool keep_number);
    domain::Invoice issue_in(std::int64_t id);
    std::vector<std::string> references_of(const domain::Invoice& invoice);
    data::InvoiceStore store();
    LedrinoService& service_;
};

// The replay of a queued invoice (kind "save_invoice").
std::string replay_save_invoice(LedrinoService& service, const nlohmann::ordered_json& data);

}  // namespace ledrino::service
