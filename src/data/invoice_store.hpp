#pragma once
// The stored side of invoices, as far as the entries need it: finding the
// invoice an entry pays, and giving it back its "issued" state when that
// payment goes.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ledrino::data {

class Database;

// The payment of an invoice found in an entry, noted before the entry goes.
struct InvoicePayment {
    std::int64_t invoice_id = 0;
    std::string client_account{};
    std::string status{};
    std::set<std::string> letters{};  // lettering codes of the lines crediting the client
};

class InvoiceStore {
public:
    explicit InvoiceStore(Database& db) : db_(db) {}

    // The invoice a bank or cash entry pays: its reference is the invoice's
    // number and it credits the invoice's client account.
    std::optional<InvoicePayment> payment_invoice_of(std::int64_t entry_id);
    // Unletters what the payment completed and issues the paid invoice again.
    void reopen_invoice_after_payment_removed(const InvoicePayment& payment);

private:
    Database& db_;
};

}  // namespace ledrino::data
