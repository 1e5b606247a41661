/*
 * Shows the rows of the screen table as buttons in a scrolling list and turns clicks and keys into
 * signals. A change of the key list or of the filter goes through rebuild, which recreates the
 * rows and ends in restyle; a change of the active screen or of the collapsed state only restyles
 * the rows there are. Each button carries its key, icon and label as properties, which restyle and
 * eventFilter read back. A click does not mark its row active and collapsing does not set the
 * bar's width: both are left to whoever receives the signals. The divider likewise only reports
 * pointer positions, and the free functions hold the width arithmetic.
 */
#include "ui/sidebar.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/qt_text.hpp"
#include "ui/screen_table.hpp"

namespace ledrino::ui {
namespace {

// The time the chevrons stay after the last scroll movement, since each movement restarts the
// timer.
constexpr int CHEVRON_MS = 700;
constexpr int NOTCH_PIXELS = 40;

// Lower case without accents, for the filter.
QString folded(const QString& text) {
    // Form D splits "É" into "E" and a combining accent, which the loop drops as a non-spacing
    // mark. "Échéancier" thus becomes "echeancier".
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) plain.append(c);
    return plain.toCaseFolded();
}

}  // namespace

bool navigation_matches(const QString& filter, const QString& label, const QString& key,
                        const QString& group) {
    const QString wanted = folded(filter.trimmed());
    // A filter of blanks alone hides nothing.
    if (wanted.isEmpty()) return true;
    // The group counts as a match for all its rows: "etats" keeps every screen under "ÉTATS". The
    // hint is not searched, so "tresorerie" finds nothing.
    return folded(label).contains(wanted) || folded(key).contains(wanted) ||
           folded(group).contains(wanted);
}

bool drag_collapses(int wanted) {
    // The threshold is 180 - 28 = 152: a drag to 151 collapses the bar, one to 152 does not.
    return wanted < SIDEBAR_MIN_WIDTH - SIDEBAR_COLLAPSE_DRAG;
}

int clamp_sidebar_width(int wanted, int window_width) {
    // The outer max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A 700-pixel window allows 340; a 500-pixel one would allow 140, so the bound is
    // raised to 180 and the content gets less than its reserve.
    const int upper = std::max(SIDEBAR_MIN_WIDTH,
                               std::min(SIDEBAR_MAX_WIDTH, window_width - SIDEBAR_CONTENT_RESERVE));
    return std::clamp(wanted, SIDEBAR_MIN_WIDTH, upper);
}

Sidebar::Sidebar(QWidget* parent) : QWidget(parent) {
    setObjectName("sidebar");
    // A plain QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(4);

    toggle_ = new QPushButton(this);
    toggle_->setObjectName("sidebarToggle");
    toggle_->setCursor(Qt::PointingHandCursor);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        // The state changes before the signal goes out, so a receiver that asks collapsed() gets
        // the new value.
        set_collapsed(!collapsed_);
        Q_EMIT collapseToggled(collapsed_);
    });
    layout->addWidget(toggle_);

    filter_ = new QLineEdit(this);
    filter_->setObjectName("navSearch");
    filter_->setPlaceholderText(QStringLiteral("Rechercher un écran…"));
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(this);
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { set_filter(text); });
    auto* filter_row = new QHBoxLayout();
    filter_row->setContentsMargins(8, 0, 8, 4);
    filter_row->addWidget(filter_);
    layout->addLayout(filter_row);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    list_ = new QWidget(scroll_);
    list_->setObjectName("sidebarList");
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);

    // The chevrons are children of the viewport, not of the list, so they float above the rows and
    // stay put while the list moves.
    up_ = new QToolButton(scroll_->viewport());
    up_->setText(QStringLiteral("⌃"));
    down_ = new QToolButton(scroll_->viewport());
    down_->setText(QStringLiteral("⌄"));
    for (QToolButton* chevron : {up_, down_}) {
        chevron->setProperty("role", "chevron");
        chevron->setFixedSize(30, 20);
        chevron->hide();
    }
    connect(up_, &QToolButton::clicked, this, [this] { scroll_by_notches(-3); });
    connect(down_, &QToolButton::clicked, this, [this] { scroll_by_notches(3); });
    chevron_timer_ = new QTimer(this);
    chevron_timer_->setSingleShot(true);
    connect(chevron_timer_, &QTimer::timeout, this, [this] {
        up_->hide();
        down_->hide();
    });
    // Only a movement of the list brings the chevrons up; restarting the single-shot timer keeps
    // them up while the scrolling goes on.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        update_chevrons();
        chevron_timer_->start(CHEVRON_MS);
    });

    // Every screen is shown until set_screens is called. This call must come before set_collapsed,
    // because restyle uses the end markers that only rebuild creates.
    std::vector<std::string> all;
    for (const auto& screen : SCREENS) all.emplace_back(screen.key);
    set_screens(all);
    set_collapsed(false);
}

