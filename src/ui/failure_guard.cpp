/*
 * Routes failures to a replaceable handler or logger, each held in a function-local static, and
 * falls back to the standard error stream. LogOnlyScope swaps the handler for one that calls
 * log_failure().
 */
#include "ui/failure_guard.hpp"

#include <cstdio>
#include <exception>

namespace ledrino::ui {
namespace {

FailureHandler& handler() {
    static FailureHandler current;
    return current;
}

void print_failure(std::exception_ptr failure) noexcept {
    try {
        // A null pointer prints nothing.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erreur : %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Erreur : erreur inattendue.\n");
    }
}

FailureLogger& logger() {
    static FailureLogger current;
    return current;
}

}  // namespace

FailureLogger set_failure_logger(FailureLogger next) {
    return std::exchange(logger(), std::move(next));
}

void log_failure(std::exception_ptr failure) noexcept {
    try {
        if (logger()) {
            logger()(failure);
            return;
        }
    } catch (...) {
    }
    // Reached without a logger and also when the logger threw, so the failure is still written
    // somewhere.
    print_failure(failure);
}

LogOnlyScope::LogOnlyScope()
    : previous_(
          set_failure_handler([](std::exception_ptr failure, bool) { log_failure(failure); })) {}

// Nested scopes must end in reverse order, since each puts back the handler it found.
LogOnlyScope::~LogOnlyScope() {
    set_failure_handler(std::move(previous_));
}

FailureHandler set_failure_handler(FailureHandler next) {
    return std::exchange(handler(), std::move(next));
}

void report_failure(std::exception_ptr failure, bool uncaught) noexcept {
    try {
        if (handler()) {
            handler()(failure, uncaught);
            return;
        }
    } catch (...) {
        // Prints the handler's own failure; the original one follows below, giving two lines.
        print_failure(std::current_exception());
    }
    print_failure(failure);
}

}  // namespace ledrino::ui
