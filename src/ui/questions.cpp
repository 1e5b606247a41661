/*
 * Shows a modal question box and turns the button that closed it into a bool.
 */
#include "ui/questions.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace ledrino::ui {

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, bool default_yes) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
    box.setDefaultButton(default_yes ? yes : no);
    // Escape and the window's close button count as this one, so dismissing the question returns
    // false.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace ledrino::ui
