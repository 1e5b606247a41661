#pragma once
// Customer invoices and credit notes: their lines and totals, the checks run
// before one is issued, the numbering of issued documents and the entries an
// issued invoice or credit note and a payment post. Amounts of a document are
// minor units of its own currency; entries are in the book's central
// currency at the document's rate.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/date.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {

enum class InvoiceKind { Facture, Avoir };
enum class InvoiceStatus { Draft, Issued, Paid };

std::string_view kind_code(InvoiceKind kind);  // "facture" / "avoir"
std::optional<InvoiceKind> invoice_kind_from_code(std::string_view code);
std::string_view status_code(InvoiceStatus status);   // "brouillon" / "emise" / "payee"
std::string_view status_label(InvoiceStatus status);  // "Brouillon" / "Émise" / "Payée"
std::optional<InvoiceStatus> invoice_status_from_code(std::string_view code);

inline constexpr double MAX_TVA_RATE = 0.4;
inline constexpr double DEFAULT_TVA_RATE = 0.16;
inline constexpr std::string_view DEFAULT_REVENUE_ACCOUNT = "701";
inline constexpr std::string_view OUTPUT_VAT_ACCOUNT = "4431";
inline constexpr std::string_view TAXABLE = "taxable";
// The natures of an operation for VAT, in the order they are offered.
inline constexpr std::array<std::string_view, 4> TVA_NATURES{"taxable", "exonere", "export",
                                                             "hors_champ"};
std::string_view tva_nature_label(std::string_view nature);

// A line's HT (quantity × unit price) and VAT (HT × rate), each to the
// nearest integer with exact halves to the even neighbour, in double
// precision; 0 for an amount beyond any ledger sum.
struct LineAmounts {
    std::int64_t ht = 0;
    std::int64_t tva = 0;
};
LineAmounts line_amounts(double quantity, std::int64_t unit_price, double tva_rate);

struct InvoiceLine {
    std::string description{};
    double quantity = 1;
    std::int64_t unit_price = 0;  // minor units of the invoice currency, before tax
    double tva_rate = DEFAULT_TVA_RATE;
    std::string account_code{DEFAULT_REVENUE_ACCOUNT};
    std::optional<std::int64_t> id{};
    std::string tva_nature{TAXABLE};

    // quantity × unit price, and HT × rate, each to the nearest integer with
    // exact halves to the even neighbour.
    std::int64_t ht() const;
    std::int64_t tva() const;
    std::int64_t ttc() const { return ht() + tva(); }
};

struct Invoice {
    std::string client_code{};
    Date inv_date{};
    std::optional<Date> due_date{};
    InvoiceKind kind = InvoiceKind::Facture;
    std::string currency{};  // empty: the central currency (stored resolved)
    double rate = 1.0;       // central-currency units per unit of the currency
    InvoiceStatus status = InvoiceStatus::Draft;
    std::string notes{};
    std::string number{};  // empty until issued
    std::optional<std::int64_t> id{};
    std::optional<std::int64_t> entry_id{};
    std::optional<std::int64_t> origin_invoice_id{};
    std::vector<InvoiceLine> lines{};

    std::int64_t total_ht() const;
    std::int64_t total_tva() const;
    std::int64_t total_ttc() const;
    bool is_draft() const { return status == InvoiceStatus::Draft; }
    // TVA per rate, ascending rate.
    std::vector<std::pair<double, std::int64_t>> tva_breakdown() const;
    // HT per revenue account, in the order the accounts first appear.
    std::vector<std::pair<std::string, std::int64_t>> ht_by_account() const;

    // The first broken rule of the document, as a ValueError: no line, a
    // negative quantity or price, an unknown nature, VAT on an exempt
    // operation, a rate outside 0 … 40 %, an amount too large, a total of zero.
    void validate() const;
};

// "FACTURE", "AVOIR", "BROUILLON DE FACTURE", "BROUILLON D'AVOIR".
std::string invoice_title(const Invoice& invoice);
// "FAC-" / "AV-".
std::string_view number_prefix(InvoiceKind kind);

// "{stem}{n}" for the next document of a sequence: n is the largest all-digit
// suffix among `numbers` that begin with the stem, plus one, on at least four
// digits. Suffixes are compared as numbers of any length.
std::string next_document_number(std::string_view stem, std::span<const std::string> numbers);
// "FAC-2026-", "AV-2026-", "REC-2026-".
std::string invoice_stem(InvoiceKind kind, int year);

// An amount converted at a rate: minor units × rate to the nearest integer,
// exact halves to the even neighbour (the rate taken from its shortest text).
std::int64_t convert_half_even(std::int64_t minor, double rate);

// The sales entry of an issued invoice (debit customer TTC, credit each
// revenue account its HT in first-appearance order, credit 4431 the VAT) or
// of a credit note (the same lines on the opposite sides), in the central
// currency. The invoice carries its number.
JournalEntry sales_entry(const Invoice& invoice);

// Amounts in messages: major units, two decimals, comma thousands.
std::string message_amount(std::int64_t minor);

}  // namespace ledrino::domain
