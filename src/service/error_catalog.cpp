/*
 * Turns an exception into a code, a message, a hint and a severity fit for the user, keeping the
 * raw text apart for the log. resolve() calls build(), which asks classify() for a code: by
 * exception type, by the engine's result number, or by matching the text against PATTERNS. The
 * code is looked up in CATALOG, filled from DEFINITIONS, and build() then chooses between the
 * exception's own words and the catalogue's. The functions meant for error handling are noexcept:
 * when they fail themselves they give the fallback answer, an empty one, or do nothing.
 */
#include "service/error_catalog.hpp"

// Must come before pcre2.h: it selects the 8-bit library, whose units are the bytes of UTF-8 text,
// and gives names without a suffix such as pcre2_compile their meaning.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "data/atomic_file.hpp"
#include "data/sqlite.hpp"
#include "domain/refusal_messages.hpp"
#include "domain/text.hpp"
#include "service/service_errors.hpp"

namespace ledrino::service {
namespace {

// Stores views, not copies, so the arguments must live as long as the program, as the string
// literals and constants in the table do.
constexpr ErrorDef def(std::string_view code, std::string_view severity, std::string_view message,
                       std::string_view hint = {}) {
    // The category is the AREA between the two dashes.
    const std::size_t first = code.find('-');
    // In "LD-SYS-000" the dashes are at 2 and 6, so the category is the 6 - 2 - 1 = 3 characters
    // from index 3: "SYS".
    const std::size_t second = code.find('-', first + 1);
    return ErrorDef{code, code.substr(first + 1, second - first - 1), severity, message, hint};
}

constexpr std::string_view E = SEVERITY_ERROR;
constexpr std::string_view B = SEVERITY_BLOCK;
constexpr std::string_view W = SEVERITY_WARNING;

// Each code must be unique, since CATALOG keeps the first of two equal ones, and its middle part
// needs an entry in CATEGORIES to have a readable label. The unexpected and refusal codes must
// stay: build() fetches them with at(), which throws when they are absent. The message is a
// default, which build() may replace with the exception's own sentence.
constexpr std::array DEFINITIONS = {
    def("LD-SYS-000", E,
        "Une erreur inattendue s'est produite. Réessayez ; si le problème persiste, contactez le "
        "support en indiquant le code ci-dessous.",
        "Contactez votre administrateur ou le support Ledrino en lui transmettant ce code et le "
        "journal ledrino-errors.log du dossier des données."),
    def("LD-RULE-000", W, "Opération refusée."),
    def("LD-SYS-001", E, "Montant invalide.",
        "Saisissez un nombre (utilisez le point ou la virgule pour les décimales)."),
    def("LD-SYS-002", E, "Date ou heure invalide.",
        "Format attendu : AAAA-MM-JJ (et HH:MM le cas échéant)."),
    def("LD-SYS-010", W,
        "Export PDF indisponible : le composant d'écriture PDF (bibliothèques cairo et pango) "
        "n'est pas installé.",
        "Installez les bibliothèques cairo et pango, ou exportez le document en HTML."),
    def("LD-SYS-011", W,
        "QR code indisponible : le composant de génération des QR codes (bibliothèque "
        "libqrencode) n'est pas installé.",
        "Installez la bibliothèque libqrencode ; le code USSD reste affiché."),
    def("LD-SYS-012", W,
        "Chiffrement indisponible : le composant de chiffrement (bibliothèque OpenSSL) n'est pas "
        "installé.",
        "Installez la bibliothèque OpenSSL (libcrypto) pour les sauvegardes chiffrées."),
    def("LD-DATA-001", B, "Emplacement des données inaccessible.",
        "Vérifiez le chemin ou le montage du lecteur (réseau / cloud)."),
    def("LD-AUTH-001", E, "Identifiant ou mot de passe incorrect."),
    def("LD-AUTH-002", B, "Trop de tentatives : la connexion est temporairement bloquée.",
        "Patientez le délai indiqué ou utilisez « Mot de passe oublié ? »."),
    def("LD-AUTH-003", E, "Le mot de passe est trop court.",
        "Choisissez un mot de passe plus long."),
    def("LD-AUTH-004", E, "Cet identifiant existe déjà.", "Choisissez un autre identifiant."),
    def("LD-AUTH-005", E, "Identifiant inconnu ou compte inactif."),
    def("LD-AUTH-006", E, "Code de récupération invalide ou déjà utilisé."),
    def("LD-AUTH-007", E, "Réinitialisation réservée aux administrateurs."),
    def("LD-AUTH-008", E, "Mot de passe incorrect ou fichier de sauvegarde corrompu."),
    def("LD-PERM-001", B, domain::READ_ONLY_ROLE),
    def("LD-PERM-002", B, "Action non autorisée pour votre rôle."),
    def("LD-PERM-003", E, "Rôle invalide ou manquant.", "Sélectionnez au moins un rôle valide."),
    def("LD-LOCK-001", B,
        "Un autre utilisateur édite actuellement : vos saisies sont mises en file d'attente et "
        "appliquées automatiquement à la fin."),
    def("LD-POST-001", E,
        "Écriture déséquilibrée : le total des débits doit égaler le total des crédits."),
    def("LD-POST-002", E, "Ligne d'écriture invalide.",
        "Ajoutez au moins une ligne ; débit et crédit doivent être positifs."),
    def("LD-POST-003", E, "Compte inconnu.", "Sélectionnez un compte existant du plan comptable."),
    def("LD-POST-004", E, "Journal inconnu."),
    def("LD-POST-005", B,
        "Exercice clôturé : impossible d'y enregistrer ou d'y supprimer une écriture.",
        "Rouvrez l'exercice pour le modifier."),
    def("LD-POST-006", E,
        "Lettrage déséquilibré : la somme des débits doit égaler la somme des crédits."),
    def("LD-POST-010", E, "Modèle d'écriture invalide.",
        "Donnez un nom, au moins deux lignes, et un modèle équilibré."),
    def("LD-CLOSE-001", B, "Exercice déjà clôturé."),
    def("LD-CLOSE-002", B, "La balance de l'exercice n'est pas équilibrée : clôture impossible."),
    def("LD-CLOSE-003", B, "L'exercice n'est pas clôturé.",
        "Clôturez d'abord l'exercice concerné."),
    def("LD-CLOSE-004", E, "L'exercice n'est pas scellé."),
    def("LD-CLOSE-005", B, "Le résultat de cet exercice est déjà affecté."),
    def("LD-CLOSE-006", W, "Aucune affectation nécessaire.",
        "Résultat nul ou montants d'affectation non positifs."),
    def("LD-INV-001", E, "Facture introuvable."),
    def("LD-INV-002", E, "Facture incomplète.",
        "Choisissez un client et ajoutez au moins une ligne."),
    def("LD-INV-003", E, "Cette facture est déjà émise."),
    def("LD-INV-004", E, "Seule une facture émise peut être réglée."),
    def("LD-INV-005", E, "Seules les factures en brouillon peuvent être supprimées."),
    def("LD-RCPT-001", E, "Reçu introuvable."),
    def("LD-RCPT-002", E, "Le montant du reçu doit être positif."),
    def("LD-RCPT-003", E, "Ce reçu est déjà annulé."),
    def("LD-RCPT-004", E, "La quittance ne s'émet que pour une facture réglée."),
    def("LD-TIER-001", B, "Ce tiers a des mouvements comptables et ne peut être supprimé."),
    def("LD-TIER-002", E, "Ce client n'a pas d'adresse e-mail.",
        "Renseignez l'adresse dans le Répertoire."),
    def("LD-FISC-001", W, "Aucune TVA à déclarer pour cette période."),
    def("LD-FISC-002", W, "Impôt sur les bénéfices nul : rien à provisionner."),
    def("LD-FISC-003", E, "Déclaration mensuelle : précisez le mois."),
    def("LD-FISC-004", E, "Type ou format de déclaration inconnu."),
    def("LD-FISC-005", E, "Opérateur Mobile Money inconnu."),
    def("LD-PAY-001", E, "Salarié introuvable."),
    def("LD-PAY-002", B, "Salarié avec des bulletins comptabilisés : suppression impossible."),
    def("LD-PAY-003", E, "Bulletin de paie introuvable."),
    def("LD-PAY-004", E, "État du bulletin incompatible avec cette action.",
        "Vérifiez qu'il est bien comptabilisé / non déjà payé."),
    def("LD-IMMO-001", B, "Immobilisation avec dotations comptabilisées : suppression impossible."),
    def("LD-IMMO-002", W, "Aucune dotation à comptabiliser."),
    def("LD-ANLY-001", B, "Centre de coût utilisé par des écritures : suppression impossible."),
    def("LD-BANK-001", E, "Ligne de relevé introuvable."),
    def("LD-BANK-002", E,
        "Fichier de relevé illisible ou format non reconnu : aucune ligne n'a pu être lue.",
        "Vérifiez qu'il s'agit bien du relevé exporté par votre banque (CSV, OFX ou MT940) et non "
        "d'un PDF, d'une image ou d'un classeur Excel, puis réessayez. Pour un CSV, contrôlez "
        "aussi le séparateur et les colonnes dans l'écran de correspondance."),
    def("LD-REL-001", W, "Aucune facture échue pour ce client."),
    def("LD-REL-002", W, "Aucun intérêt de retard à comptabiliser (taux nul ou pas de retard)."),
    def("LD-REL-003", E, "Serveur SMTP non configuré.",
        "Renseignez le serveur d'envoi dans les paramètres pour l'e-mail."),
    def("LD-FILE-001", E, "Fichier trop volumineux (10 Mo maximum)."),
    def("LD-FILE-002", E, "Pièce jointe introuvable."),
    def("LD-BKP-001", E, "Fichier de sauvegarde non reconnu ou invalide."),
    def("LD-OP-001", E, "Opération inconnue."),
    // Failures of the database engine: its English text goes to the log only.
    def("LD-DB-001", B,
        "Le livre est occupé par un autre enregistrement (autre poste ou autre commande) : "
        "l'attente de son tour a été trop longue, rien n'a été enregistré.",
        "Réessayez dans un instant, une fois l'autre enregistrement terminé."),
    def("LD-DB-002", B, "Le livre est en lecture seule : rien ne peut y être enregistré.",
        "Vérifiez le droit d'écriture sur le dossier des données et sur le fichier ledrino.db "
        "(support verrouillé, partage en lecture seule)."),
    def("LD-DB-003", B,
        "Disque plein : l'enregistrement n'a pas pu se faire, rien n'a été modifié.",
        "Libérez de la place sur le disque du dossier des données, puis recommencez."),
    def("LD-DB-004", B,
        "Impossible d'ouvrir le livre : le fichier ou son dossier est inaccessible.",
        "Vérifiez que le dossier des données existe, qu'il est monté et que vous pouvez y lire et "
        "y écrire."),
    def("LD-DB-005", B, "Ce fichier n'est pas un livre Ledrino (base de données non reconnue).",
        "Vérifiez le fichier ledrino.db du dossier des données ou restaurez une sauvegarde."),
    def("LD-DB-006", B,
        "Le livre est endommagé : il est refusé en écriture pour ne pas aggraver le dommage.",
        "Restaurez la dernière sauvegarde et gardez le fichier endommagé pour le support."),
    def("LD-DB-007", E,
        "Le livre n'a pas la forme attendue par ce programme (table ou colonne absente).",
        "Le fichier a peut-être été modifié par un autre programme ou par une version plus "
        "récente de Ledrino : contactez le support."),
    def("LD-DB-008", E,
        "Enregistrement refusé par une règle du livre (valeur obligatoire manquante, doublon ou "
        "référence inconnue) : rien n'a été modifié."),
    def("LD-DB-009", B,
        "Erreur de lecture ou d'écriture sur le disque du livre : l'opération n'a pas abouti.",
        "Vérifiez le disque ou le partage réseau, puis recommencez."),
};

// Primary result codes of the engine (sqlite3.h stays out of this file's
// readers; the values are part of the engine's stable interface).
constexpr int SQL_ERROR = 1;
// These are primary codes, to be compared with code() and not with extended_code(). SQLite keeps
// the primary code in the low eight bits of the extended one, so several extended codes share one
// value here.
constexpr int SQL_PERM = 3;
constexpr int SQL_BUSY = 5;
constexpr int SQL_LOCKED = 6;
constexpr int SQL_READONLY = 8;
constexpr int SQL_IOERR = 10;
constexpr int SQL_CORRUPT = 11;
constexpr int SQL_FULL = 13;
constexpr int SQL_CANTOPEN = 14;
constexpr int SQL_CONSTRAINT = 19;
constexpr int SQL_NOTADB = 26;
// SQLITE_CONSTRAINT_TRIGGER: a RAISE of one of the book's own triggers, whose
// text is a French refusal (the opening refuses every other trigger).
constexpr int SQL_CONSTRAINT_TRIGGER = SQL_CONSTRAINT | (7 << 8);

// The catalog code of an engine failure; nothing for the ones that only a
// programming fault causes (they stay unexpected).
std::optional<std::string_view> engine_code(const data::DatabaseError& error) {
    switch (error.code()) {
        // Both mean that someone else holds a lock, on the file for the first and within the
        // engine's shared state for the second; the user's remedy is the same, to try again.
        case SQL_BUSY:
        case SQL_LOCKED:
            return "LD-DB-001";
        case SQL_READONLY:
        case SQL_PERM:
            return "LD-DB-002";
        case SQL_FULL:
            return "LD-DB-003";
        case SQL_CANTOPEN:
            return "LD-DB-004";
        case SQL_NOTADB:
            return "LD-DB-005";
        case SQL_CORRUPT:
            return "LD-DB-006";
        case SQL_CONSTRAINT:
            return "LD-DB-008";
        // ENOSPC leads to the same code as SQL_FULL and EROFS to the same as SQL_READONLY, so one
        // cause reads the same however the engine reports it. With another error number, or none,
        // the general disk code is used.
        case SQL_IOERR:
            // What the operating system said behind the failure tells more.
            if (error.system_errno() == ENOSPC) return "LD-DB-003";
            if (error.system_errno() == EROFS) return "LD-DB-002";
            return "LD-DB-009";
        // This general code covers many mistakes, so only the engine's English text can single out
        // a missing table or column. "no such table: x" gives LD-DB-007, whereas a syntax error
        // gives nothing and ends as the unexpected code.
        case SQL_ERROR: {
            const std::string_view text = error.what();
            if (text.find("no such table") != std::string_view::npos ||
                text.find("no such column") != std::string_view::npos ||
                text.find("has no column named") != std::string_view::npos)
                return "LD-DB-007";
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// A component is recognised by its name only where the text says it is
// missing: a failure that merely mentions the library (a drawing or
// decryption fault) is not a missing component.
#define MISSING_WORDS "[^.]*(?:indisponible|absente?|introuvable|non installée?|manquante?)"

// Order matters: the first match wins (lettering before unbalanced entries,
// recovery codes before administrators, ...).
struct PatternDef {
    // Written in lower case, as the compile options ignore case, and searched for anywhere in the
    // text unless the pattern anchors itself.
    const char* pattern;
    std::string_view code;
};
// "Le modèle doit être équilibré (débit = crédit)" fits both the template pattern and the later
// unbalanced-entry pattern; the template one stands first, so the answer is LD-POST-010. A new
// pattern must therefore be placed above any broader one that also matches its sentence. A code
// used here should also exist in DEFINITIONS, otherwise build() falls back to the unexpected
// entry.
constexpr std::array PATTERNS = {
    PatternDef{"trop de tentatives|compte bloqué|connexion (?:est )?bloqu", "LD-AUTH-002"},
    PatternDef{"identifiant .*existe déjà", "LD-AUTH-004"},
    PatternDef{"identifiant inconnu|compte inactif|inconnu ou inactif", "LD-AUTH-005"},
    PatternDef{"code de récupération", "LD-AUTH-006"},
    PatternDef{"administrateur.*(réinitialiser|générer)|réservé.*administrateur", "LD-AUTH-007"},
    PatternDef{"mot de passe incorrect ou fichier", "LD-AUTH-008"},
    PatternDef{"mot de passe.*(au moins|caractères)", "LD-AUTH-003"},
    PatternDef{"identifiant ou mot de passe incorrect", "LD-AUTH-001"},
    PatternDef{"lecture seule", "LD-PERM-001"},
    PatternDef{"action réservée|non permet|rôle .* ne permet", "LD-PERM-002"},
    PatternDef{"sélectionnez au moins un rôle|rôle inconnu", "LD-PERM-003"},
    PatternDef{"édite actuellement|file d'attente|verrou", "LD-LOCK-001"},
    PatternDef{"ligne de relevé introuvable", "LD-BANK-001"},
    PatternDef{"relevé illisible|format non reconnu|aucune ligne n'a pu être lue", "LD-BANK-002"},
    PatternDef{"lettrage doit équilibrer", "LD-POST-006"},
    PatternDef{"modèle (introuvable|doit)|nom au modèle", "LD-POST-010"},
    PatternDef{"déséquilibr|équilibré.*débit|σ ?débit|débits? .* crédits?|balanced", "LD-POST-001"},
    PatternDef{"exercice .* (clôturé|clôture)[^:]*: |est clôturé", "LD-POST-005"},
    PatternDef{"compte .*(inconnu|introuvable)|unknown account|contrepartie doit différer|"
               "n'est pas un compte de trésorerie",
               "LD-POST-003"},
    PatternDef{"unknown journal|journal .*inconnu", "LD-POST-004"},
    PatternDef{"non-negative|au moins une ligne|ligne d'écriture", "LD-POST-002"},
    PatternDef{"déjà clôturé", "LD-CLOSE-001"},
    PatternDef{"balance .* n'est pas équilibrée", "LD-CLOSE-002"},
    PatternDef{"n'est pas clôturé|clôturez d'abord", "LD-CLOSE-003"},
    PatternDef{"n'est pas scellé", "LD-CLOSE-004"},
    PatternDef{"déjà affecté", "LD-CLOSE-005"},
    PatternDef{"résultat nul|affectation|aucun dividende", "LD-CLOSE-006"},
    PatternDef{"facture introuvable", "LD-INV-001"},
    PatternDef{"facture sans ligne|choisissez un client", "LD-INV-002"},
    PatternDef{"déjà émise", "LD-INV-003"},
    PatternDef{"facture émise peut être réglée", "LD-INV-004"},
    PatternDef{"brouillon peuvent être supprim", "LD-INV-005"},
    PatternDef{"reçu introuvable", "LD-RCPT-001"},
    PatternDef{"montant du reçu", "LD-RCPT-002"},
    PatternDef{"reçu .* déjà annulé", "LD-RCPT-003"},
    PatternDef{"quittance ne s'émet", "LD-RCPT-004"},
    PatternDef{"tiers a des mouvements", "LD-TIER-001"},
    PatternDef{"adresse e-mail", "LD-TIER-002"},
    PatternDef{"aucune tva à déclarer", "LD-FISC-001"},
    PatternDef{"(ibp|is) nul", "LD-FISC-002"},
    PatternDef{"mensuelle : précisez le mois", "LD-FISC-003"},
    PatternDef{"type de déclaration inconnu|format d'export inconnu", "LD-FISC-004"},
    PatternDef{"opérateur mobile money", "LD-FISC-005"},
    PatternDef{"salarié introuvable", "LD-PAY-001"},
    PatternDef{"salarié avec .*bulletins", "LD-PAY-002"},
    PatternDef{"bulletin .*introuvable", "LD-PAY-003"},
    PatternDef{"bulletin déjà|bulletin comptabilisé|comptabilisez le bulletin", "LD-PAY-004"},
    PatternDef{"immobilisation avec dotations", "LD-IMMO-001"},
    PatternDef{"aucune dotation", "LD-IMMO-002"},
    PatternDef{"centre de coût utilisé", "LD-ANLY-001"},
    PatternDef{"aucune facture échue", "LD-REL-001"},
    PatternDef{"aucun intérêt de retard", "LD-REL-002"},
    PatternDef{"smtp non configuré", "LD-REL-003"},
    PatternDef{"fichier trop volumineux", "LD-FILE-001"},
    PatternDef{"pièce jointe introuvable", "LD-FILE-002"},
    PatternDef{"sauvegarde non reconnu|base ledrino valide|fichier déchiffré", "LD-BKP-001"},
    // The optional components: the PDF writer, the QR-code encoder, the cipher.
    PatternDef{"export pdf indisponible|\\b(?:cairo|pango)\\b" MISSING_WORDS, "LD-SYS-010"},
    PatternDef{"qr ?code indisponible|\\b(?:lib)?qrencode\\b" MISSING_WORDS, "LD-SYS-011"},
    PatternDef{"chiffrement indisponible|\\b(?:openssl|libcrypto)\\b" MISSING_WORDS, "LD-SYS-012"},
    PatternDef{"emplacement inaccessible", "LD-DATA-001"},
    PatternDef{"montant invalide", "LD-SYS-001"},
    PatternDef{"date/heure invalide|fuseau horaire inconnu", "LD-SYS-002"},
    // What the standard library's number readers say (std::stoi, std::stod...:
    // the function's name alone), and our decimal reader's sentence.
    PatternDef{"^\\s*sto(?:i|l|ll|ul|ull|f|d|ld)\\s*$|n'est pas un (?:nombre|entier)",
               "LD-SYS-001"},
    // Dates and times that do not parse, do not match their format or have a
    // day or month out of range, as our readers word it.
    PatternDef{"\\b(?:date|heure)\\b[^.:«]{0,40}\\binvalide|\\b(?:jour|mois) hors (?:limites|plage)"
               "|invalid (?:date|time)",
               "LD-SYS-002"},
    PatternDef{"opération inconnue", "LD-OP-001"},
};

#undef MISSING_WORDS

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CompiledPattern = std::unique_ptr<pcre2_code, CodeFree>;

struct Compiled {
    CompiledPattern regex;  // null when the pattern does not compile (never in practice)
    std::string_view code;
};

// Compiled at the first call and kept until the program ends. The language makes this
// initialisation happen once even when several threads arrive together, and if it throws, the next
// call tries again.
const std::vector<Compiled>& compiled_patterns() {
    static const std::vector<Compiled> compiled = [] {
        std::vector<Compiled> out;
        out.reserve(PATTERNS.size());
        for (const PatternDef& p : PATTERNS) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            // UTF and UCP make case folding and word limits work on accented letters, so "DÉJÀ
            // ÉMISE" matches "déjà émise". MATCH_INVALID_UTF lets a text with broken bytes be
            // searched instead of rejected, which matters because what() can carry any bytes.
            pcre2_code* code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.pattern), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF,
                              &error, &offset, nullptr);
            // A failed compile gives a null pointer, which is stored all the same; recognise()
            // skips it, so one bad pattern disables itself and not the whole table.
            out.push_back({CompiledPattern(code), p.code});
        }
        return out;
    }();
    return compiled;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Each search has its own match data, so the compiled patterns are only read and can be shared
// between threads. Lack of memory for it counts as no match.
bool searches(const pcre2_code* regex, std::string_view text) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(regex, nullptr));
    if (!data) return false;
    const int rc = pcre2_match(regex, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), nullptr);
    // A match returns zero or more; no match and errors, such as a reached matching limit, are
    // negative. An error is thus treated as "not recognised" and the next pattern is tried.
    return rc >= 0;
}

