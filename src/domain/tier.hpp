#pragma once
// Third parties: clients and suppliers, each with its own sub-account.
#include <cstdint>
#include <optional>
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

}  // namespace ledrino::domain
