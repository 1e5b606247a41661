#pragma once
// The trial balance of the year chosen in the header; a double click opens
// the general ledger of the account.
#include <memory>
#include <optional>

#include "reports/ledger_reports.hpp"
#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

class RowsModel;

class BalanceScreen : public Screen {
public:
    explicit BalanceScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    RowsModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    // Opens the ledger of the account on the row (the drill-down).
    void open_row(int row);

private:
    void fill();

    reports::TrialBalance balance_;
    RowsModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QComboBox* class_box_ = nullptr;
    std::shared_ptr<service::ReportService> reports_;
};

}  // namespace ledrino::ui