const ErrorDef& unexpected() {
    return CATALOG.at(UNEXPECTED_CODE);
}

// Technical failures of the system below us: their text is the engine's or the
// operating system's, never a refusal written for the user. An "accès refusé"
// or a read-only disk there is not a rights refusal.
bool is_system_failure(const std::exception& error) {
    // std::filesystem::filesystem_error derives from std::system_error, so failed file operations
    // of the standard library are included without being named.
    return dynamic_cast<const std::system_error*>(&error) != nullptr ||
           dynamic_cast<const data::DatabaseError*>(&error) != nullptr ||
           dynamic_cast<const data::FileWriteError*>(&error) != nullptr;
}

// A refusal worded for the user: a value error or a permission error, of any
// more specific kind.
bool is_user_refusal(const std::exception& error) {
    return dynamic_cast<const domain::ValueError*>(&error) != nullptr ||
           dynamic_cast<const domain::PermissionError*>(&error) != nullptr;
}

// Goes from the surest evidence to the weakest: a code the exception carries, its type, the
// engine's number, and only then its wording. Moving the text search up would let a chance phrase
// override what the type already says.
std::string_view classify(const std::exception& error, std::string_view text) {
    // The returned view is the catalogue's own text, not the string held by the exception, so it
    // does not depend on how long the exception lives. A code absent from the catalogue becomes
    // the unexpected one.
    if (const auto* explicit_code = dynamic_cast<const LedrinoError*>(&error))
        return find_error(explicit_code->code()) ? find_error(explicit_code->code())->code
                                                 : UNEXPECTED_CODE;
    if (dynamic_cast<const WriteLockedError*>(&error)) return "LD-LOCK-001";
    if (dynamic_cast<const domain::UnbalancedEntryError*>(&error)) return "LD-POST-001";
    if (dynamic_cast<const domain::InvalidLineError*>(&error)) return "LD-POST-002";
    if (const auto* engine = dynamic_cast<const data::DatabaseError*>(&error))
        return engine_code(*engine).value_or(UNEXPECTED_CODE);
    // Stops here so that the text of the operating system is not compared with the patterns, where
    // words such as "lecture seule" would pass for a refusal based on the user's role.
    if (is_system_failure(error)) return UNEXPECTED_CODE;
    if (const auto code = recognise(text)) return *code;
    // Compares the exact type, unlike the casts above. A more specific permission error that no
    // pattern recognised goes on to the unexpected code, and build() then shows its own sentence
    // as a plain refusal.
    if (typeid(error) == typeid(domain::PermissionError)) return "LD-PERM-002";
    return UNEXPECTED_CODE;
}

