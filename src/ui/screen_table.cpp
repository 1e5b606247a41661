/*
 * Defines the fixed table of screens and answers every question about access, landing and build
 * order by walking it. Keys are the only link between a row, the user's roles and the lists passed
 * in, so a key spelled differently in one place simply fails to match. allowed_screens narrows the
 * table to a user, and landing_screen and background_build_queue then work on such a list instead
 * of asking the roles again. None of the functions keeps state; each result depends on the
 * arguments and the constant tables.
 */
#include "ui/screen_table.hpp"

#include <algorithm>

#include "domain/text.hpp"
#include "ui/activity/activity_screen.hpp"
#include "ui/activity/dashboard_screen.hpp"
#include "ui/analytique_screen.hpp"
#include "ui/assets/assets_screen.hpp"
#include "ui/balance_screen.hpp"
#include "ui/budget/budget_screen.hpp"
#include "ui/fiscal/fiscal_screen.hpp"
#include "ui/help_screen.hpp"
#include "ui/home_screen.hpp"
#include "ui/invoices/facturation_screen.hpp"
#include "ui/journal/journal_screen.hpp"
#include "ui/journal/quick_screen.hpp"
#include "ui/journaux_screen.hpp"
#include "ui/ledger_screen.hpp"
#include "ui/payroll/payroll_screen.hpp"
#include "ui/reports_screen.hpp"
#include "ui/rappro/rappro_screen.hpp"
#include "ui/statements_screen.hpp"
#include "ui/tiers/tiers_screens.hpp"
#include "ui/till/till_screen.hpp"
#include "ui/tools/tools_screen.hpp"
#include "ui/users_screen.hpp"

