#pragma once
// Building blocks shared by the screens: a title band, cards, tables set up
// the same way everywhere, and the scope of the year chosen in the header.
#include <QFrame>
#include <QString>
#include <QTableView>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QBoxLayout;

namespace ledrino::ui {

// A title and a muted subtitle on top of a screen; returns the subtitle label.
QLabel* add_screen_title(QBoxLayout* layout, const QString& title, const QString& subtitle,
                         QWidget* parent);

// Fills `screen` with a page that scrolls when the window is too small for it;
// returns the page's layout (its widget is the page, the parent of its cards).
QVBoxLayout* make_scrolling_page(QWidget* screen);

// Enter on the focused button clicks it, as Space does.
void click_on_enter(QAbstractButton* button);

// A framed card with an optional title; its layout is `card->layout()`.
QFrame* make_card(const QString& title, QWidget* parent);
QVBoxLayout* card_layout(QFrame* card);

// A read-only table: whole rows selected, alternating colours, no row numbers.
QTableView* make_table(QWidget* parent);
// Sizes the columns to their contents, the stretched one taking the rest.
void fit_columns(QTableView* table, int stretch_column);

// An entry field with its placeholder, at most `width` pixels wide when given.
QLineEdit* field(const QString& placeholder, QWidget* parent, int width = 0);

// A status line's text, coloured as an error or as a success.
void show_status(QLabel* label, const QString& text, bool error);

// Long sentences (refusals quoting a path or an address) broken at spaces into
// lines of at most `width` characters; the text's own line breaks are kept.
QString broken_lines(const QString& text, int width = 140);
// A selectable label for such whole lines: never wider than the page asks and
// as tall as its lines, which a word-wrapped label in a scrolling page is not.
QLabel* lines_label(const char* role, QWidget* parent);

}  // namespace ledrino::ui
