#pragma once
// Cash receipts ("REÇU DE CAISSE": money received directly, posted to the
// treasury) and payment acknowledgements ("QUITTANCE DE PAIEMENT": proof that
// an invoice was settled, posting nothing), and the amount in French words
// both carry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/date.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain {

enum class ReceiptKind { Caisse, Quittance };
std::string_view kind_code(ReceiptKind kind);  // "caisse" / "quittance"
std::optional<ReceiptKind> receipt_kind_from_code(std::string_view code);

// Means of payment, in the order offered.
inline constexpr std::array<std::string_view, 5> RECEIPT_MODES{"Espèces", "Mobile Money",
                                                               "Virement", "Chèque", "Carte"};
inline constexpr std::string_view DEFAULT_RECEIPT_MODE = "Espèces";

struct Receipt {
    std::string number{};
    Date rec_date{};
    ReceiptKind kind = ReceiptKind::Caisse;
    std::string payer{};
    std::int64_t amount_minor = 0;  // tax included, receipt currency
    std::int64_t tva_minor = 0;     // of which VAT (0: no split)
    double tva_rate = 0;
    std::string currency{};
    double rate = 1.0;
    std::string motif{};
    std::string mode{DEFAULT_RECEIPT_MODE};
    std::string account{};      // treasury account (cash receipts)
    std::string counterpart{};  // account credited (cash receipts)
    std::string tier_code{};
    std::optional<std::int64_t> invoice_id{};
    std::string invoice_number{};
    std::optional<std::int64_t> entry_id{};
    bool cancelled = false;  // status "annule"
    std::optional<std::int64_t> void_entry_id{};
    std::string created_by{};
    std::optional<std::int64_t> id{};

    std::string title() const;  // "QUITTANCE DE PAIEMENT" / "REÇU DE CAISSE"
    bool is_void() const { return cancelled; }
    std::int64_t ht_minor() const { return amount_minor - tva_minor; }
};

inline constexpr std::string_view RECEIPT_ACTIVE = "active";
inline constexpr std::string_view RECEIPT_CANCELLED = "annule";

// A tax-included amount split at a rate: HT = TTC / (1 + rate) in exact
// decimals, half up to a whole minor unit; TVA = TTC − HT. A rate of 0 or
// below: all HT.
struct TtcSplit {
    std::int64_t ht = 0;
    std::int64_t tva = 0;
};
TtcSplit split_ttc(std::int64_t ttc_minor, double tva_rate);

// CAI for a treasury account of 57…, BQ otherwise.
std::string_view receipt_journal(std::string_view treasury_account);

// "REC-2026-".
std::string receipt_stem(int year);

// The entry of a cash receipt in the central currency: debit the treasury the
// converted amount, credit the counterpart its HT and 4431 its VAT, both split
// from the converted amount. The receipt carries its number.
JournalEntry cash_receipt_entry(const Receipt& receipt);

// Numbers in French words, up to 999 999 999 999 (larger ones are written
// with the same group rules on the milliards).
std::string integer_in_words_fr(std::uint64_t n);
// "Soixante-six mille sept cents francs congolais", "Zéro dollar américain et
// un cent": the absolute value, currency words of the code.
std::string amount_in_words_fr(std::int64_t minor, std::string_view currency);

}  // namespace ledrino::domain