// The order of `keys` does not matter, as rebuild walks the table and only tests membership. A key
// without a table row is ignored.
void Sidebar::set_screens(const std::vector<std::string>& keys) {
    keys_ = keys;
    rebuild();
}

// Replaces all rows, headers and markers, so a pointer obtained from item() must not be kept
// across a call.
void Sidebar::rebuild() {
    // takeAt hands over the layout item but not its widget, so the two are freed separately. The
    // widget's deletion is deferred because a row may have started this itself: Escape on a row
    // clears the filter, and its button must outlive that handler.
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: deleted later, it would still be painted meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    items_.clear();
    headers_.clear();

    first_marker_ = make_label(QString(), "endMarker", list_);
    first_marker_->setAlignment(Qt::AlignCenter);
    list_layout_->addWidget(first_marker_);
    QString group;
    for (const auto& screen : SCREENS) {
        const std::string key(screen.key);
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) continue;
        const QString label = qs(screen.label);
        const QString group_name = qs(screen.group);
        if (!navigation_matches(filter_text_, label, qs(screen.key), group_name)) continue;
        // A header is added at the first row of its group that passes both tests, so an emptied
        // group shows none. This relies on the rows of a group standing together in the table; a
        // split group would get two headers, with only the second kept in headers_.
        if (group_name != group) {
            group = group_name;
            auto* header = make_label(group_name.toUpper(), "groupHeader", list_);
            headers_[group_name] = header;
            list_layout_->addWidget(header);
        }
        auto* button = new QPushButton(list_);
        button->setProperty("role", "navItem");
        button->setProperty("screenKey", qs(screen.key));
        button->setProperty("iconText", qs(screen.icon));
        button->setProperty("labelText", label);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(label);
        // Reached with Tab or the arrows; Enter or Space opens the screen.
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
        // The key is captured by value, since the loop variable is gone by the time of the click.
        connect(button, &QPushButton::clicked, this,
                [this, key] { Q_EMIT screenChosen(QString::fromStdString(key)); });
        items_[key] = button;
        list_layout_->addWidget(button);
    }
    last_marker_ = make_label(QString(), "endMarker", list_);
    last_marker_->setAlignment(Qt::AlignCenter);
    list_layout_->addWidget(last_marker_);
    list_layout_->addStretch(1);
    // The buttons and markers have no text until this call.
    restyle();
}

