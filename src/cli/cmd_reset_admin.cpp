// `reset-admin [<id>]`: the last-resort reset of an administrator's password
// from the computer that holds the data folder. Audited in the book.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "cli/password_prompt.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "service/error_catalog.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"

namespace ledrino::cli {
namespace {

// Each refusal returns 1 before reset_admin_local, the one call here that changes the account.
// Keep the checks in front of it: local reset enabled, an active administrator, the typed phrase,
// then matching passwords.
int reset_admin(service::UserAccounts& accounts, const Arguments& args) {
    if (!accounts.local_reset_enabled()) {
        fmt::print("✗ La réinitialisation locale est désactivée sur ce dossier.\n");
        fmt::print(
            "  Utilisez un code de récupération (écran de connexion → « Mot de passe oublié ? "
            "»).\n");
        return 1;
    }
    // This list is both what the user is shown and what the chosen name is checked against, so an
    // inactive administrator can be neither offered nor reset.
    std::vector<std::string> admins;
    for (const domain::User& user : accounts.users()) {
        if (user.active && user.is_admin()) admins.push_back(user.username);
    }
    if (admins.empty()) {
        fmt::print("Aucun compte administrateur actif dans ce dossier.\n");
        return 1;
    }
    std::string username;
    if (args.size() > 2) {
        username = domain::trim(args[2]);
    } else {
        std::string listed;
        for (const std::string& name : admins) {
            if (!listed.empty()) listed += ", ";
            listed += name;
        }
        fmt::print("Administrateurs : {}\n", listed);
        // An unanswered prompt becomes an empty name, which goes through the same lookup as a
        // typed one.
        username = domain::trim(ask_line("Compte à réinitialiser : ").value_or(std::string()));
    }
    // Names from the command line and from the prompt both pass here. The match is exact,
    // including upper and lower case.
    if (std::find(admins.begin(), admins.end(), username) == admins.end()) {
        fmt::print("✗ « {} » n'est pas un administrateur actif.\n", username);
        return 1;
    }
    fmt::print("⚠  Réinitialisation LOCALE du mot de passe administrateur.\n");
    fmt::print("   Cette action est enregistrée dans le journal d'audit.\n");
    // For the account awa the user must type `RESET awa`. The answer is trimmed before the
    // comparison, but its case must match.
    const std::string expected = "RESET " + username;
    const std::string typed = domain::trim(
        ask_line(fmt::format("Tapez « {} » pour confirmer : ", expected)).value_or(std::string()));
    if (typed != expected) {
        fmt::print("Annulé.\n");
        return 1;
    }
    // Passwords are not trimmed, unlike the name and the phrase, so a space at either end counts.
    // The comparison only shows that both entries are equal; it sets no rule on length or content.
    const std::string password = ask_secret("Nouveau mot de passe : ").value_or(std::string());
    const std::string confirmation = ask_secret("Confirmez : ").value_or(std::string());
    if (password != confirmation) {
        fmt::print("✗ Les mots de passe ne correspondent pas.\n");
        return 1;
    }
    try {
        accounts.reset_admin_local(username, password);
    } catch (const domain::Error& e) {
        // The refusal is turned into the catalog's wording and ends here with status 1, so
        // dispatch does not see it.
        fmt::print("✗ {}\n", service::user_message(e));
        return 1;
    }
    fmt::print("✓ Mot de passe de « {} » réinitialisé. Blocage éventuel levé.\n", username);
    return 0;
}

int cmd_reset_admin(const Arguments& args) {
    // The whole dialogue runs inside with_book, because the permission to reset and the
    // administrators' names are read from the book.
    return with_book([&](service::LedrinoService& book) {
        service::UserAccounts accounts(book);
        return reset_admin(accounts, args);
    });
}

constexpr UsageLine USAGE[] = {
    {"reset-admin [<id>]", "(A1) réinitialiser un admin — accès local, audité"}};
const CommandRow row{{"reset-admin", USAGE, cmd_reset_admin}};

}  // namespace
}  // namespace ledrino::cli
