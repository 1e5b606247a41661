#pragma once
// The month's VAT (collected, deductible, the credit carried in and what it
// leaves to pay or to carry on) and its settlement entry; the year's profit
// tax with its add-backs and deductions, and its provision.
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ledrino::ui {

class ShellContext;

class SettlementPanel : public QWidget {
public:
    explicit SettlementPanel(ShellContext& shell, QWidget* parent = nullptr);
    void refresh();

    QComboBox* vat_month() const { return vat_month_; }
    QSpinBox* vat_year() const { return vat_year_; }
    QPushButton* vat_compute() const { return vat_compute_; }
    QPushButton* vat_post() const { return vat_post_; }
    QLabel* vat_result() const { return vat_result_; }
    QLabel* vat_status() const { return vat_status_; }
    QSpinBox* ibp_year() const { return ibp_year_; }
    QLineEdit* reintegrations() const { return reintegrations_; }
    QLineEdit* deductions() const { return deductions_; }
    QPushButton* ibp_compute() const { return ibp_compute_; }
    QPushButton* ibp_post() const { return ibp_post_; }
    QLabel* ibp_result() const { return ibp_result_; }
    QLabel* ibp_status() const { return ibp_status_; }

private:
    void compute_vat();
    void post_vat();
    void compute_ibp();
    void post_ibp();
    // The add-backs and deductions typed, in minor units; absent (and said) when unreadable.
    bool read_adjustments(std::int64_t& reintegrations, std::int64_t& deductions);
    void say(QLabel* label, const QString& text, const char* role);

    ShellContext& shell_;
    bool year_set_ = false;
    QComboBox* vat_month_ = nullptr;
    QSpinBox* vat_year_ = nullptr;
    QPushButton* vat_compute_ = nullptr;
    QPushButton* vat_post_ = nullptr;
    QLabel* vat_result_ = nullptr;
    QLabel* vat_status_ = nullptr;
    QSpinBox* ibp_year_ = nullptr;
    QLineEdit* reintegrations_ = nullptr;
    QLineEdit* deductions_ = nullptr;
    QPushButton* ibp_compute_ = nullptr;
    QPushButton* ibp_post_ = nullptr;
    QLabel* ibp_title_ = nullptr;
    QLabel* ibp_result_ = nullptr;
    QLabel* ibp_status_ = nullptr;
};

}  // namespace ledrino::ui
