#include "ui/help_screen.hpp"

#include <filesystem>

#include <QTextBrowser>
#include <QVBoxLayout>

#include "service/ledrino_service.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

HelpScreen::HelpScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Aide"),
                     QStringLiteral("Ledrino tient la comptabilité SYSCOHADA de votre "
                                    "organisation sur cet ordinateur."),
                     this);
    auto* text = new QTextBrowser(this);
    text->setOpenExternalLinks(false);
    std::error_code ec;
    const QString log =
        qs(std::filesystem::absolute(shell.service().data_dir() / DIAGNOSTICS_FILE, ec).string());
    text->setHtml(QStringLiteral(R"(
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
<h3>Les écrans</h3>
<ul>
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
<h3>En cas d'erreur</h3>
<p>Chaque message d'erreur porte un code <b>LD-…</b>. Les erreurs techniques sont décrites dans
le fichier de diagnostic :<br><code>%1</code><br>Communiquez ce code et ce fichier à votre
support.</p>
)")
                      .arg(log.toHtmlEscaped()));
    layout->addWidget(text, 1);
}

}  // namespace ledrino::ui
