#pragma once
// The SYSCOHADA statements of the year chosen in the header: intermediate
// management balances, the balance sheet by masses and the cash-flow table.
#include <memory>
#include "ui/screen.hpp"

class QLabel;
class QTabWidget;
class QTableView;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

class RowsModel;

class StatementsScreen : public Screen {
public:
    explicit StatementsScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    RowsModel* sig_model() const { return sig_; }
    RowsModel* actif_model() const { return actif_; }
    RowsModel* passif_model() const { return passif_; }
    RowsModel* flows_model() const { return flows_; }

private:
    QLabel* subtitle_ = nullptr;
    QLabel* bilan_status_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableView* sig_table_ = nullptr;
    QTableView* actif_table_ = nullptr;
    QTableView* passif_table_ = nullptr;
    QTableView* flows_table_ = nullptr;
    RowsModel* sig_ = nullptr;
    RowsModel* actif_ = nullptr;
    RowsModel* passif_ = nullptr;
    RowsModel* flows_ = nullptr;
    std::shared_ptr<service::ReportService> reports_;
};

}  // namespace ledrino::ui
