/*
 * Turns a line edit into an account search box: the completer suggests items built from code and
 * name, and the code is read back by cutting the text at the separator between the two.
 * set_accounts() feeds both the suggestion list and accounts_, which the later lookups search by
 * code. Enter pressed on a suggestion in the popup leaves a mark that the owner collects with
 * take_pick().
 */
#include "ui/journal/account_field.hpp"

#include <algorithm>
#include <utility>

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

#include "domain/text.hpp"
#include "ui/qt_text.hpp"

namespace ledrino::ui {

namespace {

const QString SEPARATOR = QStringLiteral(" — ");

}  // namespace

AccountField::AccountField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("Compte : code ou nom"));
    setClearButtonEnabled(true);
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchContains);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setMaxVisibleItems(12);
    setCompleter(completer_);
    // Qt runs the filter installed last first, so this one sees Enter before the completer does,
    // and picked_ is set by the time the field reports the key.
    completer_->popup()->installEventFilter(this);
}

bool AccountField::take_pick() {
    return std::exchange(picked_, false);
}

bool AccountField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == completer_->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            completer_->popup()->currentIndex().isValid())
            picked_ = true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void AccountField::set_accounts(std::vector<std::pair<std::string, std::string>> accounts) {
    accounts_ = std::move(accounts);
    QStringList items;
    items.reserve(static_cast<int>(accounts_.size()));
    for (const auto& [code, name] : accounts_) items << qs(code) + SEPARATOR + qs(name);
    model_->setStringList(items);
}

std::string AccountField::code() const {
    QString value = text();
    // Cut at the first separator, so a name that holds one too still works: "571 — Caisse — Nord"
    // gives "571".
    if (const int at = value.indexOf(SEPARATOR); at >= 0) value = value.left(at);
    return domain::trim(utf8(value));
}

bool AccountField::known(const std::string& code) const {
    // Binary search: accounts_ must be sorted by code in plain string order, and is kept as given.
    // The search stops at the first code not below the one asked, such as "571" for "57", hence
    // the equality test.
    const auto it =
        std::lower_bound(accounts_.begin(), accounts_.end(), code,
                         [](const auto& row, const std::string& c) { return row.first < c; });
    return it != accounts_.end() && it->first == code;
}

QString AccountField::display(const std::string& code) const {
    const auto it =
        std::lower_bound(accounts_.begin(), accounts_.end(), code,
                         [](const auto& row, const std::string& c) { return row.first < c; });
    if (it == accounts_.end() || it->first != code) return qs(code);
    return qs(code) + SEPARATOR + qs(it->second);
}

void AccountField::show_account(const std::string& code) {
    setText(display(code));
    setCursorPosition(0);  // the code first, when the name does not fit
}

}  // namespace ledrino::ui
