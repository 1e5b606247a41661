#pragma once
// The four accounting documents side by side: the general journal, the
// general ledger by account, the trial balance and the financial statements'
// key figures. Each panel shows only when the user may see its document.
#include <memory>
#include "reports/ledger_reports.hpp"
#include "ui/screen.hpp"
#include "ui/table_models.hpp"

class QFrame;
class QLabel;
class QTableView;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

class ReportsScreen : public Screen {
public:
    explicit ReportsScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // Which panels are shown ("journal", "ledger", "balance", "statements").
    bool panel_visible(const char* document) const;

private:
    QFrame* panel(const QString& title, const char* document, const char* screen);

    QLabel* subtitle_ = nullptr;
    QFrame* journal_panel_ = nullptr;
    QFrame* ledger_panel_ = nullptr;
    QFrame* balance_panel_ = nullptr;
    QFrame* statements_panel_ = nullptr;
    QTableView* journal_table_ = nullptr;
    QTableView* ledger_table_ = nullptr;
    QTableView* balance_table_ = nullptr;
    QTableView* figures_table_ = nullptr;
    PagedModel<reports::JournalRow>* journal_ = nullptr;
    Amounts money_{std::string()};  // of the journal shown
    RowsModel* accounts_ = nullptr;
    RowsModel* balance_ = nullptr;
    RowsModel* figures_ = nullptr;
    QLabel* balance_status_ = nullptr;
    std::shared_ptr<service::ReportService> reports_;
};

}  // namespace ledrino::ui
