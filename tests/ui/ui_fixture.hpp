#pragma once
// What the desktop tests share: one Qt application on the offscreen platform,
// and a book in a temporary folder with its machine folder beside it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/program_runner.hpp"
#include "ui/screen.hpp"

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

// A book in a temporary folder. `setup` prepares it from the command line's
// side (trusted, nobody signed in); `open_desktop` then opens it as the
// desktop does, where guarded operations need a signed-in user.
class TestBook {
public:
    TestBook() { qt_app(); }
    ~TestBook() {
        accounts.reset();
        service.reset();
    }

    service::ServiceOptions options(service::FrontEnd front_end) const {
        service::ServiceOptions options;
        options.data_dir = dir.path() / "ledrino_data";
        options.machine_dir = dir.path() / "machine";
        options.front_end = front_end;
        return options;
    }

    void open(service::FrontEnd front_end) {
        accounts.reset();
        service.reset();
        service = std::make_unique<service::LedrinoService>(options(front_end));
        accounts = std::make_unique<service::UserAccounts>(*service);
    }
    void open_desktop() { open(service::FrontEnd::Desktop); }

    // One balanced entry posted through the service.
    void post(const std::string& date, const std::string& journal, const std::string& debit,
              const std::string& credit, std::int64_t minor, const std::string& label = "Vente") {
        auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date(date), journal,
                                                        label, debit, credit, minor);
        service->post(entry);
    }

    ledrino::testing::TempDir dir;
    std::unique_ptr<service::LedrinoService> service;
    std::unique_ptr<service::UserAccounts> accounts;
};

// A message a screen told or asked, as the tests' prompts record it.
struct Told {
    QString title;
    QString text;
};

// Keys go where the keyboard is: an open suggestion list, else the focused field.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}
// Types into whatever has the keyboard now.
inline void type(const QString& text) {
    QApplication::processEvents();  // a popup closed by the last key is gone
    QTest::keyClicks(static_cast<QWidget*>(nullptr), text);
}

// A shell around one book for driving a single screen: every screen allowed,
// navigation ignored, refreshes of every screen counted.
class BookShell : public ShellContext {
public:
    explicit BookShell(service::LedrinoService& service, int year = 2026)
        : service_(service), year_(year) {}
    service::LedrinoService& service() override { return service_; }
    int year() const override { return year_; }
    std::vector<std::string> allowed_screens() const override { return {}; }
    bool is_allowed(std::string_view) const override { return true; }
    void open_screen(std::string_view) override {}
    void open_ledger(std::string_view) override {}
    void refresh_all() override { ++refreshes; }
    int refreshes = 0;

private:
    service::LedrinoService& service_;
    int year_;
};

// Saves what `widget` shows as screenshots/<name> beside the program, to be
// looked at.
inline void save_screenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path out =
        std::filesystem::path(LEDRINO_BINARY).parent_path() / "screenshots";
    std::filesystem::create_directories(out);
    QApplication::processEvents();
    widget.grab().save(QString::fromStdString((out / name).string()));
}

}  // namespace ledrino::ui::test
