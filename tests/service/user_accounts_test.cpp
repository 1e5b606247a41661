/*
 * Exercises user management on a real book in a temporary folder: creating users, signing in and
 * out, changing roles and status, resetting passwords and keeping the lock settings. Most tests
 * first create and sign in an administrator, then act as different users, since the signed-in user
 * of the shared service decides what is allowed. Effects are checked from two sides: the stored
 * users, and the audit rows added since a count taken beforehand. Refusals are compared by exact
 * message, which also fixes the order in which the rules are applied.
 */
#include "service/user_accounts.hpp"

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/user_store.hpp"
#include "domain/errors.hpp"
#include "domain/password_hash.hpp"
#include "service/config.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

using domain::PermissionError;
using domain::ValueError;

// The message of the failure `call` raises, or "(accepté)".
template <typename Error = domain::Error, typename Call>
std::string refusal(Call&& call) {
    // Only the requested error type is caught; another exception escapes and fails the test. A
    // call that goes through returns a text that matches no expected message, so the comparison
    // fails too.
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "(accepté)";
}

// The accounts object works on the service, and both are replaced together by open. The store is
// built on demand to look at what was really saved, or to plant users without going through the
// rules.
class UserAccountsTest : public ::testing::Test {
protected:
    UserAccountsTest() { open(FrontEnd::Desktop); }

    void open(FrontEnd front_end) {
        // The accounts object refers to the service, so it is dropped first. Both are gone before
        // a new service opens the same folder.
        accounts.reset();
        service.reset();
        ServiceOptions options;
        // The book and the per-machine data get separate folders, both inside the temporary one,
        // so nothing outside it is touched.
        options.data_dir = dir.path() / "ledrino_data";
        options.machine_dir = dir.path() / "machine";
        options.front_end = front_end;
        service = std::make_unique<LedrinoService>(options);
        accounts = std::make_unique<UserAccounts>(*service);
    }

    data::UserStore store() { return data::UserStore(service->db()); }
    // The user must exist and have an id: neither dereference is checked.
    domain::UserId id_of(const std::string& name) { return *store().get_user(name)->user.id; }
    std::string hash_of(const std::string& name) { return store().get_user(name)->password_hash; }

    // "action|detail|user" of the newest audit rows, oldest first.
    std::vector<std::string> audit_since(std::size_t from_count) {
        // Rows arrive newest first, so walking them backwards gives the order in which they were
        // written. With 2 rows counted before and 5 now, the first 2 are skipped and 3 are
        // returned. The book must hold no more than 1000 rows for the skip to line up.
        std::vector<data::AuditRow> rows = accounts->audit_log(1000);
        std::vector<std::string> lines;
        for (auto row = rows.rbegin() + static_cast<std::ptrdiff_t>(from_count); row != rows.rend();
             ++row) {
            lines.push_back(row->action + "|" + row->detail + "|" + row->username);
        }
        return lines;
    }
    // Taken before a step and passed to audit_since afterwards, or compared directly to prove that
    // nothing was recorded.
    std::size_t audit_count() { return accounts->audit_log(100000).size(); }

    // A book with the administrator alice signed in.
    void admin_signed_in() {
        // Works without a right because the book has no user yet; later creations need a signed-in
        // administrator. With the sign-in below, the helper leaves two audit rows, so tests take
        // their count after it.
        accounts->create_user("alice", "Tr3s-Secret", "Alice", "admin");
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(accounts->login("alice", "Tr3s-Secret"));
    }

    // Declared before the service so that it is destroyed after it, once the database in the
    // folder is closed.
    testing::TempDir dir;
    std::unique_ptr<LedrinoService> service;
    std::unique_ptr<UserAccounts> accounts;
};

