#include "cli/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/cli_input_error.hpp"
#include "cli/columns.hpp"
#include "cli/handlers.hpp"
#include "domain/errors.hpp"

namespace ledrino::cli {
namespace {

constexpr std::array COMMANDS{
    Command{"run", cmd_run},
    Command{"migrate", cmd_migrate},
    Command{"balance", cmd_balance},
    Command{"currencies", cmd_currencies},
    Command{"etats", cmd_etats},
    Command{"journaux", cmd_journaux},
    Command{"users", cmd_users},
    Command{"reset-admin", cmd_reset_admin},
    Command{"lot", cmd_lot},
    Command{"export-ledger", cmd_export_ledger},
};

struct UsageLine {
    std::string_view invocation;  // after the program name
    std::string_view comment;     // empty: no comment
};

constexpr UsageLine USAGE_LINES[] = {
    {"", "launch the desktop app"},
    {"migrate", "import legacy CSV journals into the ledger"},
    {"demo", "load a small sample set of balanced entries"},
    {"balance", "print the trial balance to the terminal"},
    {"close <year>", "clôture: solder cl.6/7 + générer les à-nouveaux"},
    {"affect <year> <compte>=<montant> ...", "affectation du résultat"},
    {"dividends [<montant> [<compte_trésorerie>]]", "payer les dividendes dus"},
    {"reevaluation <année> [apercu|comptabiliser|annuler] [USD=2850 …] [--provision]",
     "écarts de conversion"},
    {"tiers", "lister le répertoire clients/fournisseurs"},
    {"tiers add <client|fournisseur> \"<nom>\" [délai]", "créer un tiers"},
    {"tiers terms <compte> <jours>", "modifier le délai de paiement"},
    {"releve <compte> [<year>]", "relevé de compte d'un tiers"},
    {"echeancier [client|fournisseur]", "créances/dettes par échéance"},
    {"currencies", "lister les devises et taux (CDF central)"},
    {"currencies rate <code> <taux>", "modifier un taux de change"},
    {"etats [<year>]", "états financiers SYSCOHADA (SIG, bilan, TFT)"},
    {"factures", "lister les factures / avoirs"},
    {"tva <year> <month>", "déclaration de TVA du mois"},
    {"ibp <year>", "impôt sur les bénéfices (IBP)"},
    {"ipr <rémunération> [charges] [mensuel|annuel]", "calcul IPR"},
    {"immo [<year>]", "tableau des immobilisations"},
    {"immo dotations <year>", "comptabiliser les dotations"},
    {"paie <salaire> [charges]", "simuler un bulletin (CNSS/IPR/net)"},
    {"analytique [<year>]", "résultat par centre de coût"},
    {"rapprochement <compte> <solde_relevé> [<date>]", "état de rapprochement"},
    {"journaux [<year>]", "journal centralisateur (totaux par journal)"},
    {"consolidation [<year>] [<data_dir>]", "comptes consolidés du groupe"},
    {"migrate-plan [apply]", "plan de base -> familles SYSCOHADA"},
    {"immo cede <id> <date> <prix> [cpte]", "céder une immobilisation"},
    {"immo annuler <id>", "annuler une cession"},
    {"taxtables", "barèmes fiscaux (versions datées)"},
    {"taxtables import <file>", "installer une mise à jour JSON"},
    {"users", "lister les utilisateurs"},
    {"users add <id> <rôle>", "créer un utilisateur (mot de passe demandé)"},
    {"budget [<year>]", "budget prévisionnel vs réalisé"},
    {"budget set <compte> <montant> [<year>]", ""},
    {"relances [<AAAA-MM-JJ>]", "clients aux factures échues"},
    {"activite [<year>]", "rapport d'activité (comparatif N / N-1)"},
    {"search <terme>", "recherche globale (écritures / tiers / factures)"},
    {"fec [<year>]", "export FEC (fichier des écritures comptables)"},
    {"backup", "copie de sécurité (non chiffrée)"},
    {"backup encrypt <file.ldx>", "sauvegarde chiffrée (mot de passe demandé)"},
    {"backup restore <file.ldx>", "restaurer une sauvegarde chiffrée"},
    {"bridge-preview", "aperçu local, sans réseau, du passage vers Entreprise"},
    {"bridge-trust <clé>", "épingle la clé publique d'un serveur Entreprise (certificats)"},
    {"reset-admin [<id>]", "(A1) réinitialiser un admin — accès local, audité"},
    {"lot <fichier.csv> [--apercu]", "importer un lot d'écritures (CSV)"},
    {"export-ledger [<année>] <fichier>", "export au format ledger / hledger"},
};

constexpr std::string_view PROGRAM = "ledrino";
constexpr std::size_t COMMENT_COLUMN = 60;  // where "#" stands when the invocation fits

void print_error_line(std::string_view message) {
    fmt::print(stderr, "Erreur : {}\n", message);
    std::fflush(stderr);
}

}  // namespace

std::span<const Command> commands() {
    return COMMANDS;
}

const Command* find_command(std::string_view name) {
    for (const auto& command : COMMANDS)
        if (command.name == name) return &command;
    return nullptr;
}

std::string usage_text() {
    std::string text = "Ledrino — local SYSCOHADA double-entry accounting.\nUsage:\n";
    for (const auto& line : USAGE_LINES) {
        std::string invocation = fmt::format("  {}", PROGRAM);
        if (!line.invocation.empty()) invocation += fmt::format(" {}", line.invocation);
        if (line.comment.empty()) {
            text += invocation + "\n";
            continue;
        }
        text += left(invocation, std::max(COMMENT_COLUMN, text_width(invocation) + 1));
        text += fmt::format("# {}\n", line.comment);
    }
    return text;
}

int dispatch(const Arguments& args, Entry entry) {
    const std::string name = args.size() > 1 ? args[1] : std::string("run");
    try {
        const Command* command = find_command(name);
        if (!command && entry == Entry::Packaged) command = find_command("run");
        if (!command) {
            fmt::print("{}", usage_text());
            std::fflush(stdout);
            return 1;
        }
        const int status = command->handler(args);
        std::fflush(stdout);
        return status;
    } catch (const CliInputError& e) {
        std::fflush(stdout);
        print_error_line(e.what());
        return 2;
    } catch (const domain::Error& e) {
        std::fflush(stdout);
        print_error_line(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        print_error_line("mémoire insuffisante pour terminer l'opération.");
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        print_error_line(fmt::format("erreur inattendue ({}).", e.what()));
        return 1;
    } catch (...) {
        print_error_line("erreur inattendue.");
        return 1;
    }
}

}  // namespace ledrino::cli
