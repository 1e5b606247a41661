/*
 * Runs the application's main window for the length of a session: header, sidebar, stacked screens
 * and footer, around one signed-in user. Signing in goes from start_sign_in() through
 * on_signed_in() to apply_user(), which sets user_, starts the timers and recomputes allowed_, the
 * list that select_screen() checks before it shows a screen. Three timers then drive the
 * write-lock heartbeat, the inactivity check and the building of screens ahead of use; their slots
 * return early during shutdown or while a password derivation runs. Most user actions and timer
 * work pass through run_guarded(). Signing out hides the window and opens the sign-in dialog
 * again, while the screens already built are kept for the next user.
 */
#include "ui/main_window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "service/backups.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "service/user_accounts.hpp"
#include "ui/brand.hpp"
#include "ui/chain_check.hpp"
#include "ui/derivation_pump.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/idle_lock.hpp"
#include "ui/ledger_screen.hpp"
#include "ui/login_window.hpp"
#include "ui/notice_queue.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/recovery_codes_dialog.hpp"
#include "ui/screen_kit.hpp"
#include "ui/screen_table.hpp"
#include "ui/sidebar.hpp"

namespace ledrino::ui {
namespace {

// Delay given to the notice queue with the recovery-code question; the other notices are posted
// without one.
constexpr int RECOVERY_NOTICE_MS = 1500;
// The normal tooltip of the pill. update_pill() starts from it on each call, so a tooltip set for
// a blocked state disappears once the cause is gone.
constexpr const char* LOCK_PILL_TOOLTIP =
    "Verrou d'écriture : un seul utilisateur écrit à la fois. Quand un autre édite, vos "
    "saisies sont mises en file d'attente puis appliquées automatiquement (numéros "
    "réattribués) à la fin.";

}  // namespace

// The order matters: the three build functions create the widgets that the shortcuts, the theme
// and update_header() use further down. Nobody is signed in yet, so user_ is empty and the timers
// are created but not started; apply_user() starts them.
MainWindow::MainWindow(service::LedrinoService& service, service::UserAccounts& accounts,
                       QWidget* parent)
    : QMainWindow(parent),
      service_(service),
      accounts_(accounts),
      sidebar_width_(SIDEBAR_DEFAULT_WIDTH) {
    setWindowTitle(QStringLiteral("Ledrino — Comptabilité SYSCOHADA"));
    setWindowIcon(brand_icon());
    resize(1180, 820);
    setMinimumSize(980, 700);

    central_ = new QWidget(this);
    central_->setObjectName("content");
    auto* column = new QVBoxLayout(central_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central_);
    build_header();
    build_body();
    build_footer();

    // Runs for a screen once it is built, whether the user opened it or the background queue did.
    // It gates the buttons for the user of that moment; apply_user() gates them again when the
    // user changes.
    host_.on_built = [this](const std::string&, Screen* screen) {
        stack_->addWidget(screen);
        // Every button of a screen answers Enter once it has the focus.
        for (QPushButton* button : screen->findChildren<QPushButton*>()) click_on_enter(button);
        gate_widgets(screen, user_);
    };

    lock_timer_ = new QTimer(this);
    // Only a starting value: apply_user() restarts this timer with the interval the service gives.
    lock_timer_->setInterval(LOCK_HEARTBEAT_MS);
    connect(lock_timer_, &QTimer::timeout, this, [this] { lock_tick(); });
    idle_timer_ = new QTimer(this);
    idle_timer_->setInterval(IDLE_CHECK_MS);
    connect(idle_timer_, &QTimer::timeout, this, [this] { run_guarded([&] { check_idle(); }); });
    build_timer_ = new QTimer(this);
    build_timer_->setInterval(BACKGROUND_BUILD_MS);
    connect(build_timer_, &QTimer::timeout, this, [this] {
        // Returning here leaves the timer running, so the build is merely put off to a later tick.
        // The timer stops only when the queue has nothing left to build.
        if (shutting_down_ || derivation_running() || locked()) return;
        if (!build_next_in_background()) build_timer_->stop();
    });
    // F5 recomputes the visible screen; Ctrl+F looks for a screen.
    auto* refresh_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 goes through the button's click, so the key and the button share one path, including the
    // header update.
    connect(refresh_key, &QShortcut::activated, refresh_button_, &QToolButton::click);
    auto* find_key = new QShortcut(QKeySequence::Find, this);
    connect(find_key, &QShortcut::activated, this, [this] { sidebar_->focus_filter(); });
    activity_ = new ActivityWatch(this);
    // The test given to the queue is true while the window is locked, hidden or behind a modal
    // dialog, moments when a message box of this window would be out of place.
    notices_ = new NoticeQueue(
        [this] { return locked() || !isVisible() || QApplication::activeModalWidget() != nullptr; },
        this);

    // Both calls need the finished frame: apply_theme() writes on theme_button_, and
    // update_header() can reach notices_ through update_pill() when the book cannot be written.
    apply_theme(theme_from_setting(service_.config().get_string("theme")));
    update_header();
}

// The lock screen is created without a parent, so Qt's child clean-up does not reach it and it is
// deleted by hand. Outside a lock the pointer is null and the delete does nothing.
MainWindow::~MainWindow() {
    shutting_down_ = true;
    activity_->stop();
    delete lock_screen_;
}

// ---------------------------------------------------------------------------
// Frame

void MainWindow::build_header() {
    auto* header = new QWidget(central_);
    header->setObjectName("header");
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setFixedHeight(58);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);

