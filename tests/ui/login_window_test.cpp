/*
 * Drives the sign-in, first-run setup and recovery dialogs directly, filling their fields and
 * calling submit() without an event loop, then checks both the dialog and the book behind it. The
 * base fixture opens an empty book, which puts the window in setup mode, while the derived fixture
 * adds an administrator and remembered names, which puts it in sign-in mode. A refused submit is
 * expected to leave a message and no user. An accepted one closes the dialog and shows in the
 * accounts or the service.
 */
#include <string>

#include <QLineEdit>

#include <gtest/gtest.h>

#include "service/login_guard.hpp"
#include "ui/login_window.hpp"
#include "ui_fixture.hpp"

namespace ledrino::ui {
namespace {

using test::ADMIN_PASSWORD;

// 1199 is 19 × 60 + 59, the last second before twenty minutes. 60 and 59 sit on either side of the
// switch to seconds alone, and 65 proves that seconds are padded to two digits once minutes are
// shown.
TEST(LockDelay, MinutesAndTwoDigitSecondsOrSecondsAlone) {
    EXPECT_EQ(format_lock_delay(1199), "19 min 59 s");
    EXPECT_EQ(format_lock_delay(65), "1 min 05 s");
    EXPECT_EQ(format_lock_delay(60), "1 min 00 s");
    EXPECT_EQ(format_lock_delay(59), "59 s");
}

class LoginWindowTest : public ::testing::Test {
protected:
    // Opened here so that book.accounts exists before a test body or a derived constructor
    // dereferences it.
    LoginWindowTest() { book.open_desktop(); }
    test::TestBook book;
};

TEST_F(LoginWindowTest, FirstSignInOnAnEmptyBookCreatesTheAdministrator) {
    LoginWindow window(*book.accounts);
    ASSERT_EQ(window.mode(), LoginWindow::Mode::Setup);
    // The stray spaces around both names are deliberate: the created user must come out as "awa"
    // and "Awa Mbuyi".
    window.username_field()->setText(" awa ");
    window.display_name_field()->setText("  Awa Mbuyi ");
    window.password_field()->setText(ADMIN_PASSWORD);
    window.confirm_field()->setText("autre chose");
    window.submit();
    EXPECT_EQ(window.error_text(), "Les mots de passe ne correspondent pas.");
    EXPECT_FALSE(book.accounts->users_exist());

    // Only the confirmation is typed again, so the refused submit must have kept the other fields.
    window.confirm_field()->setText(ADMIN_PASSWORD);
    window.submit();
    ASSERT_TRUE(window.user().has_value()) << window.error_text().toStdString();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.user()->username, "awa");
    EXPECT_EQ(window.user()->display_name, "Awa Mbuyi");
    EXPECT_TRUE(window.user()->is_admin());
    ASSERT_TRUE(book.service->current_user().has_value());
    EXPECT_EQ(book.service->current_user()->username, "awa");
    // The name is remembered on this computer for the next sign-in.
    EXPECT_EQ(book.accounts->remembered_names().recent_usernames(),
              std::vector<std::string>{"awa"});
}

TEST_F(LoginWindowTest, SetupRefusalsShowTheirOwnMessageAndWriteNothing) {
    LoginWindow window(*book.accounts);
    window.submit();
    EXPECT_EQ(window.error_text(), "Identifiant et mot de passe requis.");
    window.username_field()->setText("awa");
    // Both entries match, so the mismatch check cannot be what refuses this password. The text is
    // also compared with the progress message, which would otherwise pass for a non-empty error.
    window.password_field()->setText("court");
    window.confirm_field()->setText("court");
    window.submit();
    EXPECT_FALSE(window.error_text().isEmpty());
    EXPECT_NE(window.error_text(), "Vérification…");
    EXPECT_FALSE(window.user().has_value());
    EXPECT_FALSE(book.accounts->users_exist());
}

class SignInTest : public LoginWindowTest {
protected:
    // "awa" is remembered twice and "Bintou" once, which makes "awa" the name the window fills in
    // and the first of the suggestions.
    SignInTest() {
        book.accounts->create_user("awa", ADMIN_PASSWORD, "Awa", "admin");
        book.accounts->remembered_names().remember_username("awa");
        book.accounts->remembered_names().remember_username("Bintou");
        book.accounts->remembered_names().remember_username("awa");
    }
};

TEST_F(SignInTest, WrongPasswordsCountDownThenTheNameIsBlockedEvenForTheRightOne) {
    LoginWindow window(*book.accounts);
    ASSERT_EQ(window.mode(), LoginWindow::Mode::SignIn);
    EXPECT_EQ(window.username_field()->text(), "awa");  // the most used name
    // Attempts 1 to 4 must announce 4, 3, 2 and 1 tries left. The fifth, made after the loop, gets
    // the blocking message instead of a zero.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        window.password_field()->setText("mauvais-mot-de-passe");
        window.submit();
        EXPECT_EQ(window.error_text().toStdString(), "Identifiant ou mot de passe incorrect — " +
                                                         std::to_string(5 - attempt) +
                                                         " tentative(s) restante(s).");
    }
    window.password_field()->setText("mauvais-mot-de-passe");
    window.submit();
    EXPECT_EQ(window.error_text(), "5 tentatives échouées. Connexion bloquée 20 minutes.");

