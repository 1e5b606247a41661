// The desktop driven as a person drives it: keys typed where the keyboard
// goes (no widget named, so the grab, the popups and the focus decide), mouse
// clicks on what is shown. Run with LEDRINO_UI_SHOTS=<folder> to also keep a
// picture of each state for a person to look at.
#include <sys/resource.h>

#include <ctime>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/brand.hpp"
#include "ui/desktop.hpp"
#include "ui/failure_guard.hpp"
#include "ui/idle_lock.hpp"
#include "ui/ledger_screen.hpp"
#include "ui/location_dialogs.hpp"
#include "ui/login_window.hpp"
#include "ui/main_window.hpp"
#include "ui/sidebar.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui/users_screen.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::ADMIN_PASSWORD;
using test::CLERK_PASSWORD;

// Keeps a picture of the widget when LEDRINO_UI_SHOTS names a folder.
void shot(QWidget& widget, const std::string& name) {
    const char* folder = std::getenv("LEDRINO_UI_SHOTS");
    if (!folder) return;
    std::filesystem::create_directories(folder);
    QApplication::processEvents();
    widget.grab().save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
}

using test::press;
using test::type;

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() {
        book.open(service::FrontEnd::CommandLine);
        book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa Mbuyi", "admin");
        book.accounts->create_user("lecteur", CLERK_PASSWORD, "", "lecture");
        book.post("2025-02-03", "VTE", "411", "701", 1250000);
        book.post("2025-02-10", "BQ", "521", "411", 1000000);
        book.post("2025-03-01", "CAI", "571", "701", 48000);
        book.open_desktop();
        qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Blue)));
        previous_ = set_failure_handler([this](std::exception_ptr failure, bool) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
        });
    }
    ~DesktopTest() override {
        window.reset();
        set_failure_handler(std::move(previous_));
    }

    // The main window of a signed-in administrator, shown and active.
    MainWindow& open_window(QSize size = {1180, 820}) {
        const auto user = book.accounts->login("awa", ADMIN_PASSWORD);
        EXPECT_TRUE(user.has_value());
        window = std::make_unique<MainWindow>(*book.service, *book.accounts);
        window->set_notices_enabled(false);
        window->add_standard_screens();
        window->apply_user(*user);
        window->resize(size);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->select_screen("home");
        return *window;
    }

    QString focused_name() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    test::TestBook book;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> failures;

private:
    FailureHandler previous_;
};

// ---------------------------------------------------------------------------
// Inactivity lock

TEST_F(DesktopTest, LockScreenTakesTheTypedPasswordAndEnterUnlocks) {
    MainWindow& w = open_window();
    w.lock_now();
    LockScreen* veil = w.lock_screen();
    ASSERT_NE(veil, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(veil));
    QTest::qWait(150);  // the veil takes the keyboard 60 ms after it shows

    type(QStringLiteral("pas-le-bon"));
    EXPECT_EQ(veil->password_field()->text(), QStringLiteral("pas-le-bon"));
    shot(*veil, "lock-typed.png");
    press(Qt::Key_Return);
    EXPECT_TRUE(w.locked());
    EXPECT_EQ(veil->message(), QStringLiteral("Mot de passe incorrect."));
    EXPECT_TRUE(veil->password_field()->text().isEmpty());

    // Mouse and keys elsewhere do not lift it; the right password and Enter do.
    QTest::mouseMove(veil, QPoint(10, 10));
    type(QString::fromUtf8(ADMIN_PASSWORD));
    press(Qt::Key_Return);
    EXPECT_FALSE(w.locked());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(DesktopTest, LockScreenButtonSubmitsWhatWasTyped) {
    MainWindow& w = open_window();
    w.lock_now();
    LockScreen* veil = w.lock_screen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(veil));
    QTest::qWait(150);
    type(QString::fromUtf8(ADMIN_PASSWORD));
    QPushButton* button = nullptr;
    for (auto* candidate : veil->findChildren<QPushButton*>())
        if (candidate->text() == QStringLiteral("Déverrouiller")) button = candidate;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(w.locked());
}

