/*
 * Lets the user settle on a data folder in one of two modal dialogs, whose answer is left in
 * chosen_. Each path that accepts a dialog sets chosen_ first, and a rejected dialog leaves it
 * empty, so the caller can rely on chosen() alone. The recovery dialog offers the default folder,
 * after an administrator check if the cache knows any administrator. The discovery dialog takes a
 * folder from the list it was given or from one the user browses to.
 */
#include "ui/location_dialogs.hpp"

#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "domain/text.hpp"
#include "service/admin_cache.hpp"
#include "ui/derivation_pump.hpp"
#include "ui/failure_guard.hpp"
#include "ui/login_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

// The admin cache is kept by reference and has to outlive the dialog.
LocationRecoveryDialog::LocationRecoveryDialog(const std::filesystem::path& missing,
                                               const service::AdminCache& admins, QWidget* parent)
    : QDialog(parent), admins_(admins) {
    setWindowTitle(QStringLiteral("Ledrino — Emplacement des données"));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(
        make_label(QStringLiteral("Emplacement des données introuvable"), "title", this));
    auto* folder = make_label(qs(missing.string()), nullptr, this);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);
    layout->addWidget(folder);
    auto* why = make_label(
        QStringLiteral(
            "Le dossier configuré est inaccessible (lecteur cloud ou réseau non monté ?). "
            "Erreur d'emplacement des données — veuillez contacter votre administrateur."),
        "muted", this);
    why->setWordWrap(true);
    layout->addWidget(why);

    QFrame* card = make_card(QStringLiteral("Réservé à l'administrateur"), this);
    // Decided once, here, because it also decides whether the name and password fields exist.
    // use_default() trusts it before touching them, so asking the cache again later could lead to
    // null fields.
    needs_admin_ = !admins_.cached_admins().empty();
    auto* text = make_label(
        needs_admin_ ? QStringLiteral("Connectez-vous pour basculer temporairement sur "
                                      "l'emplacement par défaut (local).")
                     : QStringLiteral("Aucun administrateur enregistré sur ce poste — vous pouvez "
                                      "utiliser l'emplacement par défaut."),
        nullptr, card);
    text->setWordWrap(true);
    card_layout(card)->addWidget(text);
    if (needs_admin_) {
        auto* form = new QFormLayout();
        username_ = new QLineEdit(card);
        password_ = new QLineEdit(card);
        form->addRow(QStringLiteral("Identifiant"), username_);
        form->addRow(QStringLiteral("Mot de passe"), password_row(password_, card));
        card_layout(card)->addLayout(form);
        connect(password_, &QLineEdit::returnPressed, this, [this] { use_default(); });
    }
    // Created in both cases, since error_text() reads it without a null check.
    error_ = make_label(QString(), "error", card);
    card_layout(card)->addWidget(error_);
    auto* use = new QPushButton(QStringLiteral("Utiliser l'emplacement par défaut"), card);
    use->setProperty("role", "primary");
    // In a QDialog, Enter in a line edit also presses an auto-default button. The password field
    // already calls use_default() on Enter, so the check would run twice.
    use->setAutoDefault(false);
    connect(use, &QPushButton::clicked, this, [this] { use_default(); });
    card_layout(card)->addWidget(use);
    layout->addWidget(card);

    auto* quit = new QPushButton(QStringLiteral("Quitter"), this);
    // Also kept from answering Enter, which would otherwise be able to close the dialog while a
    // name is being typed.
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(quit, 0, Qt::AlignRight);
}

QString LocationRecoveryDialog::error_text() const {
    return error_->text();
}

// Without a known administrator the check is skipped and the default folder is taken at once. With
// one, a failed check leaves the dialog open and chosen_ empty.
void LocationRecoveryDialog::use_default() {
    run_guarded([&] {
        if (needs_admin_) {
            bool ok = false;
            {
                // The inner block ends the scope as soon as the check returns, before the fields
                // and the message are changed. The name is trimmed, but the password is passed
                // exactly as typed, because a space can be part of it.
                DerivationScope pump;
                ok = admins_.verify_admin(domain::trim(utf8(username_->text())),
                                          utf8(password_->text()));
            }
            // Emptied whatever the result, while the name stays for another try.
            password_->clear();
            if (!ok) {
                error_->setText(QStringLiteral("Identifiants administrateur invalides."));
                return;
            }
        }
        // For this run only: the configured folder stays recorded.
        chosen_ = std::filesystem::path(service::DEFAULT_DATA_DIR);
        accept();
    });
}

