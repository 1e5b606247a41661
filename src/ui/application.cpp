/*
 * Passes events on to Qt inside a catch-all: a failed event is reported and answered false, so the
 * event loop goes on.
 */
#include "ui/application.hpp"

#include "ui/failure_guard.hpp"

namespace ledrino::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_failure(std::current_exception(), true);
        return false;
    }
}

}  // namespace ledrino::ui
