#pragma once
// The one way a failure inside the window is shown and logged: the error
// catalog classifies it; warnings and notices open a warning dialog; errors
// and blocking failures open an error dialog and go to the diagnostics log.
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include <QString>

class QWidget;

namespace ledrino::service {
struct Resolved;
}

namespace ledrino::ui {

struct ErrorMessage {
    QString title;  // "Erreur", or "Ledrino" for a failure that escaped a handler
    QString body;
    bool error = true;  // error dialog (else a warning dialog)
    std::string code;
};

// The dialog for a classified failure; `log_file` is named for LD-SYS-000.
ErrorMessage compose_error_message(const service::Resolved& resolved, bool uncaught,
                                   const std::filesystem::path& log_file);

// The failure's kind name ("ledrino::domain::ValueError"), "?" when unknown.
std::string failure_kind(std::exception_ptr failure) noexcept;

class ErrorPresenter {
public:
    // `data_dir` gives the folder of the diagnostics log, `user_name` the
    // signed-in user's name (empty when nobody is).
    ErrorPresenter(std::function<std::filesystem::path()> data_dir,
                   std::function<std::string()> user_name);

    // Classifies, logs when it is an error, and shows the dialog.
    void present(std::exception_ptr failure, bool uncaught, QWidget* parent = nullptr) noexcept;
    // Classifies and logs (errors only), shows nothing. Returns the code.
    std::string log_only(std::exception_ptr failure) noexcept;

    std::filesystem::path log_file() const;

    // Replaces the dialog (tests, and a window that is shutting down).
    std::function<void(const ErrorMessage&)> show_override;

private:
    std::function<std::filesystem::path()> data_dir_;
    std::function<std::string()> user_name_;
};

}  // namespace ledrino::ui
