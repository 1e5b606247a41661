#pragma once
// The tools screen: for now its year-end panel (closing, integrity,
// allocation of the result, dividends).
#include "ui/screen.hpp"

namespace ledrino::ui {

class YearEndPanel;

class ToolsScreen : public Screen {
public:
    explicit ToolsScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    YearEndPanel* year_end() const { return year_end_; }

private:
    YearEndPanel* year_end_ = nullptr;
};

}  // namespace ledrino::ui
