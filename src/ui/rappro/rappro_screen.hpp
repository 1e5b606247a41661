#pragma once
// The bank reconciliation of a treasury account: import a statement (CSV
// through its column mapping, OFX, MT940) and see it paired with the book,
// book the lines the book lacks with a suggested counterpart, tick or untick
// ledger lines, and the reconciliation statement at a date, saved on demand.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "domain/bank_reconciliation.hpp"
#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::service {
class Bank;
}

namespace ledrino::ui {

class RowsModel;

class RapproScreen : public Screen {
public:
    explicit RapproScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // Imports the file on the chosen account (the import button asks for it;
    // a CSV first goes through the column mapping).
    void import_file(const std::filesystem::path& file);

    QComboBox* account_box() const { return account_; }
    QLineEdit* balance_field() const { return balance_; }
    QLineEdit* date_field() const { return date_; }
    QLineEdit* counterpart_field() const { return counterpart_; }
    QPushButton* book_button() const { return book_; }
    QPushButton* point_button() const { return point_; }
    QPushButton* unpoint_button() const { return unpoint_; }
    QPushButton* save_button() const { return save_; }
    QTableView* statement_table() const { return statement_table_; }
    QTableView* book_table() const { return book_table_; }
    RowsModel* statement_model() const { return statement_model_; }
    RowsModel* book_model() const { return book_model_; }
    QLabel* summary() const { return summary_; }
    QLabel* status() const { return status_; }

private:
    std::string account() const;
    void choose_file();
    void load_account();
    void compute();
    void statement_selection_changed();
    void book_selected_line();
    void point_selection(bool pointe);
    void save();
    void say(const QString& text, bool error);

    std::shared_ptr<service::Bank> bank_;
    std::vector<domain::bank::StoredStatementLine> statement_lines_;
    std::vector<domain::bank::BankLine> book_lines_;
    std::optional<domain::bank::Reconciliation> reconciliation_;
    QComboBox* account_ = nullptr;
    QPushButton* import_ = nullptr;
    QLineEdit* balance_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* counterpart_ = nullptr;
    QPushButton* book_ = nullptr;
    QPushButton* point_ = nullptr;
    QPushButton* unpoint_ = nullptr;
    QPushButton* save_ = nullptr;
    QTableView* statement_table_ = nullptr;
    QTableView* book_table_ = nullptr;
    RowsModel* statement_model_ = nullptr;
    RowsModel* book_model_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
