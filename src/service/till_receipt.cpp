// The receipt of a till sale: the printed cash receipt, filled from the
// operation as the till recorded it.
#include <cmath>

#include "data/till_store.hpp"
#include "documents/sales_documents.hpp"
#include "domain/errors.hpp"
#include "domain/receipt.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"
#include "service/till.hpp"

namespace ledrino::service {

namespace till = domain::till;

namespace {

// The rate that gave the operation its VAT: the preset's when it still gives
// that split (the usual case), else the ratio of the figures themselves.
double vat_rate_of(const till::GuichetOperation& op,
                   const std::optional<till::GuichetPreset>& preset) {
    if (op.tva_minor == 0) return 0;
    if (preset && domain::split_ttc(op.amount_minor, preset->tva_rate).tva == op.tva_minor)
        return preset->tva_rate;
    const std::int64_t ht = op.amount_minor - op.tva_minor;
    if (ht <= 0) return 0;
    return std::round(static_cast<double>(op.tva_minor) / static_cast<double>(ht) * 10000) / 10000;
}

documents::ReceiptDocument sale_receipt(LedrinoService& service, std::int64_t id) {
    data::TillStore store(service.db());
    const auto op = store.operation(id);
    if (!op) throw domain::ValueError("Opération de guichet introuvable.");
    if (op->kind != till::VENTE)
        throw domain::ValueError("Le reçu se remet pour une vente : un retour n'en a pas (" +
                                 op->number + ").");
    const auto preset = store.preset(op->preset_id);
    domain::Receipt r;
    r.number = op->number;
    r.rec_date = op->op_date;
    r.kind = domain::ReceiptKind::Caisse;
    r.payer = op->customer.empty() ? "—" : op->customer;
    r.amount_minor = op->amount_minor;
    r.tva_minor = op->tva_minor;
    r.tva_rate = vat_rate_of(*op, preset);
    r.currency = op->currency;
    r.rate = op->rate;
    r.motif =
        till::operation_label(preset ? preset->label : op->preset_label, op->quantity,
                              preset ? preset->unit_label : std::string(till::DEFAULT_UNIT), "");
    // Money taken at a cash desk (57…) is cash; a bank till says nothing of the means.
    const bool cash = preset && till::journal_for(preset->lines()) == "CAI";
    r.mode = cash ? std::string(domain::DEFAULT_RECEIPT_MODE) : std::string();
    r.tier_code = op->tier_code;
    r.entry_id = op->entry_id;
    r.created_by = op->created_by;
    r.id = op->id;
    return {r, Receipts(service).receipt_amount_words(r.amount_minor, r.currency)};
}

}  // namespace

std::string Till::receipt_page(std::int64_t operation_id) {
    return documents::receipt_html(sale_receipt(service_, operation_id),
                                   DocumentService(service_).context());
}

std::filesystem::path Till::export_receipt_pdf(std::int64_t operation_id,
                                               const std::filesystem::path& path) {
    require_pdf();
    DocumentService documents(service_);
    documents.check_target(path);
    const auto doc = sale_receipt(service_, operation_id);
    const auto ctx = documents.context();
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_receipt_pdf(doc, ctx, sink); });
}

}  // namespace ledrino::service
