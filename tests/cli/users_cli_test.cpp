// `users` and `reset-admin` through the real program.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/password_hash.hpp"
#include "service/config.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_ledrino;
using testing::TempDir;

// Runs the program in a temporary folder, then reads the database it left to check what the output
// cannot show. GoogleTest builds a new fixture for each test, so no account passes from one test
// to another. The helpers open the book read-only and for the length of one call, so they neither
// alter it nor keep it open during the next run.
class UsersCliTest : public ::testing::Test {
protected:
    fs::path book() const { return dir.path() / "ledrino_data" / "ledrino.db"; }

    // An unknown user gives "<absent>", which cannot be mistaken for a stored hash.
    std::string stored_hash(const std::string& username) {
        data::Database db(book(), {.mode = data::OpenMode::ReadOnly});
        return db
            .query_value<std::string>("SELECT password_hash FROM users WHERE username = ?",
                                      username)
            .value_or("<absent>");
    }

    // The fallback of −1 keeps a query without a value apart from an empty table, which counts 0.
    std::int64_t user_count() {
        data::Database db(book(), {.mode = data::OpenMode::ReadOnly});
        return db.query_value<std::int64_t>("SELECT COUNT(*) FROM users").value_or(-1);
    }

    // Rows come in order of id, so back() is the latest action. Each is joined as
    // username|action|detail to be compared as one string.
    std::vector<std::string> audit_rows() {
        data::Database db(book(), {.mode = data::OpenMode::ReadOnly});
        data::Statement st =
            db.prepare("SELECT username, action, detail FROM audit_log ORDER BY id");
        std::vector<std::string> rows;
        while (st.step()) {
            rows.push_back(st.get_text(0) + "|" + st.get_text(1) + "|" + st.get_text(2));
        }
        return rows;
    }

    // Creates an account as a precondition. An empty role leaves the argument out instead of
    // passing an empty one, which lets the program apply its default. The password goes in as one
    // line of standard input. A failed ASSERT here leaves this helper only, not the calling test.
    void add(const std::string& name, const std::string& role, const std::string& password) {
        std::vector<std::string> args{"users", "add", name};
        if (!role.empty()) args.push_back(role);
        const auto result = run_ledrino(args, dir.path(), password + "\n");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }

    TempDir dir;
};

TEST_F(UsersCliTest, FreshBookListsNobody) {
    // Listing works in a folder where nothing has been set up yet, and an empty list is a success.
    const auto result = run_ledrino({"users"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Identifiant       Rôle        Statut\n"
              "(aucun — le premier lancement de l'app crée l'administrateur)\n");
}

TEST_F(UsersCliTest, AddReadsThePasswordFromStandardInputAndStoresOnlyItsHash) {
    const auto result =
        run_ledrino({"users", "add", "alice", "admin"}, dir.path(), "Tr3s-Secret\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Mot de passe : "), std::string::npos);
    EXPECT_NE(result.out.find("Utilisateur « alice » (admin) créé.\n"), std::string::npos)
        << result.out;
    // Both streams are searched, since the password may appear neither in the prompt's echo nor in
    // an error.
    EXPECT_EQ((result.out + result.err).find("Tr3s-Secret"), std::string::npos);
    const std::string hash = stored_hash("alice");
    // The pattern checks the layout only, three fields separated by $. Any hexadecimal digits
    // would match, so verify_password then ties the hash to the password typed.
    EXPECT_TRUE(std::regex_match(hash, std::regex(R"(^600000\$[0-9a-f]{32}\$[0-9a-f]{64}$)")))
        << hash;
    EXPECT_TRUE(domain::verify_password("Tr3s-Secret", hash));

    // Several roles travel as one comma-separated argument and are listed in the same form.
    add("bob", "saisie,paie", "Bob-secret-1");
    add("carol", "", "Carol-secret-1");  // no role argument: comptable
    const auto listed = run_ledrino({"users"}, dir.path());
    EXPECT_EQ(listed.out,
              "Identifiant       Rôle        Statut\n"
              "alice             admin       actif\n"
              "bob               saisie,paie actif\n"
              "carol             comptable   actif\n");
}

