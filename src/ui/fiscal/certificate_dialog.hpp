#pragma once
// The elements of a standardised invoice typed from the printed document: on
// one of the company's issued invoices, or (with the supplier's NIF) on a
// purchase entry whose VAT is deducted. Shows what is recorded, records or
// replaces it, and removes it with a reason. Refusals are shown in the
// dialog, under its title "Facture normalisée".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ledrino::service {
class FiscalReferences;
class LedrinoService;
}  // namespace ledrino::service

namespace ledrino::ui {

class CertificateDialog : public QDialog {
public:
    enum class Kind { Invoice, Purchase };

    // `document` is the invoice id or the purchase entry id; `title` names it
    // ("FAC-2026-0001", "écriture 12 — FA-778"); `supplier_nif` prefills a
    // purchase's NIF. `changed` runs after a recording or a removal.
    CertificateDialog(service::LedrinoService& service, Kind kind, std::int64_t document,
                      const QString& title, const QString& supplier_nif,
                      std::function<void()> changed, QWidget* parent = nullptr);
    ~CertificateDialog() override;

    QLineEdit* supplier_nif_field() const { return supplier_nif_; }
    QLineEdit* nid_field() const { return nid_; }
    QLineEdit* code_field() const { return code_; }
    QLineEdit* when_field() const { return when_; }
    QLineEdit* qr_field() const { return qr_; }
    QLineEdit* note_field() const { return note_; }
    QPushButton* record_button() const { return record_; }
    QLineEdit* reason_field() const { return reason_; }
    QPushButton* remove_button() const { return remove_; }
    QLabel* recorded_label() const { return recorded_; }
    QLabel* status() const { return status_; }

private:
    void show_recorded();
    void record();
    void remove();
    void say(const QString& text, bool error);

    service::LedrinoService& service_;
    std::unique_ptr<service::FiscalReferences> refs_;
    Kind kind_;
    std::int64_t document_;
    std::function<void()> changed_;
    QLineEdit* supplier_nif_ = nullptr;
    QLineEdit* nid_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* when_ = nullptr;
    QLineEdit* qr_ = nullptr;
    QLineEdit* note_ = nullptr;
    QPushButton* record_ = nullptr;
    QLineEdit* reason_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* recorded_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
