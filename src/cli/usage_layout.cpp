/*
 * Holds the order of the usage text as one constant table and hands it out as a read-only view. A
 * row with only a name reserves a place for the next usage line of that command, while a row with
 * text carries the line to print until the command exists. The order of rows is therefore the
 * printed order, and repeated names are meaningful.
 */
#include "cli/usage_layout.hpp"

namespace ledrino::cli {
namespace {

// A name stands once for each of its usage lines: the three `tiers` rows take that command's
// first, second and third line. Rows of one name need not be adjacent; `immo` has two after `ipr`
// and two after `migrate-plan`, and its third line belongs at the later place.
constexpr UsageSlot LAYOUT[] = {
    {"run"},
    {"migrate"},
    {"demo", {"demo", "load a small sample set of balanced entries"}},
    {"balance"},
    {"close"},
    {"affect"},
    {"dividends"},
    {"reevaluation",
     {"reevaluation <année> [apercu|comptabiliser|annuler] [USD=2850 …] [--provision]",
      "écarts de conversion"}},
    {"tiers"},
    {"tiers"},
    {"tiers"},
    {"releve"},
    {"echeancier"},
    {"currencies"},
    {"currencies"},
    {"etats"},
    {"factures"},
    {"facture"},
    {"facture"},
    {"facture"},
    {"facture"},
    {"facture"},
    {"facture"},
    {"recus"},
    {"recu"},
    {"tva"},
    {"ibp"},
    {"ipr"},
    {"immo", {"immo [<year>]", "tableau des immobilisations"}},
    {"immo", {"immo dotations <year>", "comptabiliser les dotations"}},
    {"paie"},
    {"analytique"},
    {"rapprochement"},
    {"banque"},
    {"journaux"},
    {"consolidation", {"consolidation [<year>] [<data_dir>]", "comptes consolidés du groupe"}},
    {"migrate-plan", {"migrate-plan [apply]", "plan de base -> familles SYSCOHADA"}},
    {"immo", {"immo cede <id> <date> <prix> [cpte]", "céder une immobilisation"}},
    {"immo", {"immo annuler <id>", "annuler une cession"}},
    {"taxtables"},
    {"taxtables"},
    {"users"},
    {"users"},
    {"budget"},
    {"budget"},
    {"relances", {"relances [<AAAA-MM-JJ>]", "clients aux factures échues"}},
    {"activite", {"activite [<year>]", "rapport d'activité (comparatif N / N-1)"}},
    {"search", {"search <terme>", "recherche globale (écritures / tiers / factures)"}},
    {"fec", {"fec [<year>]", "export FEC (fichier des écritures comptables)"}},
    {"backup", {"backup", "copie de sécurité (non chiffrée)"}},
    {"backup", {"backup encrypt <file.ldx>", "sauvegarde chiffrée (mot de passe demandé)"}},
    {"backup", {"backup restore <file.ldx>", "restaurer une sauvegarde chiffrée"}},
    {"bridge-preview", {"bridge-preview", "aperçu local, sans réseau, du passage vers Entreprise"}},
    {"bridge-trust",
     {"bridge-trust <clé>", "épingle la clé publique d'un serveur Entreprise (certificats)"}},
    {"reset-admin"},
    {"lot"},
    {"export-ledger"},
    {"imprimer"},
    {"integrite"},
};

}  // namespace

std::span<const UsageSlot> usage_layout() {
    // The view stays valid after the return because the table has static storage.
    return LAYOUT;
}

}  // namespace ledrino::cli
