#pragma once
// The screens of the main window: their keys (the keys of the role table),
// sidebar groups, icons and labels, and the rules that decide which of them a
// user may open and where a user lands after signing in.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/user.hpp"

namespace ledrino::ui {

struct ScreenInfo {
    std::string_view group;  // sidebar group header
    std::string_view key;
    std::string_view icon;
    std::string_view label;
};

// Every screen, in sidebar order.
inline constexpr std::array<ScreenInfo, 28> SCREENS{{
    {"ACCUEIL", "home", "⌂", "Accueil"},
    {"ACCUEIL", "reports", "❖", "Rapports comptables"},
    {"ACCUEIL", "search", "⌕", "Recherche"},
    {"ACCUEIL", "help", "?", "Aide"},
    {"PILOTAGE", "dashboard", "▦", "Tableau de bord"},
    {"SAISIE", "guichet", "▭", "Guichet"},
    {"SAISIE", "quick", "✎", "Saisie guidée"},
    {"SAISIE", "journal", "▤", "Journal"},
    {"TIERS & VENTES", "directory", "❏", "Répertoire"},
    {"TIERS & VENTES", "facturation", "❒", "Facturation"},
    {"TIERS & VENTES", "tiers", "◎", "Tiers"},
    {"TIERS & VENTES", "echeancier", "◷", "Échéancier"},
    {"TIERS & VENTES", "relances", "⚑", "Relances"},
    {"GRAND LIVRE", "ledger", "▥", "Grand Livre"},
    {"GRAND LIVRE", "rappro", "⇄", "Rapprochement"},
    {"GRAND LIVRE", "journaux", "▧", "Journaux"},
    {"GRAND LIVRE", "balance", "◧", "Balance"},
    {"GRAND LIVRE", "plan", "⊞", "Plan comptable"},
    {"ÉTATS", "statements", "▲", "États financiers"},
    {"ÉTATS", "activity", "◫", "Rapport d'activité"},
    {"ÉTATS", "consol", "▣", "Consolidation"},
    {"IMMO & PAIE", "immo", "◈", "Immobilisations"},
    {"IMMO & PAIE", "paie", "◍", "Paie"},
    {"GESTION", "fiscal", "✦", "Fiscalité"},
    {"GESTION", "analytique", "◉", "Analytique"},
    {"GESTION", "budget", "◭", "Budget"},
    {"SYSTÈME", "tools", "✳", "Outils"},
    {"SYSTÈME", "users", "◉", "Utilisateurs"},
}};

// Screens that render once: their data does not follow the book's changes.
inline constexpr std::array<std::string_view, 6> STATIC_SCREENS{"plan", "users",  "tools",
                                                                "help", "search", "quick"};

struct RoleLanding {
    std::string_view role;
    std::string_view screen;
};

// Where a returning user of these roles lands (administrators land on home).
inline constexpr std::array<RoleLanding, 5> ROLE_LANDING{{
    {"saisie", "journal"},
    {"caissier", "guichet"},
    {"guichet", "guichet"},
    {"commercial", "facturation"},
    {"paie", "paie"},
}};

// The order in which screens are built in the background after sign-in.
inline constexpr std::array<std::string_view, 28> BUILD_PRIORITY{
    "dashboard", "reports",    "journal",  "guichet", "quick",      "directory", "facturation",
    "tiers",     "echeancier", "relances", "ledger",  "balance",    "journaux",  "statements",
    "rappro",    "plan",       "activity", "budget",  "analytique", "fiscal",    "immo",
    "paie",      "consol",     "tools",    "users",   "search",     "help",      "home"};

// The screens whose content the reports screen gathers.
inline constexpr std::array<std::string_view, 4> REPORT_DOCUMENTS{"journal", "ledger", "balance",
                                                                  "statements"};

// The company name of a book nobody has set up yet.
inline constexpr std::string_view PLACEHOLDER_COMPANY = "Ma Société SARL";

const ScreenInfo* find_screen(std::string_view key);
bool is_static_screen(std::string_view key);

// The user may see the screen: everything with nobody signed in; `reports`
// exactly when one of the four documents it gathers is visible; otherwise the
// user's roles decide.
bool may_see(const std::optional<domain::User>& user, std::string_view key);

// Among `available` (the screens this program has), those the user may see,
// in sidebar order.
std::vector<std::string> allowed_screens(const std::optional<domain::User>& user,
                                         std::span<const std::string> available);

// A book whose company is empty or still the placeholder.
bool is_first_run(std::string_view company);

// The screen shown after sign-in: home on a first run; else, for someone who
// is not an administrator, the landing of the first of its roles (in its own
// order) whose screen is allowed; else home.
std::string landing_screen(const std::optional<domain::User>& user, bool first_run,
                           std::span<const std::string> allowed);

// The allowed screens not built yet, in background build order, the journal first.
std::vector<std::string> background_build_queue(std::span<const std::string> allowed,
                                                std::span<const std::string> built);

}  // namespace ledrino::ui