// An empty book must let someone in, so the first creation is open to all. From then on the right
// is required, and being signed out is refused as well.
TEST_F(UserAccountsTest, FirstUserNeedsNoRightThenManageUsersDoes) {
    EXPECT_FALSE(accounts->users_exist());
    const domain::User alice =
        accounts->create_user("  alice ", "Tr3s-Secret", " Alice M. ", "admin");
    EXPECT_EQ(alice.username, "alice");
    EXPECT_EQ(alice.display_name, "Alice M.");
    EXPECT_TRUE(accounts->users_exist());
    // The stored form is count, salt and hash separated by dollar signs: 32 hex digits are a
    // 16-byte salt and 64 are a 32-byte hash.
    EXPECT_TRUE(
        std::regex_match(hash_of("alice"), std::regex(R"(^600000\$[0-9a-f]{32}\$[0-9a-f]{64}$)")));
    // With nobody signed in, the audit row names the system as its author.
    EXPECT_EQ(audit_since(0),
              std::vector<std::string>{"création utilisateur|alice (admin)|système"});

    // Once a user exists, the desktop needs a signed-in user with the right.
    EXPECT_THROW(accounts->create_user("bob", "Bob-secret-1"), PermissionError);
    ASSERT_TRUE(accounts->login("alice", "Tr3s-Secret"));
    // The list of roles is split at the commas, trimmed and freed of duplicates in order of first
    // appearance, so three entries become two.
    const domain::User bob =
        accounts->create_user("bob", "Bob-secret-1", "", " saisie, paie,saisie");
    EXPECT_EQ(bob.role, "saisie,paie");
    const domain::User carol = accounts->create_user("carol", "Carol-secret-1");
    EXPECT_EQ(carol.role, "comptable");  // the default role
    // Signing in replaces the current user directly; no sign-out is needed in between.
    ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
    // The refusal shows a combined role as its stored list, while the single role below appears
    // under its display name.
    EXPECT_EQ(refusal<PermissionError>([&] { accounts->create_user("dan", "Dan-secret-1"); }),
              "Action réservée — votre rôle « saisie,paie » ne permet pas cette opération.");
    ASSERT_TRUE(accounts->login("carol", "Carol-secret-1"));
    EXPECT_EQ(refusal<PermissionError>([&] { accounts->create_user("dan", "Dan-secret-1"); }),
              "Action réservée — votre rôle « Comptable » ne permet pas cette opération.");

    std::vector<std::string> names;
    for (const auto& user : accounts->users()) names.push_back(user.username);
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol"}));
}

