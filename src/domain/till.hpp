#pragma once
// The counter till's pure rules: a preset's accounts and their shares, the
// entry a sale or a return posts, the label, the journal and the ranking of
// the customer names offered to the cashier.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/date.hpp"
#include "domain/entry.hpp"

namespace ledrino::domain::till {

inline constexpr std::string_view VENTE = "vente";
inline constexpr std::string_view RETOUR = "retour";
inline constexpr std::string_view KINDS[] = {VENTE, RETOUR};
inline constexpr std::size_t MAX_PRESET_LINES = 12;
inline constexpr std::string_view TVA_ACCOUNT = "4431";
inline constexpr std::string_view DEBIT = "debit";
inline constexpr std::string_view CREDIT = "credit";
inline constexpr std::string_view INACTIVE_TILL =
    "Ce guichet n'est pas activé : un comptable ou l'administrateur doit l'activer (Guichet → "
    "Gérer les guichets) avant toute vente ou tout retour.";
inline constexpr std::string_view DEFAULT_UNIT = "unité(s)";

// One account of a preset, as described for a sale: debit-side lines share the
// TTC collected, credit-side lines the HT.
struct PresetLine {
    std::string side;  // "debit" or "credit"
    std::string account;
    double share = 100;  // percent
    std::string label{};

    friend bool operator==(const PresetLine&, const PresetLine&) = default;
};

struct GuichetPreset {
    std::string key;
    std::string label;
    std::string unit_label{DEFAULT_UNIT};
    std::string revenue_account;
    std::string treasury_account;
    double tva_rate = 0;  // fraction
    std::string currency{};
    bool active = false;
    bool builtin = false;
    std::string created_by{};
    std::optional<std::int64_t> id{};
    std::string lines_json{};
    std::string activated_by{};

    // The stored lines, else the plain two-account ones.
    std::vector<PresetLine> lines() const;
};

struct GuichetOperation {
    std::string number;
    Date op_date{};
    std::int64_t preset_id = 0;
    std::string preset_label{};  // read with the operation
    std::string kind;
    std::int64_t quantity = 1;
    std::int64_t amount_minor = 0;  // TTC in the operation currency
    std::int64_t tva_minor = 0;
    std::string currency;
    double rate = 1;
    std::optional<std::int64_t> entry_id{};
    std::string customer{};
    std::string tier_code{};
    std::string created_by{};
    std::optional<std::int64_t> id{};
    std::string created_at{};  // UTC, as stored
};

bool is_kind(std::string_view kind);

// A percentage as basis points (12.5 % → 1250), to the nearest integer.
std::int64_t basis_points(double share);

std::vector<PresetLine> default_lines(std::string_view revenue, std::string_view treasury);
// ValueError with the first failure.
void validate_lines(std::span<const PresetLine> lines);
void validate_tva_rate(double rate);
void validate_preset(std::string_view label, std::string_view unit, std::string_view revenue,
                     std::string_view treasury, double tva_rate);
// (first credit account, first debit account); empty where a side has none.
std::pair<std::string, std::string> main_accounts(std::span<const PresetLine> lines);
// Two lines at 100 % without labels: stored as the plain preset.
bool is_plain(std::span<const PresetLine> lines);

std::string lines_to_json(std::span<const PresetLine> lines);
// Missing share: 0; account and label trimmed. ValueError on unreadable JSON.
std::vector<PresetLine> lines_from_json(std::string_view json);

// Whether the posting changes: lines compared as sorted (side, account, basis
// points, label), rates when they differ by more than 1e-9.
bool accounting_changed(std::span<const PresetLine> before, double rate_before,
                        std::span<const PresetLine> after, double rate_after);

// "CAI" when the first debit-side account begins with 57, else "BQ".
std::string_view journal_for(std::span<const PresetLine> lines);

std::string operation_label(std::string_view preset_label, std::int64_t quantity,
                            std::string_view unit_label, std::string_view customer);

// `total` split over the shares (basis points): integer parts, then the
// missing minor units one each to the largest remainders, ties to the
// earlier line.
std::vector<std::int64_t> allocate(std::int64_t total, std::span<const std::int64_t> shares);

// The lines of a till operation in the central currency (TTC split over the
// debit side, HT over the credit side, VAT on 4431); a return is the mirror,
// credit-side accounts first. Zero lines are left out.
std::vector<EntryLine> build_posting_lines(std::string_view kind, std::span<const PresetLine> lines,
                                           std::int64_t ttc, std::int64_t ht, std::int64_t tva,
                                           std::string_view label);

// "GCH-2026-".
std::string number_stem(int year);

// Accents removed, case folded: the order of names in the picker.
std::string sort_key(std::string_view name);

struct CustomerGroup {
    std::string name;  // trimmed, as written
    std::int64_t count = 0;
    std::int64_t latest_id = 0;
};
// The customer picker: the till's own customers (merged ignoring case, most
// frequent then most recent first), then the customer tiers not yet listed by
// sort_key; no empty names, no duplicates, at most `limit`.
std::vector<std::string> rank_customers(std::vector<CustomerGroup> groups,
                                        std::span<const std::string> tier_names,
                                        std::size_t limit = 200);

}  // namespace ledrino::domain::till