    brand_mark_ = new QLabel(header);
    brand_mark_->setPixmap(brand_mark(38, devicePixelRatioF()));
    row->addWidget(brand_mark_);
    auto* word = make_label(QString::fromUtf8(BRAND_WORD), "brand", header);
    row->addWidget(word);
    company_ = make_label(QString(), "company", header);
    // Plain text shows a company name containing something like "<b>" as typed instead of reading
    // it as markup.
    company_->setTextFormat(Qt::PlainText);
    company_->setMinimumWidth(40);
    // With the Ignored policy the length of the name does not count in the header's width: a long
    // name is cut off rather than pushing the buttons aside or widening the window. The stretch of
    // 1 gives it the space left over.
    company_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(company_, 1);

    row->addWidget(make_label(QStringLiteral("Exercice"), "muted", header));
    year_box_ = new QComboBox(header);
    year_box_->setObjectName("yearBox");
    year_box_->setMinimumWidth(84);
    // Another year means recomputing the visible screen. refresh_all() also refills this box,
    // which does not call this slot again because update_years() blocks the signals meanwhile.
    connect(year_box_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (year_box_->signalsBlocked()) return;
        run_guarded([&] { refresh_all(); });
    });
    row->addWidget(year_box_);

    refresh_button_ = new QToolButton(header);
    refresh_button_->setText(QStringLiteral("⟳"));
    refresh_button_->setProperty("role", "header");
    refresh_button_->setToolTip(
        QStringLiteral("Actualiser cet onglet (recalcul immédiat des données)."));
    connect(refresh_button_, &QToolButton::clicked, this, [this] {
        run_guarded([&] {
            // The header comes first because it may change the chosen year, which render_key()
            // reads for the refresh that follows.
            update_header();
            if (!current_.empty()) select_screen(current_, true);
        });
    });
    row->addWidget(refresh_button_);

    theme_button_ = new QToolButton(header);
    theme_button_->setObjectName("themeButton");
    theme_button_->setProperty("role", "header");
    connect(theme_button_, &QToolButton::clicked, this,
            [this] { run_guarded([&] { switch_theme(); }); });
    row->addWidget(theme_button_);

    closed_label_ = make_label(QString(), "warn", header);
    closed_label_->hide();
    row->addWidget(closed_label_);

    pill_ = make_label(QString(), "pillHolder", header);
    pill_->setObjectName("lockPill");
    pill_->setFixedHeight(24);
    pill_->setToolTip(QString::fromUtf8(LOCK_PILL_TOOLTIP));
    row->addWidget(pill_);

    user_label_ = new QLabel(header);
    user_label_->setObjectName("userLabel");
    user_label_->hide();
    row->addWidget(user_label_);
    logout_button_ = new QPushButton(QStringLiteral("Déconnexion"), header);
    logout_button_->setObjectName("logoutButton");
    logout_button_->setProperty("role", "header");
    logout_button_->hide();
    connect(logout_button_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { sign_out(true); }); });
    row->addWidget(logout_button_);

    // Header, accent line, body and footer each append themselves to the column made in the
    // constructor, so the order of the build calls is the order on screen. The cast relies on that
    // layout being a QVBoxLayout.
    static_cast<QVBoxLayout*>(central_->layout())->addWidget(header);
    auto* accent = new QFrame(central_);
    accent->setObjectName("accentLine");
    accent->setFixedHeight(2);
    static_cast<QVBoxLayout*>(central_->layout())->addWidget(accent);
}

