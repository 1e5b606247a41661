#pragma once
// A screen of the main window and what it may ask of the window around it.
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "domain/user.hpp"
#include "ui/table_models.hpp"

namespace ledrino::service {
class LedrinoService;
}

namespace ledrino::ui {

// The window as the screens see it. A screen builds the feature classes it
// needs (reports, user accounts…) over service(); nothing here is per feature.
class ShellContext {
public:
    virtual ~ShellContext() = default;
    virtual service::LedrinoService& service() = 0;
    // The year chosen in the header.
    virtual int year() const = 0;
    // The screens the signed-in user may open, in sidebar order.
    virtual std::vector<std::string> allowed_screens() const = 0;
    virtual bool is_allowed(std::string_view key) const = 0;
    // Shows another screen (silently refused when it is not allowed).
    virtual void open_screen(std::string_view key) = 0;
    // Shows the general ledger of one account.
    virtual void open_ledger(std::string_view account_code) = 0;
    // After an action that changed the book: the header and live screens follow.
    virtual void refresh_all() = 0;
};

class Screen : public QWidget {
public:
    explicit Screen(ShellContext& shell, QWidget* parent = nullptr)
        : QWidget(parent), shell_(shell) {
        setObjectName("screen");
    }
    // Reloads what the screen shows from the service.
    virtual void refresh() {}

protected:
    // The book's amounts, in its currency as it is now.
    Amounts amounts() const;

    ShellContext& shell_;
};

}  // namespace ledrino::ui