namespace ledrino::ui {
namespace {

// Each instantiation is a plain function whose address fits ScreenBuilder, so a row can name its
// class without a factory object. The class needs a constructor taking ShellContext& and a
// conversion to Screen*.
template <class ScreenType>
Screen* build(ShellContext& shell) {
    // The object comes from a bare new and nothing here keeps track of it.
    return new ScreenType(shell);
}

}  // namespace

// clang-format off
const std::array<ScreenInfo, 28> SCREENS{{
    // group, key, icon, label, home-tile hint, static, build priority, builder
    {"ACCUEIL", "home", "⌂", "Accueil", "", false, 27, build<HomeScreen>},
    {"ACCUEIL", "reports", "❖", "Rapports comptables", "Les quatre documents côte à côte", false, 1, build<ReportsScreen>},
    {"ACCUEIL", "search", "⌕", "Recherche", "", true, 25, nullptr},
    {"ACCUEIL", "help", "?", "Aide", "Mode d'emploi et raccourcis", true, 26, build<HelpScreen>},
    {"PILOTAGE", "dashboard", "▦", "Tableau de bord", "Chiffres clés et graphiques de l'exercice", false, 0, build<DashboardScreen>},
    {"SAISIE", "guichet", "▭", "Guichet", "Ventes et retours au comptoir", false, 3, build<TillScreen>},
    {"SAISIE", "quick", "✎", "Saisie guidée", "Vente, achat, dépense en un montant", true, 4, build<QuickScreen>},
    {"SAISIE", "journal", "▤", "Journal", "Saisie et liste des écritures", false, 2, build<JournalScreen>},
    {"TIERS & VENTES", "directory", "❏", "Répertoire", "Clients et fournisseurs", false, 5, build<DirectoryScreen>},
    {"TIERS & VENTES", "facturation", "❒", "Facturation", "Factures, avoirs et reçus", false, 6, build<FacturationScreen>},
    {"TIERS & VENTES", "tiers", "◎", "Tiers", "Lettrage et balance âgée", false, 7, build<TiersScreen>},
    {"TIERS & VENTES", "echeancier", "◷", "Échéancier", "Créances et dettes par échéance", false, 8, build<EcheancierScreen>},
    {"TIERS & VENTES", "relances", "⚑", "Relances", "", false, 9, nullptr},
    {"GRAND LIVRE", "ledger", "▥", "Grand Livre", "Mouvements et solde d'un compte", false, 10, build<LedgerScreen>},
    {"GRAND LIVRE", "rappro", "⇄", "Rapprochement", "Relevé bancaire et écritures pointés", false, 14, build<RapproScreen>},
    {"GRAND LIVRE", "journaux", "▧", "Journaux", "Totaux par journal et leurs lignes", false, 12, build<JournauxScreen>},
    {"GRAND LIVRE", "balance", "◧", "Balance", "Soldes de tous les comptes", false, 11, build<BalanceScreen>},
    {"GRAND LIVRE", "plan", "⊞", "Plan comptable", "", true, 15, nullptr},
    {"ÉTATS", "statements", "▲", "États financiers", "SIG, bilan et flux de trésorerie", false, 13, build<StatementsScreen>},
    {"ÉTATS", "activity", "◫", "Rapport d'activité", "L'exercice comparé au précédent", false, 16, build<ActivityScreen>},
    {"ÉTATS", "consol", "▣", "Consolidation", "", false, 22, nullptr},
    {"IMMO & PAIE", "immo", "◈", "Immobilisations", "Registre et amortissements", false, 20, build<AssetsScreen>},
    {"IMMO & PAIE", "paie", "◍", "Paie", "Salariés, bulletins du mois", false, 21, build<PayrollScreen>},
    {"GESTION", "fiscal", "✦", "Fiscalité", "Taux en vigueur, barèmes et IPR", false, 19, build<FiscalScreen>},
    {"GESTION", "analytique", "◉", "Analytique", "Résultat par centre de coût", false, 18, build<AnalytiqueScreen>},
    {"GESTION", "budget", "◭", "Budget", "Budget prévisionnel et réalisé", false, 17, build<BudgetScreen>},
    {"SYSTÈME", "tools", "✳", "Outils", "Clôture, intégrité et affectation du résultat", true, 23, build<ToolsScreen>},
    {"SYSTÈME", "users", "◉", "Utilisateurs", "Comptes, rôles et journal d'audit", true, 24, build<UsersScreen>},
}};
// clang-format on

namespace {

bool contains(std::span<const std::string> list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

}  // namespace

// The pointer leads into SCREENS itself, so it stays valid for the whole run and must not be
// deleted. Rows without a builder are found too: "search" gives a row whose `build` is null.
const ScreenInfo* find_screen(std::string_view key) {
    for (const auto& screen : SCREENS)
        if (screen.key == key) return &screen;
    return nullptr;
}

bool is_static_screen(std::string_view key) {
    const ScreenInfo* screen = find_screen(key);
    // An unknown key counts as not static.
    return screen && screen->is_static;
}

bool may_see(const std::optional<domain::User>& user, std::string_view key) {
    if (!user) return true;
    // "reports" is never put to can_see_tab under its own key. A user who can see only "balance"
    // therefore gets the reports screen as well.
    if (key == "reports")
        return std::any_of(REPORT_DOCUMENTS.begin(), REPORT_DOCUMENTS.end(),
                           [&](std::string_view doc) { return user->can_see_tab(doc); });
    return user->can_see_tab(key);
}

std::vector<std::string> allowed_screens(const std::optional<domain::User>& user,
                                         std::span<const std::string> available) {
    std::vector<std::string> allowed;
    // Walking the table rather than `available` gives the sidebar order, and drops duplicates and
    // unknown keys from `available`.
    for (const auto& screen : SCREENS)
        if (contains(available, screen.key) && may_see(user, screen.key))
            allowed.emplace_back(screen.key);
    return allowed;
}

bool is_first_run(std::string_view company) {
    const std::string_view name = domain::trim_view(company);
    // The placeholder is compared exactly, after trimming; a different case or a missing accent
    // makes it a real company name.
    return name.empty() || name == PLACEHOLDER_COMPANY;
}

std::string landing_screen(const std::optional<domain::User>& user, bool first_run,
                           std::span<const std::string> allowed) {
    if (!first_run && user && !user->is_admin()) {
        // The user's roles form the outer loop, so their order decides, not that of ROLE_LANDING.
        // With roles "paie" then "saisie" and both screens allowed, the user lands on "paie". A
        // role without a landing, or whose landing is not allowed, passes the turn to the next
        // one.
        for (const auto& role : user->roles())
            for (const auto& landing : ROLE_LANDING)
                if (landing.role == role && contains(allowed, landing.screen))
                    return std::string(landing.screen);
    }
    // An empty list still yields "home", so front() below is never called on an empty vector. When
    // "home" is missing from a filled list, its first key wins: {"journal", "ledger"} gives
    // "journal".
    if (contains(allowed, "home") || allowed.empty()) return "home";
    return allowed.front();
}

std::vector<std::string> background_build_queue(std::span<const std::string> allowed,
                                                std::span<const std::string> built) {
    std::vector<std::string> queue;
    // The journal is where most users go first.
    if (contains(allowed, "journal") && !contains(built, "journal")) queue.emplace_back("journal");
    std::vector<const ScreenInfo*> order;
    // SCREENS is constant and in sidebar order, so pointers to its rows are sorted instead.
    for (const auto& screen : SCREENS) order.push_back(&screen);
    // std::sort does not keep the order of equal elements. The priorities 0 to 27 are each used
    // once, which keeps the queue the same on every run; a new row needs a number of its own.
    std::sort(order.begin(), order.end(), [](const ScreenInfo* a, const ScreenInfo* b) {
        return a->build_priority < b->build_priority;
    });
    // The journal was dealt with above in spite of its priority 2, so it is skipped here to avoid
    // queuing it twice. With home, dashboard and journal allowed and home built, the queue is
    // journal, dashboard. `build` is not tested, so a row without a builder is queued when its key
    // is allowed.
    for (const ScreenInfo* screen : order)
        if (screen->key != "journal" && contains(allowed, screen->key) &&
            !contains(built, screen->key))
            queue.emplace_back(screen->key);
    return queue;
}

}  // namespace ledrino::ui