// Takes code, category, severity and hint from the catalogue and only the message from the caller,
// so the hint still fits the code when the sentence is the exception's own. The technical text
// travels along for the log and is not part of ui_text().
Resolved from_entry(const ErrorDef& entry, std::string message, std::string technical) {
    Resolved out;
    out.code = entry.code;
    out.message = std::move(message);
    out.category = entry.category;
    out.severity = entry.severity;
    out.hint = entry.hint;
    out.technical = std::move(technical);
    return out;
}

// For a ValueError saying "Compte 999 introuvable.", classify() matches the account pattern and
// gives LD-POST-003. The error was written for the user, so that sentence is kept as the message,
// with the catalogue's severity and its hint to pick an existing account. The tests below go from
// special cases to the general one, and the first that applies returns.
Resolved build(const std::exception& error) {
    // A std::string cannot be built from a null pointer, so a null what() is turned into an empty
    // text first.
    std::string technical = error.what() ? error.what() : "";
    // A separate trimmed copy for display: technical is moved away in the returns below while this
    // one is still needed, and a text of blanks only counts as empty.
    const std::string text = domain::trim(technical);
    const std::string_view code = classify(error, technical);
    const ErrorDef* found = find_error(code);
    const ErrorDef& entry = found ? *found : unexpected();
    const bool written_for_user =
        is_user_refusal(error) || dynamic_cast<const LedrinoError*>(&error) != nullptr;

    // These two always show the catalogue's sentence, because the text behind them may be just a
    // function name: "stod" becomes "Montant invalide.". The original wording remains in the
    // technical text.
    if (entry.code == "LD-SYS-001" || entry.code == "LD-SYS-002")
        return from_entry(entry, std::string(entry.message), std::move(technical));
    // The extended code is 19 | (7 << 8) = 19 + 1792 = 1811. classify() saw only the primary 19
    // and answered LD-DB-008, whose general sentence would hide the trigger's precise one, so the
    // text is shown under the refusal code instead.
    if (const auto* engine = dynamic_cast<const data::DatabaseError*>(&error);
        engine && engine->extended_code() == SQL_CONSTRAINT_TRIGGER && !text.empty())
        return from_entry(CATALOG.at(REFUSAL_CODE), text, std::move(technical));
    // The engine reports this one under its general error number, so it can only be known by its
    // exact text. It has to be tested before the unexpected branch, which would replace it with
    // the catalogue's general sentence.
    if (const auto* engine = dynamic_cast<const data::DatabaseError*>(&error);
        engine && engine->code() == SQL_ERROR && text == domain::TOTAL_TOO_LARGE_TO_SHOW)
        return from_entry(CATALOG.at(REFUSAL_CODE), text, std::move(technical));
    // No code fitted. A refusal written for the user still keeps its words, under the refusal
    // code; for anything else the text is withheld from the message and stays in the technical
    // part.
    if (entry.code == UNEXPECTED_CODE) {
        if (is_user_refusal(error) && !text.empty())
            return from_entry(CATALOG.at(REFUSAL_CODE), text, std::move(technical));
        return from_entry(entry, std::string(entry.message), std::move(technical));
    }
    // The exception's words are shown only if its type says they were meant for the user. A
    // std::runtime_error whose text happens to match a pattern gets the code, but with the
    // catalogue's sentence.
    if (written_for_user && !text.empty()) return from_entry(entry, text, std::move(technical));
    return from_entry(entry, std::string(entry.message), std::move(technical));
}

