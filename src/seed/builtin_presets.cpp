/*
 * Holds the fixed table of till presets, constant data with no logic of its own.
 */
#include "seed/builtin_presets.hpp"

namespace ledrino::seed {

// Fields are positional and all string views, so two swapped values would still compile. The size
// is also written in the header; raising it without adding a row would leave an entry with empty
// fields.
const std::array<BuiltinPreset, 12> BUILTIN_PRESETS{{
    {"train_ticket", "Billetterie — Train", "billet(s)", "706", "571"},
    {"airline_ticket", "Billetterie — Compagnie aérienne", "billet(s)", "706", "571"},
    {"furniture", "Vente de meubles", "article(s)", "701", "571"},
    {"restaurant", "Restauration — Vente de plats", "couvert(s)", "706", "571"},
    {"clothing", "Vente de vêtements", "article(s)", "701", "571"},
    {"pharmacy", "Pharmacie — Vente de médicaments", "article(s)", "701", "571"},
    {"grocery", "Épicerie / supérette", "article(s)", "701", "571"},
    {"hardware", "Quincaillerie", "article(s)", "701", "571"},
    {"cinema", "Billetterie — Cinéma / spectacle", "billet(s)", "706", "571"},
    {"hotel", "Réception — Vente de nuitées", "nuitée(s)", "706", "571"},
    {"laundry", "Pressing / blanchisserie", "article(s)", "706", "571"},
    {"parking", "Guichet parking / péage", "véhicule(s)", "707", "571"},
}};

}  // namespace ledrino::seed
