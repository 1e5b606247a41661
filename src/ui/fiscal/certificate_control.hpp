#pragma once
// The month's standardised-invoice control of the tax screen: the company
// identity a standardised invoice lacks, the issued invoices without the
// device's elements, the deductions annex (each purchase with deductible VAT
// and whether a supplier's standardised invoice backs it), recorded invoices
// changed since, and the attaching of a supplier's standardised invoice to a
// purchase. Outside the DR Congo it only says what the country's regime is.
#include <cstdint>
#include <memory>
#include <optional>

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QWidget;

namespace ledrino::service {
class FiscalReferences;
}

namespace ledrino::ui {

class CertificateDialog;
class RowsModel;
class ShellContext;

class CertificateControl : public QWidget {
public:
    explicit CertificateControl(ShellContext& shell, QWidget* parent = nullptr);
    ~CertificateControl() override;
    void refresh();

    QSpinBox* year_box() const { return year_; }
    QComboBox* month_box() const { return month_; }
    QLabel* regime_label() const { return regime_; }
    QLabel* identity_warning() const { return identity_; }
    QLabel* summary() const { return summary_; }
    RowsModel* invoice_model() const { return invoices_; }
    RowsModel* annex_model() const { return annex_; }
    QTableView* annex_table() const { return annex_table_; }
    QPushButton* attach_button() const { return attach_; }
    QLabel* problems() const { return problems_; }
    CertificateDialog* dialog() const { return dialog_; }

private:
    void attach_selected();

    ShellContext& shell_;
    std::unique_ptr<service::FiscalReferences> refs_;
    QWidget* body_ = nullptr;
    QSpinBox* year_ = nullptr;
    QComboBox* month_ = nullptr;
    QLabel* regime_ = nullptr;
    QLabel* identity_ = nullptr;
    QLabel* summary_ = nullptr;
    RowsModel* invoices_ = nullptr;
    QTableView* invoices_table_ = nullptr;
    RowsModel* annex_ = nullptr;
    QTableView* annex_table_ = nullptr;
    QPushButton* attach_ = nullptr;
    QLabel* problems_ = nullptr;
    CertificateDialog* dialog_ = nullptr;
    std::optional<int> shown_year_;
};

}  // namespace ledrino::ui