void MainWindow::build_body() {
    auto* body = new QWidget(central_);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(body);
    sidebar_->setFixedWidth(sidebar_width_);
    row->addWidget(sidebar_);
    divider_ = new SidebarDivider(body);
    row->addWidget(divider_);
    stack_ = new QStackedWidget(body);
    stack_->setObjectName("content");
    empty_page_ = new QWidget(stack_);
    // The first page added is the current one, so the stack is blank until a screen is selected.
    // apply_tab_access() comes back to this page when the current screen is no longer allowed.
    stack_->addWidget(empty_page_);
    row->addWidget(stack_, 1);
    static_cast<QVBoxLayout*>(central_->layout())->addWidget(body, 1);

    connect(sidebar_, &Sidebar::screenChosen, this,
            [this](const QString& key) { run_guarded([&] { select_screen(utf8(key)); }); });
    connect(sidebar_, &Sidebar::collapseToggled, this, [this](bool collapsed) {
        // sidebar_width_ is left alone while collapsed, so expanding gives back the width the user
        // had chosen.
        sidebar_->setFixedWidth(collapsed ? SIDEBAR_COLLAPSED_WIDTH : sidebar_width_);
    });
    connect(divider_, &SidebarDivider::pressed, this, [this](int x) {
        // A press on the divider of a collapsed sidebar expands it first, so that the drag origin
        // below is the expanded width and not the collapsed one.
        if (sidebar_->collapsed()) {
            sidebar_->set_collapsed(false);
            sidebar_->setFixedWidth(sidebar_width_);
        }
        drag_origin_x_ = x;
        drag_origin_width_ = sidebar_->width();
    });
    connect(divider_, &SidebarDivider::dragged, this, [this](int x) {
        if (sidebar_->collapsed()) return;
        // Measured from the point of the press, not from the previous move, so clamping on the way
        // adds up no error. Pressed at x = 240 with a width of 240, then dragged to x = 300, it
        // asks for 240 + 60 = 300.
        const int wanted = drag_origin_width_ + (x - drag_origin_x_);
        // Collapsing leaves sidebar_width_ at its last accepted value. Further moves of the same
        // drag are then ignored by the test above, until a new press expands the sidebar.
        if (drag_collapses(wanted)) {
            sidebar_->set_collapsed(true);
            sidebar_->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
            return;
        }
        set_sidebar_width(wanted);
    });
    connect(divider_, &SidebarDivider::doubleClicked, this, [this] {
        sidebar_->set_collapsed(false);
        set_sidebar_width(SIDEBAR_DEFAULT_WIDTH);
    });
}

void MainWindow::set_sidebar_width(int width) {
    // The limit depends on the window's present width, so the width stored may differ from the one
    // asked for.
    sidebar_width_ = clamp_sidebar_width(width, this->width());
    sidebar_->setFixedWidth(sidebar_width_);
}

