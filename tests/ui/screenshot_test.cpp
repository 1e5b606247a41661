// Pictures of the main windows for a person to look at: run with
// LEDRINO_UI_SHOTS=<folder> to write them there; skipped otherwise.
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QPixmap>

#include <gtest/gtest.h>

#include "ui/idle_lock.hpp"
#include "ui/login_window.hpp"
#include "ui/main_window.hpp"
#include "ui/sidebar.hpp"
#include "ui/theme.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::ADMIN_PASSWORD;

// Pending events are handled first so that layout and style are settled when the picture is taken.
// The ASSERT macros need a function returning void, and a failure here leaves only this function:
// the calling test goes on to its next picture.
void save(QWidget& widget, const std::filesystem::path& file) {
    QApplication::processEvents();
    const QPixmap picture = widget.grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
}

TEST(Screenshots, MainWindows) {
    const char* folder = std::getenv("LEDRINO_UI_SHOTS");
    // Without the variable the test is skipped before any book or window is created.
    if (!folder) GTEST_SKIP() << "LEDRINO_UI_SHOTS not set";
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);

    test::TestBook book;
    book.open_desktop();
    qApp->setStyleSheet(style_sheet(palette_of(ThemeKind::Blue)));
    {
        // No user has been created yet, which is the state the first sign-in picture shows. The
        // block destroys the window before the book is opened again.
        LoginWindow setup(*book.accounts);
        setup.show();
        setup.resize(560, 560);
        save(setup, out / "signin-setup.png");
    }
    // The book is filled through the command-line front end, then opened again for the desktop
    // below. The service and accounts are reached through `book` each time, so nothing holds on to
    // those of an earlier opening.
    book.open(service::FrontEnd::CommandLine);
    book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa Mbuyi", "admin");
    book.service->set_company_identity({{"company", "Boulangerie du Fleuve SARL"},
                                        {"company_nif", "A1234567B"},
                                        {"company_address", "12, avenue du Commerce, Kinshasa"}});
    // Amounts are in hundredths, so 1500000000 is 15,000,000.00.
    book.post("2025-01-02", "AN", "521", "101", 1500000000, "Apport en capital");
    book.post("2025-01-15", "ACH", "601", "401", 320000000, "Achat de farine");
    book.post("2025-02-03", "VTE", "411", "701", 1250000000, "Ventes de pain");
    book.post("2025-02-10", "BQ", "521", "411", 1000000000, "Règlement client");
    book.post("2025-02-20", "BQ", "401", "521", 320000000, "Règlement fournisseur");
    book.post("2025-03-01", "CAI", "571", "701", 48000000, "Ventes comptoir");
    book.post("2025-03-31", "OD", "661", "422", 90000000, "Salaires de mars");
    book.post("2025-04-05", "CAI", "605", "571", 1250000, "Eau et électricité");
    book.open_desktop();
    {
        LoginWindow sign_in(*book.accounts);
        sign_in.show();
        sign_in.resize(560, 450);
        save(sign_in, out / "signin.png");
    }

    // The window takes the user that a real login returns, so the account created above and its
    // password are exercised too.
    const auto user = book.accounts->login("awa", ADMIN_PASSWORD);
    ASSERT_TRUE(user.has_value());
    MainWindow window(*book.service, *book.accounts);
    // Notices are turned off so that none appears over a picture.
    window.set_notices_enabled(false);
    window.add_standard_screens();
    window.apply_user(*user);
    window.resize(1180, 820);
    window.show();
    // Blue comes last and therefore stays in force for all the pictures after this loop; its files
    // carry the suffix "dark".
    for (const auto theme : {ThemeKind::Light, ThemeKind::Blue}) {
        window.apply_theme(theme);
        const std::string suffix = theme == ThemeKind::Blue ? "dark" : "light";
        ASSERT_TRUE(window.select_screen("home", true));
        save(window, out / ("home-" + suffix + ".png"));
        ASSERT_TRUE(window.select_screen("balance", true));
        save(window, out / ("balance-" + suffix + ".png"));
    }
    for (const char* key : {"reports", "statements", "journaux", "users", "help"}) {
        ASSERT_TRUE(window.select_screen(key, true));
        save(window, out / (std::string(key) + ".png"));
    }
    window.open_ledger("521");
    save(window, out / "ledger.png");
    window.sidebar()->set_collapsed(true);
    // The width is set directly to the collapsed value, so the picture does not depend on the
    // sidebar reaching it by itself.
    window.sidebar()->setFixedWidth(SIDEBAR_COLLAPSED_WIDTH);
    save(window, out / "collapsed.png");

    // The check refuses every password, which is enough here as the veil is only drawn and never
    // unlocked.
    LockScreen veil([](const QString&) { return false; }, "Awa Mbuyi");
    veil.resize(1000, 700);
    veil.show();
    save(veil, out / "lock.png");
}

}  // namespace
}  // namespace ledrino::ui
