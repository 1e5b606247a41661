/*
 * Exercises the main window over a real book: which screens a role sees, moving from balance to
 * ledger, export, idle locking, theme, write lock, background building and sign-out. Each test
 * prepares the book, builds the window with make_window(), then passes the user returned by
 * sign_in() to apply_user() before selecting screens. Failures that would reach the user are
 * collected in a list by a replaced handler, so a test can require that it stays empty. The window
 * is built on the book's service and accounts, so the book is reopened only while no window
 * exists.
 */
#include <chrono>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ui/balance_screen.hpp"
#include "ui/brand.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/home_screen.hpp"
#include "ui/idle_lock.hpp"
#include "ui/ledger_screen.hpp"
#include "ui/main_window.hpp"
#include "ui/reports_screen.hpp"
#include "ui/sidebar.hpp"
#include "ui/table_models.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::ADMIN_PASSWORD;
using test::CLERK_PASSWORD;

// A book with an administrator, a read-only clerk and a till operator, and a
// few entries of 2025.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        // Users and entries are written through a command-line opening, then the book is reopened
        // as the desktop application for the tests.
        book.open(service::FrontEnd::CommandLine);
        book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa Mbuyi", "admin");
        book.accounts->create_user("lecteur", CLERK_PASSWORD, "", "lecture");
        book.accounts->create_user("caisse", CLERK_PASSWORD, "", "guichet");
        // Amounts are in hundredths: 1250000 shows as 12,500.00 in the balance.
        book.post("2025-02-03", "VTE", "411", "701", 1250000);
        book.post("2025-02-10", "BQ", "521", "411", 1000000);
        book.post("2024-12-30", "CAI", "571", "701", 5000);
        book.open_desktop();
        // The handler captures this, so the previous one is kept and put back by the destructor
        // before the fixture disappears.
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    ~MainWindowTest() override {
        // The window goes first, while the book it refers to is alive and while failures raised
        // during its teardown still reach this fixture's handler.
        window.reset();
        set_failure_handler(std::move(previous_));
    }

    // Leaves the window without a user. A test that has to change the book, its settings or its
    // lock holder does so before calling this.
    MainWindow& make_window() {
        window = std::make_unique<MainWindow>(*book.service, *book.accounts);
        window->set_notices_enabled(false);
        window->add_standard_screens();
        return *window;
    }

    // Opens the session in the accounts only. The window learns of it when the caller hands the
    // returned user to apply_user().
    domain::User sign_in(const char* name, const char* password) {
        const auto user = book.accounts->login(name, password);
        EXPECT_TRUE(user.has_value());
        return *user;
    }

    test::TestBook book;
    // Declared after the book so that it is also destroyed before it when members are released in
    // reverse order.
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> failures;

private:
    FailureHandler previous_;
};

TEST_F(MainWindowTest, SidebarShowsOnlyTheAllowedScreensWithTheirGroups) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("caisse", CLERK_PASSWORD));
    EXPECT_EQ(w.allowed_screens(), (std::vector<std::string>{"home", "help", "guichet"}));
    EXPECT_EQ(w.sidebar()->visible_keys(), (std::vector<std::string>{"home", "help", "guichet"}));
    // Empty groups lose their header.
    EXPECT_EQ(w.sidebar()->visible_headers(), (std::vector<QString>{"ACCUEIL", "SAISIE"}));
    EXPECT_EQ(w.sidebar()->first_marker_text(), "—  DÉBUT DU MENU  —");
    EXPECT_EQ(w.sidebar()->last_marker_text(), "—  FIN DU MENU  —");
    // A screen the user may not see is refused silently.
    EXPECT_FALSE(w.select_screen("balance"));
    // The refusal comes before construction: a forbidden screen is never built, not merely kept
    // hidden.
    EXPECT_FALSE(w.host().is_built("balance"));
    EXPECT_TRUE(w.select_screen("home"));

    // Collapsing shortens the marker text and drops the group headers, even for groups that still
    // have screens.
    w.sidebar()->set_collapsed(true);
    EXPECT_EQ(w.sidebar()->first_marker_text(), "•••");
    EXPECT_TRUE(w.sidebar()->visible_headers().empty());
}