void MainWindow::build_footer() {
    auto* footer = new QWidget(central_);
    footer->setObjectName("footer");
    footer->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    row->addStretch(1);
    auto* logo = new QLabel(footer);
    logo->setPixmap(brand_mark(20, devicePixelRatioF()));
    row->addWidget(logo);
    auto* text = make_label(product_footer(), "muted", footer);
    row->addWidget(text);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(central_->layout())->addWidget(footer);
}

// ---------------------------------------------------------------------------
// Screens

void MainWindow::add_screen(const std::string& key, ScreenHost::Builder builder) {
    // Registering alone does not show a screen: the sidebar lists what apply_tab_access() derives
    // from the registered keys and the user.
    host_.add(key, std::move(builder));
    apply_tab_access();
}

void MainWindow::add_standard_screens() {
    for (const ScreenInfo& screen : SCREENS)
        if (screen.build)
            host_.add(std::string(screen.key),
                      [this, build = screen.build] { return build(*this); });
    apply_tab_access();
}

bool MainWindow::is_allowed(std::string_view key) const {
    return std::find(allowed_.begin(), allowed_.end(), key) != allowed_.end();
}

RenderKey MainWindow::render_key() const {
    // What the screen host gets to judge whether a screen is out of date: the state of the book
    // and the chosen year. Something else that changes a screen, such as the theme, needs a forced
    // refresh.
    return RenderKey{service_.book_changes(), year()};
}

bool MainWindow::select_screen(const std::string& key, bool force_refresh) {
    // On either failure the visible screen and current_ stay as they were, and the caller decides
    // on a fallback. A first selection may build the screen here, if the background queue has not
    // done so yet.
    if (!is_allowed(key)) return false;
    Screen* screen = host_.ensure_built(key);
    if (!screen) return false;
    stack_->setCurrentWidget(screen);
    current_ = key;
    sidebar_->set_active(key);
    host_.maybe_refresh(key, force_refresh, render_key());
    return true;
}

void MainWindow::open_screen(std::string_view key) {
    select_screen(std::string(key));
}

void MainWindow::open_ledger(std::string_view account_code) {
    if (!is_allowed("ledger")) return;
    if (!select_screen("ledger")) return;
    // The cast gives null if another kind of screen was registered under this key; the screen then
    // opens without going to the account.
    if (auto* ledger = dynamic_cast<LedgerScreen*>(host_.built("ledger")))
        ledger->show_account(std::string(account_code));
}

void MainWindow::apply_tab_access() {
    // Must run after each change of user_ or of the registered screens, since select_screen()
    // relies on allowed_ being current.
    allowed_ = ui::allowed_screens(user_, host_.keys());
    sidebar_->set_screens(allowed_);
    if (!current_.empty()) sidebar_->set_active(current_);
    if (!current_.empty() && !is_allowed(current_)) {
        // The blank page goes up before a replacement is tried, so a screen the user may not see
        // is gone even if no other is allowed or the replacement fails to build.
        current_.clear();
        stack_->setCurrentWidget(empty_page_);
        if (!allowed_.empty()) select_screen(allowed_.front());
    }
}

bool MainWindow::build_next_in_background() {
    while (!build_queue_.empty() && !shutting_down_) {
        const std::string key = build_queue_.front();
        // Taken off the queue before the build, so a screen that fails is not tried again at each
        // tick. It can still be built when the user selects it.
        build_queue_.erase(build_queue_.begin());
        // Access is checked again because the user may have changed since the queue was filled.
        // Skipped keys cost no tick: the loop goes on to the first one worth building, and true
        // means that one was tried, not that it succeeded.
        if (host_.is_built(key) || !is_allowed(key)) continue;
        // A failure here is written down; the queue goes on.
        LogOnlyScope log_only;
        host_.ensure_built(key);
        return true;
    }
    return false;
}

std::string MainWindow::landing() const {
    return landing_screen(user_, is_first_run(service_.company()), allowed_);
}

