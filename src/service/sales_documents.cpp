// The printed invoices and receipts of the service: the document's content
// gathered from the book, written whole through a temporary file beside the
// target (a failure leaves the previous file as it was).
#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/tier_store.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/sales_documents.hpp"
#include "domain/errors.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"

namespace ledrino::service {

namespace {

using Path = std::filesystem::path;

// The customer's block: its card when it has one, else the account code.
documents::ClientBlock client_block(LedrinoService& service, const std::string& code,
                                    const std::string& tax_label) {
    documents::ClientBlock block;
    // The code serves as the name until a card with a name replaces it, so a customer without a
    // card, or with an unnamed one, is still identified on the invoice.
    block.name = code;
    const auto tier = data::TierStore(service.db()).get_tier(code);
    if (!tier) return block;
    if (!tier->name.empty()) block.name = tier->name;
    block.address = tier->address;
    block.phone = tier->phone;
    block.email = tier->email;
    // Identifiers left empty on the card get no line. The label of the tax number comes from the
    // caller, while the other two are fixed.
    if (!tier->nif.empty()) block.identity_lines.push_back(tax_label + " : " + tier->nif);
    if (!tier->rccm.empty()) block.identity_lines.push_back("RCCM : " + tier->rccm);
    if (!tier->id_nat.empty()) block.identity_lines.push_back("Id. Nat. : " + tier->id_nat);
    // `tax_id` is a fallback, shown only when none of the three separate identifiers is filled.
    // With the label "NIF" and a `tax_id` of "A12" the line reads "NIF/RCCM : A12".
    if (block.identity_lines.empty() && !tier->tax_id.empty())
        block.identity_lines.push_back(tax_label + "/RCCM : " + tier->tax_id);
    return block;
}

// Shared by the HTML file, the page text and the PDF, so the three show the same content. The last
// member is true when the book's country profile is the default country.
documents::InvoiceDocument invoice_document(LedrinoService& service, std::int64_t id) {
    const auto invoice = Invoices(service).get_invoice(id);
    if (!invoice) throw domain::ValueError("Facture introuvable.");
    DocumentService documents(service);
    return {*invoice, client_block(service, invoice->client_code, documents.tax_id_label()),
            CountrySetup(service).country_profile().code == seed::DEFAULT_COUNTRY};
}

documents::ReceiptDocument receipt_document(LedrinoService& service, std::int64_t id) {
    Receipts receipts(service);
    const auto receipt = receipts.get_receipt(id);
    if (!receipt) throw domain::ValueError("Reçu introuvable.");
    // The words are made in the receipt's own currency; a receipt without one falls back to the
    // central currency inside receipt_amount_words.
    return {*receipt, receipts.receipt_amount_words(receipt->amount_minor, receipt->currency)};
}

}  // namespace

// The target is checked before the invoice is read, so a refused path costs no work. The page is
// complete before write_streamed starts, and the sink receives it in one piece.
Path Invoices::export_invoice_html(std::int64_t id, const Path& path) {
    DocumentService documents(service_);
    documents.check_target(path);
    const auto doc = invoice_document(service_, id);
    const std::string html = documents::invoice_html(doc, documents.context());
    return write_streamed(path, [&](const auto& sink) { sink(html); });
}

// Same content and renderer as the HTML export, returned as text without touching a file, so there
// is no target to check.
std::string Invoices::invoice_page(std::int64_t id) {
    return documents::invoice_html(invoice_document(service_, id),
                                   DocumentService(service_).context());
}

Path Invoices::export_invoice_pdf(std::int64_t id, const Path& path) {
    // Comes first, so that nothing is read or checked when PDF output is refused.
    require_pdf();
    DocumentService documents(service_);
    documents.check_target(path);
    const auto doc = invoice_document(service_, id);
    const auto ctx = documents.context();
    // Unlike the HTML export, the document is produced while the file is being written. `doc` and
    // `ctx` are captured by reference and have to stay alive until write_streamed returns.
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_invoice_pdf(doc, ctx, sink); });
}

// Follows the order of the invoice export: check the target, gather, render, write. An unknown id
// throws before write_streamed is called.
Path Receipts::export_receipt_html(std::int64_t id, const Path& path) {
    DocumentService documents(service_);
    documents.check_target(path);
    const auto doc = receipt_document(service_, id);
    const std::string html = documents::receipt_html(doc, documents.context());
    return write_streamed(path, [&](const auto& sink) { sink(html); });
}

Path Receipts::export_receipt_pdf(std::int64_t id, const Path& path) {
    require_pdf();
    DocumentService documents(service_);
    documents.check_target(path);
    // Gathered before the writing starts, so an unknown receipt is refused without a file being
    // begun.
    const auto doc = receipt_document(service_, id);
    const auto ctx = documents.context();
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_receipt_pdf(doc, ctx, sink); });
}

}  // namespace ledrino::service