// ---------------------------------------------------------------------------
// Sign-in

TEST_F(DesktopTest, EnterAfterANewNameMovesToThePasswordEvenWithTheListOpen) {
    book.accounts->remembered_names().remember_username("awa");
    LoginWindow login(*book.accounts);
    login.show();
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    // The remembered name is filled in; the person picks the name field.
    QTest::mouseClick(login.username_field(), Qt::LeftButton);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("nouvelle"));
    EXPECT_TRUE(login.username_field()->completer()->popup()->isVisible());
    shot(login, "signin-new-name-list.png");
    press(Qt::Key_Return);
    type(QStringLiteral("Secret-Mot-2025"));
    shot(login, "signin-new-name.png");

    EXPECT_EQ(login.username_field()->text(), QStringLiteral("nouvelle"));
    EXPECT_EQ(login.password_field()->text(), QStringLiteral("Secret-Mot-2025"));
    // Enter in the password submits: an unknown name is refused, nothing shown in clear.
    press(Qt::Key_Return);
    EXPECT_TRUE(login.error_text().startsWith(QStringLiteral("Identifiant ou mot de passe")))
        << login.error_text().toStdString();
}

TEST_F(DesktopTest, EnterOnAHighlightedRememberedNameTakesItThenThePassword) {
    book.accounts->remembered_names().remember_username("lecteur");
    book.accounts->remembered_names().remember_username("awa");
    LoginWindow login(*book.accounts);
    login.show();
    login.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    QTest::mouseClick(login.username_field(), Qt::LeftButton);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("lec"));
    ASSERT_TRUE(login.username_field()->completer()->popup()->isVisible());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    type(QString::fromUtf8(CLERK_PASSWORD));
    EXPECT_EQ(login.username_field()->text(), QStringLiteral("lecteur"));
    EXPECT_EQ(login.password_field()->text(), QString::fromUtf8(CLERK_PASSWORD));
    press(Qt::Key_Return);
    ASSERT_TRUE(login.user().has_value());
    EXPECT_EQ(login.user()->username, "lecteur");
}

