#pragma once
// A yes/no question with French buttons, whatever translations Qt has here.
#include <QString>

class QWidget;

namespace ledrino::ui {

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                bool default_yes = true);

}  // namespace ledrino::ui
