#pragma once
// The help screen: how the window works and what each screen is for.
#include "ui/screen.hpp"

namespace ledrino::ui {

class HelpScreen : public Screen {
public:
    explicit HelpScreen(ShellContext& shell, QWidget* parent = nullptr);
};

}  // namespace ledrino::ui
