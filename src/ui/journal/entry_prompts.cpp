/*
 * Sends each question of the entry screens to a replacement function when one is set, and to a
 * real modal dialog when not. One shared set of prompts is looked up at each call, so a change
 * takes effect from the next question on.
 */
#include "ui/journal/entry_prompts.hpp"

#include <QInputDialog>
#include <QMessageBox>

#include "ui/questions.hpp"

namespace ledrino::ui {

namespace {

EntryPrompts& installed() {
    static EntryPrompts prompts;
    return prompts;
}

}  // namespace

const EntryPrompts& entry_prompts() {
    return installed();
}

void set_entry_prompts(EntryPrompts prompts) {
    // Replaces the whole set: passing an empty EntryPrompts brings the dialogs back.
    installed() = std::move(prompts);
}

void tell_user(QWidget* parent, const QString& title, const QString& text, bool warning) {
    if (installed().tell) return installed().tell(title, text, warning);
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

bool ask_user(QWidget* parent, const QString& title, const QString& text) {
    if (installed().ask) return installed().ask(title, text);
    return ask_yes_no(parent, title, text);
}

std::optional<QString> ask_user_text(QWidget* parent, const QString& title, const QString& label) {
    if (installed().ask_text) return installed().ask_text(title, label);
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOkButtonText(QStringLiteral("Valider"));
    dialog.setCancelButtonText(QStringLiteral("Annuler"));
    // Cancelling gives nothing; accepting an empty line gives an empty string.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace ledrino::ui
