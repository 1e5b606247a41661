// `users [add <id> <rôle>]`: the book's users, or a new one (password asked).
#include <fmt/format.h>

#include <string>

#include "cli/columns.hpp"
#include "cli/commands.hpp"
#include "cli/open_book.hpp"
#include "cli/password_prompt.hpp"
#include "domain/errors.hpp"
#include "domain/roles.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"

namespace ledrino::cli {
namespace {

// The choices are built from domain::ROLES, in its order, so the error message follows that table
// when a role is added.
std::string role_choices() {
    std::string choices;
    for (const std::string_view role : domain::ROLES) {
        if (!choices.empty()) choices += ", ";
        choices += role;
    }
    return choices;
}

int add_user(service::UserAccounts& accounts, const std::string& username,
             const std::string& role) {
    // An unanswered prompt gives an empty password, which is passed on to create_user.
    const std::string password = ask_secret("Mot de passe : ").value_or(std::string());
    try {
        const domain::User created = accounts.create_user(username, password, {}, role);
        fmt::print("Utilisateur « {} » ({}) créé.\n", created.username, created.role);
        // Success returns here. Both handled exceptions print their text and fall to the final
        // return of 1, while any other type travels on to the caller.
        return 0;
    } catch (const domain::ValueError& e) {
        fmt::print("Erreur : {}\n", e.what());
    } catch (const domain::PermissionError& e) {
        fmt::print("Erreur : {}\n", e.what());
    }
    return 1;
}

void list_users(service::UserAccounts& accounts) {
    fmt::print("{}{}Statut\n", left("Identifiant", 18), left("Rôle", 12));
    const std::vector<domain::User> users = accounts.users();
    // The column heading is already printed at this point, so an empty book shows the heading and
    // then this note.
    if (users.empty()) {
        fmt::print("(aucun — le premier lancement de l'app crée l'administrateur)\n");
        return;
    }
    for (const domain::User& user : users) {
        fmt::print("{}{}{}\n", left(user.username, 18), left(user.role, 12),
                   user.active ? "actif" : "inactif");
    }
}

int cmd_users(const Arguments& args) {
    // Only `add` in third place creates a user; any other word there gives the listing.
    const bool add = args.size() > 2 && args[2] == "add";
    std::string role = "comptable";
    // The arguments are checked before the book is opened, so that a typing
    // mistake leaves the data folder as it was.
    if (add) {
        if (args.size() < 4) {
            fmt::print("Usage: ledrino users add <id> <rôle>\n");
            return 1;
        }
        // The role may be left out despite the usage line: `users add awa` has four elements and
        // keeps comptable.
        if (args.size() > 4) role = args[4];
        try {
            // The call is made only for its exception on an unknown role. Its result is dropped,
            // and add_user gets the role as typed.
            domain::normalize_roles(std::string_view(role));
        } catch (const domain::ValueError&) {
            fmt::print("Rôle inconnu. Choix : {}\n", role_choices());
            return 1;
        }
    }
    // The size test above guarantees that args[3] exists when add is true. The password is asked
    // inside, once the book is open.
    return with_book([&](service::LedrinoService& book) {
        service::UserAccounts accounts(book);
        if (add) return add_user(accounts, args[3], role);
        list_users(accounts);
        return 0;
    });
}

constexpr UsageLine USAGE[] = {
    {"users", "lister les utilisateurs"},
    {"users add <id> <rôle>", "créer un utilisateur (mot de passe demandé)"},
};
const CommandRow row{{"users", USAGE, cmd_users}};

}  // namespace
}  // namespace ledrino::cli
