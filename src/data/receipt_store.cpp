/*
 * Turns receipts into rows of `receipts` and back, and answers a few questions about them. get and
 * list share one column list and receipt_from, which depends on the order of that list. insert
 * stores the number it is handed and does not call next_number itself. Cancelling updates the row
 * instead of deleting it, so cancelled receipts still come back from get and list.
 */
#include "data/receipt_store.hpp"

#include <fmt/format.h>

#include "data/invoice_store.hpp"
#include "data/sqlite.hpp"

namespace ledrino::data {

namespace {

// A column's position here is its index in receipt_from, so one added in the middle shifts the
// later reads. COALESCE turns NULL text into empty text; invoice_id, entry_id and void_entry_id
// stay raw so that NULL can be told from a number.
constexpr std::string_view COLUMNS =
    "id, number, kind, rec_date, payer, amount_minor, tva_minor, tva_rate, currency, rate, "
    "COALESCE(motif, ''), COALESCE(mode, ''), COALESCE(account, ''), COALESCE(counterpart, ''), "
    "COALESCE(tier_code, ''), invoice_id, COALESCE(invoice_number, ''), entry_id, status, "
    "void_entry_id, COALESCE(created_by, '')";

domain::Receipt receipt_from(const Statement& st) {
    domain::Receipt r;
    r.id = st.get_int64(0);
    r.number = st.get_text(1);
    // An unknown kind code reads as Caisse, and a date that does not parse as a default Date, so
    // such a row is still returned.
    r.kind = domain::receipt_kind_from_code(st.get_text(2)).value_or(domain::ReceiptKind::Caisse);
    r.rec_date = domain::parse_iso_date(st.get_text(3)).value_or(domain::Date{});
    r.payer = st.get_text(4);
    r.amount_minor = st.get_int64(5);
    r.tva_minor = st.get_int64(6);
    r.tva_rate = st.get_double(7);
    r.currency = st.get_text(8);
    r.rate = st.get_double(9);
    r.motif = st.get_text(10);
    r.mode = st.get_text(11);
    r.account = st.get_text(12);
    r.counterpart = st.get_text(13);
    r.tier_code = st.get_text(14);
    if (!st.is_null(15)) r.invoice_id = st.get_int64(15);
    r.invoice_number = st.get_text(16);
    if (!st.is_null(17)) r.entry_id = st.get_int64(17);
    r.cancelled = st.get_text(18) == domain::RECEIPT_CANCELLED;
    if (!st.is_null(19)) r.void_entry_id = st.get_int64(19);
    r.created_by = st.get_text(20);
    return r;
}

}  // namespace

std::int64_t ReceiptStore::insert(const domain::Receipt& r) {
    // Names, placeholders and arguments pair up by position, twenty of each; the id is left out
    // and comes from the database.
    db_.execute(
        "INSERT INTO receipts (number, kind, rec_date, payer, amount_minor, tva_minor, tva_rate, "
        "currency, rate, motif, mode, account, counterpart, tier_code, invoice_id, "
        "invoice_number, entry_id, status, void_entry_id, created_by) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        r.number, domain::kind_code(r.kind), domain::iso_date(r.rec_date), r.payer, r.amount_minor,
        r.tva_minor, r.tva_rate, r.currency, r.rate, r.motif, r.mode, r.account, r.counterpart,
        r.tier_code, r.invoice_id, r.invoice_number, r.entry_id,
        r.cancelled ? domain::RECEIPT_CANCELLED : domain::RECEIPT_ACTIVE, r.void_entry_id,
        r.created_by);
    // The row id belongs to the connection's latest insert, so it is read before another statement
    // can run on it.
    return db_.last_insert_rowid();
}

std::optional<domain::Receipt> ReceiptStore::get(std::int64_t id) {
    Statement st = db_.prepare(fmt::format("SELECT {} FROM receipts WHERE id = ?", COLUMNS));
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return receipt_from(st);
}

std::vector<domain::Receipt> ReceiptStore::list(std::optional<domain::ReceiptKind> kind) {
    Statement st =
        db_.prepare(fmt::format("SELECT {} FROM receipts {} ORDER BY rec_date DESC, id DESC",
                                COLUMNS, kind ? "WHERE kind = ?" : ""));
    // Without a kind the text has no placeholder, so the bind has to be skipped under the same
    // condition as the WHERE.
    if (kind) st.bind(1, domain::kind_code(*kind));
    std::vector<domain::Receipt> rows;
    while (st.step()) rows.push_back(receipt_from(st));
    return rows;
}

std::string ReceiptStore::next_number(int year) {
    return next_stored_number(db_, NumberedTable::Receipts, domain::receipt_stem(year));
}

std::optional<std::int64_t> ReceiptStore::active_quittance(std::int64_t invoice_id) {
    return db_.query_value<std::int64_t>(
        "SELECT id FROM receipts WHERE invoice_id = ? AND kind = 'quittance' AND status = 'active' "
        "ORDER BY id LIMIT 1",
        invoice_id);
}

void ReceiptStore::set_cancelled(std::int64_t id, std::optional<std::int64_t> void_entry_id) {
    // The status literal has to equal domain::RECEIPT_CANCELLED, which receipt_from compares with.
    // An id with no row changes nothing and is not reported.
    db_.execute("UPDATE receipts SET status = 'annule', void_entry_id = ? WHERE id = ?",
                void_entry_id, id);
}

bool ReceiptStore::entry_has_lines(std::int64_t entry_id) {
    return db_
        .query_value<std::int64_t>("SELECT 1 FROM entry_lines WHERE entry_id = ? LIMIT 1", entry_id)
        .has_value();
}

}  // namespace ledrino::data
