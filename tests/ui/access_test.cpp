/*
 * Pins down who may see and use what in the interface. The ScreenAccess tests go from a user's
 * roles to the visible screens, the landing screen and the order of background building. The
 * ScreenTable tests hold the screen table and the role tables against each other, and
 * ControlGating checks the refusal given for a locked control. Expected values are written out in
 * full, so a change of order or wording in the tables shows up here.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/roles.hpp"
#include "domain/user.hpp"
#include "ui/gating.hpp"
#include "ui/screen_table.hpp"

namespace ledrino::ui {
namespace {

// Several roles go into the one string, separated by commas, as in "guichet,paie".
domain::User user_with(const std::string& roles) {
    domain::User user;
    user.username = "u";
    user.role = roles;
    return user;
}

// The screens this program has.
const std::vector<std::string> AVAILABLE{"home",   "reports",    "balance", "journaux",
                                         "ledger", "statements", "users",   "help"};

// Builds strings so that EXPECT_EQ compares text and not pointers. The braces take the two
// iterators as a range, because a pointer to const char* does not convert to a string.
std::vector<std::string> keys(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

TEST(ScreenAccess, RolesDecideTheScreensAmongThoseThatExist) {
    struct Case {
        const char* roles;
        std::vector<std::string> expected;
    };
    // Order counts in these lists. AVAILABLE puts balance before ledger, yet the expected results
    // have ledger first, so the order does not come from the argument. With two roles the screens
    // add up: guichet alone gives two, and guichet with paie gives the five of paie.
    const Case cases[] = {
        {"admin",
         keys({"home", "reports", "help", "ledger", "journaux", "balance", "statements", "users"})},
        {"comptable",
         keys({"home", "reports", "help", "ledger", "journaux", "balance", "statements"})},
        // lecture: no journal, but the ledger makes the reports screen visible.
        {"lecture",
         keys({"home", "reports", "help", "ledger", "journaux", "balance", "statements"})},
        // guichet: exactly home and help of these; no reports, since none of its documents.
        {"guichet", keys({"home", "help"})},
        {"commercial", keys({"home", "reports", "help", "ledger"})},
        {"paie", keys({"home", "reports", "help", "ledger", "balance"})},
        {"guichet,paie", keys({"home", "reports", "help", "ledger", "balance"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles);
        EXPECT_EQ(allowed_screens(user_with(c.roles), AVAILABLE), c.expected);
    }
    // Nobody signed in: everything the program has, in sidebar order.
    EXPECT_EQ(
        allowed_screens(std::nullopt, AVAILABLE),
        keys({"home", "reports", "help", "ledger", "journaux", "balance", "statements", "users"}));
}

TEST(ScreenAccess, ReportsFollowItsFourDocumentsNotTheRoleTable) {
    const domain::User reader = user_with("lecture");
    // Checked first to show that reports, visible on the next line, does not depend on the
    // journal.
    EXPECT_FALSE(reader.can_see_tab("journal"));
    EXPECT_TRUE(may_see(reader, "reports"));
    EXPECT_FALSE(may_see(user_with("guichet"), "reports"));
    EXPECT_FALSE(may_see(reader, "users"));
}

TEST(ScreenAccess, LandingScreen) {
    const std::vector<std::string> all{"home", "journal", "guichet", "facturation", "paie", "help"};
    // A first run lands on home whoever signs in.
    EXPECT_EQ(landing_screen(user_with("saisie"), true, all), "home");
    // The same user as above with the first-run flag off, so the role now decides.
    EXPECT_EQ(landing_screen(user_with("saisie"), false, all), "journal");
    // The first of the user's roles that has a landing it may see.
    EXPECT_EQ(landing_screen(user_with("lecture,paie,commercial"), false, all), "paie");
    // With only home and help on offer, the choice falls back to home.
    EXPECT_EQ(landing_screen(user_with("commercial"), false, keys({"home", "help"})), "home");
    // Administrators land on home.
    EXPECT_EQ(landing_screen(user_with("admin,saisie"), false, all), "home");
    // Spaces around this name make no difference, and an empty name counts as a first run too.
    EXPECT_TRUE(is_first_run("  Ma Société SARL "));
    EXPECT_TRUE(is_first_run(""));
    EXPECT_FALSE(is_first_run("Boulangerie du Fleuve"));
}

TEST(ScreenAccess, BackgroundOrderPutsTheJournalFirstAndSkipsBuiltScreens) {
    // Of six allowed screens two are built, which leaves four. Both journal and users move ahead
    // of their place in this list, so the queue follows its own order and not the caller's.
    const std::vector<std::string> allowed{"home", "reports", "journal", "ledger", "help", "users"};
    const std::vector<std::string> built{"home", "ledger"};
    EXPECT_EQ(background_build_queue(allowed, built),
              keys({"journal", "reports", "users", "help"}));
}

TEST(ScreenTable, EveryKeyOfTheRoleTablesIsAScreenAndTheRowsAreWhole) {
    std::set<std::string_view> keys_seen;
    // insert reports false for a key already in the set, which is how a duplicate row is caught.
    for (const auto& screen : SCREENS)
        EXPECT_TRUE(keys_seen.insert(screen.key).second) << screen.key;
    // A tab without a row in the screen table would grant a role something that cannot be found,
    // so each name in the role, landing and report tables is looked up.
    for (const auto& entry : domain::ROLE_TABS)
        for (std::string_view tab : entry.tabs)
            EXPECT_TRUE(find_screen(tab) != nullptr) << entry.role << " -> " << tab;
    for (std::string_view tab : domain::COMMON_TABS)
        EXPECT_TRUE(find_screen(tab) != nullptr) << tab;
    for (const auto& landing : ROLE_LANDING) EXPECT_TRUE(find_screen(landing.screen) != nullptr);
    for (std::string_view doc : REPORT_DOCUMENTS) EXPECT_TRUE(find_screen(doc) != nullptr);

    // The build priorities order every screen exactly once.
    std::set<int> priorities;
    // The set drops repeats, so its size matches the table only if no two screens share a
    // priority. With the lowest at 0 and the highest at size - 1, there is no room for a gap: 28
    // screens must use exactly 0 to 27.
    for (const auto& screen : SCREENS) priorities.insert(screen.build_priority);
    EXPECT_EQ(priorities.size(), SCREENS.size());
    EXPECT_EQ(*priorities.begin(), 0);
    EXPECT_EQ(*priorities.rbegin(), static_cast<int>(SCREENS.size()) - 1);
    // A screen the program has says what it is on its home tile.
    for (const auto& screen : SCREENS)
        if (screen.build && screen.key != "home") EXPECT_FALSE(screen.hint.empty()) << screen.key;
}

TEST(ScreenTable, BackgroundOrderFollowsTheRows) {
    // Nothing is built yet, so the queue must hold the whole table. A new screen or a changed
    // priority needs the list below changed as well.
    std::vector<std::string> all;
    for (const auto& screen : SCREENS) all.emplace_back(screen.key);
    EXPECT_EQ(background_build_queue(all, {}),
              keys({"journal",     "dashboard",  "reports",    "guichet",  "quick",    "directory",
                    "facturation", "tiers",      "echeancier", "relances", "ledger",   "balance",
                    "journaux",    "statements", "rappro",     "plan",     "activity", "budget",
                    "analytique",  "fiscal",     "immo",       "paie",     "consol",   "tools",
                    "users",       "search",     "help",       "home"}));
    for (const char* key : {"plan", "users", "tools", "help", "search", "quick"})
        EXPECT_TRUE(is_static_screen(key)) << key;
    // A counterexample, so that a function answering true for everything would fail.
    EXPECT_FALSE(is_static_screen("ledger"));
}

TEST(ControlGating, ReasonsByGroup) {
    struct Case {
        Gate gate;
        const char* roles;
        const char* refusal;  // nullptr: allowed
    };
    // Refusals are compared word for word. In "lecture,saisie" the second role is enough to allow
    // posting, so one role without the right does not block another that has it.
    const Case cases[] = {
        {Gate::UserManagement, "admin", nullptr},
        {Gate::UserManagement, "comptable",
         "réservé à l'administrateur (gestion des utilisateurs)."},
        {Gate::EncryptedBackup, "comptable", "réservé à l'administrateur (sauvegardes chiffrées)."},
        {Gate::Configuration, "saisie",
         "réservé à l'administrateur (paramétrage & plan comptable)."},
        {Gate::Closing, "comptable", nullptr},
        {Gate::Closing, "saisie", "vous n'avez pas le droit de clôturer/rouvrir un exercice."},
        {Gate::Budget, "lecture", "vous n'avez pas le droit « budget »."},
        {Gate::Posting, "guichet",
         "vous n'avez pas le droit de saisir / comptabiliser des écritures."},
        {Gate::Posting, "lecture,saisie", nullptr},
        {Gate::Till, "caissier", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles);
        const auto refusal = gate_refusal(c.gate, user_with(c.roles));
        if (c.refusal)
            EXPECT_EQ(refusal.value_or("(permis)"), c.refusal);
        else
            EXPECT_FALSE(refusal.has_value()) << *refusal;
    }
    // With nobody signed in every control is usable.
    EXPECT_FALSE(gate_refusal(Gate::UserManagement, std::nullopt).has_value());
    // The reason goes in unchanged after the prefix, and its own full stop ends the tooltip.
    EXPECT_EQ(locked_tooltip("raison."), "🔒 Indisponible — raison.");
}

}  // namespace
}  // namespace ledrino::ui