TEST_F(UsersCliTest, WeakPasswordsAreRefusedInOrderAndNothingIsCreated) {
    // Each refused password is chosen to meet its own rule: "Court-1" has 7 characters, one short
    // of the limit, while "zzzzzzzzzz" and "motdepasse" are long enough to get past it. "
    // ALICE-MARTIN " shows that case and outer spaces are ignored when comparing with the id. The
    // accepted one must stay last, because it creates the account and the refusals before it
    // expect none.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Le mot de passe doit comporter au moins 8 caractères."},
        {"Court-1", "Le mot de passe doit comporter au moins 8 caractères."},
        {"zzzzzzzzzz", "Le mot de passe ne peut pas être un seul caractère répété."},
        {" ALICE-MARTIN ", "Le mot de passe ne peut pas être l'identifiant."},
        {"motdepasse", "Ce mot de passe est trop courant : choisissez-en un autre."},
        {"AZERTY-12", ""},  // accepted
    };
    for (const auto& [password, message] : cases) {
        const auto result =
            run_ledrino({"users", "add", "alice-martin", "comptable"}, dir.path(), password + "\n");
        if (message.empty()) {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(user_count(), 1);
        } else {
            EXPECT_NE(result.status, 0) << password;
            // The refusal is printed on standard output, not on the error stream, and comes with a
            // non-zero status.
            EXPECT_NE(result.out.find("Erreur : " + message + "\n"), std::string::npos)
                << password << " → " << result.out;
            EXPECT_EQ(user_count(), 0);
        }
    }
    // The password is acceptable this time, so the existing id is the only reason left to refuse.
    const auto again = run_ledrino({"users", "add", "alice-martin"}, dir.path(), "Autre-1234\n");
    EXPECT_NE(again.out.find("Erreur : L'identifiant « alice-martin » existe déjà."),
              std::string::npos)
        << again.out;
}

TEST_F(UsersCliTest, UnknownRoleListsTheRolesWithoutAskingThePassword) {
    const auto result =
        run_ledrino({"users", "add", "bob", "patron"}, dir.path(), "Bob-secret-1\n");
    EXPECT_NE(result.status, 0);
    // The exact comparison proves the order of the steps: a password was waiting on standard
    // input, yet no prompt appears before the list of roles.
    EXPECT_EQ(result.out,
              "Rôle inconnu. Choix : admin, comptable, saisie, commercial, caissier, paie, "
              "guichet, lecture\n");
    const auto listed = run_ledrino({"users"}, dir.path());
    EXPECT_NE(listed.out.find("(aucun"), std::string::npos);
}

