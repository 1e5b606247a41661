/*
 * Turns a caught exception into a log record and a dialog. Both entry points, present() and
 * log_only(), first have the service catalog classify the failure, then write errors to the log
 * through write_log(); only present() goes on to compose a message and show it. Both are noexcept
 * and swallow what goes wrong on the way, so they can be called from any handler.
 */
#include "ui/error_presenter.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <QApplication>
#include <QMessageBox>

#include "service/error_catalog.hpp"
#include "ui/diagnostics_log.hpp"

namespace ledrino::ui {

ErrorMessage compose_error_message(const service::Resolved& resolved, bool uncaught,
                                   const std::filesystem::path& log_file) {
    ErrorMessage message;
    message.title = uncaught ? QStringLiteral("Ledrino") : QStringLiteral("Erreur");
    message.error = resolved.is_error();
    message.code = std::string(resolved.code);
    std::string body = resolved.ui_text();
    // Only the unexpected code adds the log path to the body; other codes show the catalog text
    // alone.
    if (resolved.code == service::UNEXPECTED_CODE)
        body += "\n\nDétail technique enregistré dans :\n" + log_file.string();
    message.body = QString::fromStdString(body);
    return message;
}

std::string failure_kind(std::exception_ptr failure) noexcept {
    try {
        // Rethrowing is how the type behind an exception_ptr is reached. A null pointer throws
        // nothing and falls through to "?", as does a thrown object not derived from
        // std::exception.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const char* mangled = typeid(e).name();
        int status = 0;
        // The demangler allocates its result with malloc, hence the std::free deleter.
        // "N7ledrino6domain10ValueErrorE" becomes "ledrino::domain::ValueError"; a nonzero status
        // keeps the mangled name.
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
        return status == 0 && name ? std::string(name.get()) : std::string(mangled);
    } catch (...) {
    }
    return "?";
}

ErrorPresenter::ErrorPresenter(std::function<std::filesystem::path()> data_dir,
                               std::function<std::string()> user_name)
    : data_dir_(std::move(data_dir)), user_name_(std::move(user_name)) {}

std::filesystem::path ErrorPresenter::log_file() const {
    std::filesystem::path folder;
    try {
        folder = data_dir_ ? data_dir_() : std::filesystem::path();
    } catch (...) {
    }
    std::error_code ec;
    // The error_code overload does not report failure by throwing. On an error the folder is used
    // as given, so an empty one leaves just the file name, relative to the working directory.
    const auto absolute = std::filesystem::absolute(folder, ec);
    return (ec ? folder : absolute) / DIAGNOSTICS_FILE;
}

namespace {

void write_log(const ErrorPresenter& presenter, const service::Resolved& resolved,
               std::exception_ptr failure, const std::function<std::string()>& user_name) {
    std::string user;
    // A failing name lookup must not cost the record: it is then written with an empty user.
    try {
        if (user_name) user = user_name();
    } catch (...) {
    }
    DiagnosticsLog(presenter.log_file())
        .append({.code = std::string(resolved.code),
                 .kind = failure_kind(failure),
                 .user = user,
                 .detail = resolved.technical});
}

}  // namespace

std::string ErrorPresenter::log_only(std::exception_ptr failure) noexcept {
    try {
        const service::Resolved resolved = service::resolve(failure);
        if (resolved.is_error()) write_log(*this, resolved, failure, user_name_);
        return std::string(resolved.code);
    } catch (...) {
        return std::string(service::UNEXPECTED_CODE);
    }
}

void ErrorPresenter::present(std::exception_ptr failure, bool uncaught, QWidget* parent) noexcept {
    try {
        const service::Resolved resolved = service::resolve(failure);
        // Logged before the dialog, because exec() blocks until the user closes it.
        if (resolved.is_error()) write_log(*this, resolved, failure, user_name_);
        const ErrorMessage message = compose_error_message(resolved, uncaught, log_file());
        if (show_override) {
            show_override(message);
            return;
        }
        // Without an active window the parent stays null and the box opens as a top-level window.
        if (!parent) parent = QApplication::activeWindow();
        QMessageBox box(message.error ? QMessageBox::Critical : QMessageBox::Warning, message.title,
                        message.body, QMessageBox::Ok, parent);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    } catch (...) {
        // Showing a failure must never raise another one into the event loop.
    }
}

}  // namespace ledrino::ui