// ---------------------------------------------------------------------------

DiscoveryDialog::DiscoveryDialog(std::vector<service::FoundBook> books, QWidget* parent)
    : QDialog(parent), books_(std::move(books)) {
    setWindowTitle(QStringLiteral("Ledrino — Données existantes trouvées"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(
        make_label(QStringLiteral("Reprendre vos données existantes ?"), "title", this));
    auto* text = make_label(
        QStringLiteral("Cette version de Ledrino a trouvé une ou plusieurs bases laissées par une "
                       "installation précédente. Sélectionnez celle à reprendre — elle sera "
                       "utilisée telle quelle (aucune donnée n'est copiée ni modifiée) et les "
                       "prochains lancements s'en souviendront."),
        "muted", this);
    text->setWordWrap(true);
    layout->addWidget(text);
    list_ = new QListWidget(this);
    // Rows are added in the order of books_, and both show_details() and take_selected() use the
    // row number as an index into it. Sorting the list would make them pick the wrong book.
    for (const auto& book : books_) list_->addItem(qs(service::discovery_row(book)));
    layout->addWidget(list_, 1);
    details_ = make_label(QString(), nullptr, this);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(details_);

    auto* buttons = new QHBoxLayout();
    auto* take = new QPushButton(QStringLiteral("Reprendre cette base"), this);
    take->setProperty("role", "primary");
    auto* browse_button = new QPushButton(QStringLiteral("Parcourir un dossier…"), this);
    auto* fresh = new QPushButton(QStringLiteral("Commencer à neuf"), this);
    // With auto-default off, Enter in the list presses none of these buttons, so nobody starts
    // afresh by accident.
    for (auto* button : {take, browse_button, fresh}) button->setAutoDefault(false);
    buttons->addWidget(take);
    buttons->addWidget(browse_button);
    buttons->addStretch(1);
    buttons->addWidget(fresh);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { show_details(row); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { take_selected(); });
    connect(take, &QPushButton::clicked, this, [this] { take_selected(); });
    connect(browse_button, &QPushButton::clicked, this, [this] { run_guarded([&] { browse(); }); });
    // Starting afresh is a plain rejection, so closing the window gives the caller the same empty
    // answer.
    connect(fresh, &QPushButton::clicked, this, &QDialog::reject);
    // Has to come after the connections above: selecting the first row emits currentRowChanged,
    // which fills the details. With no books nothing is selected, and browsing remains possible.
    if (!books_.empty()) list_->setCurrentRow(0);
}

void DiscoveryDialog::show_details(int row) {
    // Qt reports row -1 when nothing is current. The size is cast to int so that this negative
    // value is compared as a signed number.
    if (row < 0 || row >= static_cast<int>(books_.size())) {
        details_->clear();
        return;
    }
    details_->setText(qs(service::discovery_details(books_[row])));
}

void DiscoveryDialog::take_selected() {
    const int row = list_->currentRow();
    // The button can be pressed with no row selected; the dialog then simply stays open.
    if (row < 0 || row >= static_cast<int>(books_.size())) return;
    chosen_ = books_[row].folder;
    accept();
}

// Accepts a folder outside the list, provided it holds a file with the book's name. The content of
// that file is not opened here.
void DiscoveryDialog::browse() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Dossier Ledrino"));
    // An empty string means the folder chooser was cancelled, so the list and its selection are
    // left as they were.
    if (folder.isEmpty()) return;
    const std::filesystem::path path(utf8(folder));
    // With an error code, a folder that cannot be read counts as "no book" and leads to the
    // warning below, instead of throwing a filesystem exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path / service::BOOK_FILE_NAME, ec)) {
        QMessageBox::warning(this, QStringLiteral("Données Ledrino"),
                             QStringLiteral("Ce dossier ne contient pas de base « ledrino.db »."));
        return;
    }
    chosen_ = path;
    accept();
}

}  // namespace ledrino::ui
