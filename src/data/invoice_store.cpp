#include "data/invoice_store.hpp"

#include "data/sqlite.hpp"

namespace ledrino::data {

std::optional<InvoicePayment> InvoiceStore::payment_invoice_of(std::int64_t entry_id) {
    std::string reference;
    {
        Statement st = db_.prepare(
            "SELECT COALESCE(reference, '') FROM entries WHERE id = ? "
            "AND journal_code IN ('BQ', 'CAI')");
        st.bind(1, entry_id);
        if (!st.step()) return std::nullopt;
        reference = st.get_text(0);
    }
    if (reference.empty()) return std::nullopt;
    InvoicePayment payment;
    {
        Statement st = db_.prepare(
            "SELECT id, client_code, status FROM invoices WHERE number = ? AND kind = 'facture' "
            "ORDER BY id LIMIT 1");
        st.bind(1, reference);
        if (!st.step()) return std::nullopt;
        payment.invoice_id = st.get_int64(0);
        payment.client_account = st.get_text(1);
        payment.status = st.get_text(2);
    }
    Statement st = db_.prepare(
        "SELECT lettre FROM entry_lines WHERE entry_id = ? AND account_code = ? AND credit > 0");
    st.bind_all(entry_id, payment.client_account);
    bool credits_client = false;
    while (st.step()) {
        credits_client = true;
        if (!st.is_null(0) && !st.get_text(0).empty()) payment.letters.insert(st.get_text(0));
    }
    if (!credits_client) return std::nullopt;
    return payment;
}

void InvoiceStore::reopen_invoice_after_payment_removed(const InvoicePayment& payment) {
    Transaction tx(db_);
    // The lettering the payment completed no longer balances.
    for (const auto& letter : payment.letters)
        db_.execute("UPDATE entry_lines SET lettre = NULL WHERE account_code = ? AND lettre = ?",
                    payment.client_account, letter);
    if (payment.status == "payee")
        db_.execute("UPDATE invoices SET status = 'emise' WHERE id = ? AND status = 'payee'",
                    payment.invoice_id);
    tx.commit();
}

}  // namespace ledrino::data