// The answer when classification itself went wrong.
Resolved fallback() noexcept {
    Resolved out;  // LD-SYS-000, error, empty texts: allocates nothing
    // The lookup or the copy of the message can throw, for instance when memory is exhausted.
    // Swallowing it keeps whatever was set so far, since an exception leaving this noexcept
    // function would end the program.
    try {
        const ErrorDef& entry = unexpected();
        out.hint = entry.hint;
        out.message = std::string(entry.message);
    } catch (...) {
    }
    return out;
}

}  // namespace

// Keys and texts are views into the string constants behind DEFINITIONS, so they stay valid for
// the whole run. The map is filled at start-up, so static initialisers in other source files
// cannot rely on it being ready.
const std::map<std::string_view, ErrorDef> CATALOG = [] {
    std::map<std::string_view, ErrorDef> out;
    for (const ErrorDef& entry : DEFINITIONS) out.emplace(entry.code, entry);
    return out;
}();

// Keyed by the middle part of the codes, as def() cuts it out. A new area needs a line here, or
// category_label() shows the bare key.
const std::map<std::string_view, std::string_view> CATEGORIES = {
    {"RULE", "Règle métier (opération refusée)"},
    {"SYS", "Système & dépendances"},
    {"DATA", "Emplacement des données"},
    {"AUTH", "Connexion & mot de passe"},
    {"PERM", "Autorisations & rôles"},
    {"LOCK", "Accès concurrent (verrou d'écriture)"},
    {"POST", "Saisie & écritures"},
    {"CLOSE", "Clôture & affectation"},
    {"INV", "Facturation"},
    {"RCPT", "Reçus & quittances"},
    {"TIER", "Tiers & répertoire"},
    {"FISC", "Fiscalité & déclarations"},
    {"PAY", "Paie"},
    {"IMMO", "Immobilisations"},
    {"ANLY", "Comptabilité analytique"},
    {"BANK", "Rapprochement bancaire"},
    {"REL", "Relances clients"},
    {"FILE", "Pièces jointes & fichiers"},
    {"BKP", "Sauvegarde & restauration"},
    {"OP", "Opérations"},
    {"DB", "Base de données du livre"},
};

