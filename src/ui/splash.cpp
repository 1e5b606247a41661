/*
 * Runs the start-up animation as a small state machine on one repeating timer: start enters the
 * fade-in, and each timeout calls step, which advances the phase or changes the interval. Both the
 * last fade-out tick and finish_now end in complete, the only place that closes the window and
 * runs the callback. Closing also deletes the object.
 */
#include "ui/splash.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "ui/brand.hpp"

namespace ledrino::ui {
namespace {

constexpr int WIDTH = 500;
constexpr int HEIGHT = 340;
constexpr int MARK_HEIGHT = 138;

}  // namespace

double ease_out_cubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // At t = 0.5 the result is 1 - 0.125 = 0.875, so most of the change comes early.
    const double rest = 1.0 - t;
    return 1.0 - rest * rest * rest;
}

Splash::Splash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("splash");
    setFixedSize(WIDTH, HEIGHT);
    // The widget must be created with new, and pointers to it go stale after close().
    setAttribute(Qt::WA_DeleteOnClose);
    mark_ = brand_mark(MARK_HEIGHT, devicePixelRatioF());
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { step(); });
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Multiplying before dividing keeps the integer result: a 1920 x 1080 screen at the origin
        // gives x = 710, y = 302.
        move(area.x() + (area.width() - WIDTH) / 2, area.y() + area.height() * 28 / 100);
    }
}

void Splash::start(int hold_ms, std::function<void()> done) {
    done_ = std::move(done);
    hold_ms_ = hold_ms;
    phase_ = Phase::FadeIn;
    tick_ = 0;
    // Set before show(), or the window would flash at full opacity.
    setWindowOpacity(0.0);
    show();
    raise();
    timer_->start(FADE_IN_STEP_MS);
}

void Splash::step() {
    switch (phase_) {
        case Phase::FadeIn:
            progress_ = ease_out_cubic(double(++tick_) / FADE_IN_STEPS);
            setWindowOpacity(progress_);
            update();
            if (tick_ >= FADE_IN_STEPS) {
                phase_ = Phase::Hold;
                // The same timer serves as the hold delay, so its next timeout starts the
                // fade-out. A negative hold counts as zero.
                timer_->start(std::max(0, hold_ms_));
            }
            break;
        case Phase::Hold:
            phase_ = Phase::FadeOut;
            tick_ = 0;
            timer_->start(FADE_OUT_STEP_MS);
            break;
        case Phase::FadeOut:
            // Linear, unlike the fade-in: tick 11 of 22 gives 0.5.
            setWindowOpacity(1.0 - double(++tick_) / FADE_OUT_STEPS);
            if (tick_ >= FADE_OUT_STEPS) complete();
            break;
        default:
            timer_->stop();
    }
}

void Splash::finish_now() {
    complete();
}

void Splash::complete() {
    if (phase_ == Phase::Done) return;
    // Marked first, so a repeated call returns above. The callback is moved to a local and run
    // last, so it needs nothing from the closed widget.
    phase_ = Phase::Done;
    timer_->stop();
    auto done = std::move(done_);
    done_ = nullptr;
    close();
    if (done) done();
}

void Splash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor("#0b0f1c"));
    painter.fillRect(QRect(0, 0, width(), 3), QColor("#4f7bff"));
    // The mark slides from 10 % to 36 % of the height while the window fades in.
    const double top = height() * (0.10 + 0.26 * progress_) - MARK_HEIGHT / 2.0;
    // The bound of 8 keeps the mark inside the window: the formula gives -35 at progress 0 and 53
    // at progress 1, so the slide shows only from about half progress.
    const int mark_top = std::max(8, int(top));
    painter.drawPixmap((width() - MARK_HEIGHT) / 2, mark_top, mark_);
    QFont word;
    word.setPixelSize(30);
    word.setBold(true);
    painter.setFont(word);
    painter.setPen(QColor("#e9edf8"));
    const int word_top = mark_top + MARK_HEIGHT + 8;
    painter.drawText(QRect(0, word_top, width(), 40), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromUtf8(BRAND_WORD));
    QFont line;
    line.setPixelSize(11);
    painter.setFont(line);
    painter.setPen(QColor("#8791ad"));
    painter.drawText(QRect(0, height() - 42, width(), 20), Qt::AlignCenter,
                     QStringLiteral("C O M P T A B I L I T É   S Y S C O H A D A   ·   R D C"));
}

}  // namespace ledrino::ui
