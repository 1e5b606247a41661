// A book changed outside the application, opened on the desktop: signing in
// through the sign-in window, an administrator is told where the chain breaks,
// and a reader is not. Run with LEDRINO_UI_SHOTS=<folder> to keep a picture of
// the notice.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "ui/failure_guard.hpp"
#include "ui/login_window.hpp"
#include "ui/main_window.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::ADMIN_PASSWORD;
using test::CLERK_PASSWORD;

struct Notice {
    QString title;
    QString text;
};

// Every message box that opens while it lives is read, pictured (when
// LEDRINO_UI_SHOTS names a folder) and closed with the keyboard, as a person
// would: Enter on the integrity notice, Escape on any other question.
class NoticeReader {
public:
    NoticeReader() {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { read(); });
        timer_.start();
    }
    const std::vector<Notice>& seen() const { return seen_; }
    bool saw(const QString& title) const {
        for (const auto& notice : seen_)
            if (notice.title == title) return true;
        return false;
    }

private:
    void read() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_) return;
        last_ = box;
        seen_.push_back({box->windowTitle(), box->text()});
        const bool integrity = box->windowTitle() == QStringLiteral("Intégrité du livre");
        if (const char* folder = std::getenv("LEDRINO_UI_SHOTS"); folder && integrity) {
            std::filesystem::create_directories(folder);
            box->grab().save(QString::fromStdString(
                (std::filesystem::path(folder) / "integrity-notice.png").string()));
        }
        QTest::keyClick(box, integrity ? Qt::Key_Return : Qt::Key_Escape);
    }

    QTimer timer_;
    QMessageBox* last_ = nullptr;
    std::vector<Notice> seen_;
};

TEST(IntegrityNotice, AnAdministratorSigningInIsToldWhereTheChainBreaks) {
    struct Case {
        const char* user;
        const char* password;
        bool told;
    };
    const Case cases[] = {{"awa", ADMIN_PASSWORD, true}, {"lecteur", CLERK_PASSWORD, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        test::TestBook book;
        book.open(service::FrontEnd::CommandLine);
        book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa Mbuyi", "admin");
        book.accounts->create_user("lecteur", CLERK_PASSWORD, "", "lecture");
        book.post("2025-02-03", "VTE", "411", "701", 1250000);
        book.post("2025-02-10", "BQ", "521", "411", 1000000);
        book.post("2025-03-01", "CAI", "571", "701", 48000);
        const std::filesystem::path file = book.service->database_path();
        book.service.reset();
        {
            // An amount changed with another SQLite program.
            data::Database raw(file);
            raw.exec("UPDATE entry_lines SET debit = 9000000 WHERE entry_id = 2 AND debit > 0");
            raw.exec("UPDATE entry_lines SET credit = 9000000 WHERE entry_id = 2 AND credit > 0");
        }
        book.open_desktop();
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
            window.add_standard_screens();
            window.resize(1180, 820);
            NoticeReader reader;
            window.start_sign_in();

            LoginWindow* login = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<LoginWindow*>(top); found && found->isVisible())
                    login = found;
            ASSERT_NE(login, nullptr);
            login->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(login));
            QTest::mouseClick(login->username_field(), Qt::LeftButton);
            QTest::keyClick(login->username_field(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(login->username_field(), QString::fromUtf8(c.user));
            QTest::keyClick(login->username_field(), Qt::Key_Return);
            ASSERT_TRUE(login->password_field()->hasFocus());
            QTest::keyClicks(login->password_field(), QString::fromUtf8(c.password));
            QTest::keyClick(login->password_field(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 20000));

            // The notice comes once the window is up; the recovery question
            // of an administrator without codes comes after it.
            (void)QTest::qWaitFor(
                [&] { return reader.saw(QStringLiteral("Intégrité du livre")); },
                c.told ? 10000 : 2500);  // waiting out the time is the point when none is due
            EXPECT_EQ(reader.saw(QStringLiteral("Intégrité du livre")), c.told);
            for (const auto& notice : reader.seen()) {
                if (notice.title == QStringLiteral("Intégrité du livre")) {
                    EXPECT_TRUE(notice.text.startsWith(QStringLiteral(
                        "La chaîne d'intégrité des écritures est rompue à l'écriture n°2")))
                        << notice.text.toStdString();
                }
            }
            window.set_notices_enabled(false);
        }
        set_failure_handler(FailureHandler(previous));
        EXPECT_TRUE(failures.empty()) << failures.front();

        // What was found is in the audit log, once.
        book.service.reset();
        data::Database raw(file);
        EXPECT_EQ(raw.query_value<std::int64_t>(
                      "SELECT count(*) FROM audit_log WHERE action = 'intégrité : chaîne rompue'"),
                  c.told ? 1 : 0);
    }
}

}  // namespace
}  // namespace ledrino::ui
