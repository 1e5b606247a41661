/*
 * Builds the help page as one HTML text and shows it in a read-only browser. The constructor
 * creates the browser and calls refresh, which reads the country profile, fills a section on taxes
 * with its words, then places that section and the path of the diagnostics file into the main
 * text. Everything else on the page is fixed French text, so a change to a shortcut or a screen
 * has to be repeated here by hand.
 */
#include "ui/help_screen.hpp"

#include <filesystem>

#include <QTextBrowser>
#include <QVBoxLayout>

#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

// The page is filled at once, so it has content before the shell first refreshes it.
HelpScreen::HelpScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Aide"),
                     QStringLiteral("Ledrino tient la comptabilité SYSCOHADA de votre "
                                    "organisation sur cet ordinateur."),
                     this);
    text_ = new QTextBrowser(this);
    // A click on a web link would not be handed to the system's browser.
    text_->setOpenExternalLinks(false);
    layout->addWidget(text_, 1);
    // Has to come after text_ is created, since refresh writes to it. Inside a constructor the
    // virtual call runs this class's own version.
    refresh();
}

// Rebuilds the whole page each time, which is how a change of country reaches the tax names.
// setHtml replaces the previous document, so nothing accumulates.
void HelpScreen::refresh() {
    service::LedrinoService& service = shell_.service();
    // With an error code, absolute reports failure by returning an empty path instead of throwing.
    // The page then still appears, with nothing where the file name would be.
    std::error_code ec;
    const QString log =
        qs(std::filesystem::absolute(service.data_dir() / DIAGNOSTICS_FILE, ec).string());
    // Kept in a named local so that it lasts as long as the profile and the labels read through
    // it.
    const service::CountrySetup country(service);
    const seed::CountryProfile& profile = country.country_profile();
    const seed::FiscalLabels& labels = profile.labels;
    // Profile texts are plain text going into HTML, so characters such as & and < have to be
    // escaped. A name like "A & B" becomes "A &amp; B" and is displayed as written.
    const auto h = [](std::string_view text) { return qs(text).toHtmlEscaped(); };
    // The nine values go into a single arg call, which replaces all the markers in one pass. With
    // chained calls, a value that itself contained something like %3 would be filled in by a later
    // one. The order of the arguments must match the numbers: %1 is the country, %2 the VAT name,
    // %9 the name of the tax identifier.
    const QString taxes =
        QStringLiteral(R"(
<h3>Fiscalité — %1</h3>
<ul>
<li><b>%2</b> : taxe sur la valeur ajoutée, proposée dans les saisies guidées au taux en vigueur
à la date de l'opération.</li>
<li><b>%3</b> : %4, avec son minimum calculé sur le chiffre d'affaires.</li>
<li><b>%5</b> : %6, retenu sur les salaires selon le barème progressif.</li>
<li><b>%7</b> : %8, cotisations salariales et patronales des bulletins de paie.</li>
<li>L'identifiant fiscal de l'organisation s'appelle <b>%9</b> sur les documents.</li>
</ul>
<p>Les taux viennent des barèmes datés de l'écran <i>Fiscalité</i> : le barème de base du pays
est installé à chaque ouverture du livre, et une mise à jour (fichier .json) s'installe depuis
cet écran ou en la déposant dans le dossier <code>tax_updates</code> du dossier de données. Une
nouvelle version ne remplace pas l'ancienne : chacune s'applique à partir de sa date.</p>
)")
            .arg(h(profile.label), h(labels.tva), h(labels.ibp), h(labels.ibp_full), h(labels.ipr),
                 h(labels.ipr_full), h(labels.social_fund), h(labels.social_fund_full),
                 h(profile.tax_id_label));
    // The markers are numbered by argument and not by position: %2, the tax section, comes before
    // %1, the log path. Both go into one arg call, so a percent sign followed by a digit in a
    // folder name is not taken for a marker. The path is escaped, but the tax section is already
    // HTML with its values escaped, and escaping it again would show its tags as text. The raw
    // string ends at the first closing parenthesis directly followed by a double quote, so the
    // text must not contain that pair. The limits it quotes, such as five passwords and 20
    // minutes, are typed in and not read from the service.
    text_->setHtml(QStringLiteral(R"(
<h3>La fenêtre</h3>
<p>Le menu de gauche ouvre les écrans auxquels votre rôle donne accès. La zone
<i>Rechercher un écran…</i> filtre le menu ; <b>‹ Réduire</b> le replie en icônes, et la
barre bleue à sa droite se tire pour l'élargir (double-clic : largeur d'origine).</p>
<p>En haut, <b>Exercice</b> choisit l'année de tous les écrans ; <b>⟳</b> recalcule l'écran
affiché ; <b>☾ / ☀</b> bascule entre le thème clair et le thème bleu.</p>
<h3>Raccourcis</h3>
<ul>
<li><b>F5</b> : recalculer l'écran affiché.</li>
<li><b>Ctrl+F</b> : rechercher un écran dans le menu.</li>
<li><b>Entrée</b> dans la fenêtre de connexion : passer de l'identifiant au mot de passe, puis
se connecter.</li>
<li><b>Double-clic</b> sur un compte (balance, bilan, rapports) : son grand livre.</li>
</ul>
<p><i>Journal</i> (saisie d'écritures) :</p>
<ul>
<li><b>Tab</b> : date, journal, pièce, libellé, devise, puis compte, libellé, débit et crédit
de la ligne.</li>
<li>Dans le compte, tapez un numéro (<i>571</i>) ou une partie du nom (<i>caisse</i>) ;
<b>↓</b> puis <b>Entrée</b> choisit une suggestion.</li>
<li><b>Entrée</b> dans une zone de la ligne : ajouter la ligne et revenir au compte. Le montant
qui équilibre l'écriture est proposé sur la ligne suivante : <b>Entrée</b> l'accepte.</li>
<li><b>Ctrl+Entrée</b> : enregistrer l'écriture (ou la mettre en file d'attente quand un autre
poste édite).</li>
<li><b>Entrée</b> ou double-clic sur une écriture de la liste : son détail ;
<b>Suppr</b> : la supprimer.</li>
</ul>
<p><i>Saisie guidée</i> : <b>↑ ↓</b> choisit l'opération, <b>Entrée</b> passe à la zone
suivante, <b>Ctrl+Entrée</b> comptabilise.</p>
<h3>Les écrans</h3>
<ul>
<li><b>Saisie guidée</b> : une vente, un achat, une dépense, un règlement… en un montant et
quelques comptes ; la TVA du jour est calculée et l'écriture équilibrée est construite pour
vous.</li>
<li><b>Journal</b> : saisie libre d'une écriture ligne par ligne, liste des écritures de
l'exercice, contrôles de cohérence (<i>Contrôles ⚠</i>), modèles récurrents et import d'un lot
d'écritures depuis un fichier CSV.</li>
<li><b>Accueil</b> : identité de l'organisation, pays du livre, chiffres clés de l'exercice
et accès rapide aux écrans.</li>
<li><b>Rapports comptables</b> : journal général, grand livre, balance et états financiers
côte à côte.</li>
<li><b>Grand livre</b> : les mouvements d'un compte avec son solde progressif. Saisissez le
numéro du compte (par exemple 571) ou choisissez-le dans la liste.</li>
<li><b>Journaux</b> : le journal centralisateur (totaux par journal), pour l'année ou un mois,
et les lignes du journal choisi.</li>
<li><b>Balance</b> : les soldes de tous les comptes mouvementés. Un double-clic sur une ligne
ouvre le grand livre du compte.</li>
<li><b>États financiers</b> : soldes intermédiaires de gestion, bilan et tableau des flux de
trésorerie.</li>
<li><b>Fiscalité</b> : taux en vigueur, barèmes datés et leurs mises à jour, calcul de
l'impôt sur les salaires.</li>
<li><b>Utilisateurs</b> (administrateurs) : comptes, rôles, mots de passe, codes de
récupération et journal d'audit.</li>
</ul>
<h3>Connexion et sécurité</h3>
<p>Après cinq mots de passe erronés, l'identifiant est bloqué 20 minutes sur cet ordinateur.
Un administrateur qui a oublié son mot de passe utilise l'un de ses <b>codes de
récupération</b> depuis la fenêtre de connexion (lien « Mot de passe oublié ? »). Chaque code
ne sert qu'une fois : générez-en une série depuis l'écran <i>Utilisateurs</i> et gardez-la en
lieu sûr.</p>
<p>Après quelques minutes sans activité, la session se verrouille : seul votre mot de passe,
ou celui d'un administrateur, la rouvre.</p>
<h3>Plusieurs postes sur un même dossier</h3>
<p>Un seul poste écrit à la fois. La pastille en haut à droite indique <b>✎ Vous éditez</b>
quand c'est le vôtre ; sinon vos saisies sont mises en file d'attente et appliquées
automatiquement, avec des numéros réattribués, dès que l'autre poste a terminé.</p>
%2
<h3>En cas d'erreur</h3>
<p>Chaque message d'erreur porte un code <b>LD-…</b>. Les erreurs techniques sont décrites dans
le fichier de diagnostic :<br><code>%1</code><br>Communiquez ce code et ce fichier à votre
support.</p>
)")
                       .arg(log.toHtmlEscaped(), taxes));
}

}  // namespace ledrino::ui
