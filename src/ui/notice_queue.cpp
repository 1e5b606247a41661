/*
 * Runs queued callbacks one at a time. A posted callback waits out its delay, joins the queue, and
 * pump() runs the front one; the single-shot timer calls pump() again after 800 ms when blocked or
 * 300 ms after a notice closes.
 */
#include "ui/notice_queue.hpp"

#include <QTimer>

namespace ledrino::ui {

NoticeQueue::NoticeQueue(std::function<bool()> blocked, QObject* parent)
    : QObject(parent), blocked_(std::move(blocked)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { pump(); });
}

void NoticeQueue::post(std::function<void()> show, int delay_ms) {
    if (stopped_) return;
    ++waiting_;
    QTimer::singleShot(delay_ms, this, [this, show = std::move(show)]() mutable {
        --waiting_;
        if (stopped_) return;
        queue_.push_back(std::move(show));
        // A notice on screen or an armed timer already leads to the next pump(), so a new arrival
        // must not start one.
        if (!showing_ && !timer_->isActive()) pump();
    });
}

void NoticeQueue::clear() {
    stopped_ = true;
    queue_.clear();
    timer_->stop();
}

void NoticeQueue::pump() {
    if (stopped_ || showing_ || queue_.empty()) return;
    bool blocked = false;
    try {
        blocked = blocked_ && blocked_();
    } catch (...) {
        // A failing check counts as blocked, so the notice stays queued.
        blocked = true;
    }
    if (blocked) {
        timer_->start(NOTICE_RETRY_MS);
        return;
    }
    auto show = std::move(queue_.front());
    queue_.pop_front();
    showing_ = true;
    try {
        show();
    } catch (...) {
        // A notice is a courtesy: its failure is swallowed.
    }
    showing_ = false;
    if (!queue_.empty() && !stopped_) timer_->start(NOTICE_GAP_MS);
}

}  // namespace ledrino::ui