TEST_F(MainWindowTest, ReadOnlyUserGetsTheReportsWithoutTheJournalAndDisabledIdentity) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("lecteur", CLERK_PASSWORD));
    EXPECT_TRUE(w.is_allowed("reports"));
    EXPECT_FALSE(w.is_allowed("users"));
    ASSERT_TRUE(w.select_screen("reports"));
    auto* reports = dynamic_cast<ReportsScreen*>(w.host().built("reports"));
    ASSERT_NE(reports, nullptr);
    // Rights apply inside a screen too: the reports screen is allowed as a whole, yet this role
    // loses one of its panels.
    EXPECT_FALSE(reports->panel_visible("journal"));
    EXPECT_TRUE(reports->panel_visible("ledger"));
    EXPECT_TRUE(reports->panel_visible("balance"));

    ASSERT_TRUE(w.select_screen("home"));
    auto* home = dynamic_cast<HomeScreen*>(w.host().built("home"));
    // The button is found by its visible label, so changing that text makes the ASSERT below fail.
    QPushButton* save = nullptr;
    for (auto* button : home->findChildren<QPushButton*>())
        if (button->text() == "Enregistrer l'identité") save = button;
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), padlock_sign() +
                                   " Indisponible — réservé à l'administrateur (paramétrage & "
                                   "plan comptable).");
    EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindowTest, BalanceDrillsDownToTheAccountLedger) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("awa", ADMIN_PASSWORD));
    ASSERT_TRUE(w.select_screen("balance"));
    auto* balance = dynamic_cast<BalanceScreen*>(w.host().built("balance"));
    ASSERT_NE(balance, nullptr);
    // 2025 only (the year chosen in the header, newest first): 411, 521, 701 and the totals.
    EXPECT_EQ(w.year(), 2025);
    // The entry of 2024-12-30 must stay out, otherwise account 571 would add a fifth row.
    RowsModel* model = balance->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(0, 0).data().toString(), "411");
    // Account 411 receives 1,250,000 and gives back 1,000,000 hundredths, which leaves 250,000,
    // shown as 2,500.00. The last row totals 1,250,000 + 1,000,000 = 2,250,000, shown as
    // 22,500.00.
    EXPECT_EQ(model->index(0, 2).data().toString(), "12,500.00");
    EXPECT_EQ(model->index(0, 4).data().toString(), "2,500.00");
    EXPECT_EQ(model->index(3, 2).data().toString(), "22,500.00");
    EXPECT_TRUE(model->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);

    // Row 0 is account 411, and opening it must both switch screens and carry that account to the
    // ledger.
    balance->open_row(0);
    EXPECT_EQ(w.current_screen(), "ledger");
    auto* ledger = dynamic_cast<LedgerScreen*>(w.host().built("ledger"));
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->account(), "411");
    auto* lines = ledger->model();
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->index(0, 0).data().toString(), "2025-02-03");
    EXPECT_EQ(lines->index(1, 7).data().toString(), "2,500.00");  // running balance
    EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindowTest, BalanceExportsThroughItsMenuToTheChosenFile) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("awa", ADMIN_PASSWORD));
    ASSERT_TRUE(w.select_screen("balance"));
    auto* balance = dynamic_cast<BalanceScreen*>(w.host().built("balance"));
    auto* bar = balance->findChild<ExportBar*>();
    ASSERT_NE(bar, nullptr);
    QString suggested;
    const QString target = QString::fromStdString((book.dir.path() / "sortie.csv").string());
    // Stands in for the file dialog: it records the proposed name and answers with a path inside
    // the book's temporary directory.
    set_save_path_prompt([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return target;
    });
    // The menu opens under the button; the keyboard picks its third entry (CSV).
    QTimer::singleShot(50, [] {
        QWidget* menu = QApplication::activePopupWidget();
        // Without a popup the keys have no target. The test then fails on the missing file instead
        // of crashing here.
        if (!menu) return;
        for (int i = 0; i < 3; ++i) QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The timer is armed before this click because an open menu can hold the click in its own
    // event loop, where only a timer can still press keys. The 100 ms wait covers the 50 ms timer
    // if the click returns at once.
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    QTest::qWait(100);
    // The prompt captures local variables by reference, so it must be removed before the test
    // ends.
    set_save_path_prompt(nullptr);
    EXPECT_EQ(suggested, "balance_2025.csv");
    ASSERT_TRUE(std::filesystem::exists(target.toStdString()));
    EXPECT_TRUE(bar->status()->text().startsWith(QStringLiteral("✓ Fichier écrit : ")));
    EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindowTest, PostingChangesTheRenderKeySoTheScreenReloadsAtItsNextDisplay) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("awa", ADMIN_PASSWORD));
    ASSERT_TRUE(w.select_screen("balance"));
    auto* balance = dynamic_cast<BalanceScreen*>(w.host().built("balance"));
    ASSERT_EQ(balance->model()->rowCount(), 4);
    // Leaving for another screen makes the later selection a new display, which is when a changed
    // book is noticed. The posting touches 571 and 701, but 701 already has a row, so the count
    // goes from 4 to 5.
    ASSERT_TRUE(w.select_screen("help"));
    book.post("2025-03-01", "CAI", "571", "701", 300);
    ASSERT_TRUE(w.select_screen("balance"));
    EXPECT_EQ(balance->model()->rowCount(), 5);  // 571 appeared
}

