#pragma once
// The main window "Ledrino — Comptabilité SYSCOHADA": header, navigation
// sidebar, one visible screen, footer. It owns the screens' life (lazy and
// background building, the refresh policy, access and gating), the write-lock
// pill and heartbeat, the inactivity lock, the notices, sign-out and the theme.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>

#include "domain/user.hpp"
#include "ui/refresh_policy.hpp"
#include "ui/screen.hpp"
#include "ui/screen_host.hpp"
#include "ui/theme.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ledrino::service {
class UserAccounts;
}

namespace ledrino::ui {

class ActivityWatch;
class LockScreen;
class NoticeQueue;
class Sidebar;
class SidebarDivider;

inline constexpr int LOCK_HEARTBEAT_MS = 12000;
inline constexpr int IDLE_CHECK_MS = 15000;
inline constexpr int BACKGROUND_BUILD_MS = 60;

class MainWindow : public QMainWindow, public ShellContext {
    Q_OBJECT
public:
    MainWindow(service::LedrinoService& service, service::UserAccounts& accounts,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Adds a screen the program has (the sidebar shows only these).
    void add_screen(const std::string& key, ScreenHost::Builder builder);
    // Every screen of this program.
    void add_standard_screens();

    // Reflects a signed-in user: header, lock, access, gating, timers.
    void apply_user(const domain::User& user);
    // Opens the sign-in window; on success the window shows itself.
    void start_sign_in();
    // Asks, then signs out and opens the sign-in window.
    void sign_out(bool ask = true);

    // ShellContext
    service::LedrinoService& service() override { return service_; }
    int year() const override;
    std::vector<std::string> allowed_screens() const override { return allowed_; }
    bool is_allowed(std::string_view key) const override;
    void open_screen(std::string_view key) override;
    void open_ledger(std::string_view account_code) override;
    void refresh_all() override;

    // Selects a screen: refused when not allowed, built when needed, refreshed
    // by the policy. False when it could not be shown.
    bool select_screen(const std::string& key, bool force_refresh = false);
    const std::string& current_screen() const { return current_; }
    RenderKey render_key() const;

    ScreenHost& host() { return host_; }
    Sidebar* sidebar() const { return sidebar_; }
    bool locked() const { return lock_screen_ != nullptr; }
    LockScreen* lock_screen() const { return lock_screen_; }
    ActivityWatch* activity() const { return activity_; }
    QString pill_text() const;

    // The inactivity check (run by its timer every 15 s).
    void check_idle();
    void lock_now();
    // One heartbeat of the write lock (run by its timer every 12 s).
    void lock_tick();
    // One step of the background build; false when nothing is left.
    bool build_next_in_background();
    void switch_theme();
    void apply_theme(ThemeKind kind);

    // Landing screen after sign-in for the current user.
    std::string landing() const;

    // Whether the window is going away (timers stop, notices drop).
    bool shutting_down() const { return shutting_down_; }

    // Tests and screenshots: no dialog is opened for notices.
    void set_notices_enabled(bool enabled) { notices_enabled_ = enabled; }

Q_SIGNALS:
    void signedIn();
    void signInCancelled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_header();
    void build_body();
    void build_footer();
    void apply_tab_access();
    void update_header();
    void update_years();
    void update_pill();
    // Tells the user, once, that nothing can be written any more.
    void tell_write_blocked();
    void update_user_label();
    void set_sidebar_width(int width);
    void queue_sign_in_notices();
    void unlock();
    void on_signed_in(const domain::User& user);

    service::LedrinoService& service_;
    service::UserAccounts& accounts_;
    ScreenHost host_;

    std::optional<domain::User> user_;
    std::vector<std::string> allowed_;
    std::string current_;
    bool background_started_ = false;
    bool shutting_down_ = false;
    bool notices_enabled_ = true;
    bool first_user_applied_ = false;
    std::set<std::string> notices_shown_;
    std::vector<std::string> build_queue_;

    QWidget* central_ = nullptr;
    QLabel* brand_mark_ = nullptr;
    QLabel* company_ = nullptr;
    QComboBox* year_box_ = nullptr;
    QToolButton* refresh_button_ = nullptr;
    QToolButton* theme_button_ = nullptr;
    QLabel* closed_label_ = nullptr;
    QLabel* pill_ = nullptr;
    QLabel* user_label_ = nullptr;
    QPushButton* logout_button_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    SidebarDivider* divider_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_page_ = nullptr;
    int sidebar_width_;
    int drag_origin_x_ = 0;
    int drag_origin_width_ = 0;

    QTimer* lock_timer_ = nullptr;
    QTimer* idle_timer_ = nullptr;
    QTimer* build_timer_ = nullptr;
    ActivityWatch* activity_ = nullptr;
    NoticeQueue* notices_ = nullptr;
    LockScreen* lock_screen_ = nullptr;
    std::vector<QWidget*> hidden_by_lock_;
};

}  // namespace ledrino::ui