// Each refused creation must give its own message and write neither a user nor an audit row; the
// totals at the end cover the whole table.
TEST_F(UserAccountsTest, CreationRefusalsWriteNothing) {
    admin_signed_in();
    const std::size_t before = audit_count();
    // Some inputs are chosen to pass the earlier rules. The password equal to the name has 8
    // characters, so length is not the reason, and it differs in case and outer spaces to show
    // that both are ignored. The control characters include two written as several UTF-8 bytes,
    // and the unreadable name uses lone bytes that are not valid UTF-8.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { accounts->create_user(" alice ", "Autre-secret-1", "", "admin"); },
         "L'identifiant « alice » existe déjà."},
        {[&] { accounts->create_user("  ", "Autre-secret-1"); }, "L'identifiant est obligatoire."},
        {[&] { accounts->create_user("dan", "Autre-secret-1", "", ""); },
         "Sélectionnez au moins un rôle."},
        {[&] { accounts->create_user("dan", "Autre-secret-1", "", "admin,boss"); },
         "Rôle inconnu : boss"},
        {[&] { accounts->create_user("dan", "court"); },
         "Le mot de passe doit comporter au moins 8 caractères."},
        {[&] { accounts->create_user("daniel-k", " DANIEL-K "); },
         "Le mot de passe ne peut pas être l'identifiant."},
        {[&] { accounts->create_user("dan", "Password"); },
         "Ce mot de passe est trop courant : choisissez-en un autre."},
        // A line end or a tab inside a name would break the users table.
        {[&] { accounts->create_user("dan\nadmin", "Autre-secret-1"); },
         "L'identifiant ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
        {[&] { accounts->create_user("d\tan", "Autre-secret-1"); },
         "L'identifiant ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
        {[&] { accounts->create_user("dan\x1b[31m", "Autre-secret-1"); },
         "L'identifiant ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
        {[&] { accounts->create_user("dan\xC2\x85x", "Autre-secret-1"); },  // U+0085
         "L'identifiant ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
        {[&] { accounts->create_user("dan\xE2\x80\xA8x", "Autre-secret-1"); },  // U+2028
         "L'identifiant ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
        {[&] { accounts->create_user("d\xE9sir\xE9", "Autre-secret-1"); },
         "L'identifiant contient des caractères illisibles (texte non UTF-8)."},
        {[&] { accounts->create_user("dan", "Autre-secret-1", "Dan\rX", "lecture"); },
         "Le nom affiché ne peut pas contenir de caractère de contrôle (retour à la ligne, "
         "tabulation…)."},
    };
    // The calls run here, one after the other, against the same book. Asking for ValueError also
    // checks the type: these are input faults, not missing rights.
    for (const auto& [call, message] : cases) EXPECT_EQ(refusal<ValueError>(call), message);
    // Accents and other scripts stay welcome.
    EXPECT_EQ(accounts->create_user("désirée-ngoy", "Autre-secret-1").username, "désirée-ngoy");
    // Roles can also be passed as a list, which goes through the same removal of duplicates.
    const std::vector<std::string> list_roles{"lecture", "guichet", "lecture"};
    EXPECT_EQ(accounts->create_user("eve", "Eve-secret-1", "", list_roles).role, "lecture,guichet");
    // Alice and the two accepted users make 3, and the audit grew by exactly 2, one row per
    // success.
    EXPECT_EQ(accounts->users().size(), 3u);
    EXPECT_EQ(audit_count(), before + 2);
}

// Signing in also maintains data: it replaces a hash made with a lower count and refreshes the
// administrator cache. Both need the plain password or its fresh hash, so they happen at that
// moment.
TEST_F(UserAccountsTest, LoginUpgradesOldHashesCachesAdminsAndAudits) {
    domain::User alice;
    alice.username = "alice";
    alice.role = "admin";
    const std::vector<std::uint8_t> salt(16, 9);
    // Written through the store to plant a hash at 200,000, below the 600,000 used for new ones.
    // This also leaves the audit log empty.
    store().create_user(alice, domain::hash_password("Ancien-secret", salt, 200'000));
    domain::User zed;
    zed.username = "zed";
    zed.role = "comptable";
    zed.active = false;
    store().create_user(zed, domain::hash_password("Zed-secret-1", salt, 1000));

    // In turn: password in the wrong case, name in the wrong case, unknown name, inactive user
    // with the right password, and both fields empty.
    for (const auto& [name, password] :
         std::vector<std::pair<std::string, std::string>>{{"alice", "ancien-secret"},
                                                          {"Alice", "Ancien-secret"},
                                                          {"nobody", "Ancien-secret"},
                                                          {"zed", "Zed-secret-1"},
                                                          {"", ""}}) {
        EXPECT_FALSE(accounts->login(name, password)) << name;
    }
    EXPECT_FALSE(service->current_user());
    // Failed sign-ins leave no audit row, so the log below starts with the successful one.
    EXPECT_EQ(audit_count(), 0u);

    // Outer spaces around the name are ignored, although its case is not.
    const auto signed_in = accounts->login(" alice ", "Ancien-secret");
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(service->current_user()->username, "alice");
    const std::string upgraded = hash_of("alice");
    EXPECT_TRUE(upgraded.starts_with("600000$")) << upgraded;
    EXPECT_TRUE(domain::verify_password("Ancien-secret", upgraded));
    // The cache must hold the upgraded hash; keeping the former one would leave it out of step
    // with the users table.
    EXPECT_EQ(accounts->admin_cache().cached_admins().at("alice"), upgraded);
    EXPECT_TRUE(accounts->admin_cache().verify_admin("alice", "Ancien-secret"));

    accounts->logout();
    EXPECT_FALSE(service->current_user());
    accounts->logout();  // nobody signed in: nothing audited
    // Two sign-outs were made but one row is expected, because the second had no user to sign out.
    EXPECT_EQ(audit_since(0), (std::vector<std::string>{"connexion|alice (admin)|alice",
                                                        "déconnexion|alice|alice"}));
}

// Compares a wrong password, an unknown name and an inactive user, both at sign-in and in the
// administrator cache. Each must do the slow work before it is refused.
TEST_F(UserAccountsTest, UnknownOrInactiveNamesCostAFullDerivationAsAWrongPasswordDoes) {
    // A derivation of the full count turns the pump; a refusal that skips it
    // would answer at once and tell that the name does not exist.
    domain::User bob;
    bob.username = "bob";
    bob.role = "comptable";
    // No salt or count is passed, so the hash is made at the default cost. A cheap one would make
    // the comparison with an unknown name meaningless.
    store().create_user(bob, domain::hash_password("Bob-secret-1"));
    bob.username = "zed";
    bob.active = false;
    store().create_user(bob, domain::hash_password("Zed-secret-1"));
    int pumped = 0;
    // The callback counts how often the derivation calls out while working, which shows that it
    // ran without measuring time.
    domain::set_pump([&] { ++pumped; });
    for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
             {"bob", "faux-secret"}, {"personne", "faux-secret"}, {"zed", "Zed-secret-1"}}) {
        // Reset before each call, so work done by the previous one cannot count for this one.
        pumped = 0;
        EXPECT_FALSE(accounts->login(name, password)) << name;
        EXPECT_GT(pumped, 0) << name;
        pumped = 0;
        EXPECT_FALSE(accounts->admin_cache().verify_admin(name, password)) << name;
        EXPECT_GT(pumped, 0) << name << " (admin cache)";
    }
    // The callback refers to a local variable and is set outside the fixture, so it must be
    // removed before the test ends. The checks above are non-fatal, which means this line is still
    // reached after a failure.
    domain::set_pump({});
    // The stand-in hash costs what a stored one costs: the full count.
    EXPECT_FALSE(domain::needs_rehash(domain::UNMATCHABLE_PASSWORD_HASH));
}

// A book must keep one active administrator, or nobody could manage users any more. Both ways of
// losing the last one are tried: deactivation and a change of role.
TEST_F(UserAccountsTest, LastActiveAdministratorStays) {
    admin_signed_in();
    const domain::UserId alice = id_of("alice");
    const std::string not_deactivated =
        "Le dernier administrateur actif ne peut pas être désactivé.";
    const std::string keeps_role =
        "Le dernier administrateur actif ne peut pas perdre le rôle administrateur.";
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_user_active(alice, false); }),
              not_deactivated);
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_user_role(alice, "comptable"); }),
              keeps_role);
    accounts->set_user_role(alice, "admin,paie");  // still an administrator: allowed

    // An inactive administrator does not count.
    accounts->create_user("bob", "Bob-secret-1", "", "admin");
    const domain::UserId bob = id_of("bob");
    const std::size_t before = audit_count();
    accounts->set_user_active(bob, false);
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_user_role(alice, "comptable"); }),
              keeps_role);
    accounts->set_user_active(bob, true);
    // Allowed now that bob is active again. It is alice's last act as administrator.
    accounts->set_user_role(alice, "comptable");
    EXPECT_EQ(store().get_user("alice")->user.role, "comptable");
    // Alice's own rights follow at once.
    EXPECT_EQ(service->current_user()->role, "comptable");
    // The cached sign-in does not keep former rights: the next call is already refused.
    EXPECT_EQ(refusal<PermissionError>([&] { accounts->set_user_active(bob, false); }),
              "Action réservée — votre rôle « Comptable » ne permet pas cette opération.");
    // Three changes, three rows, in order; the refusals in between wrote nothing. Users appear by
    // number in these rows, not by name.
    EXPECT_EQ(audit_since(before),
              (std::vector<std::string>{
                  "statut utilisateur|#" + std::to_string(bob.value()) + " → inactif|alice",
                  "statut utilisateur|#" + std::to_string(bob.value()) + " → actif|alice",
                  "rôles utilisateur|#" + std::to_string(alice.value()) + " → comptable|alice"}));
    EXPECT_EQ(refusal<ValueError>([&] {
                  // If this sign-in failed, the assertion would leave only the lambda. The helper
                  // would then report an accepted call and the comparison would fail, so the
                  // problem still shows.
                  ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
                  accounts->set_user_active(domain::UserId(4242), false);
              }),
              "Utilisateur #4242 introuvable.");
}