TEST_F(MainWindowTest, IdleLimitLocksAndOnlyAPasswordUnlocks) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("lecteur", CLERK_PASSWORD));
    w.show();
    auto clock = std::chrono::steady_clock::now();
    // The clock is read through a reference, so advancing the local variable moves the window's
    // time without waiting. touch() then restarts the idle period on this clock.
    w.activity()->set_clock([&] { return clock; });
    w.activity()->touch();
    clock += std::chrono::minutes(4);
    w.check_idle();
    EXPECT_FALSE(w.locked());  // the book's default limit is 5 minutes
    // The total is now exactly 5 minutes, and the limit is inclusive: reaching it locks.
    clock += std::chrono::minutes(1);
    w.check_idle();
    ASSERT_TRUE(w.locked());
    EXPECT_FALSE(w.isVisible());

    LockScreen* veil = w.lock_screen();
    // Activity does not unlock.
    QTest::mouseMove(veil, QPoint(10, 10));
    QTest::keyClick(veil, Qt::Key_A);
    QTest::mouseClick(veil, Qt::LeftButton);
    EXPECT_TRUE(w.locked());
    // Neither do wrong passwords, nor an empty one.
    for (const char* wrong : {"", "mauvais", "Kinshasa-Gombe-2024"}) {
        // Each refusal must also empty the field, so the next password does not start from the
        // wrong one.
        veil->password_field()->setText(wrong);
        veil->submit();
        EXPECT_TRUE(w.locked()) << wrong;
        EXPECT_EQ(veil->message(), "Mot de passe incorrect.");
        EXPECT_TRUE(veil->password_field()->text().isEmpty());
    }
    // An administrator's password lifts the veil of another user.
    veil->password_field()->setText(ADMIN_PASSWORD);
    veil->submit();
    EXPECT_FALSE(w.locked());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, IdleLimitZeroNeverLocks) {
    // The setting is changed through a command-line opening and the book reopened before the
    // window is built, so the window starts with the limit already at zero.
    book.open(service::FrontEnd::CommandLine);
    book.accounts->set_idle_lock_minutes(std::int64_t{0});
    book.open_desktop();
    MainWindow& w = make_window();
    w.apply_user(sign_in("lecteur", CLERK_PASSWORD));
    auto clock = std::chrono::steady_clock::now();
    w.activity()->set_clock([&] { return clock; });
    // Ten hours is far beyond the default limit of 5 minutes, so only the zero setting can explain
    // the absence of a lock.
    clock += std::chrono::hours(10);
    w.check_idle();
    EXPECT_FALSE(w.locked());
}

