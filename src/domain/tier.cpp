#include "domain/tier.hpp"

namespace ledrino::domain {

std::string_view kind_code(TierKind kind) {
    return kind == TierKind::Client ? CLIENT : FOURNISSEUR;
}

std::optional<TierKind> kind_from_code(std::string_view code) {
    if (code == CLIENT) return TierKind::Client;
    if (code == FOURNISSEUR) return TierKind::Fournisseur;
    return std::nullopt;
}

std::string_view kind_label(TierKind kind) {
    return kind == TierKind::Client ? "Client" : "Fournisseur";
}

std::string_view kind_label(std::string_view kind) {
    return kind_label(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

std::string_view base_for(TierKind kind) {
    return kind == TierKind::Client ? CLIENT_BASE : FOURNISSEUR_BASE;
}

std::string_view base_for(std::string_view kind) {
    return base_for(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

Side side_for(TierKind kind) {
    return kind == TierKind::Client ? Side::Debit : Side::Credit;
}

Side side_for(std::string_view kind) {
    return side_for(kind == CLIENT ? TierKind::Client : TierKind::Fournisseur);
}

}  // namespace ledrino::domain
