// The error catalog: codes, recognition of failure texts, headlines and dialog text.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "data/atomic_file.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/refusal_messages.hpp"
#include "service/error_catalog.hpp"
#include "service/service_errors.hpp"

namespace ledrino::service {
namespace {

using domain::ConversionError;
using domain::InvalidLineError;
using domain::PermissionError;
using domain::UnbalancedEntryError;
using domain::ValueError;

// A more specific rights refusal than the plain kind.
class ScreenRefusedError : public PermissionError {
public:
    using PermissionError::PermissionError;
};

// Makes a factory for an exception of exactly type E. E has to be written out, while the argument
// types are deduced: failing<ValueError>("x") stores a const char pointer. The exact type matters
// because resolve() treats kinds differently even when the text is the same.
template <typename E, typename... A>
std::function<std::exception_ptr()> failing(A... args) {
    // The arguments are captured by copy, as the closure runs long after failing() has returned. A
    // string literal is kept as a pointer, which stays valid because literals live as long as the
    // program.
    return [=] { return std::make_exception_ptr(E(args...)); };
}

// One row of the table: how to make a failure and what the user must be shown for it. The label is
// there to name the row in a test report.
struct Case {
    std::string label;
    // A factory and not a ready exception, so that each failure is built when its row is run.
    std::function<std::exception_ptr()> failure;
    std::string code;
    std::string severity;
    std::string message;  // the expected headline
};

// Written out here instead of being read from the catalog, so that a change to the catalog's
// wording for LD-SYS-000 makes the tests fail. It also serves as the yardstick for failures whose
// raw text must not reach the headline.
const std::string GENERIC =
    "Une erreur inattendue s'est produite. Réessayez ; si le problème persiste, contactez le "
    "support en indiquant le code ci-dessous.";

// Many rows guard a choice between two codes that could both claim a text. A plain PermissionError
// with unknown words becomes LD-PERM-002, while the derived ScreenRefusedError with unknown words
// becomes LD-RULE-000. Naming OpenSSL is not enough for a missing component: "échec du
// déchiffrement" stays an unrecognised refusal. When adding a pattern, add a row with a text that
// a neighbouring pattern could also match.
std::vector<Case> cases() {
    return {
        // Sign-in and passwords, with the order between them.
        {"lock-out", failing<ValueError>("Trop de tentatives : réessayez dans 20 minutes."),
         "LD-AUTH-002", "block", "Trop de tentatives : réessayez dans 20 minutes."},
        {"name taken", failing<ValueError>("L'identifiant « marie » existe déjà."), "LD-AUTH-004",
         "error", "L'identifiant « marie » existe déjà."},
        {"inactive", failing<PermissionError>("Identifiant inconnu ou compte inactif."),
         "LD-AUTH-005", "error", "Identifiant inconnu ou compte inactif."},
        {"recovery before administrator",
         failing<ValueError>(
             "La réinitialisation locale est désactivée sur ce dossier. Utilisez un "
             "code de récupération (écran de connexion)."),
         "LD-AUTH-006", "error",
         "La réinitialisation locale est désactivée sur ce dossier. Utilisez un code de "
         "récupération (écran de connexion)."},
        {"administrator only",
         failing<ValueError>("Seul un administrateur peut réinitialiser ce mot de passe."),
         "LD-AUTH-007", "error", "Seul un administrateur peut réinitialiser ce mot de passe."},
        {"backup password", failing<ValueError>("Mot de passe incorrect ou fichier corrompu."),
         "LD-AUTH-008", "error", "Mot de passe incorrect ou fichier corrompu."},
        {"short password",
         failing<ValueError>("Le mot de passe doit contenir au moins 10 caractères."),
         "LD-AUTH-003", "error", "Le mot de passe doit contenir au moins 10 caractères."},
        {"bad credentials", failing<ValueError>("  Identifiant ou mot de passe incorrect.\n"),
         "LD-AUTH-001", "error", "Identifiant ou mot de passe incorrect."},
        // Rights.
        {"read-only role",
         failing<PermissionError>("Rôle en lecture seule : rien n'est enregistré."), "LD-PERM-001",
         "block", "Rôle en lecture seule : rien n'est enregistré."},
        {"reserved action", failing<PermissionError>("Action réservée : clôture de l'exercice."),
         "LD-PERM-002", "block", "Action réservée : clôture de l'exercice."},
        {"plain permission, unknown text",
         failing<PermissionError>("Vous ne pouvez pas faire cela."), "LD-PERM-002", "block",
         "Vous ne pouvez pas faire cela."},
        {"specific permission, unknown text",
         failing<ScreenRefusedError>("Écran masqué pour vous."), "LD-RULE-000", "warning",
         "Écran masqué pour vous."},
        {"role", failing<ValueError>("Rôle inconnu : « chef »."), "LD-PERM-003", "error",
         "Rôle inconnu : « chef »."},
        {"write lock by kind", failing<WriteLockedError>("Le poste COMPTA-2 écrit en ce moment."),
         "LD-LOCK-001", "block", "Le poste COMPTA-2 écrit en ce moment."},
        // Bank statements.
        {"statement line", failing<ValueError>("Ligne de relevé introuvable."), "LD-BANK-001",
         "error", "Ligne de relevé introuvable."},
        {"statement unreadable", failing<ValueError>("Format non reconnu pour « export.xlsx »."),
         "LD-BANK-002", "error", "Format non reconnu pour « export.xlsx »."},
        // Entries, with lettering before the unbalanced entry and the capital sigma.
        {"lettering", failing<ValueError>("Le lettrage doit équilibrer (Σdébit = Σcrédit)."),
         "LD-POST-006", "error", "Le lettrage doit équilibrer (Σdébit = Σcrédit)."},
        {"template", failing<ValueError>("Le modèle doit avoir au moins deux lignes."),
         "LD-POST-010", "error", "Le modèle doit avoir au moins deux lignes."},
        {"capital sigma", failing<ValueError>("ΣDÉBIT ≠ ΣCRÉDIT (écart 10,00)."), "LD-POST-001",
         "error", "ΣDÉBIT ≠ ΣCRÉDIT (écart 10,00)."},
        {"unbalanced by kind", failing<UnbalancedEntryError>("Écart de 10,00 CDF."), "LD-POST-001",
         "error", "Écart de 10,00 CDF."},
        {"closed year", failing<ValueError>("L'exercice 2023 est clôturé : écriture refusée."),
         "LD-POST-005", "block", "L'exercice 2023 est clôturé : écriture refusée."},
        {"account", failing<ValueError>("Compte 999999 inconnu."), "LD-POST-003", "error",
         "Compte 999999 inconnu."},
        {"journal", failing<ValueError>("Journal « XYZ » inconnu."), "LD-POST-004", "error",
         "Journal « XYZ » inconnu."},
        {"line by kind", failing<InvalidLineError>("Une ligne porte un débit et un crédit."),
         "LD-POST-002", "error", "Une ligne porte un débit et un crédit."},
        {"no line", failing<ValueError>("Ajoutez au moins une ligne."), "LD-POST-002", "error",
         "Ajoutez au moins une ligne."},
        // Closing: "déjà clôturé" is not the closed-year refusal of posting.
        {"already closed", failing<ValueError>("Exercice 2022 déjà clôturé."), "LD-CLOSE-001",
         "block", "Exercice 2022 déjà clôturé."},
        {"unbalanced trial balance", failing<ValueError>("La balance 2024 n'est pas équilibrée."),
         "LD-CLOSE-002", "block", "La balance 2024 n'est pas équilibrée."},
        {"not closed", failing<ValueError>("L'exercice 2024 n'est pas clôturé."), "LD-CLOSE-003",
         "block", "L'exercice 2024 n'est pas clôturé."},
        {"not sealed", failing<ValueError>("L'exercice 2021 n'est pas scellé."), "LD-CLOSE-004",
         "error", "L'exercice 2021 n'est pas scellé."},
        {"nothing to allocate", failing<ValueError>("Résultat nul : rien à répartir."),
         "LD-CLOSE-006", "warning", "Résultat nul : rien à répartir."},
        // Sales, payroll, assets, tax, reminders, files, backups, operations.
        {"invoice", failing<ValueError>("Facture introuvable (n° 12)."), "LD-INV-001", "error",
         "Facture introuvable (n° 12)."},
        {"receipt cancelled", failing<ValueError>("Le reçu REC-2025-0003 est déjà annulé."),
         "LD-RCPT-003", "error", "Le reçu REC-2025-0003 est déjà annulé."},
        {"third party", failing<ValueError>("Ce tiers a des mouvements : suppression impossible."),
         "LD-TIER-001", "block", "Ce tiers a des mouvements : suppression impossible."},
        {"vat", failing<ValueError>("Aucune TVA à déclarer pour 2025-03."), "LD-FISC-001",
         "warning", "Aucune TVA à déclarer pour 2025-03."},
        {"payslip", failing<ValueError>("Bulletin n° 4 introuvable."), "LD-PAY-003", "error",
         "Bulletin n° 4 introuvable."},
        {"depreciation", failing<ValueError>("Aucune dotation pour 2025."), "LD-IMMO-002",
         "warning", "Aucune dotation pour 2025."},
        {"cost centre", failing<ValueError>("Centre de coût utilisé par 3 écritures."),
         "LD-ANLY-001", "block", "Centre de coût utilisé par 3 écritures."},
        {"smtp", failing<ValueError>("Serveur SMTP non configuré."), "LD-REL-003", "error",
         "Serveur SMTP non configuré."},
        {"attachment", failing<ValueError>("Fichier trop volumineux : 12 Mo."), "LD-FILE-001",
         "error", "Fichier trop volumineux : 12 Mo."},
        {"not a book",
         failing<ValueError>("Le fichier déchiffré n'est pas une base Ledrino valide."),
         "LD-BKP-001", "error", "Le fichier déchiffré n'est pas une base Ledrino valide."},
        {"pdf component", failing<ValueError>("Export PDF indisponible sur ce poste."),
         "LD-SYS-010", "warning", "Export PDF indisponible sur ce poste."},
        {"qr component named", failing<ValueError>("La bibliothèque libqrencode est absente."),
         "LD-SYS-011", "warning", "La bibliothèque libqrencode est absente."},
        {"cipher named but not missing", failing<ValueError>("OpenSSL : échec du déchiffrement."),
         "LD-RULE-000", "warning", "OpenSSL : échec du déchiffrement."},
        {"data folder",
         failing<ValueError>(
             std::string("Emplacement inaccessible — vérifiez le chemin / le montage du lecteur.")),
         "LD-DATA-001", "block",
         "Emplacement inaccessible — vérifiez le chemin / le montage du lecteur."},
        {"operation", failing<ValueError>("Opération inconnue : « purge »."), "LD-OP-001", "error",
         "Opération inconnue : « purge »."},
        // Parse failures: the catalog's headline, never the parser's text.
        {"amount typed as letters",
         failing<ConversionError>("Montant invalide : « douze » n'est pas un nombre décimal."),
         "LD-SYS-001", "error", "Montant invalide."},
        {"library number reader", failing<std::invalid_argument>("stod"), "LD-SYS-001", "error",
         "Montant invalide."},
        {"date bound",
         failing<ConversionError>("Date de début invalide : « 2024-13-01 » (attendu AAAA-MM-JJ)."),
         "LD-SYS-002", "error", "Date ou heure invalide."},
        {"time zone", failing<ValueError>("Fuseau horaire inconnu : Mars/Olympus."), "LD-SYS-002",
         "error", "Date ou heure invalide."},
        // Explicit codes.
        {"explicit code", [] { return std::make_exception_ptr(LedrinoError("LD-BANK-002")); },
         "LD-BANK-002", "error",
         "Fichier de relevé illisible ou format non reconnu : aucune ligne n'a pu être lue."},
        {"explicit code and text",
         [] {
             // A text given with an explicit code replaces the catalog's headline, but the code
             // and its severity stay those of the catalog entry.
             return std::make_exception_ptr(
                 LedrinoError("LD-BANK-002", "Aucune ligne lue dans « releve.csv »."));
         },
         "LD-BANK-002", "error", "Aucune ligne lue dans « releve.csv »."},
        {"explicit code outside the catalog",
         [] { return std::make_exception_ptr(LedrinoError("LD-NOPE-999", "Compte inconnu.")); },
         "LD-SYS-000", "error", GENERIC},
        // Refusals that no pattern knows, and blank ones.
        {"unknown refusal", failing<ValueError>("Le tiers doit avoir un nom."), "LD-RULE-000",
         "warning", "Le tiers doit avoir un nom."},
        {"blank refusal", failing<ValueError>(" \n "), "LD-SYS-000", "error", GENERIC},
        // Technical failures: never a rights refusal, never the raw text as headline.
        {"missing file", failing<std::runtime_error>("open: /tmp/x: No such file or directory"),
         "LD-SYS-000", "error", GENERIC},
        {"technical text that looks like a refusal", failing<std::runtime_error>("verrou perdu"),
         "LD-LOCK-001", "block", std::string(CATALOG.at("LD-LOCK-001").message)},
        {"file system refusal",
         [] {
             // The words "Action réservée" give LD-PERM-002 when a PermissionError carries them.
             // Here the operating system refused a file, so the kind of the exception must
             // outweigh its text and the user gets the general message.
             return std::make_exception_ptr(std::filesystem::filesystem_error(
                 "Action réservée", "/srv/compta",
                 std::make_error_code(std::errc::permission_denied)));
         },
         "LD-SYS-000", "error", GENERIC},
        {"errno EPERM",
         [] {
             // The same trap with a bare system_error: its text speaks of a read-only role, yet it
             // tells nothing about the user's rights in the book and must not become LD-PERM-001.
             return std::make_exception_ptr(
                 std::system_error(EPERM, std::generic_category(), "rôle en lecture seule"));
         },
         "LD-SYS-000", "error", GENERIC},
        {"read-only disk",
         failing<data::FileWriteError>(
             "Impossible d'écrire « config.json » : disque en lecture seule."),
         "LD-SYS-000", "error", GENERIC},
        // The engine's refusal has its own entry; its text is never the headline.
        {"database refusal",
         [] {
             // The text holds both the engine's English and "lecture seule", words that also occur
             // in the refusal of a read-only role. The result must be the database code, with the
             // catalog's sentence as headline.
             return std::make_exception_ptr(
                 data::DatabaseError("attempt to write a readonly database (lecture seule)", 8, 8));
         },
         "LD-DB-002", "block", "Le livre est en lecture seule : rien ne peut y être enregistré."},
        {"engine fault a program makes",
         [] {
             // A misuse of the engine is nothing the user can act on, so it has no database code
             // of its own and falls back to LD-SYS-000.
             return std::make_exception_ptr(
                 data::DatabaseError("bad parameter or other API misuse", 21, 21));
         },
         "LD-SYS-000", "error", GENERIC},
        {"not a standard exception", [] { return std::make_exception_ptr(42); }, "LD-SYS-000",
         "error", GENERIC},
        {"no failure at all", [] { return std::exception_ptr(); }, "LD-SYS-000", "error", GENERIC},
    };
}

// Runs the whole table through resolve(). The expectations are non-fatal, so one wrong row does
// not hide the results of the rows after it.
TEST(ErrorCatalog, FailuresResolveToTheirCodeSeverityAndHeadline) {
    for (const Case& c : cases()) {
        // Adds the row's label to any failure reported inside this turn of the loop; without it
        // the report would only show the shared line numbers.
        SCOPED_TRACE(c.label);
        const Resolved resolved = resolve(c.failure());
        EXPECT_EQ(resolved.code, c.code);
        EXPECT_EQ(resolved.severity, c.severity);
        // Headlines are compared after trimming: the row "  Identifiant ou mot de passe
        // incorrect.\n" expects the sentence without its outer blanks, and a text of blanks alone
        // gives the general message.
        EXPECT_EQ(resolved.message, c.message);
        // The category and hint are always the final code's.
        const ErrorDef& entry = CATALOG.at(resolved.code);
        // Compared with the entry of the code that came out, not of the code that went in. An
        // explicit LD-NOPE-999 ends as LD-SYS-000 and must carry the category and hint of
        // LD-SYS-000.
        EXPECT_EQ(resolved.category, entry.category);
        EXPECT_EQ(resolved.hint, entry.hint);
    }
}

// Raw exception text may hold typed values or file paths. It has to survive in full for diagnosis,
// in the technical field, and stay out of what the dialog shows.
TEST(ErrorCatalog, RawTextIsKeptOnlyAsTechnical) {
    const Resolved parse = resolve(std::make_exception_ptr(
        ConversionError("Montant invalide : « douze » n'est pas un nombre décimal.")));
    // The parser's sentence is kept whole, while the dialog must not repeat "douze"; its headline
    // is the catalog's "Montant invalide."
    EXPECT_EQ(parse.technical, "Montant invalide : « douze » n'est pas un nombre décimal.");
    EXPECT_EQ(parse.ui_text().find("douze"), std::string::npos);

    const Resolved missing =
        resolve(std::make_exception_ptr(std::runtime_error("sqlite3_open: /home/x/secret.db")));
    EXPECT_EQ(missing.technical, "sqlite3_open: /home/x/secret.db");
    // A path in an unexpected failure must not appear on screen, even though the technical field
    // above still has it.
    EXPECT_EQ(missing.ui_text().find("secret.db"), std::string::npos);

    // A thrown int has no what(), so there is no text to keep and the field is empty rather than
    // filled with a substitute.
    EXPECT_EQ(resolve(std::make_exception_ptr(42)).technical, "");
}

// Covers the two other ways into the resolver: a reference to a caught exception, and the
// exception being handled at that moment.
TEST(ErrorCatalog, ResolvesAStdExceptionReferenceAndTheCurrentFailure) {
    const WriteLockedError locked("Verrou tenu par PC-2.");
    // The reference has the base type, as in a handler for std::exception, so the derived kind is
    // known only at run time.
    const std::exception& as_std = locked;
    EXPECT_EQ(resolve(as_std).code, "LD-LOCK-001");

    // Declared outside the try block because resolve_current() needs an exception in flight,
    // whereas the checks come after the handler. By then the exception may be destroyed, so the
    // result must hold its own copy of the message.
    Resolved inside_catch;
    try {
        throw UnbalancedEntryError("Écart de 1,00.");
    } catch (...) {
        inside_catch = resolve_current();
    }
    // The text "Écart de 1,00." names no entry and no balance; the code follows from the type
    // UnbalancedEntryError.
    EXPECT_EQ(inside_catch.code, "LD-POST-001");
    EXPECT_EQ(inside_catch.message, "Écart de 1,00.");
}

// Texts can come from files or libraries in any encoding and of any length, and the resolver must
// still return a code instead of throwing or crashing.
TEST(ErrorCatalog, InvalidUtf8AndHugeTextsStillResolve) {
    // The bytes ff and fe never occur in UTF-8, and c3 at the end opens a two-byte character that
    // never finishes. The space after \xfe is needed: a letter A directly behind it would be read
    // as one more hexadecimal digit.
    const std::string broken = "\xff\xfe Action réservée \xc3";
    EXPECT_EQ(resolve(std::make_exception_ptr(PermissionError(broken))).code, "LD-PERM-002");

    // The telling words come after two million other characters, so the search has to reach the
    // very end. A matcher that recurses once per character could exhaust the stack on such a text.
    std::string huge(2'000'000, 'a');
    huge += " identifiant x existe déjà";
    EXPECT_EQ(resolve(std::make_exception_ptr(ValueError(huge))).code, "LD-AUTH-004");
}

// The dialog text is made of up to three paragraphs: headline, hint and code. The four cases below
// show which of them appear.
TEST(ErrorCatalog, UiTextShowsHintAndCodeExceptForAPlainRefusal) {
    const Resolved refusal =
        resolve(std::make_exception_ptr(ValueError("Le tiers doit avoir un nom.")));
    // An unrecognised refusal resolves to LD-RULE-000. Its sentence already says all there is, so
    // neither hint nor code is added.
    EXPECT_EQ(refusal.ui_text(), "Le tiers doit avoir un nom.");

    const Resolved with_hint = resolve(std::make_exception_ptr(ValueError("Compte 6xx inconnu.")));
    // The full form, with a blank line between the paragraphs and the code last.
    EXPECT_EQ(with_hint.ui_text(),
              "Compte 6xx inconnu.\n\nSélectionnez un compte existant du plan comptable.\n\n"
              "Code : LD-POST-003");

    const Resolved without_hint =
        resolve(std::make_exception_ptr(ValueError("Journal « ZZ » inconnu.")));
    // LD-POST-004 has no hint. The paragraph is left out altogether, so one blank line separates
    // headline and code, not two.
    EXPECT_EQ(without_hint.ui_text(), "Journal « ZZ » inconnu.\n\nCode : LD-POST-004");

    const Resolved unexpected = resolve(std::make_exception_ptr(std::runtime_error("boom")));
    const std::string text = unexpected.ui_text();
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the general message.
    EXPECT_EQ(text.rfind(GENERIC, 0), 0u);
    // Checked before the search below, because an empty hint would be found in any text and prove
    // nothing.
    EXPECT_FALSE(unexpected.hint.empty());
    EXPECT_NE(text.find(std::string(unexpected.hint)), std::string::npos);
    // The general message tells the user to quote the code below it, so the code must close the
    // text.
    EXPECT_TRUE(text.ends_with("\n\nCode : LD-SYS-000"));
}

// The label is looked up from the category key when it is asked for.
TEST(ErrorCatalog, CategoryLabelFallsBackToTheKey) {
    Resolved resolved = resolve(std::make_exception_ptr(ValueError("Facture introuvable.")));
    EXPECT_EQ(resolved.category_label(), "Facturation");
    // Overwriting the key after resolving shows that the label is not stored: an unknown key is
    // returned as it stands instead of an empty label.
    resolved.category = "XYZ";
    EXPECT_EQ(resolved.category_label(), "XYZ");
}

// what() has three sources, tried in this order: the text given, the catalog's message, and the
// code itself.
TEST(ErrorCatalog, ExplicitErrorMessageFallsBackToCatalogThenCode) {
    EXPECT_STREQ(LedrinoError("LD-FILE-002", "Pièce n° 7 absente.").what(), "Pièce n° 7 absente.");
    EXPECT_STREQ(LedrinoError("LD-FILE-002").what(), "Pièce jointe introuvable.");
    // The text is blank and the code is not in the catalog, so only the code is left to show. An
    // exception with an empty message would tell nobody anything.
    EXPECT_STREQ(LedrinoError("LD-ZZZ-001", "  ").what(), "LD-ZZZ-001");
    EXPECT_EQ(LedrinoError("LD-FILE-002").code(), "LD-FILE-002");
}

// Checks the rules that the catalog's entries share, so that a mistyped code, category or severity
// is caught here and not in a dialog.
TEST(ErrorCatalog, EveryEntryIsWellFormed) {
    const std::vector<ErrorDef> all = all_codes();
    // The size is fixed on purpose: adding or removing a code means changing this number too. The
    // assertion is fatal, so the loop does not run on a catalog of another size.
    ASSERT_EQ(all.size(), 74u);
    const std::set<std::string_view> severities = {"error", "block", "warning"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ErrorDef& entry = all[i];
        SCOPED_TRACE(std::string(entry.code));
        if (i > 0) {
            // Strictly ascending order also rules out duplicates, since two equal codes would fail
            // the comparison. The first entry has no neighbour to compare with.
            EXPECT_LT(all[i - 1].code, entry.code);
        }
        EXPECT_TRUE(entry.code.starts_with("LD-"));
        // Rebuilds the code from its category. For LD-BANK-002 the last dash is at position 7, the
        // tail is "-002", and "LD-" plus "BANK" plus "-002" must give the code back. An entry
        // filed under another category would not match.
        EXPECT_EQ(entry.code, std::string("LD-") + std::string(entry.category) +
                                  std::string(entry.code.substr(entry.code.rfind('-'))));
        // A category without an entry here would show its bare key to the user, as the label test
        // above demonstrates.
        EXPECT_TRUE(CATEGORIES.contains(entry.category));
        EXPECT_TRUE(severities.contains(entry.severity));  // "info" is used by no entry
        EXPECT_FALSE(entry.message.empty());
    }
    EXPECT_EQ(CATEGORIES.size(), 21u);
    EXPECT_EQ(find_error("LD-RULE-000")->severity, "warning");
    // An unknown code gives a null pointer and not an exception, so callers have to test the
    // result before using it.
    EXPECT_EQ(find_error("LD-NONE-000"), nullptr);
}

// recognise() sees the text alone, without the kind of exception. The test asks only that some
// catalog code comes out; which code belongs to which text is settled in the table of cases().
TEST(ErrorCatalog, EveryRecognisedCodeIsInTheCatalog) {
    // One text per pattern family; each must land on a catalog code.
    const std::vector<std::string> texts = {"compte bloqué",
                                            "verrou",
                                            "balanced",
                                            "unknown journal",
                                            "non-negative",
                                            "déjà affecté",
                                            "déjà émise",
                                            "montant du reçu",
                                            "adresse e-mail",
                                            "ibp nul",
                                            "salarié introuvable",
                                            "aucune facture échue",
                                            "aucun intérêt de retard",
                                            "pièce jointe introuvable",
                                            "sauvegarde non reconnue",
                                            "stoi",
                                            "date/heure invalide",
                                            "cairo est absent",
                                            "qr code indisponible",
                                            "chiffrement indisponible"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto code = recognise(text);
        // Fatal, because the next line dereferences the optional. A text that is not recognised
        // therefore ends the test, and the texts after it are not tried.
        ASSERT_TRUE(code.has_value());
        // A pattern may name a code that was mistyped or dropped from the catalog; the lookup
        // finds such a mismatch.
        EXPECT_NE(find_error(*code), nullptr);
    }
    // Unknown text gives no code at all, which leaves the choice of a fallback to the caller, as
    // it depends on the kind of failure.
    EXPECT_FALSE(recognise("rien de connu ici").has_value());
}

// Failures made by the real engine, each to its French sentence; the
// engine's English stays in the technical text only.
TEST(ErrorCatalog, EngineFailuresGetTheirFrenchSentence) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder. Ids
    // are reused, so whatever an earlier run left under this name is removed first.
    const fs::path dir =
        fs::temp_directory_path() / ("ledrino-catalog-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path book = dir / "book.db";
    {
        // The inner scope ends this connection before the cases open their own. The row 'a' is
        // needed later, when the "unique" case inserts the same name again.
        data::Database db(book);
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        db.exec("INSERT INTO t (name) VALUES ('a')");
    }
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement. The text runs past 100 bytes, the size of an SQLite header, so the engine has
        // a full header to read and reject.
        std::ofstream(dir / "text.db")
            << "Ceci n'est pas une base de données, mais un texte assez long "
               "pour remplir l'en-tête d'un fichier SQLite.\n";
    }
    // Runs an action and hands back whatever it threw. Connections opened inside the action are
    // destroyed while the exception travels here, so they do not linger into the next case. A null
    // result means that the action did not fail.
    const auto failure_of = [](const std::function<void()>& action) -> std::exception_ptr {
        try {
            action();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    // Each case pairs an action with the code it must end in and a fragment of the engine's
    // English. That fragment is looked for twice: it has to be in the technical text and must not
    // be in the dialog text.
    struct EngineCase {
        const char* label;
        std::function<void()> action;
        const char* code;
        const char* english;  // part of the engine's text
    };
    // The actions refer to book and dir by reference, which holds because they run inside this
    // function, before either goes out of scope.
    const std::vector<EngineCase> cases = {
        {"busy",
         [&] {
             // BEGIN IMMEDIATE takes the write lock straight away, so the second connection fails
             // on its own BEGIN. Its timeout of 0 makes it fail at once instead of waiting for a
             // lock that this same thread holds.
             data::Database writer(book);
             writer.exec("BEGIN IMMEDIATE");
             data::Database other(book);
             other.set_busy_timeout(0);
             other.exec("BEGIN IMMEDIATE");
         },
         "LD-DB-001", "locked"},
        {"read-only",
         [&] {
             // The name 'b' is not in the table yet, so the insert breaks no constraint and the
             // read-only mode is the one reason for it to fail.
             data::Database ro(book, {data::OpenMode::ReadOnly, {}});
             ro.exec("INSERT INTO t (name) VALUES ('b')");
         },
         "LD-DB-002", "readonly"},
        {"cannot open", [&] { data::Database missing(dir / "absent" / "book.db"); }, "LD-DB-004",
         "unable to open"},
        {"not a database",
         [&] {
             // SQLite puts off reading the file until a statement needs it, so a query follows the
             // opening to make the engine look at the header.
             data::Database text(dir / "text.db");
             text.exec("SELECT * FROM sqlite_master");
         },
         "LD-DB-005", "not a database"},
        {"no such column",
         [&] {
             // The table exists and the column does not; the next case has the table itself
             // missing. Both are a mismatch between program and book and share LD-DB-007.
             data::Database db(book);
             db.exec("SELECT missing FROM t");
         },
         "LD-DB-007", "no such column"},
        {"no such table",
         [&] {
             // Compiling the statement is enough to fail, as SQLite resolves table names at that
             // point; it never has to run.
             data::Database db(book);
             db.prepare("SELECT * FROM absent");
         },
         "LD-DB-007", "no such table"},
        {"constraint",
         [&] {
             // Breaks NOT NULL, while the case after it breaks UNIQUE. Users get the same sentence
             // for both, and the technical text still tells them apart.
             data::Database db(book);
             db.exec("INSERT INTO t (name) VALUES (NULL)");
         },
         "LD-DB-008", "NOT NULL constraint failed"},
        {"unique",
         [&] {
             // The name is bound as a parameter through execute(), so a failure while running a
             // prepared statement is covered as well as one from exec().
             data::Database db(book);
             db.execute("INSERT INTO t (name) VALUES (?)", "a");
         },
         "LD-DB-008", "UNIQUE constraint failed"},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::exception_ptr failure = failure_of(c.action);
        // Stops the test if the action succeeded, since there would be no failure to resolve or to
        // rethrow below.
        ASSERT_TRUE(failure);
        const Resolved resolved = resolve(failure);
        EXPECT_EQ(resolved.code, c.code);
        EXPECT_EQ(resolved.message, CATALOG.at(c.code).message);
        // The engine's own text is printed when the fragment is not found, which helps if the
        // engine words its message differently.
        EXPECT_NE(resolved.technical.find(c.english), std::string::npos) << resolved.technical;
        EXPECT_EQ(resolved.ui_text().find(c.english), std::string::npos);
        try {
            // user_message() takes a reference to an exception, and rethrowing is the way to get
            // one from the pointer. The short path must give the same headline as the full
            // resolution.
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            EXPECT_EQ(user_message(e), resolved.message);
        }
    }
    fs::remove_all(dir);
}

// The technical text kept out of the dialogs ends up in a log file in the given folder.
TEST(ErrorCatalog, TechnicalTextGoesToTheDiagnosticsLog) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ledrino-log-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const Resolved resolved =
        resolve(std::make_exception_ptr(data::DatabaseError("database is locked", 5, 5)));
    // Logging must not create a data folder where there is none, nor raise a second error on top
    // of the one being reported.
    log_technical(dir, resolved, "DatabaseError");  // no folder: nothing is created
    EXPECT_FALSE(fs::exists(dir));
    fs::create_directories(dir);
    // The same call again, now that the folder exists: this time the log file has to appear in it.
    log_technical(dir, resolved, "DatabaseError");
    std::ifstream in(dir / "ledrino-errors.log");
    // Reads the whole file; the empty braces stand for the end-of-stream iterator.
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // The search starts at the closing bracket, so what stands inside the brackets is not
    // compared. After it come the code, the given kind and "user=?", as no user is named, and then
    // the raw text on a line of its own.
    EXPECT_NE(log.find("] LD-DB-001 (DatabaseError) user=?\ndatabase is locked\n"),
              std::string::npos)
        << log;
    fs::remove_all(dir);
}

// The refusals the entry store builds are the sentences the catalog recognises.
TEST(ErrorCatalogTest, EntryStoreRefusalsAreRecognised) {
    // Pairs a sentence built by the domain code with the code it must be recognised as. The two
    // sides know each other only through the wording, so rewording a refusal without adapting its
    // pattern breaks this test.
    struct Refusal {
        std::string text;
        std::string_view code;
    };
    // Posting into a closed year and deleting from one are worded differently but belong to the
    // same code.
    const std::vector<Refusal> cases{
        {domain::closed_year_for_posting(2024), "LD-POST-005"},
        {domain::closed_year_for_deletion(2024), "LD-POST-005"},
        {domain::unknown_account("999999"), "LD-POST-003"},
        {domain::unknown_journal("XX"), "LD-POST-004"},
        {std::string(domain::READ_ONLY_ROLE), "LD-PERM-001"},
    };
    // A sentence that is not recognised shows up as "-", which equals no code, and the sentence
    // itself is printed beside it.
    for (const auto& c : cases) EXPECT_EQ(recognise(c.text).value_or("-"), c.code) << c.text;
    // For the read-only role the catalog's message and the domain's sentence must be identical, so
    // the user reads the same words whichever of the two supplies the headline.
    EXPECT_EQ(find_error("LD-PERM-001")->message, domain::READ_ONLY_ROLE);
}

}  // namespace
}  // namespace ledrino::service
