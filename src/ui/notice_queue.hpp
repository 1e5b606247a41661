#pragma once
// Notices (each a dialog shown until closed) one at a time, in the order they
// were queued: while another dialog is open or the window is locked the queue
// waits and tries again.
#include <deque>
#include <functional>

#include <QObject>

class QTimer;

namespace ledrino::ui {

inline constexpr int NOTICE_RETRY_MS = 800;
inline constexpr int NOTICE_GAP_MS = 300;

class NoticeQueue : public QObject {
    Q_OBJECT
public:
    // `blocked` tells when a notice may not be shown now (a dialog holds the
    // input, the window is locked).
    explicit NoticeQueue(std::function<bool()> blocked, QObject* parent = nullptr);

    // Queues a notice to show `delay_ms` from now at the earliest.
    void post(std::function<void()> show, int delay_ms = 0);
    void clear();  // the window shuts down
    std::size_t pending() const { return queue_.size() + waiting_; }

private:
    void pump();

    std::function<bool()> blocked_;
    std::deque<std::function<void()>> queue_;
    QTimer* timer_ = nullptr;
    int waiting_ = 0;  // posted, delay not over yet
    bool showing_ = false;
    bool stopped_ = false;
};

}  // namespace ledrino::ui
