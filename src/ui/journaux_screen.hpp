#pragma once
// The centralising journal (totals per journal) of the year, or of one month,
// and the lines of the journal chosen in it, read page by page.
#include <memory>
#include <optional>
#include <string>

#include "reports/ledger_reports.hpp"
#include "ui/screen.hpp"
#include "ui/table_models.hpp"

class QComboBox;
class QLabel;
class QTableView;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

class JournauxScreen : public Screen {
public:
    explicit JournauxScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    RowsModel* totals_model() const { return totals_; }
    PagedModel<reports::JournalRow>* lines_model() const { return lines_; }
    void show_journal(const std::string& code);

private:
    std::optional<int> month() const;
    void load_lines();

    std::string journal_;
    QComboBox* month_box_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* lines_title_ = nullptr;
    QTableView* totals_table_ = nullptr;
    QTableView* lines_table_ = nullptr;
    RowsModel* totals_ = nullptr;
    PagedModel<reports::JournalRow>* lines_ = nullptr;
    Amounts money_{std::string()};  // of the lines shown
    std::shared_ptr<service::ReportService> reports_;
};

// Shared by the journal views: the cells of a journal's lines, amounts shown
// as `money` is when a cell is painted (it must outlive the model), and the
// pages of a journal (all journals when `journal` is absent).
PagedModel<reports::JournalRow>::CellText journal_cells(const Amounts& money);
std::vector<ColumnSpec> journal_columns();
PageReader<reports::JournalRow> journal_pages(service::ReportService& reports,
                                              const reports::Scope& scope,
                                              std::optional<std::string> journal,
                                              std::optional<int> month);

}  // namespace ledrino::ui