// ---------------------------------------------------------------------------
// Header

int MainWindow::year() const {
    bool ok = false;
    // An empty box gives an empty text, which does not convert, so today's year is used; this
    // happens before the first update_years().
    const int chosen = year_box_->currentText().toInt(&ok);
    if (ok) return chosen;
    return static_cast<int>(service_.today().year());
}

void MainWindow::update_years() {
    const int kept = year_box_->count() ? year() : 0;
    std::vector<int> years = service_.years();
    // Sorting through reverse iterators puts the latest year first. With 2022, 2023 and 2024 in
    // the book and 2023 chosen, the box reads 2024, 2023, 2022 and index 1 is selected again. If
    // the chosen year is gone, index 0, the latest, is taken.
    std::sort(years.rbegin(), years.rend());
    if (years.empty()) years.push_back(static_cast<int>(service_.today().year()));
    // Clearing and filling the box would otherwise emit currentIndexChanged, whose slot calls
    // refresh_all() and so comes back here.
    const QSignalBlocker block(year_box_);
    year_box_->clear();
    for (int y : years) year_box_->addItem(QString::number(y));
    const int index = kept ? year_box_->findText(QString::number(kept)) : -1;
    year_box_->setCurrentIndex(index >= 0 ? index : 0);
}

void MainWindow::update_header() {
    const std::string company = service_.company();
    company_->setText(company.empty() ? QString() : QStringLiteral("  ·  ") + qs(company));
    company_->setToolTip(qs(company));
    update_years();
    // Closed years come with the year-end closing; until then nothing is closed.
    closed_label_->clear();
    closed_label_->hide();
    update_pill();
}

void MainWindow::update_pill() {
    QString text;
    const char* role = "pillHolder";
    QString tooltip = QString::fromUtf8(LOCK_PILL_TOOLTIP);
    // The order of the cases is a ranking: a lost book file outweighs a lock still held, since
    // nothing can be saved either way. A lock failure comes next, and "another user is editing" is
    // what remains.
    if (service_.book_file_lost()) {
        text = QStringLiteral("⚠ Livre introuvable — rien n'est enregistré");
        tooltip = QStringLiteral(
                      "Le fichier du livre a été supprimé, déplacé ou remplacé pendant que "
                      "Ledrino était ouvert :\n%1\nPlus rien ne peut y être enregistré.")
                      .arg(qs(service_.database_path().string()));
        role = "pillBlocked";
    } else if (service_.locking_enabled() && !service_.holds_lock() &&
               !service_.lock_failure().empty()) {
        text = QStringLiteral("⚠ Lecture seule — dossier non modifiable");
        tooltip = QStringLiteral(
                      "Le dossier des données n'accepte pas l'écriture :\n%1\nRien ne peut être "
                      "enregistré tant que cela dure ; le verrou est retenté toutes les %2 s.")
                      .arg(qs(service_.data_dir().string()))
                      .arg(service_.lock_heartbeat_interval().count() / 1000);
        role = "pillBlocked";
    } else if (service_.holds_lock()) {
        text = QStringLiteral("✎ Vous éditez");
        if (const auto pending = service_.pending_writes(); pending > 0)
            text += QStringLiteral("  ·  %1 en attente").arg(pending);
    } else {
        const auto holder = service_.current_lock_holder();
        text = emoji_or(U'\U0001F441', QStringLiteral("◉")) +
               QStringLiteral(" %1 édite — file d'attente")
                   .arg(holder ? qs(*holder) : QStringLiteral("un autre utilisateur"));
        role = "pillQueue";
    }
    pill_->setText(text);
    pill_->setToolTip(tooltip);
    pill_->setProperty("role", role);
    // Qt does not re-evaluate style sheet rules by itself when a dynamic property changes, so the
    // new role would not show without this.
    repolish(pill_);
    if (std::string_view(role) == "pillBlocked") tell_write_blocked();
}

