#pragma once
// The printed invoice or credit note and the printed receipt, as one
// self-contained HTML page and as a PDF file. Every text from the book (the
// company, the customer, line descriptions, notes, payer, motif) is escaped in
// HTML and drawn as plain text in the PDF.
#include <string>
#include <vector>

#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "domain/invoice.hpp"
#include "domain/receipt.hpp"

namespace ledrino::documents {

// The customer as the invoice names it.
struct ClientBlock {
    std::string name;  // the third party's name, else the account code
    std::string address;
    std::string phone;
    std::string email;
    std::vector<std::string> identity_lines;  // "NIF : …", "RCCM : …", …
};

struct InvoiceDocument {
    domain::Invoice invoice;
    ClientBlock client;
    bool rdc_book = true;  // the national id line is printed in an RDC book only
};

struct ReceiptDocument {
    domain::Receipt receipt;
    std::string amount_words;  // the amount in French words
};

// "2850", "2850.37", "1.5": a number with no superfluous zeros.
std::string plain_number(double value);

std::string invoice_html(const InvoiceDocument& doc, const DocumentContext& ctx);
void write_invoice_pdf(const InvoiceDocument& doc, const DocumentContext& ctx,
                       const ByteSink& sink);

std::string receipt_html(const ReceiptDocument& doc, const DocumentContext& ctx);
void write_receipt_pdf(const ReceiptDocument& doc, const DocumentContext& ctx,
                       const ByteSink& sink);

}  // namespace ledrino::documents