// A reset by an administrator still applies the rule on common passwords, but not the one that
// forbids a password equal to the name, unlike creation.
TEST_F(UserAccountsTest, AdministratorResetsAnotherPasswordWithoutTheNameRule) {
    admin_signed_in();
    accounts->create_user("bob-martin", "Bob-secret-1", "", "saisie");
    const domain::UserId bob = id_of("bob-martin");
    EXPECT_EQ(refusal<ValueError>([&] { accounts->reset_password(bob, "12345678"); }),
              "Ce mot de passe est trop courant : choisissez-en un autre.");
    const std::size_t before = audit_count();
    accounts->reset_password(bob, "BOB-MARTIN");  // equal to the name: allowed here
    EXPECT_TRUE(domain::verify_password("BOB-MARTIN", hash_of("bob-martin")));
    EXPECT_EQ(audit_since(before), std::vector<std::string>{"réinitialisation mot de passe|#" +
                                                            std::to_string(bob.value()) + "|alice"});
}

// A locked session opens with the password of the signed-in user or of an active administrator.
// Unlocking does not change who is signed in.
TEST_F(UserAccountsTest, UnlockAcceptsOwnOrAnotherActiveAdministratorsPassword) {
    admin_signed_in();
    // Being an administrator is one role among several here, so the search must look inside the
    // list and not compare the whole text.
    accounts->create_user("root2", "Root2-secret", "", "comptable,admin");
    accounts->create_user("bob", "Bob-secret-1", "", "saisie");
    accounts->create_user("old", "Old-secret-1", "", "admin");
    accounts->set_user_active(id_of("old"), false);
    ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
    const std::size_t before = audit_count();
    EXPECT_TRUE(accounts->verify_unlock("Bob-secret-1"));
    EXPECT_TRUE(accounts->verify_unlock("Root2-secret"));
    EXPECT_TRUE(accounts->verify_unlock("Tr3s-Secret"));
    EXPECT_FALSE(accounts->verify_unlock("Old-secret-1"));  // inactive administrator
    EXPECT_FALSE(accounts->verify_unlock(""));
    ASSERT_TRUE(accounts->login("root2", "Root2-secret"));
    // The same password was accepted while bob was signed in; now he is neither the current user
    // nor an administrator.
    EXPECT_FALSE(accounts->verify_unlock("Bob-secret-1"));  // another non-administrator
    accounts->logout();
    EXPECT_FALSE(accounts->verify_unlock("Root2-secret"));  // nobody signed in
    // The six checks made with a user signed in and the one made after sign-out added no row.
    EXPECT_EQ(audit_count(), before + 2);                   // connexion, déconnexion only
}