TEST_F(DesktopTest, EnterWalksTheRecoveryDialogFields) {
    RecoveryDialog dialog(*book.accounts, QStringLiteral("awa"), nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_TRUE(dialog.code_field()->hasFocus());
    type(QStringLiteral("ABCDE-12345"));
    press(Qt::Key_Return);
    EXPECT_TRUE(dialog.password_field()->hasFocus());
    type(QStringLiteral("Nouveau-Mot-2025"));
    press(Qt::Key_Return);
    EXPECT_TRUE(dialog.confirm_field()->hasFocus());
    type(QStringLiteral("Nouveau-Mot-2025"));
    press(Qt::Key_Return);
    // Submitted: the unknown code is refused inside the dialog.
    EXPECT_FALSE(dialog.error_text().isEmpty());
    EXPECT_EQ(dialog.code_field()->text(), QStringLiteral("ABCDE-12345"));
}

// ---------------------------------------------------------------------------
// Titles and labels

TEST(DesktopIdentity, WindowTitlesAreNotFollowedByTheApplicationName) {
    test::qt_app();
    const QString before = QGuiApplication::applicationName();
    set_application_identity();
    // A display name of its own would be appended to every title by the
    // window system; without one it follows the application's name.
    QGuiApplication::setApplicationName(QStringLiteral("autre-nom"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("autre-nom"));
    QGuiApplication::setApplicationName(before);

    test::TestBook book;
    book.open_desktop();
    MainWindow window(*book.service, *book.accounts);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ledrino — Comptabilité SYSCOHADA"));
}

TEST_F(DesktopTest, RoleNamesWithAnAmpersandShowIt) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.select_screen("users"));
    QPushButton* add = nullptr;
    for (auto* button : w.host().built("users")->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Ajouter…")) add = button;
    ASSERT_NE(add, nullptr);
    QString shown;
    QKeySequence mnemonic;
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        for (auto* box : dialog->findChildren<QCheckBox*>())
            if (box->text().startsWith(QStringLiteral("Paie"))) {
                shown = box->text();
                mnemonic = QKeySequence::mnemonic(box->text());
            }
        shot(*dialog, "new-user-roles.png");
        dialog->reject();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    // "&&" draws one "&"; a single "&" would hide itself and underline the R.
    EXPECT_EQ(shown, QStringLiteral("Paie && RH"));
    EXPECT_TRUE(mnemonic.isEmpty());
}

// ---------------------------------------------------------------------------
// Sidebar

TEST_F(DesktopTest, SidebarKeepsOneBoldRowAcrossCollapseAndExpand) {
    MainWindow& w = open_window();
    Sidebar* bar = w.sidebar();
    QTest::mouseClick(bar->item("balance"), Qt::LeftButton);
    QTest::mouseClick(bar->item("journaux"), Qt::LeftButton);
    ASSERT_EQ(w.current_screen(), "journaux");
    auto* toggle = bar->findChild<QPushButton*>(QStringLiteral("sidebarToggle"));
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(bar->collapsed());
    QApplication::processEvents();
    shot(w, "sidebar-collapsed.png");
    // The unfold arrow is whole inside its button.
    EXPECT_LE(toggle->fontMetrics().horizontalAdvance(toggle->text()) + 8,
              toggle->contentsRect().width());
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_FALSE(bar->collapsed());
    QTest::mouseClick(bar->item("ledger"), Qt::LeftButton);
    QApplication::processEvents();
    shot(w, "sidebar-expanded.png");

    for (const auto& key : bar->visible_keys())
        EXPECT_EQ(bar->item(key)->font().bold(), key == "ledger") << key;
}

TEST_F(DesktopTest, EveryScreenIsReachableFromTheKeyboard) {
    MainWindow& w = open_window();
    // Ctrl+F, a few letters, Enter: the first match opens.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focused_name(), QStringLiteral("navSearch"));
    type(QStringLiteral("bala"));
    press(Qt::Key_Return);
    EXPECT_EQ(w.current_screen(), "balance");

    // Down goes into the list, Down again to the next match, Enter opens it.
    press(Qt::Key_F, Qt::ControlModifier);
    type(QStringLiteral("grand"));
    press(Qt::Key_Down);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->property("screenKey").toString(),
              QStringLiteral("ledger"));
    press(Qt::Key_Down);
    const QString second = QApplication::focusWidget()->property("screenKey").toString();
    EXPECT_NE(second, QStringLiteral("ledger"));
    press(Qt::Key_Return);
    EXPECT_EQ(QString::fromStdString(w.current_screen()), second);

    // Tab also goes into the list; Escape in the box clears the filter.
    press(Qt::Key_F, Qt::ControlModifier);
    // ("util" alone also finds "Outils".)
    type(QStringLiteral("utilis"));
    EXPECT_EQ(w.sidebar()->visible_keys(), (std::vector<std::string>{"users"}));
    press(Qt::Key_Escape);
    EXPECT_GT(w.sidebar()->visible_keys().size(), 5u);
    press(Qt::Key_Tab);
    EXPECT_TRUE(QApplication::focusWidget()->property("screenKey").isValid());
}

TEST_F(DesktopTest, EnterOnAHomeTileOpensItsScreen) {
    MainWindow& w = open_window();
    auto* tile = w.host().built("home")->findChild<QPushButton*>(QStringLiteral("tile_balance"));
    ASSERT_NE(tile, nullptr);
    QApplication::processEvents();  // new tiles show at the next turn of the loop
    tile->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), tile);
    press(Qt::Key_Return);
    EXPECT_EQ(w.current_screen(), "balance");
}

TEST_F(DesktopTest, EnterOnABalanceRowOpensItsLedgerAtTheFirstLine) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.select_screen("balance"));
    auto* table = w.host().built("balance")->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    press(Qt::Key_Down);
    const QString code = table->model()->index(1, 0).data().toString();
    press(Qt::Key_Return);
    ASSERT_EQ(w.current_screen(), "ledger");
    auto* ledger = static_cast<LedgerScreen*>(w.host().built("ledger"));
    EXPECT_EQ(QString::fromStdString(ledger->account()), code);
    EXPECT_EQ(ledger->table()->currentIndex().row(), 0);
}

