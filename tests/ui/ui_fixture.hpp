#pragma once
// What the desktop tests share: one Qt application on the offscreen platform,
// and a book in a temporary folder with its machine folder beside it.
#include <memory>
#include <string>

#include <QApplication>

#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/test_book.hpp"

namespace ledrino::ui::test {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline constexpr const char* ADMIN_PASSWORD = "Kinshasa-Gombe-2025";
inline constexpr const char* CLERK_PASSWORD = "Lubumbashi-Ville-77";

// A book in a temporary folder (the shared test book) with its user
// accounts. `setup` prepares it from the command line's side (trusted, nobody
// signed in); `open_desktop` then opens it as the desktop does, where guarded
// operations need a signed-in user.
class TestBook : public ledrino::testing::ServiceBook {
public:
    TestBook() { qt_app(); }
    ~TestBook() {
        accounts.reset();
        service.reset();
    }

    void open(service::FrontEnd front_end) {
        accounts.reset();
        ServiceBook::open(front_end);
        accounts = std::make_unique<service::UserAccounts>(*service);
    }
    void open_desktop() { open(service::FrontEnd::Desktop); }

    std::unique_ptr<service::UserAccounts> accounts;
};

}  // namespace ledrino::ui::test
