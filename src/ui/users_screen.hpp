#pragma once
// The users of the book and the audit trail: add a user, activate or
// deactivate one, change its roles, reset its password, and give the signed-in
// administrator a fresh batch of recovery codes. Administrators only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/id.hpp"
#include "ui/screen.hpp"

namespace ledrino::service {
struct ClockSettings;
}

class QTableView;
class QPushButton;

namespace ledrino::service {
class UserAccounts;
}

namespace ledrino::ui {

class RowsModel;

// An audit row's UTC time ("AAAA-MM-JJ HH:MM:SS") as shown: in the book's
// time zone, with its offset when the zone is configured.
std::string audit_time(const std::string& utc, const service::ClockSettings& clock);

class UsersScreen : public Screen {
public:
    explicit UsersScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    RowsModel* users_model() const { return users_; }
    RowsModel* audit_model() const { return audit_; }
    QTableView* users_table() const { return users_table_; }

private:
    std::optional<domain::UserId> selected_user() const;
    void add_user();
    void toggle_active();
    void edit_roles();
    void reset_password();
    void recovery_codes();

    RowsModel* users_ = nullptr;
    RowsModel* audit_ = nullptr;
    QTableView* users_table_ = nullptr;
    QTableView* audit_table_ = nullptr;
    std::shared_ptr<service::UserAccounts> accounts_;
};

}  // namespace ledrino::ui
