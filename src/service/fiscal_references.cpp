/*
 * Records and removes the normalised-invoice references (NID, code, time, QR payload) attached to
 * a book's own invoices and to its purchase entries, and reports on them. Writes follow one path:
 * permission check, checks on the input and the target document, store change, audit line, then
 * commit, so a throw on the way leaves the transaction uncommitted. The recording methods also
 * demand that the book's country has active fiscal rules. The reports read the same store: the
 * monthly deduction annex pairs TVA lines with purchase references, and the verification compares
 * stored digests with the invoices as they stand now.
 */
#include "service/fiscal_references.hpp"

#include <fmt/format.h>

#include "data/invoice_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"

namespace ledrino::service {

namespace fiscal = domain::fiscal;
using domain::ValueError;

namespace {

// Trimmed and upper-cased, so " rdc " and "RDC" select the same regime; a blank setting counts as
// "RDC".
std::string book_country(const LedrinoService& service) {
    const std::string c = domain::upper_ascii(domain::trim(service.config().get_string("country")));
    return c.empty() ? std::string("RDC") : c;
}

}  // namespace

bool FiscalReferences::fiscal_applies() const {
    return CountrySetup(service_).fiscal_applies();
}

// Null when no regime is found for the country, which require_rules tests before using the
// pointer.
const fiscal::Regime* FiscalReferences::fiscal_regime() const {
    return fiscal::regime_for(book_country(service_));
}

// Returns (key, label) pairs for the seller fields still to be filled in. An empty list means
// either that nothing is missing or that fiscal rules do not apply to this book.
std::vector<std::pair<std::string, std::string>> FiscalReferences::fiscal_identity_gaps() const {
    std::vector<std::pair<std::string, std::string>> gaps;
    if (!fiscal_applies()) return gaps;
    for (const fiscal::SellerField& field : fiscal::FISCAL_SELLER_FIELDS) {
        const std::string value = domain::trim(service_.config().get_string(field.key));
        // The placeholder company name counts as missing, like a blank value.
        if (value.empty() || value == fiscal::PLACEHOLDER_COMPANY)
            gaps.emplace_back(std::string(field.key), std::string(field.label));
    }
    return gaps;
}

// Guards the recording methods. A country whose regime is known but not yet active gets its own
// "coming soon" text; any other refusal gets the general sentence.
void FiscalReferences::require_rules() const {
    if (fiscal_applies()) return;
    if (const fiscal::Regime* regime = fiscal_regime(); regime && !regime->active())
        throw ValueError(fiscal::coming_soon(*regime));
    throw ValueError("Le pays de ce livre n'a pas de facture normalisée à enregistrer.");
}

// Packs the service's date and time of day into a sys_seconds with no time zone conversion, so the
// value is meaningful only next to times built the same way.
std::chrono::sys_seconds FiscalReferences::now_local() const {
    const DateTime now = service_.now();
    return std::chrono::sys_days{now.date} + now.time_of_day;
}

// Empty when no user is logged in; the record is then saved without an author's name.
std::string FiscalReferences::recorder() const {
    const auto& user = service_.current_user();
    return user ? user->username : std::string();
}

std::optional<data::CertificateRecord> FiscalReferences::invoice_certificate(
    std::int64_t invoice_id) {
    return data::FiscalCertificateStore(service_.db()).get(fiscal::INVOICE_DOCUMENT, invoice_id);
}

std::optional<data::CertificateRecord> FiscalReferences::purchase_reference(std::int64_t entry_id) {
    return data::FiscalCertificateStore(service_.db()).get(fiscal::PURCHASE_DOCUMENT, entry_id);
}

// Attaches the device's data to an issued invoice, replacing what was recorded for it before.
// Returns the record as read back from the store.
data::CertificateRecord FiscalReferences::record_invoice_certificate(
    std::int64_t invoice_id, std::string_view nid, std::string_view code,
    std::string_view certified_at, std::string_view qr_payload, std::string_view note) {
    service_.require(domain::Permission::Post);
    require_rules();
    // Opened before the invoice is read, so that the draft check, the digest and the save belong
    // to one transaction.
    data::Transaction tx(service_.db());
    const std::optional<domain::Invoice> invoice =
        data::InvoiceStore(service_.db()).get(invoice_id);
    if (!invoice) throw ValueError("Facture introuvable.");
    if (invoice->is_draft())
        throw ValueError(
            "Enregistrez les données du dispositif après l'émission de la facture : un brouillon "
            "n'est pas une facture.");
    const fiscal::Capture capture =
        fiscal::validate_capture(nid, code, certified_at, qr_payload, note, now_local());
    data::FiscalCertificateStore store(service_.db());
    // Has to be read before the save: the audit line quotes the replaced NID and code, and after
    // the save this key gives the new record.
    const std::optional<data::CertificateRecord> old =
        store.get(fiscal::INVOICE_DOCUMENT, invoice_id);
    data::CertificateRecord record;
    record.document_kind = fiscal::INVOICE_DOCUMENT;
    record.document_id = invoice_id;
    record.document_number = invoice->number;
    record.def_nid = capture.nid;
    record.def_code = capture.code;
    record.qr_payload = capture.qr_payload;
    record.certified_at = capture.certified_at;
    // Fixes the invoice's content at the time of recording; verify_fiscal_references later
    // recomputes the digest and reports a difference.
    record.request_digest = fiscal::invoice_digest(*invoice);
    record.note = capture.note;
    record.created_by = recorder();
    store.save(record);
    std::string detail =
        fmt::format("{} : NID {} · code {}", invoice->number, capture.nid, capture.code);
    if (old) detail += fmt::format(" (remplace NID {} · code {})", old->def_nid, old->def_code);
    service_.audit("facture normalisée", detail);
    // Read back inside the transaction, so the caller receives the stored row rather than the
    // locally built one.
    record = *store.get(fiscal::INVOICE_DOCUMENT, invoice_id);
    tx.commit();
    return record;
}

// Needs the Delete permission and a reason, which goes into the audit line. It does not call
// require_rules, so a reference can still be withdrawn once the country's rules no longer apply.
void FiscalReferences::remove_invoice_certificate(std::int64_t invoice_id,
                                                  std::string_view reason) {
    service_.require(domain::Permission::Delete);
    const std::string why = fiscal::clean(reason, fiscal::REASON_MAX);
    if (why.empty())
        throw ValueError(
            "Indiquez la raison du retrait (saisie à une mauvaise facture, par exemple).");
    data::Transaction tx(service_.db());
    data::FiscalCertificateStore store(service_.db());
    // This copy outlives the removal below and supplies the document number and NID for the audit
    // line.
    const auto old = store.get(fiscal::INVOICE_DOCUMENT, invoice_id);
    if (!old) throw ValueError("Aucune facture normalisée enregistrée pour cette facture.");
    store.remove(fiscal::INVOICE_DOCUMENT, invoice_id);
    service_.audit("facture normalisée retirée",
                   fmt::format("{} : NID {} — {}", old->document_number, old->def_nid, why));
    tx.commit();
}

// Attaches a supplier's invoice data to a purchase entry, following the same steps as
// record_invoice_certificate but without a digest.
data::CertificateRecord FiscalReferences::record_purchase_reference(
    std::int64_t entry_id, std::string_view supplier_nif, std::string_view nid,
    std::string_view code, std::string_view certified_at, std::string_view qr_payload,
    std::string_view note) {
    service_.require(domain::Permission::Post);
    require_rules();
    data::Transaction tx(service_.db());
    const std::optional<data::EntryRecord> entry = service_.repo().entry_record(entry_id);
    if (!entry) throw ValueError("Écriture introuvable.");
    bool deductible = false;
    // One debit on an account starting with 445 is enough: a debit of 160 on 4452 qualifies the
    // entry, while a credit of 160 on that account does not.
    for (const auto& line : entry->lines)
        if (line.account.starts_with("445") && line.debit > 0) deductible = true;
    if (!deductible)
        throw ValueError(
            "Cette écriture ne porte pas de TVA déductible (compte 445) : il n'y a rien à "
            "justifier.");
    const fiscal::Capture capture = fiscal::validate_capture(nid, code, certified_at, qr_payload,
                                                             note, now_local(), true, supplier_nif);
    data::FiscalCertificateStore store(service_.db());
    const bool replaces = store.get(fiscal::PURCHASE_DOCUMENT, entry_id).has_value();
    data::CertificateRecord record;
    record.document_kind = fiscal::PURCHASE_DOCUMENT;
    record.document_id = entry_id;
    // An entry without a reference is named by its id, for example "écriture 42".
    record.document_number =
        entry->reference.empty() ? fmt::format("écriture {}", entry_id) : entry->reference;
    record.counterparty_nif = capture.counterparty_nif;
    record.def_nid = capture.nid;
    record.def_code = capture.code;
    record.qr_payload = capture.qr_payload;
    record.certified_at = capture.certified_at;
    record.note = capture.note;
    record.created_by = recorder();
    store.save(record);
    service_.audit("facture normalisée fournisseur",
                   fmt::format("{} : NIF {} · NID {} · code {}{}", record.document_number,
                               capture.counterparty_nif, capture.nid, capture.code,
                               replaces ? " (remplace une saisie précédente)" : ""));
    record = *store.get(fiscal::PURCHASE_DOCUMENT, entry_id);
    tx.commit();
    return record;
}

void FiscalReferences::remove_purchase_reference(std::int64_t entry_id, std::string_view reason) {
    service_.require(domain::Permission::Delete);
    const std::string why = fiscal::clean(reason, fiscal::REASON_MAX);
    if (why.empty()) throw ValueError("Indiquez la raison du retrait.");
    data::Transaction tx(service_.db());
    data::FiscalCertificateStore store(service_.db());
    // The store's return value doubles as the existence check, since the audit line needs only the
    // entry id and nothing from the removed record.
    if (!store.remove(fiscal::PURCHASE_DOCUMENT, entry_id))
        throw ValueError("Aucune facture normalisée de fournisseur rattachée à cette écriture.");
    service_.audit("facture normalisée fournisseur retirée",
                   fmt::format("écriture {} — {}", entry_id, why));
    tx.commit();
}

// Builds the month's annex: one output line per deduction line, in the same order, plus a total
// for each status.
DeductionAnnex FiscalReferences::tva_deduction_annex(int year, int month) {
    DeductionAnnex annex{.year = year, .month = month};
    // One read transaction covers both queries, so the lines and their references come from the
    // same state of the book.
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    const auto lines = TaxSettlement(service_).tva_deduction_lines(year, month);
    std::vector<std::int64_t> ids;
    ids.reserve(lines.size());
    for (const auto& l : lines) ids.push_back(l.entry_id);
    const auto records = data::FiscalCertificateStore(service_.db()).purchases(ids);
    read.commit();
    std::size_t next = 0;  // records come in the order of the lines
    for (const auto& l : lines) {
        const data::CertificateRecord* record = nullptr;
        // Walks both lists in step, which works only while the records keep the order of the ids
        // passed in. With lines for entries 7, 9 and 12 and records for 7 and 12, entry 9 does not
        // match, the cursor stays on 12, and the third line picks it up.
        if (next < records.size() && records[next].document_id == l.entry_id)
            record = &records[next++];
        DeductionAnnexLine out{.line = l};
        out.status = fiscal::deduction_status(record != nullptr,
                                              record ? record->verified_state : std::string());
        out.status_label = std::string(fiscal::deduction_label(out.status));
        if (record) {
            out.def_nid = record->def_nid;
            out.def_code = record->def_code;
            out.certified_at = record->certified_at;
        }
        // The NIF captured with the reference takes precedence; the deduction line's own NIF is
        // the fallback.
        out.supplier_nif =
            record && !record->counterparty_nif.empty() ? record->counterparty_nif : l.supplier_nif;
        // There is no default branch: a status added to the enum needs a case here, or its amounts
        // would appear in the lines but in none of the totals.
        switch (out.status) {
            case fiscal::DeductionStatus::Justifiee:
                annex.justified += l.deductible;
                break;
            case fiscal::DeductionStatus::NonJustifiee:
                annex.unjustified += l.deductible;
                break;
            case fiscal::DeductionStatus::Refusee:
                annex.refused += l.deductible;
                break;
        }
        annex.lines.push_back(std::move(out));
    }
    return annex;
}

std::vector<data::UncertifiedInvoice> FiscalReferences::uncertified_invoices(int year, int month) {
    if (!fiscal_applies()) return {};
    return TaxSettlement(service_).invoices_without_certificate(year, month);
}

// Checks invoice records only, not purchase references, and reports without changing anything.
// Each record yields at most one problem, as a vanished invoice has no digest to compare.
std::vector<ReferenceProblem> FiscalReferences::verify_fiscal_references() {
    std::vector<ReferenceProblem> problems;
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    data::InvoiceStore invoices(service_.db());
    for (const auto& record :
         data::FiscalCertificateStore(service_.db()).all(fiscal::INVOICE_DOCUMENT)) {
        const auto invoice = invoices.get(record.document_id);
        if (!invoice)
            problems.push_back({record.document_id, record.document_number, "facture disparue"});
        else if (!record.request_digest.empty() &&
                 fiscal::invoice_digest(*invoice) != record.request_digest)
            problems.push_back({record.document_id, record.document_number,
                                "facture modifiée depuis l'enregistrement"});
    }
    read.commit();
    return problems;
}

// Picks among the tax groups stored in the book by its country, the rate, the nature and the date;
// the result is empty when nothing matches.
std::optional<fiscal::TaxGroup> FiscalReferences::fiscal_tax_group(double rate,
                                                                   std::string_view nature,
                                                                   domain::Date on) {
    const auto groups = data::FiscalCertificateStore(service_.db()).tax_groups();
    return fiscal::tax_group_for(groups, book_country(service_), rate, nature, on);
}

}  // namespace ledrino::service
