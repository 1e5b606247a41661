/*
 * Builds the French or English sentence shown when an operation is refused, from the year, code or
 * id concerned. The functions only return text; throwing is left to callers such as check_posting,
 * which gets most of its sentences through posting_refusal. Values are passed as format arguments,
 * so braces inside a code are printed as they are.
 */
#include "domain/refusal_messages.hpp"

#include <fmt/format.h>

#include "domain/entry_kinds.hpp"

namespace ledrino::domain {

// Reached both from check_posting directly and through posting_refusal, so the two paths give the
// same text.
std::string closed_year_for_posting(int year) {
    return fmt::format("L'exercice {} est clôturé : rouvrez-le pour y enregistrer une écriture.",
                       year);
}

std::string closed_year_for_deletion(int year) {
    return fmt::format("L'exercice {} est clôturé : rouvrez-le pour supprimer cette écriture.",
                       year);
}

std::string unknown_currency_for_posting(std::string_view code) {
    return fmt::format(
        "Devise inconnue : {}. Ajoutez-la avec son taux (Outils → Devises) avant de "
        "comptabiliser une opération dans cette devise.",
        code);
}

std::string unknown_currency(std::string_view code) {
    return fmt::format("Devise inconnue : {}. Ajoutez-la avec son taux (Outils → Devises).", code);
}

std::string unknown_journal(std::string_view code) {
    return fmt::format("Unknown journal '{}'.", code);
}

std::string unknown_account(std::string_view code) {
    return fmt::format("Unknown account '{}'.", code);
}

std::string inactive_account(std::string_view code) {
    return fmt::format(
        "Le compte {} est désactivé : réactivez-le (Plan comptable) ou choisissez un autre "
        "compte.",
        code);
}

std::string unknown_cost_center(std::int64_t id) {
    return fmt::format("Centre de coûts inconnu (n°{}).", id);
}

// The quoted prefix comes from the REVALUATION entry kind, so the sentence follows that constant
// if it changes. posting_refusal picks between this sentence and the opening one.
std::string reserved_revaluation_reference() {
    return fmt::format(
        "La référence « {}… » est réservée à la réévaluation des devises : choisissez-en une "
        "autre.",
        REVALUATION.reference);
}

std::string reserved_opening_reference() {
    return "Cette référence est réservée au bilan initial et aux reprises de balance "
           "(Clôture → « Bilan initial & reprise de balance… ») : choisissez-en une autre.";
}

std::string entry_not_found(std::int64_t id) {
    return fmt::format("Écriture n°{} introuvable.", id);
}

}  // namespace ledrino::domain
