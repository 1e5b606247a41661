#pragma once
// Standardised invoices ("factures normalisées") of the DR Congo: the security
// elements an electronic fiscal device printed, as the book records them by
// hand on its own invoices and on the purchases whose VAT it deducts; the
// split fiscal identity of third parties; the regimes of the other OHADA
// countries; the dated VAT groups of the administration. Pure rules only.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/date.hpp"

namespace ledrino::domain {
struct Invoice;
struct Tier;
}  // namespace ledrino::domain

namespace ledrino::domain::fiscal {

// Limits of the recorded texts, in code points.
inline constexpr std::size_t NID_MAX = 64;
inline constexpr std::size_t CODE_MAX = 256;
inline constexpr std::size_t QR_MAX = 2000;
inline constexpr std::size_t NOTE_MAX = 300;
inline constexpr std::size_t NIF_MAX = 40;
inline constexpr std::size_t REASON_MAX = 200;

inline constexpr std::string_view INVOICE_DOCUMENT = "invoice";
inline constexpr std::string_view PURCHASE_DOCUMENT = "purchase";
inline constexpr std::string_view NOT_VERIFIED = "non_verifiee";
inline constexpr std::string_view VERIFIED = "verifiee";
inline constexpr std::string_view REFUSED = "refusee";

// Control characters become spaces, runs of spaces and tabs one space, the
// ends trimmed, the whole cut to `max` code points.
std::string clean(std::string_view text, std::size_t max);

// The date and time typed for a standardised invoice, as "AAAA-MM-JJ HH:MM:SS":
// AAAA-MM-JJ[ HH:MM[:SS]] or JJ/MM/AAAA[ HH:MM[:SS]], a "T" read as a space.
// Absent when none of those reads it.
std::optional<std::string> read_when(std::string_view text);
// The same, or a ValueError telling how to write it.
std::string parse_when(std::string_view text);

// What the user copied from the printed standardised invoice.
struct Capture {
    std::string nid;           // device number
    std::string code;          // transaction authentication code
    std::string certified_at;  // AAAA-MM-JJ HH:MM:SS
    std::string qr_payload;
    std::string counterparty_nif;  // the supplier's NIF (purchases)
    std::string note;
};

// The typed elements cleaned and checked in order (device number present and
// without a space, code present, date readable and no later than one day
// after `now`, supplier NIF for a purchase); the first broken rule is a
// ValueError. `now` is the book's local time.
Capture validate_capture(std::string_view nid, std::string_view code, std::string_view when,
                         std::string_view qr_payload, std::string_view note,
                         std::chrono::sys_seconds now, bool purchase = false,
                         std::string_view supplier_nif = {});

// A free-text tax identifier cut into the three fields it seems to hold.
struct TaxIdSplit {
    std::string nif;
    std::string rccm;
    std::string id_nat;
    std::string rest;  // what matched nothing, pieces joined with "; "
    bool found = false;
};
TaxIdSplit split_tax_id(std::string_view text);

// The client's fiscal lines of a document: "{label} : {NIF}", "RCCM : …",
// "Id. Nat. : …" (each when set), else "{label}/RCCM : {free text}".
std::vector<std::string> identity_lines(const Tier& tier, std::string_view tax_id_label = "NIF");

// One dated VAT group of the tax administration.
struct TaxGroup {
    std::string country;
    std::string effective_date;
    std::string group_code;
    std::string label;
    double rate = 0;
    std::string nature;  // empty counts as "taxable"
};
// The group of a line of that rate and nature on that day: the latest
// effective one of the country; on equal dates the first in `groups`, which
// the caller orders by country, date, code. Absent when none qualifies: a
// group is never guessed.
std::optional<TaxGroup> tax_group_for(std::span<const TaxGroup> groups, std::string_view country,
                                      double rate, std::string_view nature, Date on);

// The lowercase SHA-256 of the invoice's content (number, kind, client, date,
// currency, rate and lines) in a canonical JSON form: what tells a change made
// to an invoice after its elements were recorded.
std::string invoice_digest(const Invoice& invoice);

enum class DeductionStatus { Justifiee, NonJustifiee, Refusee };
DeductionStatus deduction_status(bool recorded, std::string_view verified_state);
std::string_view deduction_code(DeductionStatus status);
std::string_view deduction_label(DeductionStatus status);

// The standardised-invoice regime of a country.
struct Regime {
    std::string_view country;
    std::string_view title;
    std::string_view system;
    std::string_view authority;
    std::string_view status;  // "active" or "coming"
    std::string_view rule;
    bool active() const { return status == "active"; }
};
std::span<const Regime> regimes();
// The country's regime (code trimmed, any case), or none.
const Regime* regime_for(std::string_view code);
// "Bientôt disponible — {title} ({system}, {authority}). {rule} …".
std::string coming_soon(const Regime& regime);

// The company identity a standardised invoice prints: configuration key and label.
struct SellerField {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<SellerField, 5> FISCAL_SELLER_FIELDS{{
    {"company", "raison sociale"},
    {"company_nif", "NIF"},
    {"company_rccm", "RCCM"},
    {"company_idnat", "Id. Nat."},
    {"company_address", "adresse"},
}};
// The name a new book starts with, which counts as missing.
inline constexpr std::string_view PLACEHOLDER_COMPANY = "Ma Société SARL";

}  // namespace ledrino::domain::fiscal