// ---------------------------------------------------------------------------
// Smallest window

TEST_F(DesktopTest, EveryScreenFitsTheSmallestWindow) {
    MainWindow& w = open_window({980, 700});
    ASSERT_EQ(w.size(), QSize(980, 700));
    for (const auto& key : w.allowed_screens()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(w.select_screen(key, true));
        QApplication::processEvents();
        QWidget* screen = w.host().built(key);
        shot(w, "min-" + key + ".png");
        EXPECT_LE(screen->minimumSizeHint().width(), screen->width());
        for (auto* area : screen->findChildren<QScrollArea*>())
            EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
        // Every one-line text is shown whole.
        for (auto* label : screen->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(screen) || label->wordWrap() || label->text().isEmpty())
                continue;
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << label->text().toStdString();
        }
        for (auto* button : screen->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(screen) || button->text().isEmpty()) continue;
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
}

// ---------------------------------------------------------------------------
// General ledger

TEST(LedgerSuggestions, ClosestAccountsToWhatWasTyped) {
    const std::vector<std::pair<std::string, std::string>> chart{
        {"101", "Capital social"}, {"411", "Clients"}, {"4111", "Clients - ventes"},
        {"521", "Banques"},        {"571", "Caisse"},  {"701", "Ventes de marchandises"}};
    struct Case {
        const char* typed;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"57", {"571"}},
        {"41", {"411", "4111"}},
        {"5799", {"571"}},  // none starts with it: the longest shared start
        {"9", {}},
        {"caisse", {"571"}},
        {"CLIENTS", {"411", "4111"}},
        {"Ventés", {"4111", "701"}},
        {"  ", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> codes;
        for (const auto& [code, name] : closest_accounts(c.typed, chart)) codes.push_back(code);
        EXPECT_EQ(codes, c.codes) << c.typed;
    }
    EXPECT_EQ(closest_accounts("4", chart, 2).size(), 2u);
}

TEST_F(DesktopTest, LedgerSaysAnUnknownAccountAndOffersTheClosest) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.select_screen("ledger"));
    auto* ledger = static_cast<LedgerScreen*>(w.host().built("ledger"));
    auto* field = ledger->findChild<QComboBox*>()->lineEdit();
    for (const char* typed : {"5799", "caisse"}) {
        SCOPED_TRACE(typed);
        QTest::mouseClick(field, Qt::LeftButton);
        press(Qt::Key_A, Qt::ControlModifier);
        type(QString::fromUtf8(typed));
        press(Qt::Key_Return);
        EXPECT_TRUE(ledger->notice().contains(
            QStringLiteral("Aucun compte « %1 »").arg(QString::fromUtf8(typed))))
            << ledger->notice().toStdString();
        EXPECT_EQ(ledger->model()->rowCount(), 0);
        QPushButton* offered = nullptr;
        for (auto* button : ledger->findChildren<QPushButton*>())
            if (button->property("accountCode").toString() == QStringLiteral("571") &&
                button->isVisible())
                offered = button;
        ASSERT_NE(offered, nullptr);
        shot(w, std::string("ledger-unknown-") + typed + ".png");
        if (std::string(typed) == "caisse") {
            QTest::mouseClick(offered, Qt::LeftButton);
            EXPECT_EQ(ledger->account(), "571");
            EXPECT_TRUE(ledger->notice().isEmpty());
            EXPECT_EQ(ledger->model()->rowCount(), 1);
        }
    }
}