TEST_F(UsersCliTest, ResetAdminNeedsAnActiveAdministratorAndTheExactConfirmation) {
    // No account exists yet, so the command stops before asking anything.
    const auto none = run_ledrino({"reset-admin"}, dir.path());
    EXPECT_EQ(none.out, "Aucun compte administrateur actif dans ce dossier.\n");
    EXPECT_NE(none.status, 0);

    add("alice", "admin", "Tr3s-Secret");
    add("bob", "comptable", "Bob-secret-1");
    // Reference for all the refused attempts below; one comparison after the last of them covers
    // the whole series.
    const std::string before = stored_hash("alice");

    const auto not_admin = run_ledrino({"reset-admin", "bob"}, dir.path());
    EXPECT_EQ(not_admin.out, "✗ « bob » n'est pas un administrateur actif.\n");

    // Near misses of "RESET alice": wrong case, wrong name, no name, two spaces, nothing. A valid
    // pair of passwords follows each time, so only the confirmation can cause the refusal.
    for (const std::string typed : {"reset alice", "RESET bob", "RESET", "RESET  alice", ""}) {
        const auto refused = run_ledrino({"reset-admin", "alice"}, dir.path(),
                                         typed + "\nNeuf-secret-1\nNeuf-secret-1\n");
        EXPECT_NE(refused.out.find("Annulé.\n"), std::string::npos) << typed << refused.out;
        EXPECT_NE(refused.status, 0);
    }
    const auto mismatch = run_ledrino({"reset-admin", "alice"}, dir.path(),
                                      "RESET alice\nNeuf-secret-1\nNeuf-secret-2\n");
    EXPECT_NE(mismatch.out.find("✗ Les mots de passe ne correspondent pas.\n"), std::string::npos);
    // The two entries agree, so the check for equality passes and the password rules are reached.
    // "alice" breaks two of them, being too short and equal to the id; the length message wins
    // because that rule comes first.
    const auto weak =
        run_ledrino({"reset-admin", "alice"}, dir.path(), "RESET alice\nalice\nalice\n");
    EXPECT_NE(weak.out.find("✗ Le mot de passe doit comporter au moins 8 caractères.\n"),
              std::string::npos)
        << weak.out;
    EXPECT_EQ(stored_hash("alice"), before);

    // A sign-in lock on this computer is lifted by the reset.
    const fs::path guard = dir.path() / ".machine" / "login_guard.json";
    fs::create_directories(guard.parent_path());
    // The lock ends in 2999, so it cannot simply have expired when the file is read again. The
    // stream closes with the statement, before the program starts.
    std::ofstream(guard) << R"({"alice": {"fails": 0, "locked_until": "2999-01-01T00:00:00"}})";

    // Without an id: the administrators are listed and the name asked.
    const auto done = run_ledrino({"reset-admin"}, dir.path(),
                                  "alice\nRESET alice\nNeuf-secret-1\nNeuf-secret-1\n");
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_NE(done.out.find("Administrateurs : alice\n"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("⚠  Réinitialisation LOCALE du mot de passe administrateur.\n"
                            "   Cette action est enregistrée dans le journal d'audit.\n"),
              std::string::npos);
    EXPECT_NE(done.out.find("✓ Mot de passe de « alice » réinitialisé. Blocage éventuel levé.\n"),
              std::string::npos)
        << done.out;
    EXPECT_TRUE(domain::verify_password("Neuf-secret-1", stored_hash("alice")));
    // The file is read as plain text, so the check does not depend on its layout, only on the name
    // being gone.
    std::ifstream guard_in(guard);
    const std::string guard_text((std::istreambuf_iterator<char>(guard_in)), {});
    EXPECT_EQ(guard_text.find("alice"), std::string::npos) << guard_text;
    // The action is recorded under "système", as nobody is signed in; the account concerned goes
    // in the detail.
    EXPECT_EQ(audit_rows().back(), "système|réinitialisation locale (accès machine)|alice");
}

TEST_F(UsersCliTest, ResetAdminRefusedWhenLocalResetIsDisabled) {
    add("alice", "admin", "Tr3s-Secret");
    const fs::path config_file = dir.path() / "ledrino_data" / "config.json";
    // The configuration is loaded, changed and saved back, so the other settings stay as the
    // program wrote them.
    service::Config config = service::load_config(config_file);
    config.set("local_reset_enabled", false);
    service::save_config(config_file, config);
    const std::string before = stored_hash("alice");

    // The input would be enough for a successful reset, which leaves the setting as the only cause
    // of the refusal.
    const auto result = run_ledrino({"reset-admin", "alice"}, dir.path(),
                                    "RESET alice\nNeuf-secret-1\nNeuf-secret-1\n");
    EXPECT_NE(result.status, 0);
    // Nothing else is printed: the setting is checked before the warning and the confirmation.
    EXPECT_EQ(result.out,
              "✗ La réinitialisation locale est désactivée sur ce dossier.\n"
              "  Utilisez un code de récupération (écran de connexion → « Mot de passe oublié ? "
              "»).\n");
    EXPECT_EQ(stored_hash("alice"), before);
}

}  // namespace
}  // namespace ledrino::cli
