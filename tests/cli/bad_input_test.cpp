// Mistyped command lines, command by command: the message and exit status the
// user sees, and the data folder left byte for byte as it was. A mistake that
// needs no book to be seen must not create one in an empty folder either.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/commands.hpp"
#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

namespace fs = std::filesystem;
using testing::run_ledrino;
using testing::TempDir;

// One command line and what it must produce. The rows fill the fields by position, so a new field
// belongs at the end with a default value; inserted earlier, it would shift the values of the
// existing rows or stop them compiling.
struct Case {
    // The words after the program name, one argument each. Spaces inside a word stay in it: " 2201
    // " is one argument, while "2", "850" are two, as when a user forgets the quotes.
    std::vector<std::string> args;
    // The status does not follow from the stream. `tva` alone gives 1 with its usage on standard
    // output, `tva 2026 13` gives 2 with a message on standard error, and `immo cede` without its
    // price gives 2 with a usage on standard output. Each row therefore states all three.
    int status;
    std::string out;  // the whole standard output, or its start when out_prefix
    // Compared whole in each case: out_prefix loosens only the standard output, so a stray warning
    // here fails even a row that expects status 0.
    std::string err;
    // The mistake shows only against the book's content (a user, a currency):
    // no run in an empty folder.
    bool needs_book = false;
    // For reports that go on with the content of the book, where only the heading is worth fixing
    // in the table. The rows that set it all expect status 0 and also set needs_book.
    bool out_prefix = false;
    // Text given to the program as standard input, one line per answer. "RESET bob\n" answers the
    // confirmation question and then ends, so a program asking for more would meet the end of its
    // input.
    std::string input = {};
    // NAME=value settings for the run. The `run` row passes "DISPLAY=" and "WAYLAND_DISPLAY=" so
    // that the screen of the machine running the tests is hidden; an empty value has to count as
    // undefined, as the expected message shows.
    std::vector<std::string> env = {};
};

// The usage constants are matched byte for byte, final newline included, so a change of wording in
// the program has to be repeated here.
const std::string GUICHET_SALE_USAGE =
    "Usage: ledrino guichet vente <clé> <montant> [devise] [quantité] [tva%] [--client NOM]\n";

// The three forms of the command share one text: a line too short for the monthly report, for
// `facture` or for `achat` shows them all.
const std::string NORMALISEE_USAGE =
    "Usage: ledrino normalisee <year> <month>\n"
    "       ledrino normalisee facture <numéro> <NID> <code> <date-heure> [<texte QR>]\n"
    "       ledrino normalisee achat <écriture> <NIF fournisseur> <NID> <code> <date-heure> "
    "[<texte QR>]\n";

// Answers missing and surplus words alike: `paie` alone, `paie 100000 2 en-trop`, and `paie mois
// 2025-03 payer` without its account. A word that is present but unreadable gets its own message
// instead.
const std::string PAIE_USAGE =
    "Usage: ledrino paie <salaire> [charges]\n"
    "       ledrino paie mois <AAAA-MM> [generer|comptabiliser|payer <compte> [<date>]]\n"
    "       ledrino paie imprimer <id> <fichier.pdf|.html>\n";
// Also the answer to an unknown action: `employe renvoyer A 100` has enough words but does not say
// `ajouter`.
const std::string EMPLOYE_USAGE =
    "Usage: ledrino employe ajouter \"<nom>\" <salaire de base> [<personnes à charge>]\n";

// Label of a row in failure messages. Each word has its own guillemets, so empty words and outer
// spaces stay visible: {"etats", " 2201 "} gives «etats» « 2201 », and {"activite", ""} gives
// «activite» «».
std::string name_of(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += (text.empty() ? "" : " ") + ("«" + arg + "»");
    return text;
}

// Every file under `folder` with its bytes, the machine folder aside (it is
// not the book's). Folders appear with an empty content.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // Keyed by path relative to the folder and sorted by it, so two snapshots can be compared name
    // by name whatever order the file system lists its entries in.
    std::map<std::string, std::string> files;
    // The iterator is driven by hand because disable_recursion_pending() below must be called on
    // the iterator itself, which a range-for would hide.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
        // generic_string() puts forward slashes in the name on each platform; the test looks up
        // "ledrino_data/ledrino.db" in that form.
        const std::string name = fs::relative(it->path(), folder).generic_string();
        // The name is relative to the folder, so this matches only a .machine at its top. One
        // further down, such as ledrino_data/.machine, would still be compared.
        if (name == ".machine") {
            // `continue` skips just this entry. Without this call the walk would go down into the
            // folder and list its files as .machine/…, and a change in one of them would count
            // against the book.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) {
            // Indexing alone inserts the name with an empty text. The added slash keeps a folder
            // apart from an empty file of the same name, so a command that creates nothing but an
            // empty folder is noticed too.
            files[name + "/"];
            continue;
        }
        // Binary mode keeps line ends as they are on disk; a text-mode read could make two
        // different files look equal on some platforms.
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        // Copies the whole file at once. For an empty file this sets the fail bit of `bytes`, but
        // str() still returns an empty text, which is the right content.
        bytes << in.rdbuf();
        files[name] = bytes.str();
    }
    return files;
}

// Describes in one line how two snapshots differ, and returns an empty text when they are the
// same. The test expects that empty text, so a failure prints the paths concerned, for example "
// changed:ledrino_data/ledrino.db new:s.ldx".
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string text;
    // Walking the old snapshot finds what was removed or changed. A name present in both is
    // settled here, by its bytes.
    for (const auto& [name, bytes] : before) {
        const auto found = after.find(name);
        if (found == after.end())
            text += " removed:" + name;
        else if (found->second != bytes)
            text += " changed:" + name;
    }
    // Walking the new snapshot finds what was added. Only presence matters now, since the first
    // loop has already compared the names known to both.
    for (const auto& [name, bytes] : after)
        if (!before.contains(name)) text += " new:" + name;
    return text;
}

