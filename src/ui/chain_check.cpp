/*
 * A zero-interval timer verifies one part of the chain per timeout, and the shared ChainWalk
 * carries the position from one timeout to the next until a part yields a result.
 */
#include "ui/chain_check.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <QTimer>

#include "service/integrity.hpp"
#include "ui/failure_guard.hpp"

namespace ledrino::ui {

void check_chain_in_parts(service::LedrinoService& service, QObject* owner,
                          std::function<void(const data::ChainStatus&)> done) {
    auto* timer = new QTimer(owner);
    timer->setInterval(0);
    auto walk = std::make_shared<data::ChainWalk>();
    QObject::connect(timer, &QTimer::timeout, timer, [&service, timer, walk, done] {
        std::optional<data::ChainStatus> result;
        bool ran = false;
        {
            // Ends before `done` runs, so it covers the verification alone.
            LogOnlyScope log_only;
            ran = run_guarded([&] {
                result = service::IntegrityChecks(service).verify_ledger_integrity_part(
                    *walk, CHAIN_CHECK_PART);
            });
        }
        if (ran && !result) return;  // more to walk at the next turn
        // A failed part also lands here, with `ran` false and no result: the timer ends and `done`
        // is not called.
        timer->stop();
        timer->deleteLater();
        if (result) run_guarded([&] { done(*result); });
    });
    timer->start();
}

}  // namespace ledrino::ui