TEST_F(DesktopTest, CtrlEndGoesToTheLastLineOfALongAccount) {
    book.open(service::FrontEnd::CommandLine);
    const int lines = 2100;  // more than one page of the table
    for (int i = 0; i < lines; ++i) book.post("2025-04-01", "CAI", "571", "701", 100 + i);
    book.open_desktop();
    MainWindow& w = open_window();
    w.open_ledger("571");
    auto* ledger = static_cast<LedgerScreen*>(w.host().built("ledger"));
    ASSERT_LT(ledger->model()->rowCount(), lines + 1);
    EXPECT_EQ(ledger->table()->currentIndex().row(), 0);
    ASSERT_TRUE(ledger->table()->hasFocus());
    press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(ledger->model()->rowCount(), lines + 1);
    EXPECT_EQ(ledger->table()->currentIndex().row(), lines);
}

// ---------------------------------------------------------------------------
// Small ones: times, paths, colours and glyphs

TEST_F(DesktopTest, AuditTimesAreShownInTheBooksTimeZone) {
    book.open(service::FrontEnd::CommandLine);
    book.service->set_timezone("Asia/Tokyo");  // UTC+9 all year
    book.open_desktop();
    MainWindow& w = open_window();
    ASSERT_TRUE(w.select_screen("users"));
    auto* users = static_cast<UsersScreen*>(w.host().built("users"));
    const auto latest = book.accounts->audit_log(1);
    ASSERT_EQ(latest.size(), 1u);
    ASSERT_EQ(latest[0].action, "connexion");
    // The stored UTC time nine hours on, computed here without the program's clock code.
    std::tm utc{};
    ASSERT_TRUE(::strptime(latest[0].at.c_str(), "%Y-%m-%d %H:%M:%S", &utc)) << latest[0].at;
    const std::time_t tokyo_seconds = ::timegm(&utc) + 9 * 3600;
    std::tm tokyo{};
    ::gmtime_r(&tokyo_seconds, &tokyo);
    char expected[40];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S+09:00", &tokyo);
    EXPECT_EQ(users->audit_model()->index(0, 0).data().toString().toStdString(), expected);
    shot(w, "audit-tokyo.png");
}

TEST(DesktopPaths, HelpNamesTheErrorLogByItsAbsolutePath) {
    test::qt_app();
    ledrino::testing::TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        service::ServiceOptions options;
        options.data_dir = "ledrino_data";  // the default folder, relative to where it starts
        options.machine_dir = dir.path() / "machine";
        options.front_end = service::FrontEnd::CommandLine;
        service::LedrinoService service(options);
        service::UserAccounts accounts(service);
        accounts.create_user("awa", ADMIN_PASSWORD, "Awa", "admin");
        ASSERT_TRUE(accounts.login("awa", ADMIN_PASSWORD).has_value());
        MainWindow window(service, accounts);
        window.set_notices_enabled(false);
        window.add_standard_screens();
        window.apply_user(*service.current_user());
        ASSERT_TRUE(window.select_screen("help", true));
        auto* text = window.host().built("help")->findChild<QTextBrowser*>();
        ASSERT_NE(text, nullptr);
        const QString absolute =
            QString::fromStdString((dir.path() / "ledrino_data" / "ledrino-errors.log").string());
        EXPECT_TRUE(text->toPlainText().contains(absolute)) << text->toPlainText().toStdString();
    }
    std::filesystem::current_path(before);
}

TEST(DesktopColours, DiscoveryListFollowsTheDarkTheme) {
    test::qt_app();
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Blue)));
    service::FoundBook found;
    found.folder = "/home/awa/ancien/ledrino_data";
    found.company = "Boulangerie du Fleuve";
    found.entries = 120;
    DiscoveryDialog dialog({found});
    dialog.resize(640, 420);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    shot(dialog, "discovery-dark.png");
    // Below the one row: the list's own background, which must be as dark as
    // the dialog's, not a white box.
    const QImage list = dialog.list()->grab().toImage();
    const QImage whole = dialog.grab().toImage();
    ASSERT_GT(list.height(), 60);
    const QColor empty_area = list.pixelColor(list.width() / 2, list.height() - 12);
    const QColor dialog_background = whole.pixelColor(4, 4);
    EXPECT_LT(empty_area.lightness(), 110) << empty_area.name().toStdString();
    EXPECT_LT(dialog_background.lightness(), 110) << dialog_background.name().toStdString();
    qApp->setStyleSheet(QString());
}

