/*
 * Pins what a role may do and which screens it may open, first for single role keys and then for a
 * user whose stored text lists several. Reading that text is forgiving: blanks are trimmed and an
 * empty list falls back to `lecture`. Writing it through normalize_roles is strict and throws on
 * an empty list or an unknown key. The labels shown to the user are checked on the same stored
 * text.
 */
#include "domain/roles.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "domain/user.hpp"

namespace ledrino::domain {
namespace {

// The text goes in as given, without normalize_roles, so the tests can feed in spaces, empty items
// and unknown keys.
User user_with(std::string role) {
    User user;
    user.username = "u";
    user.role = std::move(role);
    return user;
}

// Turns a refusal into its message so that a test can compare it in one line. A call that is
// accepted returns a marker that matches no expected message, and an exception of another type is
// not caught here, so it fails the test.
std::string refusal_of(auto&& call) {
    try {
        call();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(accepté)";
}

TEST(Roles, PermissionTableByRole) {
    using enum Permission;
    // Role -> the permissions it holds, from the published table.
    const std::vector<std::pair<std::string, std::set<Permission>>> expected = {
        {"admin", {Post, Delete, Close, Budget, Config, ManageUsers, Guichet, GuichetConfig}},
        {"comptable", {Post, Delete, Close, Budget, Guichet, GuichetConfig}},
        {"saisie", {Post}},
        {"commercial", {Post, Delete}},
        {"caissier", {Post, Delete, Guichet}},
        {"paie", {Post, Delete}},
        {"guichet", {Guichet}},
        {"lecture", {}},
    };
    // The table is checked by two routes: the set held by a user and the answer for a bare role
    // key. Walking PERMISSIONS also covers what a role must not hold, so a right granted by
    // mistake fails here too.
    for (const auto& [role, permissions] : expected) {
        Permissions held;
        for (const Permission p : permissions) held.insert(p);
        EXPECT_TRUE(permissions_of(user_with(role)) == held) << role;
        for (const PermissionRoles& entry : PERMISSIONS) {
            EXPECT_EQ(can(role, entry.permission), permissions.contains(entry.permission))
                << role << " / " << permission_key(entry.permission);
        }
    }
    // An unknown key gets no right to post, in line with the empty set of `lecture`.
    EXPECT_FALSE(can("boss", Post));
}

TEST(Roles, ScreensOfSingleRoles) {
    EXPECT_TRUE(can_see_tab("admin", "users"));
    // The made-up name shows that `admin` needs no entry for a new screen.
    EXPECT_TRUE(can_see_tab("admin", "anything_new"));
    EXPECT_FALSE(can_see_tab("comptable", "users"));
    EXPECT_TRUE(can_see_tab("comptable", "paie"));
    EXPECT_TRUE(can_see_tab("guichet", "guichet"));
    EXPECT_FALSE(can_see_tab("guichet", "search"));  // not even the common screens
    EXPECT_FALSE(can_see_tab("guichet", "dashboard"));
    EXPECT_TRUE(can_see_tab("lecture", "statements"));
    EXPECT_FALSE(can_see_tab("lecture", "journal"));
    // `guichet` is left out of this loop because it is refused even the common screens.
    for (const std::string_view tab : COMMON_TABS) {
        for (const std::string_view role :
             {"saisie", "commercial", "caissier", "paie", "lecture"}) {
            EXPECT_TRUE(can_see_tab(role, tab)) << role << " / " << tab;
        }
    }
    // An unknown role sees what `lecture` sees, nothing more.
    EXPECT_TRUE(can_see_tab("boss", "consol"));
    EXPECT_FALSE(can_see_tab("boss", "quick"));
}

TEST(Roles, UserRightsAreTheUnionOfItsRoles) {
    // `saisie` brings Post and `paie` brings Post and Delete, so the union has Delete but still
    // lacks Close.
    const User user = user_with("saisie,paie");
    EXPECT_TRUE(user.can(Permission::Post));
    EXPECT_TRUE(user.can(Permission::Delete));  // through paie; saisie alone may not delete
    EXPECT_FALSE(user_with("saisie").can(Permission::Delete));
    EXPECT_FALSE(user.can(Permission::Close));
    EXPECT_FALSE(user.is_admin());
    // Screens of both lists.
    EXPECT_TRUE(user.can_see_tab("facturation"));  // saisie
    EXPECT_TRUE(user.can_see_tab("immo"));         // paie
    EXPECT_FALSE(user.can_see_tab("guichet"));
    EXPECT_FALSE(user.can_see_tab("users"));
    EXPECT_EQ(user.role_label(), "Saisie générale · Paie & RH");
}

TEST(Roles, StoredRoleTextIsReadLeniently) {
    EXPECT_EQ(user_with("").roles(), std::vector<std::string>{"lecture"});
    // The pieces are blank once trimmed and are dropped, which leaves nothing and gives `lecture`.
    EXPECT_EQ(user_with(" , ,").roles(), std::vector<std::string>{"lecture"});
    EXPECT_EQ(user_with(" paie , admin,").roles(), (std::vector<std::string>{"paie", "admin"}));
    EXPECT_TRUE(user_with("paie, admin").is_admin());
    // Keys are compared whole, so a word that merely begins with "admin" grants nothing.
    EXPECT_FALSE(user_with("administrateur").is_admin());
    EXPECT_EQ(user_with("boss,comptable").role_label(), "boss · Comptable");
    EXPECT_TRUE(permissions_of(user_with("")).empty());
}

// Unlike role_label, which joins the labels with a dot, this one translates only a single known
// role.
TEST(Roles, RefusalLabel) {
    EXPECT_EQ(refusal_role_label(user_with("comptable")), "Comptable");
    EXPECT_EQ(refusal_role_label(user_with("guichet")), "Guichet (caisse)");
    // Several roles or an unknown key: the stored text as it is.
    EXPECT_EQ(refusal_role_label(user_with("saisie,paie")), "saisie,paie");
    EXPECT_EQ(refusal_role_label(user_with("boss")), "boss");
}

TEST(Roles, NormalizeRoles) {
    // The later duplicate is dropped and the first position kept.
    EXPECT_EQ(normalize_roles(" saisie, paie ,saisie"), "saisie,paie");
    EXPECT_EQ(normalize_roles(std::vector<std::string>{"saisie", " paie", "saisie", ""}),
              "saisie,paie");
    EXPECT_EQ(normalize_roles("admin"), "admin");
    EXPECT_EQ(refusal_of([] { normalize_roles(""); }), "Sélectionnez au moins un rôle.");
    EXPECT_EQ(refusal_of([] { normalize_roles(" , "); }), "Sélectionnez au moins un rôle.");
    EXPECT_EQ(refusal_of([] { normalize_roles(std::vector<std::string>{}); }),
              "Sélectionnez au moins un rôle.");
    // One unknown key refuses the whole list, even beside a valid one, and with several the first
    // is named, as the next case shows.
    EXPECT_EQ(refusal_of([] { normalize_roles("admin,boss"); }), "Rôle inconnu : boss");
    EXPECT_EQ(refusal_of([] { normalize_roles("chef,boss"); }), "Rôle inconnu : chef");
    EXPECT_EQ(refusal_of([] { normalize_roles("Admin"); }), "Rôle inconnu : Admin");  // exact keys
}

}  // namespace
}  // namespace ledrino::domain
