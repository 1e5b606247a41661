#pragma once
// The help screen: how the window works and what each screen is for, with the
// names of the taxes of the book's country.
#include "ui/screen.hpp"

class QTextBrowser;

namespace ledrino::ui {

class HelpScreen : public Screen {
public:
    explicit HelpScreen(ShellContext& shell, QWidget* parent = nullptr);
    // Follows the book's country (its tax words).
    void refresh() override;
    QTextBrowser* text() const { return text_; }

private:
    QTextBrowser* text_ = nullptr;
};

}  // namespace ledrino::ui
