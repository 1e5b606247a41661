#include "ui/derivation_pump.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include "domain/password_hash.hpp"

namespace ledrino::ui {
namespace {

int depth = 0;

}  // namespace

DerivationScope::DerivationScope() {
    if (depth++ == 0) {
        // Paint and timers only: a click queued meanwhile is handled once the
        // check has ended, never in the middle of it.
        domain::set_pump(
            [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); });
    }
}

DerivationScope::~DerivationScope() {
    if (--depth == 0) domain::set_pump({});
}

bool derivation_running() {
    return depth > 0;
}

}  // namespace ledrino::ui
