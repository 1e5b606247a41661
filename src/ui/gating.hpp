#pragma once
// Which controls a signed-in user may use. A gated control is disabled, with
// the reason in its tooltip, when the user lacks the right behind its group.
#include <optional>
#include <string>
#include <string_view>

#include "domain/user.hpp"

class QString;
class QWidget;

namespace ledrino::ui {

enum class Gate {
    UserManagement,    // administrators
    EncryptedBackup,   // administrators
    Configuration,     // administrators: settings and chart of accounts
    Closing,           // permission close
    Budget,            // permission budget (and the late-interest rate)
    Posting,           // permission post
    Till,              // permission guichet
    TillConfiguration  // permission guichet_config
};

// Why the user may not use a control of the group, or nothing when it may.
// With nobody signed in every control is usable.
std::optional<std::string> gate_refusal(Gate gate, const std::optional<domain::User>& user);

// The tooltip of a disabled gated control.
std::string locked_tooltip(std::string_view reason);
// The same as shown: the padlock falls back to a drawable sign where no font
// of this computer has it.
QString shown_locked_tooltip(std::string_view reason);

// Marks a control as belonging to a group; `gate_widgets` then enables it.
void set_gate(QWidget* widget, Gate gate);

// Enables or disables every gated control under `root` (itself included) for
// the user, setting or restoring its tooltip.
void gate_widgets(QWidget* root, const std::optional<domain::User>& user);

}  // namespace ledrino::ui
