/*
 * Small factories and helpers that give screens a common look. Styling goes through the "role"
 * property and object names, so a helper that changes a role after creation must repolish the
 * widget. Widgets are created under the parent they are given, which owns them; cards made here
 * always carry a vertical layout, and card_layout() relies on that.
 */
#include "ui/screen_kit.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include "ui/qt_text.hpp"

namespace ledrino::ui {

QLabel* add_screen_title(QBoxLayout* layout, const QString& title, const QString& subtitle,
                         QWidget* parent) {
    auto* heading = make_label(title, "title", parent);
    layout->addWidget(heading);
    auto* sub = make_label(subtitle, "muted", parent);
    sub->setWordWrap(true);
    layout->addWidget(sub);
    return sub;
}

namespace {

// Enter or Return on a focused button clicks it (Qt only does so for the
// default button of a dialog).
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    // Consumes the key press only when it clicked an enabled button; any other event, or a
    // disabled button, follows the normal path.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                if (auto* button = qobject_cast<QAbstractButton*>(watched);
                    button && button->isEnabled()) {
                    button->click();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void click_on_enter(QAbstractButton* button) {
    // The filter is a child of the button, so both are destroyed together. Each call installs
    // another filter, so call it once per button.
    button->installEventFilter(new EnterClicks(button));
}

QVBoxLayout* make_scrolling_page(QWidget* screen) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setObjectName("screenScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    // The same object name as Screen sets on itself, so style rules for that name reach the inner
    // page too.
    page->setObjectName("screen");
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 18, 22, 18);
    return layout;
}

QFrame* make_card(const QString& title, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("role", "card");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    if (!title.isEmpty()) layout->addWidget(make_label(title, "subtitle", card));
    return card;
}

QVBoxLayout* card_layout(QFrame* card) {
    // The cast is unchecked: pass only frames from make_card(), whose layout is a QVBoxLayout.
    return static_cast<QVBoxLayout*>(card->layout());
}

QTableView* make_table(QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(28);
    table->horizontalHeader()->setHighlightSections(false);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    return table;
}

// Needs the model already set, since the column count comes from the header. The other columns
// stay adjustable by the user, and an index outside the range simply stretches none.
void fit_columns(QTableView* table, int stretch_column) {
    QHeaderView* header = table->horizontalHeader();
    const int count = header->count();
    for (int column = 0; column < count; ++column)
        header->setSectionResizeMode(
            column, column == stretch_column ? QHeaderView::Stretch : QHeaderView::Interactive);
    // Widths from the loaded rows only: a long report is never read whole for this.
    for (int column = 0; column < count; ++column)
        if (column != stretch_column) table->resizeColumnToContents(column);
}

QLineEdit* field(const QString& placeholder, QWidget* parent, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    if (width > 0) edit->setMaximumWidth(width);
    return edit;
}

void show_status(QLabel* label, const QString& text, bool error) {
    label->setText(text);
    label->setProperty("role", error ? "error" : "ok");
    repolish(label);
}

// Wraps each input line greedily. With a width of 10, "aaaa bbbb cccc" first gives "aaaa bbbb" (9
// characters); adding "cccc" would make 14, so it starts a new line. A word longer than the width
// is kept whole on its own line, and an empty input line stays empty.
QString broken_lines(const QString& text, int width) {
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString current;
        for (const QString& word : line.split(QLatin1Char(' '))) {
            if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
                out << current;
                current.clear();
            }
            current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        out << current;
    }
    return out.join(QLatin1Char('\n'));
}

QLabel* lines_label(const char* role, QWidget* parent) {
    auto* label = make_label(QString(), role, parent);
    // Ignoring the horizontal size hint keeps a long line from widening the page.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace ledrino::ui