// Follows the map's order, by code and not by the order of the table: LD-ANLY-001 comes first
// although LD-SYS-000 is defined first.
std::vector<ErrorDef> all_codes() {
    std::vector<ErrorDef> out;
    out.reserve(CATALOG.size());
    for (const auto& [code, entry] : CATALOG) out.push_back(entry);
    return out;
}

// Null for an unknown code. Otherwise the pointer leads into the constant map and stays valid, so
// callers may keep it and must not free it.
const ErrorDef* find_error(std::string_view code) {
    const auto found = CATALOG.find(code);
    return found == CATALOG.end() ? nullptr : &found->second;
}

// Returns the code of the first pattern that matches. A failure on the way, even while the
// patterns are being compiled, counts as not recognised, so the caller still gets an answer.
std::optional<std::string_view> recognise(std::string_view text) noexcept {
    try {
        for (const Compiled& pattern : compiled_patterns()) {
            if (pattern.regex && searches(pattern.regex.get(), text)) return pattern.code;
        }
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

// Makes sure what() has something to say: a blank message gives way to the catalogue's sentence,
// and with an unknown code to the code itself.
std::string catalog_message_or_code(const std::string& code, const std::string& message) {
    if (!domain::trim(message).empty()) return message;
    const ErrorDef* entry = find_error(code);
    return entry ? std::string(entry->message) : code;
}

}  // namespace

// The base class is built before the members, so the code is still intact when the message is
// looked up and is moved into code_ only afterwards.
LedrinoError::LedrinoError(std::string code, const std::string& message)
    : domain::Error(catalog_message_or_code(code, message)), code_(std::move(code)) {}

std::string_view Resolved::category_label() const {
    const auto found = CATEGORIES.find(category);
    return found == CATEGORIES.end() ? category : found->second;
}

// Parts are separated by blank lines and an empty hint is left out. LD-RCPT-001 with its default
// message gives "Reçu introuvable.", a blank line, then "Code : LD-RCPT-001". A plain refusal
// shows no code, as it reports a rule and not a fault to pass on.
std::string Resolved::ui_text() const {
    std::string out = message;
    if (!hint.empty()) {
        out += "\n\n";
        out += hint;
    }
    if (code != REFUSAL_CODE) {
        out += "\n\nCode : ";
        out += code;
    }
    return out;
}

// build() allocates and searches, so it can fail in its turn; the caller, usually inside a
// handler, then gets the fallback and not a second exception.
Resolved resolve(const std::exception& failure) noexcept {
    try {
        return build(failure);
    } catch (...) {
        return fallback();
    }
}

// Rethrowing is the way to reach the object behind an exception_ptr. Something thrown that is not
// a std::exception has no text to read and gets the fallback, as does a null pointer.
Resolved resolve(std::exception_ptr failure) noexcept {
    if (!failure) return fallback();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return resolve(error);
    } catch (...) {
        return fallback();
    }
}

