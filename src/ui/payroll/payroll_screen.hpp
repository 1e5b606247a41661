/*
 * Declares the payroll screen as one widget class that keeps its controls, two row models and the
 * payroll service as members. The public accessors hand out the inner widgets and models, so code
 * outside the class can drive and inspect the screen without reaching its private actions. Those
 * actions take no arguments and return nothing, so their input has to come from the members rather
 * than from the caller.
 */
#pragma once
// The payroll screen: the employees (add, delete) and the payslips of a
// month, computed, posted, paid from 521 and printed for the whole month in
// one action each, or printed and deleted one by one.
#include <memory>

#include <QString>

#include "ui/screen.hpp"

// Forward declarations are enough, since the class holds these types only through pointers; a
// source file that calls into one of them needs its real header.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace ledrino::service {
class Payroll;
}

namespace ledrino::ui {

class RowsModel;

class PayrollScreen : public Screen {
public:
    explicit PayrollScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // The accessors are const but return non-const pointers, so a caller can change the widget
    // itself though not which widget the screen uses.
    QLineEdit* name_field() const { return name_; }
    QLineEdit* salary_field() const { return salary_; }
    QLineEdit* dependants_field() const { return dependants_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* delete_employee_button() const { return delete_employee_; }
    QTableView* employee_table() const { return employees_table_; }
    RowsModel* employee_model() const { return employees_; }
    QComboBox* month_box() const { return month_; }
    QSpinBox* year_box() const { return year_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* post_button() const { return post_; }
    QPushButton* pay_button() const { return pay_; }
    QPushButton* print_month_button() const { return print_month_; }
    QPushButton* print_button() const { return print_; }
    QPushButton* delete_payslip_button() const { return delete_payslip_; }
    QTableView* payslip_table() const { return payslips_table_; }
    RowsModel* payslip_model() const { return payslips_; }
    QLabel* status() const { return status_; }

private:
    void add_employee();
    void delete_employee();
    void generate();
    void post();
    void pay();
    void print_month();
    void print_selected();
    void delete_payslip();
    void load_payslips();
    void changed(const QString& text);
    void say(const QString& text, bool error);
    int month() const;
    int year() const;

    // A shared_ptr can be destroyed where Payroll is still an incomplete type, so this header
    // needs no service header.
    std::shared_ptr<service::Payroll> payroll_;
    // The raw pointers from here on own nothing: the class declares no destructor that would
    // delete them, and they are null until assigned.
    QLabel* subtitle_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* salary_ = nullptr;
    QLineEdit* dependants_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_employee_ = nullptr;
    QTableView* employees_table_ = nullptr;
    RowsModel* employees_ = nullptr;
    QComboBox* month_ = nullptr;
    QSpinBox* year_ = nullptr;
    QPushButton* generate_ = nullptr;
    QPushButton* post_ = nullptr;
    QPushButton* pay_ = nullptr;
    QPushButton* print_month_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* delete_payslip_ = nullptr;
    QTableView* payslips_table_ = nullptr;
    RowsModel* payslips_ = nullptr;
    QLabel* status_ = nullptr;
    QString words_;  // the country's words the payslip columns were made with
    bool year_followed_ = false;
};

}  // namespace ledrino::ui