    window.password_field()->setText(ADMIN_PASSWORD);
    window.submit();
    EXPECT_FALSE(window.user().has_value());
    EXPECT_TRUE(window.error_text().startsWith(
        "Trop de tentatives. Compte bloqué — réessayez dans 20 min 00 s"))
        << window.error_text().toStdString();
    EXPECT_TRUE(window.error_text().endsWith(", ou « Mot de passe oublié ? »."));
    EXPECT_FALSE(book.service->current_user().has_value());
}

TEST_F(SignInTest, RightPasswordSignsInAndClearsTheFailures) {
    LoginWindow window(*book.accounts);
    window.password_field()->setText("mauvais-mot-de-passe");
    window.submit();
    window.password_field()->setText(ADMIN_PASSWORD);
    window.submit();
    ASSERT_TRUE(window.user().has_value()) << window.error_text().toStdString();
    // This call records a failure itself, so 4 left out of 5 means the count restarted at sign-in.
    // Had the earlier wrong password still counted, 3 would remain.
    EXPECT_EQ(book.accounts->login_guard().note_login_failure("awa").attempts_left, 4);
}

TEST_F(SignInTest, NameSuggestionsNarrowIgnoringCaseOrShowAll) {
    LoginWindow window(*book.accounts);
    EXPECT_EQ(window.suggestions("b"), QStringList{"Bintou"});
    EXPECT_EQ(window.suggestions("AW"), QStringList{"awa"});
    // A text that matches nothing gives the whole list rather than an empty one.
    EXPECT_EQ(window.suggestions("zz"), (QStringList{"awa", "Bintou"}));
}

TEST_F(SignInTest, RecoveryCodeResetsTheAdministrator) {
    // The codes are generated inside an administrator's session, which is then closed so that the
    // reset is done with nobody signed in.
    ASSERT_TRUE(book.accounts->login("awa", ADMIN_PASSWORD));
    const auto codes = book.accounts->generate_recovery_codes();
    book.accounts->logout();

    LoginWindow window(*book.accounts);
    RecoveryDialog dialog(*book.accounts, "awa", &window);
    dialog.code_field()->setText(QString::fromStdString(codes.front()));
    dialog.password_field()->setText("Nouveau-Depart-2026");
    dialog.confirm_field()->setText("Nouveau-Depart-2027");
    dialog.submit();
    EXPECT_EQ(dialog.error_text(), "Les mots de passe ne correspondent pas.");
    // The mismatch above must not use up the code, since the same one is accepted here.
    dialog.confirm_field()->setText("Nouveau-Depart-2026");
    dialog.submit();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.error_text().toStdString();
    EXPECT_EQ(dialog.reset_username(), "awa");

    // The same code cannot serve twice.
    RecoveryDialog again(*book.accounts, "awa", &window);
    again.code_field()->setText(QString::fromStdString(codes.front()));
    again.password_field()->setText("Encore-Autre-2028");
    again.confirm_field()->setText("Encore-Autre-2028");
    again.submit();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_FALSE(again.error_text().isEmpty());
    // The password from the first reset still works, so the refused second dialog changed nothing.
    EXPECT_TRUE(book.accounts->login("awa", "Nouveau-Depart-2026").has_value());
}

}  // namespace
}  // namespace ledrino::ui