// Applies collapsed_ and active_ to the widgets that exist, so rebuild must have run at least
// once.
void Sidebar::restyle() {
    toggle_->setText(collapsed_ ? QStringLiteral("›") : QStringLiteral("‹   Réduire"));
    toggle_->setToolTip(collapsed_ ? QStringLiteral("Déplier le menu")
                                   : QStringLiteral("Réduire le menu"));
    filter_->setVisible(!collapsed_);
    first_marker_->setText(collapsed_ ? QStringLiteral("•••")
                                      : QStringLiteral("—  DÉBUT DU MENU  —"));
    last_marker_->setText(collapsed_ ? QStringLiteral("•••") : QStringLiteral("—  FIN DU MENU  —"));
    for (auto& [group, header] : headers_) header->setVisible(!collapsed_);
    for (auto& [key, button] : items_) {
        const QString icon = button->property("iconText").toString();
        const QString label = button->property("labelText").toString();
        button->setText(collapsed_ ? icon : icon + QStringLiteral("   ") + literal_label(label));
        button->setProperty("active", key == active_ ? "true" : "false");
        // Both looks come from the application's style sheet: a style sheet of
        // the button's own would keep the bold of a former active row.
        button->setProperty("collapsed", collapsed_ ? "true" : "false");
        // Changing a property does not make Qt evaluate the style sheet selectors again, so each
        // button is polished anew.
        repolish(button);
    }
    toggle_->setProperty("collapsed", collapsed_ ? "true" : "false");
    repolish(toggle_);
}

void Sidebar::set_active(const std::string& key) {
    // The key is kept even when its row is filtered out; the row is marked active once a rebuild
    // brings it back.
    active_ = key;
    restyle();
    if (QPushButton* button = item(key)) scroll_->ensureWidgetVisible(button, 0, 24);
}

void Sidebar::set_filter(const QString& text) {
    // Ends the loop between the box and this method. When code sets the filter, setText below
    // emits textChanged, which calls back with the same text and returns here; filter_text_ must
    // therefore be assigned before setText.
    if (text == filter_text_) return;
    filter_text_ = text;
    if (filter_->text() != text) filter_->setText(text);
    rebuild();
}

void Sidebar::focus_filter() {
    // The box is hidden while collapsed and could not take the focus, so the bar unfolds first.
    // The signal is sent by hand because set_collapsed emits none.
    if (collapsed_) {
        set_collapsed(false);
        Q_EMIT collapseToggled(false);
    }
    filter_->setFocus();
    filter_->selectAll();
}

// Stays silent so that code can set the state without an echo. The filter remains in force while
// the bar is collapsed.
void Sidebar::set_collapsed(bool collapsed) {
    collapsed_ = collapsed;
    restyle();
}

std::vector<QPushButton*> Sidebar::item_buttons() const {
    std::vector<QPushButton*> buttons;
    // items_ is sorted by key, so the table supplies the order seen on screen, which arrow
    // movement and "first match" depend on.
    for (const auto& screen : SCREENS)
        if (QPushButton* button = item(std::string(screen.key))) buttons.push_back(button);
    return buttons;
}

void Sidebar::focus_item(int offset, QPushButton* from) {
    const std::vector<QPushButton*> buttons = item_buttons();
    if (buttons.empty()) return;
    int index = 0;
    if (from) {
        const auto it = std::find(buttons.begin(), buttons.end(), from);
        // A button that is no longer in the list counts as the first row, whatever the offset.
        index = it == buttons.end() ? 0 : static_cast<int>(it - buttons.begin()) + offset;
    }
    // Movement stops at both ends instead of wrapping: with 5 rows, Down on index 4 gives 5, which
    // is clamped back to 4.
    index = std::clamp(index, 0, static_cast<int>(buttons.size()) - 1);
    buttons[static_cast<std::size_t>(index)]->setFocus(Qt::TabFocusReason);
    scroll_->ensureWidgetVisible(buttons[static_cast<std::size_t>(index)], 0, 24);
}

