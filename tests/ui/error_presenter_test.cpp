/*
 * Checks how ErrorPresenter::present turns an exception into the message a user sees and the entry
 * written to disk. The fixture gives the presenter a temporary directory and a fixed user name,
 * and its show_override collects messages in shown. Each test passes an exception_ptr, then
 * compares the captured message with ledrino-errors.log in that directory: an unexpected failure
 * and a lock failure reach the log, while a business refusal leaves no file.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "service/service_errors.hpp"
#include "support/program_runner.hpp"
#include "ui/error_presenter.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing log makes the callers'
    // find() checks fail instead of throwing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ErrorPresenterTest : public ::testing::Test {
protected:
    ErrorPresenterTest()
        : presenter([this] { return dir.path(); }, [] { return std::string("awa"); }) {
        test::qt_app();
        presenter.show_override = [this](const ErrorMessage& message) { shown.push_back(message); };
    }

    // Declared before presenter so that it is built first and destroyed after it: the presenter's
    // first callback reads dir.path().
    ledrino::testing::TempDir dir;
    ErrorPresenter presenter;
    std::vector<ErrorMessage> shown;
};

TEST_F(ErrorPresenterTest, AnUnexpectedFailureIsLoggedAndNamesTheLog) {
    presenter.present(std::make_exception_ptr(std::runtime_error("disk I/O error")), true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ledrino");  // escaped a handler
    EXPECT_TRUE(shown[0].error);
    EXPECT_EQ(shown[0].code, "LD-SYS-000");
    EXPECT_TRUE(shown[0].body.endsWith(QString::fromStdString(
        "\n\nDétail technique enregistré dans :\n" + (dir.path() / "ledrino-errors.log").string())))
        << shown[0].body.toStdString();
    // The technical text goes to the log, never to the headline.
    EXPECT_FALSE(shown[0].body.contains("disk I/O error"));
    const std::string log = read_file(dir.path() / "ledrino-errors.log");
    // The pattern runs through the newline, so the user name from the second callback must end the
    // entry's header line.
    EXPECT_NE(log.find("] LD-SYS-000 (std::runtime_error) user=awa\n"), std::string::npos) << log;
    EXPECT_NE(log.find("disk I/O error"), std::string::npos);
}

TEST_F(ErrorPresenterTest, ABusinessRefusalIsAWarningAndNotLogged) {
    presenter.present(
        std::make_exception_ptr(domain::ValueError("Saisissez le nom de votre organisation.")),
        false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Erreur");
    EXPECT_FALSE(shown[0].error);
    EXPECT_EQ(shown[0].body, "Saisissez le nom de votre organisation.");
    // Each test has its own directory, so an absent file proves that this call logged nothing.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ledrino-errors.log"));
}

TEST_F(ErrorPresenterTest, ABlockingFailureIsAnErrorDialogWithItsCode) {
    presenter.present(std::make_exception_ptr(service::WriteLockedError(
                          "Awa édite actuellement — vos écritures sont mises en file d'attente et "
                          "appliquées automatiquement à la fin.")),
                      false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].error);
    EXPECT_EQ(shown[0].code, "LD-LOCK-001");
    EXPECT_TRUE(shown[0].body.contains("Code : LD-LOCK-001"));
    EXPECT_NE(read_file(dir.path() / "ledrino-errors.log").find("LD-LOCK-001"), std::string::npos);
}

}  // namespace
}  // namespace ledrino::ui
