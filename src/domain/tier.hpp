#pragma once
// Third parties: clients and suppliers, each with its own sub-account of 411 or
// 401, and the pure rules around them (code numbering, lettering letters, the
// tidying of fiscal identifiers).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/account.hpp"

namespace ledrino::domain {

enum class TierKind { Client, Fournisseur };

inline constexpr std::string_view CLIENT = "client";
inline constexpr std::string_view FOURNISSEUR = "fournisseur";
inline constexpr std::string_view CLIENT_BASE = "411";
inline constexpr std::string_view FOURNISSEUR_BASE = "401";

std::string_view kind_code(TierKind kind);  // "client" / "fournisseur"
std::optional<TierKind> kind_from_code(std::string_view code);

// Anything but a client counts as a supplier, as the stored text may be.
std::string_view kind_label(TierKind kind);  // "Client" / "Fournisseur"
std::string_view kind_label(std::string_view kind);
std::string_view base_for(TierKind kind);  // "411" / "401"
std::string_view base_for(std::string_view kind);
Side side_for(TierKind kind);  // D for a client, C otherwise
Side side_for(std::string_view kind);

struct Tier {
    std::string code{};  // its own sub-account, e.g. 4110001
    TierKind kind = TierKind::Client;
    std::string name{};
    std::string phone{};
    std::string email{};
    std::string address{};
    std::string tax_id{};
    std::int64_t payment_terms = 30;  // days
    std::string nif{};
    std::string rccm{};
    std::string id_nat{};
    std::string customer_type{};
    bool vat_registered = false;

    std::string_view kind_label() const { return domain::kind_label(kind); }
};

inline constexpr std::int64_t DEFAULT_PAYMENT_TERMS = 30;

// The customer types printed on standardised invoices: code and label.
struct CustomerType {
    std::string_view code;
    std::string_view label;
};
inline constexpr std::array<CustomerType, 6> CUSTOMER_TYPES{{
    {"assujetti_tva", "Entreprise assujettie à la TVA"},
    {"non_assujetti", "Entreprise non assujettie à la TVA"},
    {"particulier", "Particulier"},
    {"administration", "Administration ou établissement public"},
    {"ong", "ONG, association"},
    {"etranger", "Client à l'étranger"},
}};
bool is_customer_type(std::string_view code);

inline constexpr std::size_t FISCAL_ID_MAX = 40;
inline constexpr std::size_t TAX_ID_MAX = 120;

// A fiscal identifier as stored: control characters become spaces, runs of
// spaces and tabs collapse to one, trimmed, cut to `max` code points.
std::string fiscal_text(std::string_view text, std::size_t max = FISCAL_ID_MAX);

// The code of the next tier under `base` given the codes that start with it:
// the largest all-digit suffix plus one, at least four digits, zero-padded.
// Suffixes are compared as numbers of any length (no overflow on a long one);
// a suffix with anything but digits is ignored.
std::string next_tier_code(std::string_view base, std::span<const std::string> codes);

// Lettering letters: upper-case A–Z in spreadsheet-column order.
bool is_letter_code(std::string_view letter);
// "A" → "B", "Z" → "AA", "AZ" → "BA", "ZZ" → "AAA"; "" → "A".
std::string next_letter(std::string_view letter);
// Whether `a` comes after `b` in that order (longer first, then alphabetical).
bool letter_after(std::string_view a, std::string_view b);

}  // namespace ledrino::domain