// Returning true consumes the key; everything else goes on to the normal handling.
bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == filter_) {
        const std::vector<QPushButton*> buttons = item_buttons();
        // The list is rebuilt on each text change, so the first button already fits the typed
        // text. With an empty box, Enter opens the first row of the whole list.
        if (enter && !buttons.empty()) {
            // The first match opens, as a person expects after typing its name.
            buttons.front()->click();
            return true;
        }
        // Tab is caught as well, or Qt would move the focus along its own chain.
        if ((key == Qt::Key_Down || key == Qt::Key_Tab) && !buttons.empty()) {
            focus_item(0, nullptr);
            return true;
        }
        if (key == Qt::Key_Escape && !filter_->text().isEmpty()) {
            set_filter(QString());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    auto* button = qobject_cast<QPushButton*>(watched);
    // The screenKey property is what tells a row from other watched objects.
    if (!button || !button->property("screenKey").isValid())
        return QWidget::eventFilter(watched, event);
    // Space needs no case, as QPushButton handles it itself.
    if (enter) {
        button->click();
        return true;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        focus_item(key == Qt::Key_Down ? 1 : -1, button);
        return true;
    }
    if (key == Qt::Key_Escape && !filter_text_.isEmpty()) {
        set_filter(QString());
        // Clearing the filter has just replaced the focused row, so the focus goes to the box,
        // unless the bar is collapsed and the box hidden.
        if (!collapsed_) filter_->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<std::string> Sidebar::visible_keys() const {
    std::vector<std::string> keys;
    // Lists the rows that passed the key list and the filter, including those scrolled out of
    // view.
    for (const auto& screen : SCREENS)
        if (items_.count(std::string(screen.key))) keys.emplace_back(screen.key);
    return keys;
}

std::vector<QString> Sidebar::visible_headers() const {
    std::vector<QString> headers;
    if (collapsed_) return headers;
    // Read from the layout because headers_ is sorted by name, not by position.
    for (int i = 0; i < list_layout_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(list_layout_->itemAt(i)->widget()))
            if (label->property("role") == "groupHeader") headers.push_back(label->text());
    return headers;
}

QString Sidebar::first_marker_text() const {
    return first_marker_->text();
}

QString Sidebar::last_marker_text() const {
    return last_marker_->text();
}

// Null when the key is unknown, not among the shown screens or filtered out.
QPushButton* Sidebar::item(const std::string& key) const {
    const auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second;
}

void Sidebar::update_chevrons() {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    const QSize viewport = scroll_->viewport()->size();
    const int x = (viewport.width() - up_->width()) / 2;
    up_->move(x, 4);
    down_->move(x, viewport.height() - down_->height() - 4);
    // Each chevron shows only when there is more in its direction: at value 0 of 0 to 400, only
    // the lower one. When everything fits, minimum equals maximum and both stay hidden.
    up_->setVisible(bar->value() > bar->minimum());
    down_->setVisible(bar->value() < bar->maximum());
    // Raised above the list, which is their sibling in the viewport and would otherwise cover
    // them.
    up_->raise();
    down_->raise();
}

void Sidebar::scroll_by_notches(int notches) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    // A chevron click moves 3 * 40 = 120 pixels. setValue keeps within the bar's range, and the
    // resulting valueChanged updates the chevrons.
    bar->setValue(bar->value() + notches * NOTCH_PIXELS);
}

void Sidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Hidden chevrons need no update here, as the next scroll movement places them.
    if (up_->isVisible() || down_->isVisible()) update_chevrons();
}

// ---------------------------------------------------------------------------

SidebarDivider::SidebarDivider(QWidget* parent) : QWidget(parent) {
    setObjectName("divider");
    setFixedWidth(5);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover, true);
    setAttribute(Qt::WA_StyledBackground, true);
}

void SidebarDivider::mousePressEvent(QMouseEvent* event) {
    // Global coordinates, because the divider moves with the bar it resizes and a local x would
    // shift under the pointer.
    if (event->button() == Qt::LeftButton) Q_EMIT pressed(event->globalPosition().toPoint().x());
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button(), so the held ones are read from buttons().
    if (event->buttons() & Qt::LeftButton) Q_EMIT dragged(event->globalPosition().toPoint().x());
}

void SidebarDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the first press of a double click as an ordinary one, so `pressed` has already
    // been emitted once by then.
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    // Draws the style sheet background and border of this custom widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace ledrino::ui
