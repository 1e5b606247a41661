#pragma once
// The general ledger of one account (and, on request, of its sub-accounts)
// for the year chosen in the header, with the running balance; its lines are
// read page by page as the table scrolls.
#include <string>

#include "reports/ledger_reports.hpp"
#include "ui/screen.hpp"
#include "ui/table_models.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

namespace ledrino::ui {

class LedgerScreen : public Screen {
public:
    explicit LedgerScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // Shows the account's ledger (the drill-down from the balance).
    void show_account(const std::string& code);
    std::string account() const { return account_; }
    PagedModel<reports::LedgerLine>* model() const { return model_; }
    QTableView* table() const { return table_; }

private:
    void load();
    void fill_accounts();

    std::string account_;
    QComboBox* account_box_ = nullptr;
    QCheckBox* include_sub_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* totals_ = nullptr;
    QTableView* table_ = nullptr;
    PagedModel<reports::LedgerLine>* model_ = nullptr;
};

}  // namespace ledrino::ui
