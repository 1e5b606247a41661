#pragma once
// The splash shown while the book opens: the brand mark slides down as the
// window fades in, holds, fades out, then the completion runs exactly once.
#include <functional>

#include <QPixmap>
#include <QWidget>

class QTimer;

namespace ledrino::ui {

// Ease-out cube: 1 − (1 − t)³, t clamped to [0, 1].
double ease_out_cubic(double t);

class Splash : public QWidget {
    Q_OBJECT
public:
    static constexpr int FADE_IN_STEPS = 40;
    static constexpr int FADE_IN_STEP_MS = 24;
    static constexpr int FADE_OUT_STEPS = 22;
    static constexpr int FADE_OUT_STEP_MS = 22;

    explicit Splash(QWidget* parent = nullptr);

    // Shows the splash; after the fade-in and `hold_ms` it fades out, closes
    // and calls `done` once.
    void start(int hold_ms, std::function<void()> done);
    // Ends at once (the completion still runs once).
    void finish_now();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();
    void complete();

    QPixmap mark_;
    QTimer* timer_ = nullptr;
    std::function<void()> done_;
    int hold_ms_ = 0;
    int tick_ = 0;
    enum class Phase { Idle, FadeIn, Hold, FadeOut, Done } phase_ = Phase::Idle;
    double progress_ = 0.0;  // 0..1 of the fade-in
};

}  // namespace ledrino::ui