// Follows a batch of recovery codes through its life: who may generate it, one code spent from the
// sign-in window, refusals that cost nothing, and a second batch that cancels the first.
TEST_F(UserAccountsTest, RecoveryCodesWorkOnceAndANewBatchReplacesTheOld) {
    admin_signed_in();
    accounts->create_user("bob", "Bob-secret-1", "", "saisie");
    ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
    EXPECT_EQ(refusal<PermissionError>([&] { accounts->generate_recovery_codes(); }),
              "Seul un administrateur connecté peut générer ses codes.");
    accounts->logout();
    EXPECT_THROW(accounts->generate_recovery_codes(), PermissionError);

    ASSERT_TRUE(accounts->login("alice", "Tr3s-Secret"));
    const std::vector<std::string> first = accounts->generate_recovery_codes();
    // Eight is the default size; a smaller batch is asked for by number further down.
    ASSERT_EQ(first.size(), 8u);
    for (const std::string& code : first) {
        // Two groups of five. The alphabet leaves out I, L, O, 0 and 1, which are easily mistaken
        // for one another when copied by hand.
        EXPECT_TRUE(std::regex_match(code, std::regex("^[A-HJKMNP-Z2-9]{5}-[A-HJKMNP-Z2-9]{5}$")));
    }
    EXPECT_EQ(accounts->recovery_available("alice"), 8);
    EXPECT_EQ(accounts->recovery_available("bob"), 0);
    EXPECT_EQ(accounts->recovery_available("nobody"), 0);
    accounts->logout();

    // Typed in lower case with spaces instead of the hyphen, from the sign-in window.
    for (int i = 0; i < 3; ++i) accounts->login_guard().note_login_failure("alice");
    std::string typed = first[3];
    // Turns a code shaped like ABCDE-FGHJK into "abcde fghjk", so the reset must bring case and
    // separator back to the stored form.
    for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(c));
    const std::size_t before = audit_count();
    const domain::User reset =
        accounts->reset_password_with_recovery(" alice", " " + typed + " ", "Nouveau-secret-1");
    EXPECT_EQ(reset.username, "alice");
    EXPECT_TRUE(accounts->login("alice", "Nouveau-secret-1"));
    accounts->logout();
    // Eight codes minus the one spent.
    EXPECT_EQ(accounts->recovery_available("alice"), 7);
    // This is itself a new failure. With 4 left it is the first one counted; had the three earlier
    // ones remained, only 1 would be left.
    EXPECT_EQ(accounts->login_guard().note_login_failure("alice").attempts_left, 4);  // cleared
    EXPECT_EQ(accounts->admin_cache().cached_admins().at("alice"), hash_of("alice"));
    // The reset is the first row after the count, followed by the sign-in and sign-out. It names
    // the system because nobody was signed in.
    EXPECT_EQ(audit_since(before).front(),
              "réinitialisation par code de récupération|alice|système");

    const std::string invalid = "Code de récupération invalide ou déjà utilisé.";
    // The code was right once and is now spent, and the message does not say which of the two
    // reasons applies.
    EXPECT_EQ(refusal<ValueError>([&] {
                  accounts->reset_password_with_recovery("alice", first[3], "Encore-un-autre");
              }),
              invalid);
    EXPECT_EQ(refusal<ValueError>(
                  [&] { accounts->reset_password_with_recovery("alice", "", "Encore-un-autre"); }),
              invalid);
    // An unknown name is reported before the code is looked at: the code given here is still
    // unused.
    EXPECT_EQ(refusal<ValueError>([&] {
                  accounts->reset_password_with_recovery("bobby", first[0], "Encore-un-autre");
              }),
              "Identifiant inconnu ou inactif.");
    EXPECT_EQ(refusal<PermissionError>([&] {
                  accounts->reset_password_with_recovery("bob", first[0], "Encore-un-autre");
              }),
              "Seul un administrateur peut réinitialiser son mot de passe.");
    // This password breaks two rules, too short and equal to the name, and the length is the one
    // reported. The valid code is not spent.
    EXPECT_EQ(refusal<ValueError>(
                  [&] { accounts->reset_password_with_recovery("alice", first[0], "ALICE"); }),
              "Le mot de passe doit comporter au moins 8 caractères.");
    EXPECT_EQ(accounts->recovery_available("alice"), 7);  // refusals consume nothing

    ASSERT_TRUE(accounts->login("alice", "Nouveau-secret-1"));
    // The new batch replaces the 7 remaining codes instead of adding to them, so 2 are available
    // and not 9.
    const std::vector<std::string> second = accounts->generate_recovery_codes(2);
    accounts->logout();
    EXPECT_EQ(accounts->recovery_available("alice"), 2);
    // This code was never spent; it fails only because its batch was replaced.
    EXPECT_EQ(refusal<ValueError>([&] {
                  accounts->reset_password_with_recovery("alice", first[0], "Encore-un-autre");
              }),
              invalid);
    accounts->reset_password_with_recovery("alice", second[1], "Encore-un-autre");

    // Neither a code nor a password nor a hash reaches the audit trail.
    for (const data::AuditRow& row : accounts->audit_log()) {
        // Covers a used and an unused code, one from the second batch, two former passwords and
        // the hash now stored.
        for (const std::string& secret :
             {first[0], first[3], second[1], std::string("Nouveau-secret-1"),
              std::string("Tr3s-Secret"), hash_of("alice")}) {
            EXPECT_EQ(row.detail.find(secret), std::string::npos) << row.action;
        }
    }
}

