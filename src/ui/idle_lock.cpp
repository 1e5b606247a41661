/*
 * Times the gap since the last mouse, key or wheel event and, separately, covers the screen with a
 * password panel. ActivityWatch sits as an event filter on the application and moves a
 * steady-clock stamp forward; idle_limit_reached() compares a gap with a limit in minutes.
 * LockScreen hands the typed text to the callback it was built with and emits unlocked() when the
 * answer is true. It neither reads the watch nor hides itself, so the owner of both must show the
 * veil and hide it on that signal.
 */
#include "ui/idle_lock.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/brand.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"

namespace ledrino::ui {

ActivityWatch::ActivityWatch(QObject* parent, Clock clock)
    : QObject(parent), clock_(std::move(clock)) {
    // Stamped at construction, so idle() counts from here even before start() is called.
    last_ = now();
}

std::chrono::steady_clock::time_point ActivityWatch::now() const {
    // An injected clock replaces the steady one, which a change of the system time cannot move.
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ActivityWatch::start() {
    // Time spent stopped must not count as idleness, so the stamp is renewed before listening
    // begins.
    touch();
    if (!listening_ && qApp) qApp->installEventFilter(this);
    listening_ = true;
}

void ActivityWatch::stop() {
    if (listening_ && qApp) qApp->removeEventFilter(this);
    listening_ = false;
}

void ActivityWatch::touch() {
    last_ = now();
}

std::chrono::seconds ActivityWatch::idle() const {
    // Truncates to whole seconds: 59.9 s reads as 59.
    return std::chrono::duration_cast<std::chrono::seconds>(now() - last_);
}

bool ActivityWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            touch();
            break;
        default:
            break;
    }
    // The base class returns false, so the event still reaches its target; watching consumes
    // nothing.
    return QObject::eventFilter(watched, event);
}

bool idle_limit_reached(std::chrono::seconds idle, int idle_minutes) {
    if (idle_minutes <= 0) return false;
    // The limit itself counts: with 5 minutes, 300 s locks and 299 s does not.
    return idle >= std::chrono::minutes(idle_minutes);
}

// ---------------------------------------------------------------------------

LockScreen::LockScreen(std::function<bool(const QString&)> verify, const QString& who,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      verify_(std::move(verify)) {
    setObjectName("lockScreen");
    setWindowTitle(QStringLiteral("Ledrino — Session verrouillée"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral(
        "QWidget#lockScreen { background: #0a0e18; }"
        "QFrame#lockPanel { background: #141b2e; border: 1px solid #26304d; border-radius: 14px; }"
        "QFrame#lockPanel QLabel { color: #e4e9f7; background: transparent; }"
        "QLabel#lockIcon { font-size: 42px; }"
        "QLabel#lockTitle { font-size: 22px; font-weight: 700; }"
        "QLabel#lockWho, QLabel#lockHint { color: #8f9ab8; }"
        "QLabel#lockMessage { color: #ff8a7a; }"
        "QLineEdit { background: #0f1526; color: #e4e9f7; border: 1px solid #2a3759; "
        "border-radius: 6px; padding: 7px; }"
        "QPushButton { background: #4f7bff; color: white; border: none; border-radius: 6px; "
        "padding: 8px 18px; font-weight: 600; }"));

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* panel = new QFrame(this);
    panel->setObjectName("lockPanel");
    panel->setFixedWidth(460);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(10);
    auto add = [&](const QString& text, const char* name) {
        auto* label = new QLabel(text, panel);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    // The padlock emoji where a font has it, else one drawn here: no empty box.
    QLabel* icon = add(padlock_sign(), "lockIcon");
    icon->setWordWrap(false);  // a wrapping label has no height for a picture
    if (padlock_sign() != QStringLiteral("🔒")) {
        icon->setPixmap(padlock_picture(52, QColor("#e4e9f7"), devicePixelRatioF()));
    }
    // Taken once the text or picture is set, because the size hint depends on it.
    icon->setMinimumHeight(icon->sizeHint().height());
    add(QStringLiteral("Session verrouillée"), "lockTitle");
    add(QStringLiteral("Verrouillée après inactivité · %1").arg(who), "lockWho");
    add(QStringLiteral("Saisissez votre mot de passe (ou celui d'un administrateur) pour "
                       "reprendre."),
        "lockHint");
    password_ = new QLineEdit(panel);
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName("lockPassword");
    layout->addWidget(password_);
    message_ = add(QString(), "lockMessage");
    auto* button = new QPushButton(QStringLiteral("Déverrouiller"), panel);
    button->setAutoDefault(false);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] { submit(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

QString LockScreen::message() const {
    return message_->text();
}

void LockScreen::submit() {
    // A second click or Enter that arrives while verify_ is still running is dropped.
    if (checking_) return;
    checking_ = true;
    bool ok = false;
    // ok starts false, so a missing callback or one that fails leaves the veil locked.
    run_guarded([&] { ok = verify_ && verify_(password_->text()); });
    checking_ = false;
    // The field is emptied whatever the answer, so no password stays in it.
    password_->clear();
    if (!ok) {
        message_->setText(QStringLiteral("Mot de passe incorrect."));
        return;
    }
    message_->clear();
    Q_EMIT unlocked();
}

void LockScreen::closeEvent(QCloseEvent* event) {
    // Only a password lifts the veil.
    event->ignore();
}

void LockScreen::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A veil moved off its screen's corner is put back once the current event is over. At the
    // corner the test is false, so the corrective move does not start another.
    if (const QScreen* screen = this->screen(); screen && pos() != screen->geometry().topLeft())
        QTimer::singleShot(0, this, [this] {
            if (const QScreen* s = this->screen()) move(s->geometry().topLeft());
        });
}

void LockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* screen = this->screen()) setGeometry(screen->geometry());
    raise();
    activateWindow();
    password_->setFocus();
    // The grab goes to the password field itself: every key typed anywhere
    // lands there, and Enter submits it.
    QTimer::singleShot(60, this, [this] {
        // The veil may have been hidden during the 60 ms; a grab taken then would come after
        // hideEvent() and nothing would release it.
        if (isVisible()) password_->grabKeyboard();
    });
}

void LockScreen::hideEvent(QHideEvent* event) {
    // While the grab lasts no other widget receives keys, so it ends with the veil.
    password_->releaseKeyboard();
    QWidget::hideEvent(event);
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A QWidget subclass does not paint its style-sheet background by itself, so the same colour
    // is filled here.
    painter.fillRect(rect(), QColor("#0a0e18"));
}

}  // namespace ledrino::ui