TEST_F(MainWindowTest, ThemeSwitchIsStoredInTheBook) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("awa", ADMIN_PASSWORD));
    // The starting theme is not fixed here, so the test compares with whatever was active instead
    // of naming one.
    const auto before = current_theme();
    w.switch_theme();
    EXPECT_NE(current_theme(), before);
    // Reopening the book must not happen under a live window. Reading the setting after the
    // reopening shows that it was stored, not just held in memory.
    window.reset();
    book.open_desktop();
    EXPECT_EQ(theme_from_setting(book.service->config().get_string("theme")), current_theme());
    EXPECT_EQ(book.service->config().get_string("theme"),
              current_theme() == ThemeKind::Blue ? "Dark_mode" : "light");
}

}  // namespace
}  // namespace ledrino::ui

namespace ledrino::ui {
namespace {

TEST_F(MainWindowTest, WriteLockPillNamesTheOtherWriter) {
    // Another workstation on the same folder signed in first and writes.
    service::LedrinoService other(book.options(service::FrontEnd::Desktop));
    // A second service with its own accounts on the same book options plays the other workstation.
    // It must hold the lock before the window gets its user, or that user could take it first.
    service::UserAccounts other_accounts(other);
    ASSERT_TRUE(other_accounts.login("awa", ADMIN_PASSWORD).has_value());
    ASSERT_TRUE(other.enable_locking("awa"));

    MainWindow& w = make_window();
    w.apply_user(sign_in("lecteur", CLERK_PASSWORD));
    EXPECT_TRUE(w.pill_text().endsWith(" awa édite — file d'attente"))
        << w.pill_text().toStdString();

    // Once the other signs out, the next heartbeat takes the lock.
    other_accounts.logout();
    // Called by hand in place of the periodic timer, so the change of holder is seen without
    // waiting.
    w.lock_tick();
    EXPECT_EQ(w.pill_text(), "✎ Vous éditez");
    EXPECT_TRUE(book.service->holds_lock());
}

}  // namespace
}  // namespace ledrino::ui

namespace ledrino::ui {
namespace {

TEST_F(MainWindowTest, BackgroundBuildTakesTheAllowedScreensAndOnlyLogsFailures) {
    MainWindow& w = make_window();
    int logged = 0;
    const auto previous_logger = set_failure_logger([&](std::exception_ptr) { ++logged; });
    // The factory throws on purpose. The count of one below proves that the build was attempted,
    // and not attempted again on later rounds.
    w.add_screen("journaux", []() -> Screen* { throw std::runtime_error("écran cassé"); });
    w.apply_user(sign_in("lecteur", CLERK_PASSWORD));
    // Each call handles one screen and returns false when none is left, so a failed screen has to
    // count as handled or this loop would not end.
    while (w.build_next_in_background()) {
    }
    // The logger refers to the local counter, so it is replaced before that variable goes out of
    // scope.
    set_failure_logger(previous_logger);
    EXPECT_EQ(logged, 1);
    EXPECT_TRUE(failures.empty());  // no dialog for a background build
    for (const char* key : {"reports", "ledger", "balance", "statements", "help", "home"})
        EXPECT_TRUE(w.host().is_built(key)) << key;
    EXPECT_FALSE(w.host().is_built("journaux"));
    EXPECT_FALSE(w.host().is_built("users"));  // not allowed
}

TEST_F(MainWindowTest, SignOutHidesTheWindowAndReleasesTheUser) {
    MainWindow& w = make_window();
    w.apply_user(sign_in("awa", ADMIN_PASSWORD));
    w.show();
    ASSERT_TRUE(w.select_screen("users"));
    bool cancelled = false;
    // Connected before signing out, so the signal cannot be missed whenever the sign-in window is
    // closed.
    QObject::connect(&w, &MainWindow::signInCancelled, [&] { cancelled = true; });
    w.sign_out(false);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(book.service->current_user().has_value());
    EXPECT_FALSE(book.service->locking_enabled());
    // The sign-in window is open; closing it ends the application.
    QWidget* login = QApplication::activeModalWidget();
    // If no modal window is active, the sign-in window is looked up among the visible top-level
    // ones by its object name.
    if (!login)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == "loginWindow") login = top;
    ASSERT_NE(login, nullptr);
    login->close();
    // Lets the events queued by the closing run before the flag is read.
    QApplication::processEvents();
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace ledrino::ui
