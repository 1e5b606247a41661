#pragma once
// The sign-in window between the splash and the main window, and again after
// every sign-out. On a book without users it creates the first administrator;
// otherwise it signs a user in, honouring this computer's lock-out after
// repeated failures, and offers the administrators' reset by recovery code.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "domain/user.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QCompleter;
class QStringListModel;

namespace ledrino::service {
class UserAccounts;
}

namespace ledrino::ui {

// "12 min 05 s", or "42 s" below one minute.
std::string format_lock_delay(std::int64_t seconds);

class LoginWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Setup, SignIn };

    explicit LoginWindow(service::UserAccounts& accounts, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    // The user signed in by the last successful submission.
    const std::optional<domain::User>& user() const { return user_; }

    // What the user typed, and what the window shows (for the tests).
    QLineEdit* username_field() const { return username_; }
    QLineEdit* display_name_field() const { return display_name_; }
    QLineEdit* password_field() const { return password_; }
    QLineEdit* confirm_field() const { return confirm_; }
    QString error_text() const;
    bool busy() const { return busy_; }

    // The names offered for what is typed: those starting with it (case
    // ignored), or all of them when none does.
    QStringList suggestions(const QString& typed) const;

public Q_SLOTS:
    void submit();
    void open_recovery();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Enter in the name field: the highlighted remembered name, if any, then
    // on to the password.
    void name_entered();
    void build();
    void place_on_screen();
    void show_error(const QString& text, bool success = false);
    void submit_sign_in();
    void submit_setup();
    void while_verifying(const std::function<void()>& work);
    void succeed(const domain::User& user);
    void update_completions(const QString& typed);

    service::UserAccounts& accounts_;
    Mode mode_;
    std::optional<domain::User> user_;
    QStringList remembered_;
    bool busy_ = false;
    bool placed_ = false;

    QLineEdit* username_ = nullptr;
    QLineEdit* display_name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* submit_ = nullptr;
    QCompleter* completer_ = nullptr;
    QStringListModel* completions_ = nullptr;
};

// The administrators' offline reset: name, one recovery code, new password.
class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    RecoveryDialog(service::UserAccounts& accounts, const QString& username, QWidget* parent);

    QString reset_username() const { return reset_username_; }
    QLineEdit* username_field() const { return username_; }
    QLineEdit* code_field() const { return code_; }
    QLineEdit* password_field() const { return password_; }
    QLineEdit* confirm_field() const { return confirm_; }
    QString error_text() const;

public Q_SLOTS:
    void submit();

private:
    service::UserAccounts& accounts_;
    QString reset_username_;
    QLineEdit* username_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* submit_ = nullptr;
    bool busy_ = false;
};

// A password field with its show/hide button.
QWidget* password_row(QLineEdit* field, QWidget* parent);

}  // namespace ledrino::ui