// Replaces the file if it exists. Binary mode and the string's own length keep line ends and zero
// bytes as given. The temporary stream closes at the end of the statement, so the file is complete
// before a program run reads it.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Start of the `reset-admin` dialogue, up to the confirmation question. The two alice rows go on
// differently: typing « RESET bob » ends in « Annulé. », while « RESET alice » leads to the two
// password questions, answered differently. Neither sets a password, so the data folder must stay
// as it was even though the text speaks of the audit trail.
const std::string WARNING =
    "⚠  Réinitialisation LOCALE du mot de passe administrateur.\n"
    "   Cette action est enregistrée dans le journal d'audit.\n"
    "Tapez « RESET alice » pour confirmer : \n";

// Printed when the file is left out. With both words present, the account and the file are judged
// instead, each with its own message on standard error.
const std::string BANQUE_USAGE =
    "Usage: ledrino banque <compte> <fichier> [--apercu]\n"
    "  Lit un relevé bancaire (CSV selon le profil du compte, OFX/QFX ou MT940),\n"
    "  l'importe sur le compte de trésorerie et le rapproche des écritures.\n"
    "  --apercu : montre ce qui serait importé, sans rien enregistrer.\n";
// Shared end of the year refusals, both « invalide » and « hors plage ». A row supplies the
// beginning up to the quoted word, with its spaces: « hors plage : «  2201 » followed by this text
// is the answer to " 2201 ".
const std::string YEAR_RANGE = " ». Indiquez une année, par exemple 2026.\n";
// Already holds « Erreur : » and goes to standard error with status 2, unlike the next constant,
// which goes to standard output with status 1. Two files, an unknown option, or an option without
// a file all lead here.
const std::string LOT_USAGE = "Erreur : Usage : lot <fichier.csv> [--apercu] [--forcer]\n";
// Answers a missing year and one that is not a number, such as 2025x. 1899 reads as a number and
// gets the range message instead.
const std::string CLOSE_USAGE = "Usage: ledrino close <year>\n";
// Only for a missing amount. An amount, month or year that is present but wrong is refused by a
// message that quotes it.
const std::string BUDGET_SET_USAGE =
    "Usage: ledrino budget set <compte> <montant> [<year> [<month>]]\n";
// The budget month may be 0, for the whole year, so its message differs from the « 1 à 12 » that
// `tva` and `normalisee` give. The rows put « Erreur : » in front; 13 and -1 fall just outside the
// two ends.
std::string bad_month(const std::string& month) {
    return "Mois invalide : « " + month + " ». Indiquez 0 à 12 (0 = l'année entière).\n";
}
// Given when no allocation follows the year, and when the year itself is mistyped. An allocation
// without its = sign gets a message naming it: `affect 2025 121=1 1061` is refused for 1061
// although 121=1 is well formed.
const std::string AFFECT_USAGE =
    "Usage: ledrino affect <year> <compte>=<montant> [<compte>=<montant> ...]\n"
    "Exemple: ledrino affect 2025 1061=200 110=1800\n";
// Has neither « Erreur : » nor a final newline, unlike LOT_USAGE: the row that expects it adds
// both.
const std::string NEW_INVOICE_USAGE =
    "Usage : facture nouvelle <code client> \"<désignation>\"=<qté>x<prix HT>[@<taux %>] … "
    "[--devise <code>] [--date <AAAA-MM-JJ>] [--emettre]";
// Goes to standard output with status 2, as do the two other immo usages below, whereas the usages
// of other commands on that stream come with status 1.
const std::string IMMO_CEDE_USAGE =
    "Usage: ledrino immo cede <id> <date> <prix> [cpte]\n"
    "  Le prix est obligatoire — indiquez 0 pour une mise au rebut.\n"
    "  Exemple : ledrino immo cede 3 2025-06-30 1500000 521\n";
// Covers too few words only. With enough words, the cost, the duration, the method and a surplus
// word are each refused by a message of their own.
const std::string IMMO_ADD_USAGE =
    "Usage: ledrino immo ajouter \"<désignation>\" <compte> <date> <coût> <durée années> "
    "[lineaire|degressif]\n";
// Answers an unknown action such as `immo frobnicate`. Its last two lines repeat the text of
// IMMO_ADD_USAGE, so a change to the `ajouter` syntax has to be made in both constants.
const std::string IMMO_USAGE =
    "Usage: ledrino immo [<year>]\n"
    "       ledrino immo dotations <year>\n"
    "       ledrino immo cede <id> <date> <prix> [cpte]\n"
    "       ledrino immo annuler <id>\n"
    "       ledrino immo ajouter \"<désignation>\" <compte> <date> <coût> <durée années> "
    "[lineaire|degressif]\n";
// The year may be left out, so a single word is the file: in `export-ledger
// ledrino_data/ledrino.db` that word is the path to write. No word at all, or a third one, leads
// to this usage.
const std::string EXPORT_USAGE = "Usage : ledrino export-ledger [<année>] <fichier>\n";