void MainWindow::tell_write_blocked() {
    // Once per cause and process: the pill keeps saying it afterwards.
    const bool lost = service_.book_file_lost();
    // The cause is marked before the next test, so one met while notices are off counts as told
    // and is not announced later.
    if (!notices_shown_.insert(lost ? "book-lost" : "folder-read-only").second) return;
    if (!notices_enabled_) return;
    notices_->post([this, lost] {
        const QString text =
            lost ? QStringLiteral(
                       "Le fichier du livre a été supprimé, déplacé ou remplacé pendant que "
                       "Ledrino était ouvert :\n%1\n\nPlus rien ne peut y être enregistré. "
                       "Fermez Ledrino, remettez le fichier en place, puis rouvrez-le.")
                       .arg(qs(service_.database_path().string()))
                 : QStringLiteral(
                       "Le dossier des données n'accepte plus l'écriture :\n%1\n\nLe verrou "
                       "d'écriture ne peut pas être tenu : rien ne peut être enregistré tant "
                       "que le dossier reste protégé ou plein.")
                       .arg(qs(service_.data_dir().string()));
        QMessageBox::warning(this, QStringLiteral("Enregistrement impossible"), text);
    });
}

QString MainWindow::pill_text() const {
    return pill_->text();
}

void MainWindow::update_user_label() {
    if (!user_) {
        user_label_->hide();
        logout_button_->hide();
        return;
    }
    const QString display = qs(user_->display_name);
    const QString name = qs(user_->username);
    user_label_->setText(display.isEmpty() ? name : display);
    // The three values go into one arg() call, which replaces them in a single pass: a name that
    // itself contains "%2" is left as it is.
    user_label_->setToolTip(
        QStringLiteral("%1 (%2) · %3")
            .arg(display.isEmpty() ? name : display, name, qs(user_->role_label())));
    user_label_->show();
    logout_button_->show();
}

void MainWindow::refresh_all() {
    update_header();
    if (!current_.empty()) host_.maybe_refresh(current_, true, render_key());
}

// ---------------------------------------------------------------------------
// Users

void MainWindow::apply_user(const domain::User& user) {
    // Set before everything else, because the label, the access list, the gating and the notices
    // below all read user_.
    user_ = user;
    update_user_label();
    activity_->start();
    idle_timer_->start();
    {
        // Single-writer mode for this user; a failure leaves the book read-only
        // for this process, which the pill shows.
        LogOnlyScope log_only;
        // Comes before the first lock_tick(), which is called directly below so that the pill is
        // right at once instead of after a whole interval.
        run_guarded([&] { service_.enable_locking(user.username); });
    }
    lock_timer_->start(static_cast<int>(service_.lock_heartbeat_interval().count()));
    lock_tick();
    apply_tab_access();
    // What a screen shows may depend on who looks (tiles, panels): all reload.
    host_.invalidate_all();
    // These screens were gated for an earlier user, or for none, when they were built.
    for (const auto& key : host_.built_keys()) gate_widgets(host_.built(key), user_);
    // The queue is filled only at the first sign-in. build_timer_ is not stopped by sign_out(), so
    // an unfinished queue simply carries on.
    if (!background_started_) {
        background_started_ = true;
        build_queue_ = background_build_queue(allowed_, host_.built_keys());
        build_timer_->start();
    }
    queue_sign_in_notices();
}

void MainWindow::start_sign_in() {
    auto* login = new LoginWindow(accounts_);
    login->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is not modal: start_sign_in() returns at once and the outcome arrives here.
    // Without a signed-in user the main window is left untouched and only the signal goes out.
    connect(login, &QDialog::finished, this, [this, login](int result) {
        if (result != QDialog::Accepted || !login->user()) {
            Q_EMIT signInCancelled();
            return;
        }
        // A copy, because the dialog deletes itself once closed while the sign-in still needs the
        // user.
        const domain::User user = *login->user();
        run_guarded([&] { on_signed_in(user); });
    });
    login->show();
}

