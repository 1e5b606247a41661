#pragma once
// The inactivity lock: any mouse button, key, pointer motion or wheel event
// counts as activity; once the idle time reaches the book's limit the window
// hides behind a full-screen veil that only a password lifts.
#include <chrono>
#include <functional>

#include <QObject>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace ledrino::ui {

// Watches the whole application's input events.
class ActivityWatch : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ActivityWatch(QObject* parent = nullptr, Clock clock = {});
    void start();  // listens to the application
    void stop();
    void touch();  // records activity now
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::chrono::seconds idle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::chrono::steady_clock::time_point now() const;

    Clock clock_;
    std::chrono::steady_clock::time_point last_;
    bool listening_ = false;
};

// The limit reached: `idle_minutes` 0 never locks.
bool idle_limit_reached(std::chrono::seconds idle, int idle_minutes);

// The veil: a top-most full-screen window that nothing but the signed-in
// user's password (or an administrator's) lifts.
class LockScreen : public QWidget {
    Q_OBJECT
public:
    // `verify` checks a password; `who` is the name shown on the veil.
    LockScreen(std::function<bool(const QString&)> verify, const QString& who,
               QWidget* parent = nullptr);

    QLineEdit* password_field() const { return password_; }
    QString message() const;

public Q_SLOTS:
    void submit();

Q_SIGNALS:
    void unlocked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool(const QString&)> verify_;
    QLineEdit* password_ = nullptr;
    QLabel* message_ = nullptr;
    bool checking_ = false;
};

}  // namespace ledrino::ui
