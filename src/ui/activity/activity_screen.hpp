#pragma once
// The activity report of the year chosen in the header against the year
// before: revenue, income, expenses and result, then each account group, with
// the variations; exported as CSV or PDF.
#include "ui/screen.hpp"

class QLabel;
class QTableView;

namespace ledrino::ui {

class ExportBar;
class RowsModel;

class ActivityScreen : public Screen {
public:
    explicit ActivityScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    RowsModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    ExportBar* exports() const { return exports_; }
    QLabel* subtitle() const { return subtitle_; }

private:
    QLabel* subtitle_ = nullptr;
    ExportBar* exports_ = nullptr;
    QTableView* table_ = nullptr;
    RowsModel* model_ = nullptr;
};

}  // namespace ledrino::ui
