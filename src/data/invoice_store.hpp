#pragma once
// The stored side of invoices and credit notes: the `invoices` and
// `invoice_lines` rows, the numbering of issued documents, what the ledger
// says of their payments, and the invoice a payment entry settles (with the
// undoing of that settlement when the entry goes).
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/invoice.hpp"

namespace ledrino::data {

class Database;

// The payment of an invoice found in an entry, noted before the entry goes.
struct InvoicePayment {
    std::int64_t invoice_id = 0;
    std::string client_account{};
    std::string status{};
    std::set<std::string> letters{};  // lettering codes of the lines crediting the client
};

// An invoice as the lists show it.
struct InvoiceSummary {
    std::int64_t id = 0;
    std::string number{};
    domain::InvoiceKind kind = domain::InvoiceKind::Facture;
    std::string inv_date{};
    std::string client_code{};
    std::string client_name{};  // the third party's, else the account's, else empty
    domain::InvoiceStatus status = domain::InvoiceStatus::Draft;
    std::string currency{};
    std::int64_t total_ttc = 0;
};

// A customer line of the entries of an invoice, for its lettering.
struct CustomerLine {
    std::int64_t line_id = 0;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// The tables whose documents are numbered "{stem}{n}".
enum class NumberedTable { Invoices, Receipts, TillOperations };

// The next number of a sequence (domain::next_document_number over the
// stored numbers that begin with the stem), read with one index look-up per
// length of number.
std::string next_stored_number(Database& db, NumberedTable table, std::string_view stem);

class InvoiceStore {
public:
    explicit InvoiceStore(Database& db) : db_(db) {}

    // Inserts the invoice and its lines; returns the new id.
    std::int64_t insert(const domain::Invoice& invoice);
    // Rewrites the header (not the origin) and replaces every line.
    void update(const domain::Invoice& invoice);
    std::optional<domain::Invoice> get(std::int64_t id);
    bool exists(std::int64_t id);
    // The document of that number (FAC-…, AV-…), the oldest when several carry it.
    std::optional<std::int64_t> id_of_number(std::string_view number);
    // Every invoice (of that status), newest date first, then highest id.
    std::vector<InvoiceSummary> list(std::optional<domain::InvoiceStatus> status = {});
    // Same kind, other than `except`: equal number, or same customer and date.
    std::vector<InvoiceSummary> duplicate_candidates(const domain::Invoice& invoice);
    void remove(std::int64_t id);

    std::string next_number(domain::InvoiceKind kind, int year);
    void set_issued(std::int64_t id, std::string_view number, std::int64_t entry_id);
    void set_status(std::int64_t id, domain::InvoiceStatus status);
    // The issued (non-draft) credit notes of an invoice.
    std::vector<domain::Invoice> credit_notes_of(std::int64_t id);

    // Σ(credit − debit) of the account over the bank and cash entries whose
    // reference is `number` (central minor units).
    std::int64_t settled_on(std::string_view account, std::string_view number);
    // Σ(debit − credit) of the account over every entry whose reference is
    // one of `references`.
    std::int64_t net_debit(std::string_view account, std::span<const std::string> references);
    // The account's unlettered lines of entries whose reference is one of `references`.
    std::vector<CustomerLine> unlettered_lines(std::string_view account,
                                               std::span<const std::string> references);
    // The latest bank or cash entry of that reference that neither reverses
    // nor is reversed.
    std::optional<std::int64_t> payment_entry(std::string_view number);

    // The invoice a bank or cash entry pays: its reference is the invoice's
    // number and it credits the invoice's client account.
    std::optional<InvoicePayment> payment_invoice_of(std::int64_t entry_id);
    // Unletters what the payment completed and issues the paid invoice again.
    void reopen_invoice_after_payment_removed(const InvoicePayment& payment);

private:
    void insert_lines(std::int64_t id, const std::vector<domain::InvoiceLine>& lines);
    Database& db_;
};

}  // namespace ledrino::data