// The table of mistakes. File names in the rows refer to what the test writes in the book folder,
// such as releve.pdf or date.json; the names starting with « absent » must never be created there.
// A row without needs_book must give the same answer in an empty folder, so it also fixes when the
// refusal comes: `facture payer FAC-2026-0001 douze` is refused for its amount before anyone looks
// for the invoice. The fields are positional, so a row that sets `input` has to spell out both
// booleans first.
std::vector<Case> cases() {
    // Taken from the program itself, so the two rows that use it check that the full help is
    // printed with status 1, not how it is worded. `--help` is treated like an unknown command.
    const std::string usage = usage_text();
    return {
        // Unknown commands.
        {{"frobnicate"}, 1, usage, ""},
        {{"--help"}, 1, usage, ""},
        // Without a display the desktop says so before touching any folder.
        {{"run", "absent"},
         1,
         "",
         "Erreur : aucun écran graphique disponible (DISPLAY n'est pas défini). Les commandes "
         "restent utilisables, par exemple « ledrino balance ».\n",
         false,
         false,
         "",
         {"DISPLAY=", "WAYLAND_DISPLAY="}},
        {{"migrate", "journal.csv"},
         2,
         "",
         "Erreur : Argument inattendu : « journal.csv ». migrate n'en prend aucun : il importe "
         "journal_data_Old.csv et journal_data.csv du dossier courant.\n"},
        // balance covers every period: a year after it changes nothing.
        {{"balance", "2025"}, 0, "Compte  Intitulé", "", true, true},
        {{"etats", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"etats", " 2201 "}, 2, "", "Erreur : Exercice hors plage : «  2201 " + YEAR_RANGE},
        {{"journaux", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        // etats says a mistyped year instead of stating every period under it.
        {{"etats", "2025x"}, 2, "", "Erreur : Exercice invalide : « 2025x" + YEAR_RANGE},
        {{"etats", "x"}, 2, "", "Erreur : Exercice invalide : « x" + YEAR_RANGE},
        // activite says a mistyped year instead of reporting the default one.
        {{"activite", "2025x"}, 2, "", "Erreur : Exercice invalide : « 2025x" + YEAR_RANGE},
        {{"activite", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"activite", ""}, 2, "", "Erreur : Exercice invalide : « " + YEAR_RANGE},
        // For journaux a year that is not all digits counts as absent.
        {{"journaux", "2026a"}, 0, "Journal centralisateur · tous\n", "", true, true},
        {{"budget", "set", "701", "abc"},
         2,
         "",
         "Erreur : Montant du budget invalide : « abc ». Indiquez un nombre, par exemple 1500000 "
         "ou 1500000,50.\n"},
        {{"budget", "set", "701"}, 1, BUDGET_SET_USAGE, ""},
        {{"budget", "set", "701", "100", "2026", "13"}, 2, "", "Erreur : " + bad_month("13")},
        {{"budget", "set", "701", "100", "20x6"},
         2,
         "",
         "Erreur : Exercice invalide : « 20x6" + YEAR_RANGE},
        {{"budget", "set", "7999", "100", "2026"}, 1, "", "Erreur : Compte inconnu : 7999\n", true},
        {{"budget", "2026", "-1"}, 2, "", "Erreur : " + bad_month("-1")},
        {{"budget", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"analytique", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"analytique", "tous"}, 0, "Résultat analytique par centre · tous\n", "", true, true},
        {{"currencies", "rate", "USD", "abc"},
         2,
         "",
         "Erreur : Taux invalide : « abc ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        // "2 850" without quotes: two arguments, never a rate of 2.
        {{"currencies", "rate", "USD", "2", "850"},
         2,
         "",
         "Erreur : Argument en trop : « 850 ». Usage : currencies rate <code> <taux> (un taux "
         "écrit avec des espaces se met entre guillemets).\n"},
        {{"currencies", "rate", "USD"}, 1, "Usage: ledrino currencies rate <code> <taux>\n", ""},
        {{"currencies", "rate", "USD", "-2850"},
         2,
         "",
         "Erreur : Taux USD : un nombre positif et raisonnable est attendu (ex. 2850).\n",
         true},
        {{"currencies", "rate", "xyz", "2850"},
         2,
         "",
         "Erreur : Devise inconnue : XYZ. Ajoutez-la avec son taux (Outils → Devises).\n",
         true},
        {{"currencies", "frobnicate"}, 0, "Code  Symbole ", "", true, true},
        {{"users", "frobnicate"}, 0, "Identifiant       Rôle        Statut\nalice", "", true, true},
        {{"users", "add"}, 1, "Usage: ledrino users add <id> <rôle>\n", ""},
        {{"users", "add", "bob", "patron"},
         1,
         "Rôle inconnu. Choix : admin, comptable, saisie, commercial, caissier, paie, guichet, "
         "lecture\n",
         ""},
        {{"reset-admin", "bob"}, 1, "✗ « bob » n'est pas un administrateur actif.\n", "", true},
        {{"reset-admin", "alice"}, 1, WARNING + "Annulé.\n", "", true, false, "RESET bob\n"},
        {{"reset-admin", "alice"},
         1,
         WARNING + "Nouveau mot de passe : \nConfirmez : \n✗ Les mots de passe ne correspondent "
                   "pas.\n",
         "",
         true,
         false,
         "RESET alice\nUn-Secret-123\nAutre-Secret-456\n"},
        {{"tiers", "add", "inconnu", "X"}, 1, "Type de tiers : client | fournisseur\n", ""},
        {{"tiers", "add"}, 1, "Type de tiers : client | fournisseur\n", ""},
        {{"tiers", "add", "client"},
         1,
         "Usage: ledrino tiers add <client|fournisseur> \"<nom>\" [délai]\n",
         ""},
        {{"tiers", "add", "client", "   "}, 2, "", "Erreur : Saisissez un nom.\n"},
        {{"tiers", "terms", "4110001", "abc"},
         2,
         "",
         "Erreur : Délai (jours) invalide : « abc ». Indiquez un nombre entier.\n"},
        {{"tiers", "terms", "4110001"}, 1, "Usage: ledrino tiers terms <compte> <jours>\n", ""},
        {{"tiers", "terms", "4119999", "10"}, 1, "", "Erreur : Tiers 4119999 introuvable.\n", true},
        {{"releve"}, 1, "Usage: ledrino releve <compte> [<year>]\n", ""},
        {{"releve", "4110001", "1899"},
         2,
         "",
         "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"echeancier", "clients"}, 1, "Type de tiers : client | fournisseur\n", ""},
        {{"lot"}, 2, "", LOT_USAGE},
        {{"lot", "a.csv", "b.csv"}, 2, "", LOT_USAGE},
        {{"lot", "--apercu", "--frob"}, 2, "", LOT_USAGE},
        {{"lot", "--forcer"}, 2, "", LOT_USAGE},
        {{"demo", "encore"}, 2, "", "Erreur : Usage : demo\n"},
        {{"lot", "a.csv", "--force"}, 2, "", LOT_USAGE},
        {{"lot", "absent.csv"}, 2, "", "Erreur : Fichier introuvable : « absent.csv ».\n"},
        // Neither a device nor a folder is read (/dev/zero would fill the memory).
        {{"lot", "/dev/zero"},
         2,
         "",
         "Erreur : « zero » n'est pas un fichier ordinaire (dossier, tube ou périphérique) : seul "
         "un fichier enregistré sur le disque peut être importé.\n"},
        // Year-end commands: a mistyped line is refused before the book is
        // opened; a refusal of the book's content writes nothing, not even the
        // copy taken before a closing.
        {{"close"}, 1, CLOSE_USAGE, ""},
        {{"close", "2025x"}, 1, CLOSE_USAGE, ""},
        {{"close", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"close", "2026"},
         1,
         "Clôture impossible : Clôturez d'abord l'exercice 2025 : les à-nouveaux de 2026 ne "
         "reprennent que le bilan de l'exercice clôturé ; 2026 partirait sans les soldes de "
         "2025.\n",
         "",
         true},
        {{"affect", "2025"}, 1, AFFECT_USAGE, ""},
        {{"affect", "2025x", "121=1"}, 1, AFFECT_USAGE, ""},
        {{"affect", "2025", "121=1", "1061"},
         1,
         "Allocation invalide : 1061 (attendu compte=montant)\n",
         ""},
        {{"affect", "2025", "121=1e5"},
         2,
         "",
         "Erreur : Montant invalide : « 1e5 ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        {{"affect", "2025", "121=1"},
         1,
         "Affectation impossible : Clôturez d'abord l'exercice 2025.\n",
         "",
         true},
        {{"dividends", "dix"},
         2,
         "",
         "Erreur : Montant des dividendes invalide : « dix ». Indiquez un nombre, par exemple "
         "1500000 ou 1500000,50.\n"},
        {{"dividends", "10"}, 1, "Paiement impossible : Aucun dividende à payer.\n", "", true},
        {{"facture"},
         2,
         "",
         "Erreur : Usage : facture nouvelle|emettre|payer|avoir|imprimer … (voir « ledrino » "
         "sans argument).\n"},
        {{"facture", "nouvelle", "4110001"}, 2, "", "Erreur : " + NEW_INVOICE_USAGE + "\n"},
        {{"facture", "nouvelle", "4110001", "Ciment=10x12500", "--devise"},
         2,
         "",
         "Erreur : --devise attend une valeur.\n"},
        {{"facture", "nouvelle", "4110001", "Ciment=10"},
         2,
         "",
         "Erreur : Ligne de facture invalide : « Ciment=10 ». Attendu "
         "\"<désignation>\"=<qté>x<prix HT>[@<taux %>], par exemple \"Ciment 50 "
         "kg\"=10x12500@16.\n"},
        {{"facture", "nouvelle", "4110001", "Ciment=1x5@41"},
         2,
         "",
         "Erreur : Ligne de facture invalide : « Ciment=1x5@41 ». Attendu "
         "\"<désignation>\"=<qté>x<prix HT>[@<taux %>], par exemple \"Ciment 50 "
         "kg\"=10x12500@16.\n"},
        {{"facture", "nouvelle", "4110001", "Ciment=1x-5"},
         2,
         "",
         "Erreur : Prix HT invalide : « -5 ». Indiquez un montant positif, par exemple 12500 ou "
         "12500,50.\n"},
        {{"facture", "nouvelle", "4110001", "Ciment=1x5", "--date", "2026-02-30"},
         2,
         "",
         "Erreur : Date de facture invalide : « 2026-02-30 ». Format attendu : AAAA-MM-JJ (par "
         "exemple 2026-09-01).\n"},
        {{"facture", "nouvelle", "4119999", "Ciment=1x5"},
         2,
         "",
         "Erreur : Compte client « 4119999 » introuvable.\n",
         true},
        {{"facture", "emettre", "abc"},
         2,
         "",
         "Erreur : Brouillon invalide : « abc ». Indiquez un nombre entier.\n"},
        {{"facture", "payer", "FAC-2026-0001", "douze"},
         2,
         "",
         "Erreur : Montant invalide : « douze ». Indiquez un montant positif, par exemple 12500 "
         "ou 12500,50.\n"},
        {{"facture", "payer", "FAC-2099-0001"},
         2,
         "",
         "Erreur : Facture FAC-2099-0001 introuvable.\n",
         true},
        {{"facture", "imprimer", "FAC-2026-0001", "facture.txt"},
         2,
         "",
         "Erreur : Format de « facture.txt » non pris en charge : .pdf ou .html.\n"},
        {{"factures", "2026"},
         2,
         "",
         "Erreur : Argument inattendu : « 2026 ». factures n'en prend aucun.\n"},
        {{"recu", "imprimer", "REC-2026-0001"},
         2,
         "",
         "Erreur : Usage : recu imprimer <numéro> <fichier.pdf|fichier.html>\n"},
        {{"recu", "imprimer", "REC-2099-0001", "recu.pdf"},
         2,
         "",
         "Erreur : Reçu REC-2099-0001 introuvable.\n",
         true},
        // The counter till: a mistyped line is refused before the book is
        // opened; a refusal of the book (unknown or hidden preset) writes nothing.
        {{"guichet", "vente", "billet", "12500", "--client"},
         2,
         "",
         "Erreur : --client attend un nom.\n"},
        {{"guichet", "vente", "billet"}, 1, GUICHET_SALE_USAGE, ""},
        {{"guichet", "vente", "billet", "12500"},
         2,
         "",
         "Erreur : guichet « billet » introuvable.\n",
         true},
        {{"guichet", "vente", "train_ticket", "12500"},
         2,
         "",
         "Erreur : Ce guichet n'est pas activé : un comptable ou l'administrateur doit l'activer "
         "(Guichet → Gérer les guichets) avant toute vente ou tout retour.\n",
         true},
        {{"guichet", "vente", "train_ticket", "douze"},
         2,
         "",
         "Erreur : Montant invalide : « douze ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        {{"guichet", "creer", "bus", "Bus", "u", "D:571:100", "C:706:100", "--tva"},
         2,
         "",
         "Erreur : --tva attend une valeur.\n"},
        {{"guichet", "comptes", "train_ticket", "X:571"},
         2,
         "",
         "Erreur : Compte de guichet « X:571 » : attendu D:<compte>:<part%>[:précision] ou "
         "C:<compte>:<part%>[:précision].\n"},
        {{"guichet", "comptes", "train_ticket", "D:571:100", "C:706:90", "C:4431:10"},
         2,
         "",
         "Erreur : Ligne 3 : la TVA collectée (4431) est ajoutée automatiquement d'après le "
         "taux ; ne l'ajoutez pas comme compte du guichet.\n",
         true},
        {{"guichet", "comptes", "train_ticket", "D:571:100", "C:706:33.33", "C:701:33.33",
          "C:707:33.33"},
         2,
         "",
         "Erreur : Les parts au crédit totalisent 99.99 % : elles doivent faire 100 % du montant "
         "HT.\n",
         true},
        {{"guichet", "activer", "absent"},
         2,
         "",
         "Erreur : guichet « absent » introuvable.\n",
         true},
        {{"guichet", "detail", "GCH-2025-9999"},
         2,
         "",
         "Erreur : Opération de guichet introuvable.\n",
         true},
        // A disposal needs its price: 0 says a scrapping.
        {{"immo", "cede", "1", "2025-03-20"}, 2, IMMO_CEDE_USAGE, ""},
        {{"immo", "cede", "x", "2025-03-20", "100"},
         2,
         "",
         "Erreur : Immobilisation invalide : « x ». Indiquez un nombre entier.\n"},
        {{"immo", "cede", "0", "2025-03-20", "100"},
         2,
         "",
         "Erreur : Immobilisation invalide : « 0 ». Indiquez le numéro de l'immobilisation.\n"},
        {{"immo", "cede", "1", "2025-02-30", "100"},
         2,
         "",
         "Erreur : Date de cession invalide : « 2025-02-30 ». Format attendu : AAAA-MM-JJ (par "
         "exemple 2026-09-01).\n"},
        {{"immo", "cede", "1", "2025-03-20", "cent"},
         2,
         "",
         "Erreur : Prix de cession invalide : « cent ». Indiquez un nombre, par exemple 1500000 "
         "ou 1500000,50.\n"},
        {{"immo", "cede", "1", "2025-03-20", "100"},
         1,
         "Impossible : Immobilisation introuvable.\n",
         "",
         true},
        {{"immo", "dotations"},
         2,
         "",
         "Erreur : immo dotations : indiquez l'exercice (ex. 2025).\n"},
        {{"immo", "dotations", "20x5"}, 2, "", "Erreur : Exercice invalide : « 20x5" + YEAR_RANGE},
        {{"immo", "annuler", "trois"},
         2,
         "",
         "Erreur : Immobilisation invalide : « trois ». Indiquez un nombre entier.\n"},
        {{"immo", "frobnicate"}, 2, IMMO_USAGE, ""},
        {{"immo", "ajouter", "Camion", "245", "2025-01-01"}, 2, IMMO_ADD_USAGE, ""},
        {{"immo", "ajouter", "Camion", "245", "2025-01-01", "-5", "4"},
         2,
         "",
         "Erreur : Coût invalide : « -5 ». Indiquez un montant positif.\n"},
        {{"immo", "ajouter", "Camion", "245", "2025-01-01", "1000", "-1"},
         2,
         "",
         "Erreur : Durée (années) invalide : « -1 ». Indiquez un nombre d'années de 0 à 100.\n"},
        {{"immo", "ajouter", "Camion", "245", "2025-01-01", "1000", "4", "annuel"},
         2,
         "",
         "Erreur : Méthode invalide : « annuel ». Indiquez lineaire ou degressif.\n"},
        {{"immo", "ajouter", "Camion", "2999", "2025-01-01", "1000", "4"},
         2,
         "",
         "Erreur : Compte d'immobilisation « 2999 » inexistant dans le plan comptable.\n",
         true},
        {{"immo", "ajouter", "Camion", "245", "2025-01-01", "1000", "4", "lineaire", "2845"},
         2,
         "",
         "Erreur : Argument inattendu : « 2845 ».\n"},
        // Bank statements: nothing is read or written before the account and
        // the file are known to be usable.
        {{"banque", "521"}, 1, BANQUE_USAGE, ""},
        {{"banque", "521", "absent.ofx"},
         2,
         "",
         "Erreur : Fichier introuvable : « absent.ofx ».\n",
         true},
        {{"banque", "999", "releve.ofx"},
         2,
         "",
         "Erreur : Compte de trésorerie « 999 » introuvable.\n",
         true},
        {{"banque", "601", "releve.ofx"},
         2,
         "",
         "Erreur : Le compte « 601 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
         "mobile money).\n",
         true},
        {{"banque", "521", "releve.pdf"},
         2,
         "",
         "Erreur : Le fichier « releve.pdf » n'est pas un relevé lisible : c'est un fichier "
         "binaire, "
         "pas un export texte (CSV, OFX ou MT940).\n",
         true},
        {{"banque", "521", "rien.csv"},
         2,
         "  ligne 2 : date illisible « Total » (ligne de total ?)\n",
         "Erreur : Fichier de relevé illisible ou format non reconnu : aucune ligne n'a pu être "
         "lue. Rien n'a été enregistré.\n",
         true},
        {{"banque", "521", "erreur.ofx"},
         2,
         "",
         "Erreur : La banque a répondu par une erreur au lieu d'un relevé : « General Server Error "
         "».\n",
         true},
        {{"rapprochement", "521"},
         1,
         "Usage: ledrino rapprochement <compte> <solde_relevé> [<date>]\n",
         ""},
        {{"rapprochement", "521", "abc"},
         2,
         "",
         "Erreur : Solde du relevé invalide : « abc ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        {{"rapprochement", "521", "1000", "2026-02-30"},
         2,
         "",
         "Erreur : Date d'arrêté invalide : « 2026-02-30 ». Format attendu : AAAA-MM-JJ (par "
         "exemple 2026-09-01).\n"},
        {{"integrite", "1899"}, 2, "", "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"integrite", "2025x"}, 2, "", "Erreur : Exercice invalide : « 2025x" + YEAR_RANGE},
        {{"integrite", "2025", "en-trop"},
         2,
         "",
         "Erreur : Argument en trop : « en-trop ». Usage : integrite [<année>]\n"},
        {{"taxtables", "import"}, 1, "Usage: ledrino taxtables import <fichier>\n", ""},
        {{"taxtables", "import", "absent.json"},
         2,
         "",
         "Erreur : Fichier introuvable : « absent.json ».\n"},
        {{"taxtables", "import", "ledrino_data"},
         2,
         "",
         "Erreur : « ledrino_data » est un dossier : indiquez un fichier de barème (.json).\n",
         true},
        {{"taxtables", "import", "illisible.json"},
         2,
         "",
         "Erreur : illisible.json : Contenu JSON illisible (ligne 1, colonne 15).\n",
         true},
        {{"taxtables", "import", "date.json"},
         2,
         "",
         "Erreur : date.json : Version 1 (tva) : date d'entrée en vigueur invalide « 2027-02-30 » "
         "(attendu AAAA-MM-JJ, par exemple 2027-01-01).\n",
         true},
        {{"taxtables", "import", "negatif.json"},
         2,
         "",
         "Erreur : negatif.json : Version 2 (ibp, 2027-01-01) : le taux « rate » doit être compris "
         "entre 0 et 1 (0.18 pour 18 %), reçu -0.3.\n",
         true},
        {{"ipr"}, 1, "Usage: ledrino ipr <rémunération> [charges] [mensuel|annuel]\n", ""},
        {{"ipr", "abc"},
         2,
         "",
         "Erreur : Rémunération invalide : « abc ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        {{"ipr", "-100000"},
         2,
         "",
         "Erreur : Rémunération invalide : « -100000 ». Indiquez un montant positif ou nul.\n"},
        {{"ipr", "100000", "2", "mensuelle"},
         2,
         "",
         "Erreur : Périodicité invalide : « mensuelle ». Indiquez mensuel ou annuel.\n"},
        {{"tva"}, 1, "Usage: ledrino tva <year> <month>\n", ""},
        {{"tva", "2026"}, 1, "Usage: ledrino tva <year> <month>\n", ""},
        {{"tva", "deux", "3"},
         2,
         "",
         "Erreur : Exercice invalide : « deux ». Indiquez une année, par exemple 2026.\n"},
        {{"tva", "2026", "13"},
         2,
         "",
         "Erreur : Mois invalide : « 13 ». Indiquez un mois de 1 à 12.\n"},
        {{"tva", "2026", "mars"},
         2,
         "",
         "Erreur : Mois invalide : « mars ». Indiquez un mois de 1 à 12.\n"},
        {{"normalisee"}, 1, NORMALISEE_USAGE, ""},
        {{"normalisee", "2026"}, 1, NORMALISEE_USAGE, ""},
        {{"normalisee", "facture", "FAC-2026-0001", "DEF01", "C1"}, 1, NORMALISEE_USAGE, ""},
        {{"normalisee", "achat", "3", "A1234567B", "DEF01", "C1"}, 1, NORMALISEE_USAGE, ""},
        {{"normalisee", "2026", "13"},
         2,
         "",
         "Erreur : Mois invalide : « 13 ». Indiquez un mois de 1 à 12.\n"},
        {{"normalisee", "deux", "3"},
         2,
         "",
         "Erreur : Exercice invalide : « deux ». Indiquez une année, par exemple 2026.\n"},
        {{"normalisee", "achat", "trois", "A1234567B", "DEF01", "C1", "2026-03-05"},
         2,
         "",
         "Erreur : Écriture invalide : « trois ». Indiquez un nombre entier.\n"},
        {{"normalisee", "achat", "999", "A1234567B", "DEF01", "C1", "2026-03-05"},
         2,
         "",
         "Erreur : Écriture introuvable.\n",
         true},
        {{"normalisee", "facture", "FAC-2026-0001", "DEF 01", "C1", "2026-03-05"},
         2,
         "",
         "Erreur : Facture FAC-2026-0001 introuvable.\n",
         true},
        {{"ibp"}, 1, "Usage: ledrino ibp <year>\n", ""},
        {{"ibp", "2026a"}, 1, "Usage: ledrino ibp <year>\n", ""},
        {{"ibp", "99999"},
         2,
         "",
         "Erreur : Exercice hors plage : « 99999 ». Indiquez une année, par exemple 2026.\n"},
        {{"paie"}, 1, PAIE_USAGE, ""},
        {{"paie", "abc"},
         2,
         "",
         "Erreur : Salaire invalide : « abc ». Indiquez un nombre, par exemple 1500000 ou "
         "1500000,50.\n"},
        {{"paie", "-5"},
         2,
         "",
         "Erreur : Salaire invalide : « -5 ». Indiquez un montant positif ou nul.\n"},
        {{"paie", "100000", "deux"},
         2,
         "",
         "Erreur : Personnes à charge invalides : « deux ». Indiquez un nombre entier de 0 à "
         "999.\n"},
        {{"paie", "100000", "2", "en-trop"}, 1, PAIE_USAGE, ""},
        {{"paie", "mois"}, 1, PAIE_USAGE, ""},
        {{"paie", "mois", "2025-13"},
         2,
         "",
         "Erreur : Mois invalide : « 2025-13 ». Indiquez AAAA-MM, par exemple 2025-03.\n"},
        {{"paie", "mois", "03-2025", "generer"},
         2,
         "",
         "Erreur : Mois invalide : « 03-2025 ». Indiquez AAAA-MM, par exemple 2025-03.\n"},
        {{"paie", "mois", "2025-03", "effacer"},
         2,
         "",
         "Erreur : Action inconnue : « effacer ». Indiquez generer, comptabiliser ou payer "
         "<compte>.\n"},
        {{"paie", "mois", "2025-03", "payer"}, 1, PAIE_USAGE, ""},
        {{"paie", "mois", "2025-03", "payer", "52x"},
         2,
         "",
         "Erreur : Compte de trésorerie invalide : « 52x ». Indiquez un numéro de compte de la "
         "classe 5, par exemple 521.\n"},
        {{"paie", "mois", "2025-03", "payer", "521", "2025-02-30"},
         2,
         "",
         "Erreur : Date de paiement invalide : « 2025-02-30 ». Format attendu : AAAA-MM-JJ (par "
         "exemple 2026-09-01).\n"},
        {{"paie", "mois", "2025-03", "payer", "701"},
         2,
         "",
         "Erreur : Le compte « 701 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
         "mobile money).\n",
         true},
        {{"paie", "mois", "2025-03", "payer", "5999"},
         2,
         "",
         "Erreur : Compte de trésorerie « 5999 » introuvable.\n",
         true},
        {{"paie", "imprimer", "1", "bulletin.txt"},
         2,
         "",
         "Erreur : Fichier de sortie invalide : « bulletin.txt ». Indiquez un fichier .pdf ou "
         ".html.\n"},
        {{"paie", "imprimer", "x", "bulletin.pdf"},
         2,
         "",
         "Erreur : Numéro de bulletin invalide : « x ». Indiquez un nombre entier.\n"},
        {{"paie", "imprimer", "99", "bulletin.html"},
         2,
         "",
         "Erreur : Bulletin introuvable.\n",
         true},
        {{"employe"}, 1, EMPLOYE_USAGE, ""},
        {{"employe", "renvoyer", "A", "100"}, 1, EMPLOYE_USAGE, ""},
        {{"employe", "ajouter", " ", "100000"},
         2,
         "",
         "Erreur : Le nom du salarié est obligatoire.\n"},
        {{"employe", "ajouter", "Awa", "-100"},
         2,
         "",
         "Erreur : Salaire de base invalide : « -100 ». Indiquez un montant positif ou nul.\n"},
        {{"employe", "ajouter", "Awa", "100000", "x"},
         2,
         "",
         "Erreur : Personnes à charge invalides : « x ». Indiquez un nombre entier de 0 à 999.\n"},
        {{"employes", "en-trop"}, 1, "Usage: ledrino employes\n", ""},
        {{"export-ledger"}, 1, EXPORT_USAGE, ""},
        {{"export-ledger", "2025", "sortie.journal", "en-trop"}, 1, EXPORT_USAGE, ""},
        {{"export-ledger", "2025x", "sortie.journal"},
         2,
         "",
         "Erreur : Exercice invalide : « 2025x" + YEAR_RANGE},
        {{"export-ledger", "1899", "sortie.journal"},
         2,
         "",
         "Erreur : Exercice hors plage : « 1899" + YEAR_RANGE},
        {{"export-ledger", "2025", "absent/sortie.journal"},
         1,
         "",
         "Erreur : Impossible d'écrire « sortie.journal » : dossier introuvable.\n",
         true},
        {{"export-ledger", "ledrino_data/ledrino.db"},
         1,
         "",
         "Erreur : « ledrino.db » est un fichier du livre lui-même : choisissez un autre fichier "
         "pour l'export.\n",
         true},
    };
}

// Compares one run with its row. The checks are EXPECT and not ASSERT, so a wrong status does not
// hide a wrong message. `where` tells the run in the book from the one in the empty folder, since
// both use the same row.
void expect_result(const Case& c, const testing::ProgramResult& result, const char* where) {
    // Prints both streams on failure, as an unexpected status is usually explained by what the
    // program wrote.
    EXPECT_EQ(result.status, c.status) << where << result.out << result.err;
    // An empty text is the start of any output, so a row with out_prefix must give a non-empty
    // `out` or this check proves nothing.
    if (c.out_prefix)
        EXPECT_TRUE(result.out.starts_with(c.out)) << where << result.out;
    else
        EXPECT_EQ(result.out, c.out) << where;
    EXPECT_EQ(result.err, c.err) << where;
}

// Prepares one book, then runs each row in it and compares the folder before and after. Rows that
// do not need the book run a second time in a new empty folder, which must stay empty. The
// preparation uses ASSERT because the rows mean nothing without it; the rows use EXPECT, so one
// run of the test reports all the mismatches.
TEST(BadInput, MessageStatusAndTheDataFolderUntouched) {
    // QT_QPA_PLATFORM would let the desktop start and wait for a sign-in.
    const bool display_forced = std::getenv("QT_QPA_PLATFORM") != nullptr;

    // Serves as working directory for the rows, which is why the input files are written at its
    // top: the rows name them without a folder.
    TempDir book;
    // Two balanced pieces, F1 with 100 on each side and V1 with 200. Their dates put entries in
    // 2025 and leave that year open, which is what `close 2026` and `affect 2025` are refused for.
    // Moving them to another year would change those messages.
    write(book.path() / "lot.csv",
          "Date,Journal,Référence,Libellé,Compte général,Débit,Crédit\n"
          "2025-01-05,ACH,F1,Achat,601,100,\n"
          "2025-01-05,ACH,F1,,401,,100\n"
          "2025-01-06,VTE,V1,Vente,411,200,\n"
          "2025-01-06,VTE,V1,Vente,701,,200\n");
    // Cut off after the comma. The text has 14 characters, so the expected « ligne 1, colonne 15 »
    // points just past its end; changing a single character here moves that column.
    write(book.path() / "illisible.json", "{\"tax\": \"tva\",");
    // Exists so that the rows for accounts 999 and 601 can only be refused because of the account,
    // not because of a missing file.
    write(book.path() / "releve.ofx",
          "<OFX><STMTRS><CURDEF>CDF<STMTTRN><DTPOSTED>20260301<TRNAMT>5</STMTTRN></STMTRS></OFX>");
    // A reply that holds a status and no transaction. The row expects the text between <MESSAGE>
    // and the next tag quoted back, and nothing recorded.
    write(book.path() / "erreur.ofx",
          "<OFX><STMTTRNRS><STATUS><CODE>2000<SEVERITY>ERROR<MESSAGE>General Server Error</STATUS>"
          "</STMTTRNRS></OFX>");
    // The length must be given: four characters and three zero bytes make 7. Built from the
    // literal alone, the string would stop at the first zero byte and hold just « %PDF », without
    // the bytes that mark it as binary.
    write(book.path() / "releve.pdf", std::string("%PDF\0\0\0", 7));
    write(book.path() / "rien.csv", "Date;Libellé\nTotal;\n");
    // The date has the right shape but February has no 30th day. The rate lies between 0 and 1, so
    // the date is the only thing to refuse.
    write(book.path() / "date.json",
          R"({"tax": "tva", "effective_date": "2027-02-30", "data": {"rate": 0.18}})");
    // The first version is well formed and the second has a rate below 0, hence « Version 2 » in
    // the message. As the folder must not change, the good version may not be stored before the
    // bad one is found.
    write(book.path() / "negatif.json",
          R"([{"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18}},
              {"tax": "ibp", "effective_date": "2027-01-01", "data": {"rate": -0.3}}])");
    // Fills the book with the two pieces, from the same folder the rows will run in. A failed
    // import stops the test here instead of failing many rows for the same cause.
    ASSERT_EQ(run_ledrino({"lot", "lot.csv"}, book.path()).status, 0);
    // The `reset-admin alice` rows need her as an active administrator, and `users frobnicate`
    // expects her at the head of the list. One line of input is enough here, while `reset-admin`
    // asks for the password twice.
    ASSERT_EQ(
        run_ledrino({"users", "add", "alice", "admin"}, book.path(), "Tr3s-Secret-1\n").status, 0);
    // The first opening after a write records what it read of the entries; a
    // plain report settles the book before it is compared.
    ASSERT_EQ(run_ledrino({"balance"}, book.path()).status, 0);
    // Makes sure that the snapshots really cover the database. If the program kept its book
    // somewhere else, they would be equal whatever a command did, and the comparisons below would
    // pass without checking anything.
    ASSERT_TRUE(contents(book.path()).contains("ledrino_data/ledrino.db"));

    // The rows share one book and run in table order. As none may change it, a row can be added or
    // moved without affecting the others.
    for (const Case& c : cases()) {
        // Adds the command to the failure messages of this pass, including those raised inside
        // expect_result, which does not print it itself.
        SCOPED_TRACE(name_of(c.args));
        // Only the `run` row depends on the absence of a display, so it alone is left out. Reading
        // args[0] requires each row to have at least one word.
        if (display_forced && c.args[0] == "run") continue;

        // Taken again for each row, so a write is blamed on the command that made it and not on
        // all those after it.
        const auto before = contents(book.path());
        expect_result(c, run_ledrino(c.args, book.path(), c.input, c.env), "[book] ");
        // Checked even when the message or status was wrong: a command can print the right refusal
        // and still have written something.
        EXPECT_EQ(differences(before, contents(book.path())), "");

        if (c.needs_book) continue;
        // Created inside the loop so that no row finds what an earlier one left. The files written
        // for the book are not here either, so a row that names one of them needs needs_book.
        TempDir empty;
        expect_result(c, run_ledrino(c.args, empty.path(), c.input, c.env), "[empty] ");
        // {} stands for a folder with nothing in it. A book created too early shows as "
        // new:ledrino_data/" and its files; a .machine folder at the top is still ignored.
        EXPECT_EQ(differences({}, contents(empty.path())), "");
    }
}

}  // namespace
}  // namespace ledrino::cli
