/*
 * Signs a user in, creates the first administrator when no account exists, and lets an
 * administrator reset a password with a recovery code. The constructor picks the mode, and build()
 * creates the fields that mode needs. submit() then leads to submit_sign_in() or submit_setup(),
 * which do the slow password work inside while_verifying() and end in succeed(). Events keep
 * flowing during that work, so busy_ blocks a second submission and the closing of the sign-in
 * window. The recovery dialog has a busy_ of its own and hands back just a user name, so the user
 * still signs in afterwards.
 */
#include "ui/login_window.hpp"

#include <functional>

#include <fmt/format.h>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "service/login_guard.hpp"
#include "service/user_accounts.hpp"
#include "ui/brand.hpp"
#include "ui/derivation_pump.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"

namespace ledrino::ui {

// Negative delays count as zero. 59 gives "59 s", 60 gives "1 min 00 s", and 125 gives "2 min 05
// s", the seconds being padded to two digits after a minute count.
std::string format_lock_delay(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return fmt::format("{} s", seconds);
    return fmt::format("{} min {:02} s", seconds / 60, seconds % 60);
}

// Wraps the field and an eye button in one widget fit for a form row. Adding the field to the
// layout makes the row its parent, so the caller keeps its pointer but the row now owns the field.
QWidget* password_row(QLineEdit* field, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    field->setEchoMode(QLineEdit::Password);
    auto* toggle = new QToolButton(row);
    toggle->setText(emoji_or(U'\U0001F441', QStringLiteral("◉")));
    toggle->setToolTip(QStringLiteral("Afficher le mot de passe"));
    toggle->setProperty("role", "header");
    // Without focus of its own, the button leaves the cursor in the field when clicked and is
    // skipped by Tab.
    toggle->setFocusPolicy(Qt::NoFocus);
    QObject::connect(toggle, &QToolButton::clicked, field, [field, toggle] {
        // Read before the mode is switched, because the icon and the tooltip must follow the same
        // decision: they announce what the next click will do.
        const bool hidden = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setText(hidden ? emoji_or(U'\U0001F648', QStringLiteral("◎"))
                               : emoji_or(U'\U0001F441', QStringLiteral("◉")));
        toggle->setToolTip(hidden ? QStringLiteral("Masquer le mot de passe")
                                  : QStringLiteral("Afficher le mot de passe"));
    });
    layout->addWidget(field, 1);
    layout->addWidget(toggle);
    return row;
}

// ---------------------------------------------------------------------------
// Sign-in window

LoginWindow::LoginWindow(service::UserAccounts& accounts, QWidget* parent)
    : QDialog(parent), accounts_(accounts) {
    // Set once for the life of the window. The fields built later depend on it, so changing the
    // mode afterwards would leave some of them missing.
    mode_ = accounts_.users_exist() ? Mode::SignIn : Mode::Setup;
    try {
        for (const auto& name : accounts_.remembered_names().recent_usernames())
            remembered_ << qs(name);
    } catch (...) {
        // Remembered names are a convenience; an unreadable file offers none.
    }
    // Comes after the names are read, since the completion list, its button and the prefilled name
    // are all taken from remembered_.
    build();
}

void LoginWindow::build() {
    setWindowTitle(QStringLiteral("%1 — Connexion").arg(QString::fromUtf8(BRAND_WORD)));
    setObjectName("loginWindow");
    setModal(true);
    const bool setup = mode_ == Mode::Setup;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 28, 48, 18);
    outer->setSpacing(10);

