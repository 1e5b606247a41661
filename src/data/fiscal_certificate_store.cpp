/*
 * Reads and writes certificate rows, keyed by document kind and document id, and lists the stored
 * tax groups. The certificate reads share one column list and one row reader, and differ only in
 * the filter added to them. Saving works as insert or replace on that key, so a document has at
 * most one row, and a later save overwrites the earlier one.
 */
#include "data/fiscal_certificate_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// record_of reads these columns by index, so a column added or moved here must be moved there as
// well.
constexpr std::string_view COLUMNS =
    "SELECT id, document_kind, document_id, document_number, source, counterparty_nif, def_nid,"
    " def_code, qr_payload, certified_at, request_digest, verified_state, note, created_by,"
    " created_at FROM fiscal_certificates";

CertificateRecord record_of(const Statement& st) {
    CertificateRecord r;
    r.id = st.get_int64(0);
    r.document_kind = st.get_text(1);
    r.document_id = st.get_int64(2);
    r.document_number = st.get_text(3);
    r.source = st.get_text(4);
    r.counterparty_nif = st.get_text(5);
    r.def_nid = st.get_text(6);
    r.def_code = st.get_text(7);
    r.qr_payload = st.get_text(8);
    r.certified_at = st.get_text(9);
    r.request_digest = st.get_text(10);
    r.verified_state = st.get_text(11);
    r.note = st.get_text(12);
    r.created_by = st.get_text(13);
    r.created_at = st.get_text(14);
    return r;
}

}  // namespace

std::optional<CertificateRecord> FiscalCertificateStore::get(std::string_view kind,
                                                             std::int64_t document_id) {
    Statement st =
        db_.prepare(std::string(COLUMNS) + " WHERE document_kind = ? AND document_id = ?");
    st.bind_all(kind, document_id);
    if (!st.step()) return std::nullopt;
    return record_of(st);
}

// The id, verified_state and created_at of the given record are ignored: the state is always
// written as 'non_verifiee', and a replacement gets the current time. A replaced row keeps its id,
// so its place in all() doesn't change.
void FiscalCertificateStore::save(const CertificateRecord& r) {
    db_.execute(
        "INSERT INTO fiscal_certificates (document_kind, document_id, document_number, source,"
        " counterparty_nif, def_nid, def_code, qr_payload, certified_at, request_digest,"
        " verified_state, note, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'non_verifiee',"
        " ?, ?)"
        " ON CONFLICT (document_kind, document_id) DO UPDATE SET"
        " document_number = excluded.document_number, source = excluded.source,"
        " counterparty_nif = excluded.counterparty_nif, def_nid = excluded.def_nid,"
        " def_code = excluded.def_code, qr_payload = excluded.qr_payload,"
        " certified_at = excluded.certified_at, request_digest = excluded.request_digest,"
        " verified_state = 'non_verifiee', note = excluded.note,"
        " created_by = excluded.created_by, created_at = CURRENT_TIMESTAMP",
        r.document_kind, r.document_id, r.document_number, r.source, r.counterparty_nif, r.def_nid,
        r.def_code, r.qr_payload, r.certified_at, r.request_digest, r.note, r.created_by);
}

// Returns false when the document had no record.
bool FiscalCertificateStore::remove(std::string_view kind, std::int64_t document_id) {
    return db_.execute(
               "DELETE FROM fiscal_certificates WHERE document_kind = ? AND document_id = ?", kind,
               document_id) > 0;
}

std::vector<CertificateRecord> FiscalCertificateStore::all(std::string_view kind) {
    Statement st = db_.prepare(std::string(COLUMNS) + " WHERE document_kind = ? ORDER BY id");
    st.bind_all(kind);
    std::vector<CertificateRecord> out;
    while (st.step()) out.push_back(record_of(st));
    return out;
}

// Runs one lookup per id on a single prepared statement. Results follow the order of the ids
// given, ids without a record are skipped, and a repeated id gives its record twice.
std::vector<CertificateRecord> FiscalCertificateStore::purchases(
    std::span<const std::int64_t> entry_ids) {
    std::vector<CertificateRecord> out;
    Statement st =
        db_.prepare(std::string(COLUMNS) + " WHERE document_kind = 'purchase' AND document_id = ?");
    for (const std::int64_t id : entry_ids) {
        // The statement must be reset before new values can be bound to it, since the previous
        // round has already stepped it.
        st.reset();
        st.bind_all(id);
        if (st.step()) out.push_back(record_of(st));
    }
    return out;
}

std::vector<domain::fiscal::TaxGroup> FiscalCertificateStore::tax_groups() {
    Statement st = db_.prepare(
        "SELECT country, effective_date, group_code, label, rate, nature FROM fiscal_tax_groups"
        " ORDER BY country, effective_date, group_code");
    std::vector<domain::fiscal::TaxGroup> out;
    // The values fill the TaxGroup by position, so the SELECT order must match the order of its
    // fields.
    while (st.step())
        out.push_back({st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3),
                       st.get_double(4), st.get_text(5)});
    return out;
}

}  // namespace ledrino::data