// Meant to be called inside a catch block. Elsewhere current_exception() is null and the result is
// the fallback.
Resolved resolve_current() noexcept {
    return resolve(std::current_exception());
}

bool is_engine_failure(const std::exception& failure) noexcept {
    return dynamic_cast<const data::DatabaseError*>(&failure) != nullptr;
}

void set_book_busy_notice(std::function<void()> notice) {
    data::set_busy_notice(std::move(notice));
}

// Only engine failures are translated; another exception keeps its what() word for word, without
// hint or code. Going through resolve() also preserves the French text of the book's triggers. An
// empty string means that even this failed.
std::string user_message(const std::exception& failure) noexcept {
    try {
        if (dynamic_cast<const data::DatabaseError*>(&failure)) return resolve(failure).message;
        return failure.what();
    } catch (...) {
        return {};
    }
}

void log_technical(const std::filesystem::path& data_dir, const Resolved& resolved,
                   std::string_view kind) noexcept {
    try {
        std::error_code ec;
        // The folder is not created: without it there is simply no log. The error_code form
        // reports an unreachable path as false instead of throwing.
        if (!std::filesystem::is_directory(data_dir, ec)) return;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        std::string record = fmt::format("\n[{}] {} ({}) user=?\n{}", stamp, resolved.code, kind,
                                         resolved.technical);
        // The technical text may already end with a line break, and when it is empty the format's
        // own break comes last. Testing back() is allowed because the record always holds at least
        // its header.
        if (record.back() != '\n') record += '\n';
        // Append mode keeps earlier records. A file that cannot be opened or written only sets the
        // stream's error state, so a failed log line does not disturb the handling of the original
        // error.
        std::ofstream out(data_dir / "ledrino-errors.log", std::ios::binary | std::ios::app);
        out << record;
    } catch (...) {
    }
}

}  // namespace ledrino::service