    auto* mark = new QLabel(this);
    mark->setPixmap(brand_mark(70, devicePixelRatioF()));
    mark->setAlignment(Qt::AlignCenter);
    outer->addWidget(mark);
    auto* word = make_label(QString::fromUtf8(BRAND_WORD), "brand", this);
    word->setAlignment(Qt::AlignCenter);
    outer->addWidget(word);
    auto* subtitle = make_label(setup ? QStringLiteral("Créez le compte administrateur")
                                      : QStringLiteral("Connectez-vous pour continuer"),
                                "subtitle", this);
    subtitle->setAlignment(Qt::AlignCenter);
    outer->addWidget(subtitle);
    outer->addSpacing(10);

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);

    username_ = new QLineEdit(this);
    username_->setObjectName("username");
    completions_ = new QStringListModel(remembered_, this);
    completer_ = new QCompleter(completions_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    // The completer shows its model as it is, because suggestions() does the filtering. A
    // filtering mode would show nothing for an unmatched start, where suggestions() offers the
    // full list.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    username_->setCompleter(completer_);
    // textEdited fires for typing but not for setText(), so a name filled in by code does not open
    // the list.
    connect(username_, &QLineEdit::textEdited, this,
            [this](const QString& typed) { run_guarded([&] { update_completions(typed); }); });
    auto* user_row = new QWidget(this);
    auto* user_layout = new QHBoxLayout(user_row);
    user_layout->setContentsMargins(0, 0, 0, 0);
    user_layout->setSpacing(6);
    user_layout->addWidget(username_, 1);
    auto* list_button = new QToolButton(user_row);
    list_button->setText(QStringLiteral("▾"));
    list_button->setToolTip(QStringLiteral("Identifiants déjà utilisés sur cet ordinateur"));
    list_button->setProperty("role", "header");
    list_button->setFocusPolicy(Qt::NoFocus);
    list_button->setVisible(!remembered_.isEmpty());
    connect(list_button, &QToolButton::clicked, this, [this] {
        // Earlier typing may have narrowed the model, so the button puts the full list back before
        // opening it.
        completions_->setStringList(remembered_);
        completer_->setCompletionPrefix(QString());
        completer_->complete();
    });
    user_layout->addWidget(list_button);
    form->addRow(QStringLiteral("Identifiant"), user_row);

    // The display name and the confirmation exist in setup mode only. Code shared by both modes
    // has to test confirm_ for null, as the connection below and succeed() do.
    if (setup) {
        display_name_ = new QLineEdit(this);
        display_name_->setObjectName("displayName");
        form->addRow(QStringLiteral("Nom affiché"), display_name_);
    }
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    form->addRow(QStringLiteral("Mot de passe"), password_row(password_, this));
    if (setup) {
        confirm_ = new QLineEdit(this);
        confirm_->setObjectName("confirm");
        form->addRow(QStringLiteral("Confirmer le mot de passe"), password_row(confirm_, this));
    }
    outer->addLayout(form);

    error_ = make_label(QString(), "error", this);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    // Keeps room for a message while there is none, so that a short error does not push the button
    // down.
    error_->setMinimumHeight(36);
    outer->addWidget(error_);

    submit_ = new QPushButton(
        setup ? QStringLiteral("Créer et se connecter") : QStringLiteral("Se connecter"), this);
    submit_->setObjectName("submit");
    submit_->setProperty("role", "primary");
    // An auto-default button would be pressed by Enter in the name field, where Enter must only
    // move on to the password.
    submit_->setAutoDefault(false);
    submit_->setMinimumHeight(36);
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    outer->addWidget(submit_);

    if (!setup) {
        auto* forgot =
            new QPushButton(QStringLiteral("Mot de passe oublié ? (administrateur)"), this);
        forgot->setObjectName("forgot");
        forgot->setProperty("role", "link");
        forgot->setAutoDefault(false);
        forgot->setCursor(Qt::PointingHandCursor);
        connect(forgot, &QPushButton::clicked, this, [this] { open_recovery(); });
        outer->addWidget(forgot, 0, Qt::AlignCenter);
    }
    outer->addStretch(1);
    auto* footer = make_label(
        product_footer().replace(QStringLiteral("  ·  Assistance"), QStringLiteral("\nAssistance")),
        "muted", this);
    footer->setAlignment(Qt::AlignCenter);
    footer->setWordWrap(true);
    outer->addWidget(footer);

    // Enter moves from the name to the password, also while the list of
    // remembered names is open (a name it does not know is kept as typed);
    // Enter in a password submits.
    completer_->popup()->installEventFilter(this);
    // Where the popup cannot take the keyboard, the keys reach the field while
    // it is open, and the field leaves Enter to the popup.
    username_->installEventFilter(this);
    // Handles Enter while the list is closed. When it is open, eventFilter() takes the key first
    // and calls the same method, so the two do not both run.
    connect(username_, &QLineEdit::returnPressed, this, [this] { name_entered(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
    if (confirm_) connect(confirm_, &QLineEdit::returnPressed, this, [this] { submit(); });

    // A returning user finds the first remembered name filled in and types the password at once.
    // Setup starts with an empty name even if names are remembered.
    if (!setup && !remembered_.isEmpty()) {
        username_->setText(remembered_.front());
        password_->setFocus();
    } else {
        username_->setFocus();
    }
}

// Takes the highlighted name, if there is one, then goes to the password. With "adm" typed and
// "admin" highlighted the field becomes "admin"; with nothing highlighted "adm" stays.
void LoginWindow::name_entered() {
    QAbstractItemView* popup = completer_->popup();
    if (popup->isVisible()) {
        // Read before the popup is hidden, while its highlighted entry is certain to be current.
        const QModelIndex chosen = popup->currentIndex();
        if (chosen.isValid()) username_->setText(chosen.data().toString());
        popup->hide();
    }
    password_->setFocus();
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    // Keys sent to the field matter here only while the list is open. With it closed they take
    // their usual way, and Enter arrives through returnPressed.
    const bool name_keys = watched == completer_->popup() ||
                           (watched == username_ && completer_->popup()->isVisible());
    if (name_keys && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is consumed, so neither the completer nor the field acts on it again.
            name_entered();
            return true;
        }
        if (watched == username_ && (key == Qt::Key_Up || key == Qt::Key_Down ||
                                     key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
            // Lets the arrows move through the list although the field has the keyboard. The
            // forwarded event passes this filter again with the popup as its target, fails the
            // test on username_ and goes on to the popup, so it does not loop.
            QCoreApplication::sendEvent(completer_->popup(), event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Filters by the start of the name, ignoring case, and falls back to all names when none fits.
// With "admin" and "compta" remembered, "AD" gives "admin" alone and "x" gives both.
QStringList LoginWindow::suggestions(const QString& typed) const {
    QStringList matching;
    for (const QString& name : remembered_)
        if (name.startsWith(typed, Qt::CaseInsensitive)) matching << name;
    return matching.isEmpty() ? remembered_ : matching;
}

void LoginWindow::update_completions(const QString& typed) {
    if (remembered_.isEmpty()) return;
    completions_->setStringList(suggestions(typed));
    // The model is already filtered, so the completer gets an empty prefix and has nothing left to
    // match.
    completer_->setCompletionPrefix(QString());
    // Emptying the field restores the full list in the model, since every name starts with an
    // empty text, but does not open the popup.
    if (!typed.isEmpty() && isVisible()) completer_->complete();
}

QString LoginWindow::error_text() const {
    return error_->text();
}

// The success look also serves for the progress text shown during a check.
void LoginWindow::show_error(const QString& text, bool success) {
    error_->setText(text);
    error_->setProperty("role", success ? "ok" : "error");
    // Qt does not re-evaluate style sheet rules on a property when the property changes, so the
    // label has to be polished again to take its new look.
    repolish(error_);
}

void LoginWindow::submit() {
    if (busy_) return;  // a second press while the password is being checked
    // A failure that the two methods do not handle themselves ends in the guard instead of
    // escaping from a Qt slot.
    run_guarded([&] {
        if (mode_ == Mode::Setup)
            submit_setup();
        else
            submit_sign_in();
    });
}

// Order matters: empty fields, then the lock, then the password. A refused password is recorded
// against the trimmed name, the same one whose lock was asked for.
void LoginWindow::submit_sign_in() {
    const std::string name = domain::trim(utf8(username_->text()));
    const std::string password = utf8(password_->text());
    if (name.empty() || password.empty()) {
        show_error(QStringLiteral("Identifiant et mot de passe requis."));
        return;
    }
    auto& guard = accounts_.login_guard();
    // Asked before login(), so a blocked name costs no password derivation and its attempt is not
    // counted as another failure.
    if (const auto remaining = guard.login_lock_remaining(name); remaining > 0) {
        show_error(qs("Trop de tentatives. Compte bloqué — réessayez dans " +
                      format_lock_delay(remaining) + ", ou « Mot de passe oublié ? »."));
        return;
    }
    std::optional<domain::User> user;
    // An exception from login() leaves this method before the failure is noted, so a technical
    // error does not use up one of the user's attempts.
    while_verifying([&] { user = accounts_.login(name, password); });
    if (!user) {
        const service::LoginFailure failure = guard.note_login_failure(name);
        // The name stays in the field, so that only the password has to be typed again.
        password_->clear();
        // The failure just recorded may itself be the one that sets the lock; the message then
        // gives the length of the lock instead of the attempts left.
        if (failure.locked)
            show_error(qs(fmt::format("{} tentatives échouées. Connexion bloquée {} minutes.",
                                      service::MAX_LOGIN_ATTEMPTS, service::LOCKOUT_MINUTES)));
        else
            show_error(qs(
                fmt::format("Identifiant ou mot de passe incorrect — {} tentative(s) restante(s).",
                            failure.attempts_left)));
        return;
    }
    succeed(*user);
}

// Creates the administrator, then signs in with the same name and password, so the first user goes
// straight in. A mismatch between the two passwords is caught before any account is created.
void LoginWindow::submit_setup() {
    const std::string name = domain::trim(utf8(username_->text()));
    const std::string password = utf8(password_->text());
    if (name.empty() || password.empty()) {
        show_error(QStringLiteral("Identifiant et mot de passe requis."));
        return;
    }
    if (password != utf8(confirm_->text())) {
        show_error(QStringLiteral("Les mots de passe ne correspondent pas."));
        return;
    }
    std::optional<domain::User> user;
    bool refused = false;
    // Creation and login run in one verified step, so the button does not come back to life
    // between them.
    while_verifying([&] {
        try {
            accounts_.create_user(name, password, domain::trim(utf8(display_name_->text())),
                                  "admin");
        } catch (const domain::Error& refusal) {
            show_error(qs(refusal.what()));
            // Marks a refusal whose reason is already on display. Without it, the test on `user`
            // below would replace that reason with the general message about a wrong name or
            // password.
            refused = true;
            return;
        }
        user = accounts_.login(name, password);
    });
    if (refused) return;
    if (!user) {
        show_error(QStringLiteral("Identifiant ou mot de passe incorrect."));
        return;
    }
    succeed(*user);
}

// Runs `work` with submission blocked and the progress text shown. The text is not removed here:
// the caller replaces it with an error or succeed() clears it.
void LoginWindow::while_verifying(const std::function<void()>& work) {
    // The derivation runs on its worker while this pumps events; the button
    // stays disabled and a second submission is ignored until it ends.
    busy_ = true;
    submit_->setEnabled(false);
    show_error(QStringLiteral("Vérification…"), true);
    // The destructor frees the window again on every way out, including an exception from `work`.
    // Plain statements after work() would be skipped then, leaving the button disabled and the
    // window refusing to close.
    struct Restore {
        LoginWindow* w;
        ~Restore() {
            w->busy_ = false;
            w->submit_->setEnabled(true);
        }
    } restore{this};
    // Declared after `restore`, so it is destroyed first: the pump is over before busy_ is lowered
    // and a new submission can start.
    DerivationScope pump;
    work();
}

void LoginWindow::succeed(const domain::User& user) {
    // Neither remembering the name nor clearing its failures may block a sign-in.
    try {
        // Uses the name carried by the account, not the text of the field. The two steps have
        // separate handlers, so a failure of the first does not skip the second.
        accounts_.remembered_names().remember_username(user.username);
    } catch (...) {
    }
    try {
        accounts_.login_guard().clear_login_failures(user.username);
    } catch (...) {
    }
    // Stored before accept(), so the user is in place when the caller regains control. The
    // passwords are wiped from the fields as well, since the window object may outlive the
    // sign-in.
    user_ = user;
    password_->clear();
    if (confirm_) confirm_->clear();
    show_error(QString());
    accept();
}

// Opens the reset with the name already typed. A cancelled dialog leaves the fields untouched;
// after a reset the old password is cleared, and the new one has to be typed to sign in.
void LoginWindow::open_recovery() {
    run_guarded([&] {
        RecoveryDialog dialog(accounts_, username_->text(), this);
        if (dialog.exec() != QDialog::Accepted) return;
        username_->setText(dialog.reset_username());
        password_->clear();
        password_->setFocus();
        show_error(QStringLiteral("Mot de passe réinitialisé — connectez-vous."), true);
    });
}

// While a check runs, submit() is still on the stack and will use this window when it resumes, so
// closing is refused until then.
void LoginWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a QDialog through reject() without a close event, so the same refusal is needed
// here.
void LoginWindow::reject() {
    if (!busy_) QDialog::reject();
}

void LoginWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed on the first showing only, so that a window the user has moved stays where it was put
    // when shown again.
    if (!placed_) {
        placed_ = true;
        place_on_screen();
    }
    raise();
    activateWindow();
}

void LoginWindow::place_on_screen() {
    const QSize hint = sizeHint();
    const int width = std::max(560, hint.width());
    // Setup has two more fields and starts from a greater minimum height. A larger size hint, from
    // bigger fonts for example, wins over both minimums.
    const int height = std::max(mode_ == Mode::Setup ? 560 : 450, hint.height());
    resize(width, height);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int x = area.x() + std::max(0, (area.width() - width) / 2);
    // A third of the free height goes above the window, so it sits higher than the middle: on an
    // area 1040 high, a window of 450 leaves 590 and starts 196 down. On an area too small for it,
    // it starts 20 down and at the left edge. Adding the area's own origin keeps it on the right
    // screen when there are several.
    const int y = area.y() + std::max(20, (area.height() - height) / 3);
    move(x, y);
}

// ---------------------------------------------------------------------------
// Recovery dialog

RecoveryDialog::RecoveryDialog(service::UserAccounts& accounts, const QString& username,
                               QWidget* parent)
    : QDialog(parent), accounts_(accounts) {
    setWindowTitle(QStringLiteral("Mot de passe oublié — administrateur"));
    setModal(true);
    resize(470, 430);
    // Shifted from the parent's corner, so the window behind stays partly in view.
    if (parent) move(parent->geometry().topLeft() + QPoint(40, 40));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);
    layout->addWidget(make_label(QStringLiteral("Réinitialiser le mot de passe"), "title", this));
    auto* explanation = make_label(
        QStringLiteral("Réservé aux administrateurs. Saisissez votre identifiant, l'un de vos "
                       "codes de récupération (générés dans Outils → Sécurité) et un nouveau mot "
                       "de passe. Chaque code ne sert qu'une fois."),
        "muted", this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* form = new QFormLayout();
    form->setVerticalSpacing(8);
    username_ = new QLineEdit(username, this);
    code_ = new QLineEdit(this);
    code_->setPlaceholderText(QStringLiteral("XXXXX-XXXXX"));
    password_ = new QLineEdit(this);
    confirm_ = new QLineEdit(this);
    form->addRow(QStringLiteral("Identifiant"), username_);
    form->addRow(QStringLiteral("Code de récupération"), code_);
    form->addRow(QStringLiteral("Nouveau mot de passe"), password_row(password_, this));
    form->addRow(QStringLiteral("Confirmer le mot de passe"), password_row(confirm_, this));
    layout->addLayout(form);

    error_ = make_label(QString(), "error", this);
    error_->setWordWrap(true);
    layout->addWidget(error_);
    submit_ = new QPushButton(QStringLiteral("Réinitialiser et déverrouiller"), this);
    submit_->setProperty("role", "primary");
    // Enter moves from field to field here, and an auto-default button would submit a half-filled
    // form at the first press.
    submit_->setAutoDefault(false);
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    // Enter goes from one field to the next, and submits from the last one.
    connect(username_, &QLineEdit::returnPressed, code_, [this] { code_->setFocus(); });
    connect(code_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, confirm_, [this] { confirm_->setFocus(); });
    connect(confirm_, &QLineEdit::returnPressed, this, [this] { submit(); });
    layout->addWidget(submit_);
    layout->addStretch(1);
    (username.isEmpty() ? username_ : code_)->setFocus();
}

QString RecoveryDialog::error_text() const {
    return error_->text();
}

// Follows the pattern of the sign-in window: refuse while busy, check the passwords, then do the
// slow work with the button disabled. accept() is reached on success only.
void RecoveryDialog::submit() {
    if (busy_) return;
    run_guarded([&] {
        const std::string name = domain::trim(utf8(username_->text()));
        const std::string password = utf8(password_->text());
        // Compared before the service is called, so a slip in typing the new password cannot use
        // up a recovery code.
        if (password != utf8(confirm_->text())) {
            error_->setText(QStringLiteral("Les mots de passe ne correspondent pas."));
            return;
        }
        busy_ = true;
        submit_->setEnabled(false);
        // Lowers busy_ and enables the button on success, refusal or exception alike, so a refused
        // code can be corrected and sent again.
        struct Restore {
            RecoveryDialog* d;
            ~Restore() {
                d->busy_ = false;
                d->submit_->setEnabled(true);
            }
        } restore{this};
        try {
            // Lives inside the try block, so the pump has ended before a refusal is shown or the
            // dialog is accepted.
            DerivationScope pump;
            const domain::User user =
                accounts_.reset_password_with_recovery(name, utf8(code_->text()), password);
            // The name as the account carries it, which the sign-in window then puts in its own
            // field.
            reset_username_ = qs(user.username);
        } catch (const domain::Error& refusal) {
            // The fields keep their content after a refusal, so one mistake does not force the
            // user to type everything again.
            error_->setText(qs(refusal.what()));
            return;
        }
        accept();
    });
}

}  // namespace ledrino::ui
