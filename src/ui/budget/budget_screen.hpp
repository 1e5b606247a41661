#pragma once
// The budget of the year chosen in the header against what the books show,
// for the whole year or one month: rows typed one at a time, a yearly amount
// spread over the months, a whole budget prefilled from a year's actuals, and
// the report exported.
#include <memory>

#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::service {
class Budgets;
}

namespace ledrino::ui {

class ExportBar;
class RowsModel;

class BudgetScreen : public Screen {
public:
    explicit BudgetScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QComboBox* period_box() const { return period_; }
    QLabel* summary() const { return summary_; }
    QTableView* table() const { return table_; }
    RowsModel* model() const { return model_; }
    QLineEdit* account_field() const { return account_; }
    QLineEdit* amount_field() const { return amount_; }
    QComboBox* month_box() const { return month_; }
    QLineEdit* note_field() const { return note_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* spread_button() const { return spread_; }
    RowsModel* lines_model() const { return lines_model_; }
    QLabel* lines_title() const { return lines_title_; }
    QLineEdit* source_year_field() const { return source_year_; }
    QLineEdit* factor_field() const { return factor_; }
    QPushButton* prefill_button() const { return prefill_; }
    ExportBar* export_bar() const { return export_; }
    QLabel* status() const { return status_; }

private:
    void show_report();
    void show_lines();
    void save();
    void remove();
    void spread();
    void prefill();
    void say(const QString& text, bool error);
    void changed();

    std::shared_ptr<service::Budgets> budgets_;
    QComboBox* period_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableView* table_ = nullptr;
    RowsModel* model_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QComboBox* month_ = nullptr;
    QLineEdit* note_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* spread_ = nullptr;
    QLabel* lines_title_ = nullptr;
    QTableView* lines_ = nullptr;
    RowsModel* lines_model_ = nullptr;
    QLineEdit* source_year_ = nullptr;
    QLineEdit* factor_ = nullptr;
    QPushButton* prefill_ = nullptr;
    ExportBar* export_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