void MainWindow::on_signed_in(const domain::User& user) {
    const bool first = !first_user_applied_;
    first_user_applied_ = true;
    apply_user(user);
    // An automatic copy of the book when one is due; a failure is only logged.
    bool copied = false;
    {
        LogOnlyScope log_only;
        // If the backup throws, copied stays false and the sign-in goes on.
        run_guarded([&] { copied = service::Backups(service_).maybe_auto_backup().has_value(); });
    }
    // After a change of user, the current screen may still hold what the previous one saw. At the
    // first sign-in a refresh is needed only if a copy was made.
    if (!first || copied) refresh_all();
    update_header();
    const std::string target = landing();
    show();
    raise();
    activateWindow();
    if (!select_screen(target) && !allowed_.empty()) select_screen(allowed_.front());
    Q_EMIT signedIn();
}

void MainWindow::sign_out(bool ask) {
    if (ask && !ask_yes_no(this, QStringLiteral("Déconnexion"),
                           QStringLiteral("Se déconnecter et changer d'utilisateur ?")))
        return;
    // Windows opened during the session are closed while the user is still signed in. The lock
    // screen is spared because unlock() or the destructor disposes of it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible() && window != lock_screen_) window->close();
    lock_timer_->stop();
    idle_timer_->stop();
    activity_->stop();
    accounts_.logout();
    user_.reset();
    update_user_label();
    hide();
    start_sign_in();
}

void MainWindow::queue_sign_in_notices() {
    if (!notices_enabled_ || !user_ || !user_->is_admin()) return;
    const std::string username = user_->username;
    // A chain broken outside the application, told to each administrator once.
    // The verification walks the whole book, a part at a time between events.
    if (notices_shown_.insert("integrity:" + username).second)
        check_chain_in_parts(service_, this, [this, username](const data::ChainStatus& chain) {
            // Also ensures that broken_at holds a value when the message below reads it.
            if (chain.ok || !chain.broken_at || shutting_down_) return;
            notices_->post([this, username, chain] {
                // The notice may come up long after it was posted; by then someone else may be
                // signed in, or nobody.
                if (!user_ || user_->username != username) return;
                QMessageBox::warning(
                    this, QStringLiteral("Intégrité du livre"),
                    QStringLiteral(
                        "La chaîne d'intégrité des écritures est rompue à l'écriture n°%1 : "
                        "elle a été modifiée ou supprimée hors de l'application (%2 "
                        "écriture(s) intacte(s) avant elle).\n\nLa commande « ledrino "
                        "integrite » détaille ce qui a changé. Faites vérifier le livre avant "
                        "de poursuivre la saisie.")
                        .arg(*chain.broken_at)
                        .arg(chain.checked));
            });
        });
    // Asked at most once per administrator and process, whatever the answer. The number of codes
    // left is read only when the notice comes up, so codes generated in the meantime prevent the
    // question.
    if (!notices_shown_.insert("recovery:" + username).second) return;
    notices_->post(
        [this, username] {
            if (!user_ || user_->username != username) return;
            std::int64_t available = 0;
            try {
                available = accounts_.recovery_available(username);
            } catch (...) {
                available = 0;  // unreadable: offer them all the same
            }
            if (available > 0) return;
            if (!ask_yes_no(this, QStringLiteral("Sécurité du compte"),
                            QStringLiteral(
                                "Votre compte administrateur n'a aucun code de récupération.\n\n"
                                "Sans code, un mot de passe oublié ne pourra pas être réinitialisé "
                                "hors ligne (ni après un blocage). En générer maintenant ?")))
                return;
            run_guarded([&] { show_recovery_codes(this, accounts_.generate_recovery_codes()); });
        },
        RECOVERY_NOTICE_MS);
}

// ---------------------------------------------------------------------------
// Write lock, inactivity lock

