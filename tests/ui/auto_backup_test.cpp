// Signing in at the desktop takes the automatic copy of the book when one is due.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "service/backups.hpp"
#include "ui/failure_guard.hpp"
#include "ui/login_window.hpp"
#include "ui/main_window.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Searches the application's top-level windows and gives the first visible sign-in window, or null
// when none is shown.
LoginWindow* login_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<LoginWindow*>(widget); login && login->isVisible())
            return login;
    return nullptr;
}

TEST(AutoBackupAtSignIn, ADueCopyIsTakenAndTheOldestArePruned) {
    test::TestBook book;
    book.open(service::FrontEnd::CommandLine);
    book.accounts->create_user("awa", test::ADMIN_PASSWORD, "Awa Mbuyi", "admin");
    book.post("2025-02-03", "VTE", "411", "701", 1250000);
    // With four copies present and one more taken at sign-in, keeping 3 means the two oldest must
    // go.
    book.service->config().set("auto_backup_keep", 3);
    book.service->save_config();
    {
        // Four copies of two days ago.
        auto when = std::chrono::system_clock::now() - 48h;
        // The clock given to the backups reads `when` by reference, so advancing it by a second in
        // the loop gives each copy its own time.
        service::Backups backups(*book.service, [&] { return when; });
        for (int i = 0; i < 4; ++i) {
            when += 1s;
            const fs::path copy = backups.backup();
            // The file's own time is set back as well, so both the backup clock and the file
            // system date the copies two days ago.
            fs::last_write_time(copy, fs::file_time_type::clock::now() - 48h);
        }
    }
    book.open_desktop();
    const fs::path folder = book.service->data_dir() / "backups";
    const auto before = service::Backups(*book.service).list_backups();
    ASSERT_EQ(before.size(), 4u);

    std::vector<std::string> failures;
    const FailureHandler previous = set_failure_handler([&](std::exception_ptr failure, bool) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    });
    {
        MainWindow window(*book.service, *book.accounts);
        window.set_notices_enabled(false);
        window.add_standard_screens();
        // The spy is attached before the sign-in starts, so the signal can't be missed.
        QSignalSpy signed_in(&window, &MainWindow::signedIn);
        window.start_sign_in();
        LoginWindow* login = login_window();
        ASSERT_NE(login, nullptr);
        login->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(login));
        QTest::mouseClick(login->username_field(), Qt::LeftButton);
        QTest::keyClicks(login->username_field(), QStringLiteral("awa"));
        // Enter in the name field moves on to the password, which is why the next keys go to
        // whichever widget has the focus.
        QTest::keyClick(login->username_field(), Qt::Key_Return);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(test::ADMIN_PASSWORD));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The signal may already have come during the key press; wait() only notices later ones,
        // so the count is looked at first.
        ASSERT_TRUE(signed_in.count() > 0 || signed_in.wait(30000)) << "never signed in";

        const auto after = service::Backups(*book.service).list_backups();
        ASSERT_EQ(after.size(), 3u);
        // The list is expected newest first: the new copy leads, followed by the two newest of the
        // old four.
        EXPECT_TRUE(std::find(before.begin(), before.end(), after.front()) == before.end());
        EXPECT_EQ(after[1], before[0]);
        EXPECT_EQ(after[2], before[1]);
    }
    // Restored once the window is gone, so failures during its destruction are recorded too.
    set_failure_handler(previous);
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? std::string() : failures.front());
}

}  // namespace
}  // namespace ledrino::ui
