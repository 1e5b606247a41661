#pragma once
// Shows a fresh batch of recovery codes once, for the administrator to note.
#include <string>
#include <vector>

class QWidget;

namespace ledrino::ui {

void show_recovery_codes(QWidget* parent, const std::vector<std::string>& codes);

}  // namespace ledrino::ui
