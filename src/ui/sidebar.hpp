#pragma once
// The navigation bar on the left of the main window: a collapse toggle, a
// filter box, the screens by group between two end markers, and floating
// chevrons while the list scrolls. The divider beside it resizes it.
#include <map>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace ledrino::ui {

inline constexpr int SIDEBAR_DEFAULT_WIDTH = 216;
inline constexpr int SIDEBAR_MIN_WIDTH = 180;
inline constexpr int SIDEBAR_MAX_WIDTH = 460;
inline constexpr int SIDEBAR_COLLAPSED_WIDTH = 58;
// The content keeps at least this much of the window's width.
inline constexpr int SIDEBAR_CONTENT_RESERVE = 360;
// A drag this far below the minimum width collapses the bar.
inline constexpr int SIDEBAR_COLLAPSE_DRAG = 28;

// The navigation filter: the text (case and accents ignored) appears in the
// screen's label, key or group.
bool navigation_matches(const QString& filter, const QString& label, const QString& key,
                        const QString& group);

// The width of the bar for a dragged width: clamped to the bounds and to the
// window, or nothing when the drag asks to collapse.
int clamp_sidebar_width(int wanted, int window_width);
bool drag_collapses(int wanted);

class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    // The screens shown, in sidebar order (the others lose their row).
    void set_screens(const std::vector<std::string>& keys);
    void set_active(const std::string& key);
    void set_filter(const QString& text);
    void set_collapsed(bool collapsed);
    // Puts the keyboard in the filter box (unfolding the bar when needed).
    void focus_filter();
    bool collapsed() const { return collapsed_; }

    // What the bar shows now (for the tests).
    std::vector<std::string> visible_keys() const;
    std::vector<QString> visible_headers() const;
    QString first_marker_text() const;
    QString last_marker_text() const;
    QPushButton* item(const std::string& key) const;

Q_SIGNALS:
    void screenChosen(const QString& key);
    void collapseToggled(bool collapsed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The keyboard in the filter box (Enter opens the first match, Down or
    // Tab goes to the list, Escape clears it) and on the rows (Enter opens,
    // Up and Down move).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPushButton*> item_buttons() const;
    // Focuses the row `offset` rows from `from` (the first row when null).
    void focus_item(int offset, QPushButton* from);
    void rebuild();
    void restyle();
    void update_chevrons();
    void scroll_by_notches(int notches);

    QPushButton* toggle_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QTimer* chevron_timer_ = nullptr;
    QLabel* first_marker_ = nullptr;
    QLabel* last_marker_ = nullptr;

    std::vector<std::string> keys_;
    std::string active_;
    QString filter_text_;
    bool collapsed_ = false;
    std::map<std::string, QPushButton*> items_;
    std::map<QString, QLabel*> headers_;
};

// The 5-pixel bar between the sidebar and the content.
class SidebarDivider : public QWidget {
    Q_OBJECT
public:
    explicit SidebarDivider(QWidget* parent = nullptr);

Q_SIGNALS:
    void dragged(int global_x);  // while the button is held
    void pressed(int global_x);
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ledrino::ui
