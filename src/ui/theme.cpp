/*
 * Holds two fixed colour sets and the variable that says which is in force, and produces the
 * window's style sheet by filling colours into a template. A stored setting becomes a ThemeKind
 * through theme_from_setting(), palette_of() maps that to a palette, and style_sheet() works on
 * whatever palette it is given, without looking at the current theme. Switching therefore takes
 * two separate steps by the caller: set_current_theme() for code that asks current_palette() while
 * painting, and a newly built sheet for the widgets.
 */
#include "ui/theme.hpp"

namespace ledrino::ui {
namespace {

// Designated initialisers must keep the order of the Palette members. A member left out still
// compiles, as an invalid QColor whose name() is "#000000", so a new field has to be set in both
// palettes. The sheet reuses debit for the ok and profit labels and credit for the error and loss
// ones, so changing either affects more than amounts.
const Palette LIGHT{
    .bg = QColor("#eef1f7"),
    .band = QColor("#ffffff"),
    .surface = QColor("#ffffff"),
    .surface_alt = QColor("#f5f7fb"),
    .border = QColor("#d5dbe7"),
    .text = QColor("#1b2236"),
    .text_muted = QColor("#66708a"),
    .grid = QColor("#e6e9f0"),
    .debit = QColor("#17803d"),
    .credit = QColor("#b4321f"),
    .warn = QColor("#b7791f"),
    .primary = QColor("#3a63e0"),
    .primary_hover = QColor("#5b80f0"),
    .sidebar = QColor("#f7f8fc"),
    .sidebar_hover = QColor("#e7ecfa"),
    .sidebar_active = QColor("#dce5ff"),
};

// Here the layers grow lighter from bg through band and surface to surface_alt, whereas the light
// set has white surfaces and a slightly darker surface_alt. The debit, credit and warn colours are
// paler than their light counterparts to stand out on dark surfaces: debit goes from #17803d to
// #5fd38d.
const Palette BLUE{
    .bg = QColor("#0f1526"),
    .band = QColor("#131b31"),
    .surface = QColor("#18213a"),
    .surface_alt = QColor("#1d2844"),
    .border = QColor("#2a3759"),
    .text = QColor("#e4e9f7"),
    .text_muted = QColor("#8f9ab8"),
    .grid = QColor("#243052"),
    .debit = QColor("#5fd38d"),
    .credit = QColor("#ff8a7a"),
    .warn = QColor("#f2b84b"),
    .primary = QColor("#4f7bff"),
    .primary_hover = QColor("#7798ff"),
    .sidebar = QColor("#111830"),
    .sidebar_hover = QColor("#1b2540"),
    .sidebar_active = QColor("#22305a"),
};

// One value for the whole process, light until set_current_theme() is called with another. It has
// no lock, so reads and writes belong on one thread, the GUI thread for widget code.
ThemeKind current = ThemeKind::Light;

// Yields "#rrggbb" and drops the alpha, so a translucent palette colour would come out opaque in
// the sheet.
QString hex(const QColor& color) {
    return color.name(QColor::HexRgb);
}

}  // namespace

// The comparison is exact, case included: "Dark_mode" and "blue" give Blue, while "dark_mode" or
// "Blue" falls back to Light without an error.
ThemeKind theme_from_setting(std::string_view value) {
    return value == DARK_THEME_VALUE || value == "blue" ? ThemeKind::Blue : ThemeKind::Light;
}

// Not a strict inverse of theme_from_setting(): "blue" is read as Blue but written back as
// "Dark_mode". The view refers to a constant, so it stays valid for the whole run.
std::string_view theme_setting(ThemeKind kind) {
    return kind == ThemeKind::Blue ? DARK_THEME_VALUE : LIGHT_THEME_VALUE;
}

// A third ThemeKind would fall through to LIGHT here and to the light value in theme_setting(), so
// adding one means changing both.
const Palette& palette_of(ThemeKind kind) {
    return kind == ThemeKind::Blue ? BLUE : LIGHT;
}

// The choice is made at each call. Callers should ask again when they paint, as RowsModel::data()
// does, because a kept reference stays valid but goes on naming the former palette after a switch.
const Palette& current_palette() {
    return palette_of(current);
}

ThemeKind current_theme() {
    return current;
}

// Records the choice and nothing more: no sheet is rebuilt and no widget repainted. Unless the
// caller also applies style_sheet() with the matching palette, item colours and widget colours
// come from different themes.
void set_current_theme(ThemeKind kind) {
    current = kind;
}

// Replaces each @token throughout the template with a colour, leaving plain Qt style sheet text.
// With the light palette, "background: @bg;" becomes "background: #eef1f7;".
QString style_sheet(const Palette& p) {
    // Between rules of equal specificity the later one wins, so moving a line can change the look.
    // The role, active and collapsed selectors match dynamic properties; after one changes, the
    // widget must be polished again for its new rule to apply. The #ffffff text on primary buttons
    // is written out and stays the same in both themes. A closing parenthesis followed directly by
    // a double quote would end this raw string early.
    QString css = R"(
QWidget { color: @text; font-size: 13px; }
QMainWindow, QDialog, QWidget#content, QWidget#screen, QScrollArea#screenScroll > QWidget > QWidget { background: @bg; }
QScrollArea { background: transparent; border: none; }
QToolTip { background: @surface; color: @text; border: 1px solid @border; padding: 4px; }
QWidget#header { background: @band; }
QFrame#accentLine { background: @primary; border: none; }
QWidget#footer { background: @band; border-top: 1px solid @border; }
QLabel[role="brand"] { font-size: 20px; font-weight: 700; color: @text; }
QLabel[role="company"] { font-size: 14px; color: @text_muted; }
QLabel[role="muted"] { color: @text_muted; }
QLabel[role="title"] { font-size: 20px; font-weight: 700; }
QLabel[role="subtitle"] { font-size: 14px; font-weight: 600; color: @text_muted; }
QLabel[role="figure"] { font-size: 20px; font-weight: 700; }
QLabel[role="figureProfit"] { font-size: 20px; font-weight: 700; color: @debit; }
QLabel[role="figureLoss"] { font-size: 20px; font-weight: 700; color: @credit; }
QLabel[role="error"] { color: @credit; }
QLabel[role="ok"] { color: @debit; }
QLabel[role="warn"] { color: @warn; }
QLabel[role="pillHolder"] { border: 1px solid @border; border-radius: 12px; padding: 0px 10px; background: @surface_alt; color: @debit; }
QLabel[role="pillBlocked"] { border: 1px solid @credit; border-radius: 12px; padding: 0px 10px; background: @surface_alt; color: @credit; }
QLabel[role="pillQueue"] { border: 1px solid @border; border-radius: 12px; padding: 0px 10px; background: @surface_alt; color: @warn; }
QFrame[role="card"] { background: @surface; border: 1px solid @border; border-radius: 10px; }
QFrame[role="card"] QLabel { background: transparent; }
QPushButton { background: @surface_alt; border: 1px solid @border; border-radius: 6px; padding: 6px 14px; }
QPushButton:hover { border-color: @primary; }
QPushButton:disabled { color: @text_muted; background: @surface; }
QPushButton[role="primary"] { background: @primary; color: #ffffff; border: none; font-weight: 600; }
QPushButton[role="primary"]:hover { background: @primary_hover; }
QPushButton[role="primary"]:disabled { background: @border; color: @text_muted; }
QPushButton[role="link"] { background: transparent; border: none; color: @primary; padding: 2px; text-decoration: underline; }
QToolButton[role="header"], QPushButton[role="header"] { background: transparent; border: 1px solid @border; border-radius: 6px; padding: 3px 8px; font-size: 14px; }
QToolButton[role="header"]:hover, QPushButton[role="header"]:hover { border-color: @primary; }
QPushButton[role="tile"] { background: @surface; border: 1px solid @border; border-radius: 12px; padding: 14px; text-align: left; font-size: 14px; }
QPushButton[role="tile"]:hover { background: @sidebar_hover; border: 1px solid @primary; }
QPushButton[role="tillPreset"] { background: @surface_alt; border: 1px solid @border; border-radius: 10px; padding: 0px; }
QPushButton[role="tillPreset"]:checked { background: @primary; border: 1px solid @primary; }
QLabel[role="tillPreset"] { font-size: 14px; font-weight: 600; color: @text; background: transparent; }
QLabel[role="tillPresetOn"] { font-size: 14px; font-weight: 600; color: #ffffff; background: transparent; }
QPushButton[role="tillKind"] { font-size: 15px; font-weight: 600; border-radius: 8px; }
QPushButton[role="tillKind"]:checked { background: @sidebar_active; color: @primary; border: 2px solid @primary; }
QLineEdit[role="tillAmount"] { font-size: 22px; font-weight: 700; }
QLineEdit, QComboBox, QSpinBox, QPlainTextEdit, QTextBrowser { background: @surface; border: 1px solid @border; border-radius: 6px; padding: 5px 8px; selection-background-color: @primary; }
QLineEdit, QComboBox { min-height: 18px; }
QComboBox::drop-down { border: none; width: 22px; }
QLineEdit:focus, QComboBox:focus { border-color: @primary; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @border; selection-background-color: @sidebar_active; selection-color: @text; }
QCheckBox { spacing: 6px; }
QListView, QListWidget { background: @surface; color: @text; border: 1px solid @border; border-radius: 6px; }
QListView::item:selected, QListWidget::item:selected { background: @sidebar_active; color: @text; }
QPushButton[role="tile"]:focus, QPushButton:focus { border: 1px solid @primary; }
QTableView { background: @surface; alternate-background-color: @surface_alt; gridline-color: @grid; border: 1px solid @border; border-radius: 6px; selection-background-color: @sidebar_active; selection-color: @text; }
QTableView::item { padding-left: 6px; padding-right: 10px; }
QHeaderView::section { background: @surface_alt; color: @text_muted; border: none; border-bottom: 1px solid @border; border-right: 1px solid @grid; padding: 5px 8px; font-weight: 600; }
QTableCornerButton::section { background: @surface_alt; border: none; }
QHeaderView { background: @surface_alt; border: none; }
QToolButton#exportButton { background: @surface_alt; color: @text; border: 1px solid @border; border-radius: 6px; padding: 5px 12px; }
QToolButton#exportButton:hover { border-color: @primary; }
QToolButton#exportButton:disabled { color: @text_muted; background: @surface; }
QToolButton#exportButton::menu-indicator { image: none; width: 0px; }
QTabWidget::pane { border: 1px solid @border; border-radius: 6px; background: @surface; top: -1px; }
QTabBar::tab { background: @surface_alt; border: 1px solid @border; padding: 6px 14px; margin-right: 2px; border-top-left-radius: 6px; border-top-right-radius: 6px; }
QTabBar::tab:selected { background: @surface; color: @primary; font-weight: 600; }
QWidget#sidebar { background: @sidebar; }
QWidget#sidebarList { background: @sidebar; }
QLineEdit#navSearch { background: @surface; margin: 0px; }
QPushButton#sidebarToggle { background: transparent; border: none; text-align: left; padding: 6px 10px; color: @text_muted; }
QPushButton#sidebarToggle:hover { color: @primary; }
QLabel[role="groupHeader"] { color: @text_muted; font-size: 11px; font-weight: 700; padding: 10px 12px 2px 14px; background: transparent; }
QLabel[role="endMarker"] { color: @text_muted; font-size: 10px; padding: 6px 0px; background: transparent; }
QPushButton[role="navItem"] { background: transparent; border: none; border-radius: 6px; text-align: left; padding: 6px 10px; margin: 1px 6px; }
QPushButton[role="navItem"]:hover { background: @sidebar_hover; }
QPushButton[role="navItem"][active="true"] { background: @sidebar_active; color: @primary; font-weight: 700; }
QPushButton[role="navItem"][active="false"] { font-weight: 400; }
QPushButton[role="navItem"]:focus { border: 1px solid @primary; }
QPushButton[role="navItem"][collapsed="true"] { text-align: center; padding: 6px 0px; }
QPushButton#sidebarToggle[collapsed="true"] { text-align: center; padding: 6px 0px; }
QWidget#divider { background: @primary; }
QWidget#divider:hover { background: @primary_hover; }
QToolButton[role="chevron"] { background: @sidebar_active; border: 1px solid @border; border-radius: 10px; color: @primary; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @border; border-radius: 5px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: @border; border-radius: 5px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMessageBox { background: @surface; }
)";
    // Each @name used in the sheet needs an entry here, or it stays in the text and Qt cannot read
    // it as a colour. A name must come before any other that is its own beginning; beyond that the
    // order is free. With "@surface" first, the light palette would turn "@surface_alt" into
    // "#ffffff_alt". The pointers refer to members of p, so the table is good only during this
    // call.
    const std::pair<const char*, const QColor*> tokens[] = {
        {"@surface_alt", &p.surface_alt},
        {"@sidebar_active", &p.sidebar_active},
        {"@sidebar_hover", &p.sidebar_hover},
        {"@primary_hover", &p.primary_hover},
        {"@text_muted", &p.text_muted},
        {"@sidebar", &p.sidebar},
        {"@surface", &p.surface},
        {"@border", &p.border},
        {"@primary", &p.primary},
        {"@debit", &p.debit},
        {"@credit", &p.credit},
        {"@band", &p.band},
        {"@grid", &p.grid},
        {"@warn", &p.warn},
        {"@text", &p.text},
        {"@bg", &p.bg},
    };
    // Longest tokens first, so "@surface" does not eat "@surface_alt".
    for (const auto& [token, color] : tokens) css.replace(token, hex(*color));
    // The inserted colours contain no "@", so a replacement cannot create text that a later token
    // would match, and one pass is enough.
    return css;
}

}  // namespace ledrino::ui
