/*
 * Lets the user pick an export format, asks for a path and has the chosen format write its file
 * there. The menu is rebuilt from the caller's list at each opening, and an entry leads to run(),
 * which prompts, writes under the failure guard and reports in the status label. The prompt goes
 * through one replaceable function shared by the whole program.
 */
#include "ui/export_button.hpp"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QToolButton>

#include "documents/formats.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"

namespace ledrino::ui {

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files.
SavePathPrompt& override_prompt() {
    static SavePathPrompt current;
    return current;
}

}  // namespace

QString ask_save_path(QWidget* parent, const QString& suggested, const QString& filter) {
    if (override_prompt()) return override_prompt()(parent, suggested, filter);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exporter"),
                                        QDir(folder).filePath(suggested), filter);
}

void set_save_path_prompt(SavePathPrompt replacement) {
    override_prompt() = std::move(replacement);
}

QString safe_name(const QString& name) {
    return QString::fromStdString(documents::safe_file_name(name.toStdString()));
}

ExportBar::ExportBar(std::function<std::vector<ExportChoice>()> choices, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    status_ = make_label(QString(), "muted", this);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path wraps instead of widening the screen.
    status_->setWordWrap(true);
    // Ignored makes the layout disregard the label's width hint; it takes the room left beside the
    // button.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(status_);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("Exporter ▾"));
    button_->setObjectName("exportButton");
    button_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button_);
    button_->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // aboutToShow comes before the menu is displayed, so it opens with the current entries.
        // Clearing also deletes the old actions the menu owns, and their connections with them.
        menu->clear();
        for (const auto& choice : choices_()) {
            QAction* action = menu->addAction(choice.label);
            // The choice is captured by copy: the vector returned by choices_() is gone once this
            // loop ends, long before a click.
            connect(action, &QAction::triggered, this, [this, choice] { run(choice); });
        }
    });
    layout->addWidget(button_);
}

void ExportBar::run(const ExportChoice& choice) {
    const QString path = ask_save_path(window(), choice.file_name, choice.filter);
    // A cancelled prompt leaves the previous status line in place.
    if (path.isEmpty()) return;
    // A failed write has already gone to the failure handler when false comes back; the label only
    // adds that nothing was confirmed as written.
    const bool written =
        run_guarded([&] { choice.write(std::filesystem::path(path.toStdString())); });
    if (!written) {
        status_->setText(QStringLiteral("Export non écrit."));
        return;
    }
    QString text = QStringLiteral("✓ Fichier écrit : %1").arg(path);
    if (choice.html) text += QStringLiteral("\nOuvrez le fichier puis « Imprimer → PDF ».");
    status_->setText(text);
}

}  // namespace ledrino::ui