double mean_lightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).lightness();
    return image.isNull() ? 0 : sum / (image.width() * image.height());
}

TEST_F(DesktopTest, DarkThemeShowsNoLightBoxes) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.select_screen("ledger"));
    auto* ledger = static_cast<LedgerScreen*>(w.host().built("ledger"));
    QApplication::processEvents();
    // With no account chosen the columns leave part of the header bare.
    auto* header = ledger->table()->horizontalHeader();
    ASSERT_LT(header->length(), header->width() - 8);
    const QColor beyond =
        header->grab().toImage().pixelColor(header->width() - 4, header->height() / 2);
    EXPECT_LT(beyond.lightness(), 110) << beyond.name().toStdString();
    shot(w, "ledger-empty-dark.png");

    // The export menu button, enabled and disabled.
    w.open_ledger("571");
    QApplication::processEvents();
    auto* export_button = ledger->findChild<QWidget*>(QStringLiteral("exportButton"));
    ASSERT_NE(export_button, nullptr);
    for (const bool enabled : {true, false}) {
        export_button->setEnabled(enabled);
        EXPECT_LT(mean_lightness(export_button->grab().toImage()), 110) << enabled;
    }
    export_button->setEnabled(true);
    shot(w, "ledger-dark.png");
}

// Whether some installed font draws every character of `text`.
bool drawable(const QString& text) {
    const auto points = text.toUcs4();
    for (const char32_t point : points) {
        bool found = false;
        for (const QString& family : QFontDatabase::families())
            if (QFontMetrics(QFont(family)).inFontUcs4(point)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

TEST(DesktopGlyphs, LockVeilIconIsDrawnWithTheFontsAtHand) {
    test::qt_app();
    // A character no font has gives the fallback; a common one is kept.
    EXPECT_EQ(emoji_or(U'\U0010FFFD', QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(emoji_or(U'A', QStringLiteral("x")), QStringLiteral("A"));
    // The signs that stand for the padlock and the seal in texts.
    for (const QString& sign : {padlock_sign(), seal_sign()})
        EXPECT_TRUE(drawable(sign)) << sign.toStdString();

    // The veil's padlock: a character some font draws, or a picture.
    LockScreen veil([](const QString&) { return false; }, QStringLiteral("Awa"));
    auto* icon = veil.findChild<QLabel*>(QStringLiteral("lockIcon"));
    ASSERT_NE(icon, nullptr);
    const QPixmap picture = icon->pixmap();
    if (picture.isNull()) {
        EXPECT_TRUE(drawable(icon->text())) << icon->text().toStdString();
    } else {
        // Not blank: some pixels are painted.
        const QImage image = picture.toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += image.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(painted, image.width() * image.height() / 6);
    }
    veil.resize(1000, 700);
    veil.show();
    shot(veil, "lock-icon.png");
    // Each line of the veil, the padlock included, has the height it needs.
    for (auto* label : veil.findChildren<QLabel*>()) {
        if (label->text().isEmpty() && label->pixmap().isNull()) continue;
        const int needed = label->heightForWidth(label->width()) > 0
                               ? label->heightForWidth(label->width())
                               : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << label->objectName().toStdString();
    }
}

// ---------------------------------------------------------------------------
// The book file and the data folder

class LostBookTest : public DesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostBookTest, ABookDeletedOrReplacedWhileOpenRefusesWritesAndSaysSo) {
    const bool replaced = GetParam();
    MainWindow& w = open_window();
    const std::filesystem::path file = book.service->database_path();
    if (replaced) {
        // Another copy put in its place, as a restore by hand or a sync would.
        std::filesystem::copy_file(file, file.string() + ".copie");
        std::filesystem::rename(file.string() + ".copie", file);
    } else {
        std::filesystem::remove(file);
    }
    w.lock_tick();
    EXPECT_TRUE(w.pill_text().contains(QStringLiteral("Livre introuvable")))
        << w.pill_text().toStdString();
    shot(w, replaced ? "book-replaced.png" : "book-deleted.png");

    auto* company = w.host().built("home")->findChild<QLineEdit*>(QStringLiteral("company"));
    ASSERT_NE(company, nullptr);
    QTest::mouseClick(company, Qt::LeftButton);
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("Perdu SARL"));
    QPushButton* save = nullptr;
    for (auto* button : w.host().built("home")->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Enregistrer l'identité")) save = button;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("supprimé, déplacé ou remplacé"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[0].find("file d'attente"), std::string::npos);

    window.reset();
    if (replaced) {
        // The copy in place is untouched by what was typed.
        book.open(service::FrontEnd::CommandLine);
        EXPECT_NE(book.service->company(), "Perdu SARL");
    }
}

INSTANTIATE_TEST_SUITE_P(DeletedOrReplaced, LostBookTest, ::testing::Bool());

// Runs `work` while no file of this process may grow (as on a full disk or
// a folder that refuses writes, which root would not see with permissions).
template <class Work>
void without_file_writes(Work work) {
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = before;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    work();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
}

TEST_F(DesktopTest, AFolderThatRefusesWritesIsShownAsSuchNotAsAnotherEditor) {
    MainWindow& w = open_window();
    ASSERT_TRUE(w.pill_text().startsWith(QStringLiteral("✎ Vous éditez")));
    without_file_writes([&] { w.lock_tick(); });
    EXPECT_TRUE(w.pill_text().contains(QStringLiteral("Lecture seule")))
        << w.pill_text().toStdString();
    EXPECT_FALSE(w.pill_text().contains(QStringLiteral("file d'attente")));
    shot(w, "folder-read-only.png");

    failures.clear();
    QPushButton* save = nullptr;
    for (auto* button : w.host().built("home")->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Enregistrer l'identité")) save = button;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("n'accepte plus l'écriture"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[0].find("file d'attente"), std::string::npos);

    // Writable again: the next heartbeat takes the lock back.
    w.lock_tick();
    EXPECT_TRUE(w.pill_text().startsWith(QStringLiteral("✎ Vous éditez")));
}

TEST(LostBook, AFolderThatHeldABookSaysItIsGone) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // left in the folder
        bool book_file;
        bool expected;
    };
    const Case cases[] = {
        {"empty folder", {}, false, false},
        {"book present", {"config.json"}, true, false},
        {"settings left", {"config.json"}, false, true},
        {"error log left", {"ledrino-errors.log"}, false, true},
        {"write-ahead log left", {"ledrino.db-wal"}, false, true},
        {"unrelated file", {"notes.txt"}, false, false},
        // Only copies of the book are left: the notice names the newest.
        {"backups left",
         {"backups/ledrino-20250105-090000-000.db", "backups/ledrino-20250302-181500-000.db"},
         false,
         true},
        {"unrelated file in backups", {"backups/notes.txt"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ledrino::testing::TempDir dir;
        const auto folder = dir.path() / "donnees";
        std::filesystem::create_directories(folder);
        std::string newest_copy;
        for (const auto& file : c.files) {
            std::filesystem::create_directories((folder / file).parent_path());
            std::ofstream(folder / file) << "x";
            if (file.ends_with(".db")) newest_copy = (folder / file).string();
        }
        if (c.book_file) std::ofstream(folder / "ledrino.db") << "x";
        const auto notice = lost_book_notice(folder, "ledrino.db", dir.path() / "machine");
        EXPECT_EQ(notice.has_value(), c.expected);
        if (notice) {
            EXPECT_NE(notice->find("a disparu"), std::string::npos);
            EXPECT_NE(notice->find(std::filesystem::absolute(folder).string()), std::string::npos);
            EXPECT_EQ(notice->find("Dernière sauvegarde connue") != std::string::npos,
                      !newest_copy.empty())
                << *notice;
            if (!newest_copy.empty()) {
                EXPECT_NE(notice->find(newest_copy + "\n"), std::string::npos) << *notice;
                EXPECT_EQ(notice->find("20250105"), std::string::npos) << *notice;
            }
        }
    }
}

}  // namespace
}  // namespace ledrino::ui