// A reset on the machine itself needs no code, so it is limited in other ways: by who is signed
// in, by a setting of the book, and to active administrators. Each refusal is met in turn before
// the reset succeeds.
TEST_F(UserAccountsTest, LocalResetRefusalsInOrderThenReset) {
    admin_signed_in();
    accounts->create_user("bob", "Bob-secret-1", "", "saisie");
    ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
    // Being at the machine is not enough while an ordinary user is signed in; signed out, the same
    // call is judged by its target instead.
    EXPECT_EQ(
        refusal<PermissionError>([&] { accounts->reset_admin_local("alice", "Neuf-secret-1"); }),
        "Réservé à un administrateur / à l'accès local.");
    ASSERT_TRUE(accounts->login("alice", "Tr3s-Secret"));
    accounts->set_local_reset_enabled(false);
    // The setting comes before the role: even the administrator who switched it off is refused.
    EXPECT_EQ(
        refusal<PermissionError>([&] { accounts->reset_admin_local("alice", "Neuf-secret-1"); }),
        "La réinitialisation locale est désactivée sur ce dossier. Utilisez un code de "
        "récupération (écran de connexion).");
    // Switched on again while alice is still signed in, since changing this setting needs a right.
    accounts->set_local_reset_enabled(true);
    accounts->logout();

    EXPECT_EQ(refusal<ValueError>([&] { accounts->reset_admin_local("nobody", "Neuf-secret-1"); }),
              "Identifiant administrateur inconnu ou inactif.");
    EXPECT_EQ(
        refusal<PermissionError>([&] { accounts->reset_admin_local("bob", "Neuf-secret-1"); }),
        "Seul un compte administrateur peut être réinitialisé ainsi.");
    // Eight characters, so the length rule is met and the repetition is what gets refused.
    EXPECT_EQ(refusal<ValueError>([&] { accounts->reset_admin_local("alice", "aaaaaaaa"); }),
              "Le mot de passe ne peut pas être un seul caractère répété.");

    // Five failures lock the name; the assertion below makes sure there is a lock for the reset to
    // lift.
    for (int i = 0; i < 5; ++i) accounts->login_guard().note_login_failure("alice");
    ASSERT_GT(accounts->login_guard().login_lock_remaining("alice"), 0);
    const std::size_t before = audit_count();
    accounts->reset_admin_local(" alice ", "Neuf-secret-1");
    EXPECT_EQ(accounts->login_guard().login_lock_remaining("alice"), 0);
    // The cache must accept the new password straight away, without a sign-in to refresh it.
    EXPECT_TRUE(accounts->admin_cache().verify_admin("alice", "Neuf-secret-1"));
    EXPECT_EQ(audit_since(before),
              std::vector<std::string>{"réinitialisation locale (accès machine)|alice|système"});
    EXPECT_TRUE(accounts->login("alice", "Neuf-secret-1"));
}

