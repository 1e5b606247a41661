#pragma once
// UTF-8 text of the program to and from Qt's strings, and small widget helpers.
#include <string>
#include <string_view>

#include <QLabel>
#include <QString>
#include <QStyle>
#include <QWidget>

namespace ledrino::ui {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Text for a button or check box, whose "&" would otherwise mark a shortcut
// letter ("Paie & RH" shown as "Paie _RH").
inline QString literal_label(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Restyles a widget after a dynamic property used by the style sheet changed.
inline void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// A label with a style role ("muted", "title", "error", …).
inline QLabel* make_label(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (role) label->setProperty("role", role);
    return label;
}

}  // namespace ledrino::ui