void MainWindow::lock_tick() {
    // The timer can fire in the middle of a password derivation; this tick is then skipped and the
    // next one does the work.
    if (shutting_down_ || derivation_running()) return;
    // A failing heartbeat is written down; the timer keeps running.
    LogOnlyScope log_only;
    run_guarded([&] {
        const service::LockTick tick = service_.lock_tick();
        // Queued writes that have just been applied change the book, so the visible screen is
        // recomputed.
        if (tick.applied > 0) refresh_all();
    });
    // Also after a failed heartbeat: the pill says what is true now.
    run_guarded([&] { update_pill(); });
}

void MainWindow::check_idle() {
    // Without the test on the derivation, the window could lock while a password is still being
    // worked out.
    if (shutting_down_ || !user_ || locked() || derivation_running()) return;
    if (idle_limit_reached(activity_->idle(), accounts_.idle_lock_minutes())) lock_now();
}

void MainWindow::lock_now() {
    if (locked() || !user_) return;
    hidden_by_lock_.clear();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) {
            // Only windows visible now are noted, so unlock() brings back exactly these and leaves
            // those already hidden alone. The lock screen is created after the loop and so is not
            // among them.
            hidden_by_lock_.push_back(window);
            window->hide();
        }
    hide();
    const QString who = qs(user_->display_name.empty() ? user_->username : user_->display_name);
    lock_screen_ = new LockScreen(
        [this](const QString& password) {
            // Must live until verify_unlock() has returned, so that the whole password check falls
            // within the scope.
            DerivationScope pump;
            return accounts_.verify_unlock(utf8(password));
        },
        who);
    connect(lock_screen_, &LockScreen::unlocked, this, [this] { unlock(); });
    lock_screen_->showFullScreen();
}

void MainWindow::unlock() {
    if (!lock_screen_) return;
    lock_screen_->hide();
    // unlock() is called from a signal of the lock screen itself, so deleting it on the spot would
    // destroy an object still running its own code; deleteLater() waits for the event loop.
    lock_screen_->deleteLater();
    lock_screen_ = nullptr;
    show();
    for (QWidget* window : hidden_by_lock_) window->show();
    hidden_by_lock_.clear();
    raise();
    activateWindow();
    // The time spent locked would otherwise count as idle, and the next check_idle() could lock
    // the window again at once.
    activity_->touch();
    // Forced, so the screen is recomputed on return whatever its render key says.
    if (!current_.empty()) run_guarded([&] { select_screen(current_, true); });
}

// ---------------------------------------------------------------------------
// Theme, shut-down

void MainWindow::apply_theme(ThemeKind kind) {
    set_current_theme(kind);
    qApp->setStyleSheet(style_sheet(palette_of(kind)));
    // Blue is the dark theme. The button shows the theme a click leads to: a sun while dark, a
    // moon while light.
    const bool dark = kind == ThemeKind::Blue;
    theme_button_->setText(dark ? QStringLiteral("☀") : QStringLiteral("☾"));
    theme_button_->setToolTip(dark ? QStringLiteral("Passer au thème clair")
                                   : QStringLiteral("Passer au thème bleu (sombre)"));
}

void MainWindow::switch_theme() {
    const ThemeKind next = current_theme() == ThemeKind::Blue ? ThemeKind::Light : ThemeKind::Blue;
    // Applied before it is saved, so if saving fails the new theme still holds for this session.
    apply_theme(next);
    service_.config().set("theme", std::string(theme_setting(next)));
    service_.save_config();
    // The render key does not include the theme, hence the forced refresh; only the visible screen
    // gets it here.
    if (!current_.empty()) host_.maybe_refresh(current_, true, render_key());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Set first, so a slot or a finished chain check that still arrives returns without touching
    // the window. Notices still waiting are dropped for the same reason.
    shutting_down_ = true;
    lock_timer_->stop();
    idle_timer_->stop();
    build_timer_->stop();
    notices_->clear();
    activity_->stop();
    QMainWindow::closeEvent(event);
}

}  // namespace ledrino::ui
