#pragma once
// The tax screen, one tab per task: the tax parameters of the book (the rates
// in force for the chosen year, the dated versions of the tax tables with what
// looks wrong with them, the installation of an update file for
// administrators, the payroll-tax calculator), the month's VAT and the year's
// profit tax computed and posted, and the tax returns with their register.
#include <memory>

#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace ledrino::service {
class TaxTables;
}

namespace ledrino::ui {

class CertificateControl;
class RowsModel;
class SettlementPanel;
class DeclarationsPanel;

class FiscalScreen : public Screen {
public:
    explicit FiscalScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QTabWidget* tabs() const { return tabs_; }
    SettlementPanel* settlement() const { return settlement_; }
    DeclarationsPanel* declarations() const { return declarations_; }

    QLabel* in_force() const { return in_force_; }
    QLabel* warnings() const { return warnings_; }
    RowsModel* versions() const { return versions_; }
    QLineEdit* update_path() const { return update_path_; }
    QPushButton* install_button() const { return install_; }
    QLabel* install_status() const { return install_status_; }
    QLineEdit* pay_field() const { return pay_; }
    QSpinBox* dependants_field() const { return dependants_; }
    QComboBox* period_box() const { return period_; }
    QPushButton* compute_button() const { return compute_; }
    QLabel* ipr_result() const { return ipr_result_; }
    CertificateControl* certificates() const { return certificates_; }

private:
    void browse();
    void install_update();
    void compute_ipr();

    std::shared_ptr<service::TaxTables> tax_;
    QTabWidget* tabs_ = nullptr;
    SettlementPanel* settlement_ = nullptr;
    DeclarationsPanel* declarations_ = nullptr;
    QLabel* in_force_ = nullptr;
    QLabel* warnings_ = nullptr;
    RowsModel* versions_ = nullptr;
    QTableView* versions_table_ = nullptr;
    QLineEdit* update_path_ = nullptr;
    QPushButton* install_ = nullptr;
    QLabel* install_status_ = nullptr;
    QLabel* calculator_title_ = nullptr;
    QLineEdit* pay_ = nullptr;
    QSpinBox* dependants_ = nullptr;
    QComboBox* period_ = nullptr;
    QPushButton* compute_ = nullptr;
    QLabel* ipr_result_ = nullptr;
    CertificateControl* certificates_ = nullptr;
};

}  // namespace ledrino::ui
