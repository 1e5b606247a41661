#pragma once
// No failure may cross Qt's event loop: every slot and handler of the window
// runs through `run_guarded` (or is wrapped by `guarded`), which hands the
// failure to the installed handler instead of letting it escape.
#include <exception>
#include <functional>
#include <utility>

namespace ledrino::ui {

// Receives a failure and whether it escaped a handler unexpectedly (reached
// the application object rather than a guarded call).
using FailureHandler = std::function<void(std::exception_ptr failure, bool uncaught)>;

// Replaces the handler (an empty one restores the default, which writes the
// failure to the standard error stream). Returns the previous handler.
FailureHandler set_failure_handler(FailureHandler handler);

// Passes the failure to the handler. Never throws: a failure of the handler
// itself is written to the standard error stream.
void report_failure(std::exception_ptr failure, bool uncaught = false) noexcept;

// Where failures go that are only written down (background work): the
// diagnostics log. Without one they are written to the standard error stream.
using FailureLogger = std::function<void(std::exception_ptr failure)>;
FailureLogger set_failure_logger(FailureLogger logger);
void log_failure(std::exception_ptr failure) noexcept;

// For its lifetime, failures reported through `report_failure` are only logged.
class LogOnlyScope {
public:
    LogOnlyScope();
    ~LogOnlyScope();
    LogOnlyScope(const LogOnlyScope&) = delete;
    LogOnlyScope& operator=(const LogOnlyScope&) = delete;

private:
    FailureHandler previous_;
};

// Runs `call`; a failure goes to the handler. True when it ran to its end.
template <class Call>
bool run_guarded(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        report_failure(std::current_exception());
        return false;
    }
}

// The callable as a slot that reports its failures instead of throwing.
template <class Call>
auto guarded(Call call) {
    return [call = std::move(call)]() mutable { run_guarded(call); };
}

}  // namespace ledrino::ui