// Covers reading the two settings, including bad stored values, then changing them with checks,
// audit rows and a reload from disk.
TEST_F(UserAccountsTest, IdleLockAndLocalResetSettings) {
    EXPECT_EQ(accounts->idle_lock_minutes(), 5);
    EXPECT_TRUE(accounts->local_reset_enabled());
    // Written past the checks, as a hand-edited settings file could be. Text that is not a number
    // falls back to 5, while a negative number becomes 0, which means no lock.
    service->config().set("idle_sleep_minutes", "bientôt");
    EXPECT_EQ(accounts->idle_lock_minutes(), 5);
    service->config().set("idle_sleep_minutes", -3);
    EXPECT_EQ(accounts->idle_lock_minutes(), 0);

    admin_signed_in();
    const std::size_t before = audit_count();
    const std::string not_integer =
        "Le délai doit être un nombre entier de minutes (0 = désactivé).";
    const std::string out_of_range =
        "Le délai doit être compris entre 0 (désactivé) et 240 minutes.";
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_idle_lock_minutes("dix"); }), not_integer);
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_idle_lock_minutes("7.5"); }), not_integer);
    // Empty text is an error and not a 0, otherwise clearing the field would silently switch the
    // lock off.
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_idle_lock_minutes(""); }), not_integer);
    // One above the upper limit of 240, and the next case is one below the lower limit of 0.
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_idle_lock_minutes("241"); }), out_of_range);
    EXPECT_EQ(refusal<ValueError>([&] { accounts->set_idle_lock_minutes(-1); }), out_of_range);
    // The delay may be given as text, with outer spaces ignored, or as a number.
    accounts->set_idle_lock_minutes(" 15 ");
    accounts->set_idle_lock_minutes(0);
    accounts->set_local_reset_enabled(false);
    EXPECT_EQ(audit_since(before),
              (std::vector<std::string>{"verrouillage automatique|15 min|alice",
                                        "verrouillage automatique|désactivé|alice",
                                        "réinitialisation locale|désactivée|alice"}));

    // Saved in the book's settings file.
    const Config saved = load_config(service->config_path());
    // The fallbacks differ from the expected values, so a setting missing from the file would fail
    // here instead of passing by chance.
    EXPECT_EQ(saved.get_int("idle_sleep_minutes", -1), 0);
    EXPECT_FALSE(saved.get_bool("local_reset_enabled", true));

    accounts->create_user("bob", "Bob-secret-1", "", "comptable");
    ASSERT_TRUE(accounts->login("bob", "Bob-secret-1"));
    // An accountant may not change either setting: the values are valid, so it is the right that
    // is refused.
    EXPECT_THROW(accounts->set_idle_lock_minutes(10), PermissionError);
    EXPECT_THROW(accounts->set_local_reset_enabled(true), PermissionError);
}

}  // namespace
}  // namespace ledrino::service
