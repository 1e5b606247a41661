/*
 * Builds a modal dialog around one list of codes and returns once it is closed. The list is
 * flattened into one text, which feeds both the read-only view and the copy button, so the two
 * show the same codes in the same order.
 */
#include "ui/recovery_codes_dialog.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt_text.hpp"

namespace ledrino::ui {

void show_recovery_codes(QWidget* parent, const std::vector<std::string>& codes) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Codes de récupération"));
    dialog.resize(420, 380);
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = make_label(
        QStringLiteral("Notez ces codes et gardez-les en lieu sûr, hors de cet ordinateur : ils ne "
                       "seront plus affichés. Chacun permet une seule fois de réinitialiser votre "
                       "mot de passe depuis la fenêtre de connexion. Les codes précédents ne "
                       "sont plus valables."),
        nullptr, &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    QString text;
    // Every code ends with a newline. The view trims the last one away, while the copied text
    // keeps it.
    for (const auto& code : codes) text += qs(code) + QLatin1Char('\n');
    auto* list = new QPlainTextEdit(text.trimmed(), &dialog);
    list->setReadOnly(true);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(16);
    list->setFont(mono);
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    auto* copy = buttons->addButton(QStringLiteral("Copier"), QDialogButtonBox::ActionRole);
    // The text is captured by value, so the handler holds its own copy. The action role keeps the
    // dialog open after a copy.
    QObject::connect(copy, &QPushButton::clicked, &dialog,
                     [text] { QApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // Blocks until the dialog closes; its child widgets are then destroyed with it on return.
    dialog.exec();
}

}  // namespace ledrino::ui
