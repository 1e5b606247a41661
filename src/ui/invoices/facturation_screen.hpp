/*
 * Declares a screen that keeps two service handles, one for invoices and one for receipts, next to
 * the widgets of both areas. The public part hands out widget and model pointers, so other code
 * can read and drive the form, while the actions themselves are private. The invoice actions work
 * either from the list selection or from the editor, whose working state is the draft id and the
 * vector of lines. The receipt actions have their own selection, status label and refresh method.
 */
#pragma once
// The invoicing screen: the invoices and credit notes with their status
// filter, the editor of a draft (customer, lines with quantity, price, VAT
// nature and rate, revenue account, live totals), issuing, payments, credit
// notes, acknowledgements and the printed document; and the receipts with the
// cash receipt form and their cancelling.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "domain/invoice.hpp"
#include "ui/screen.hpp"

// Pointers are enough for these types, so declarations do here. QString and QWidget are not
// declared in this header and have to come in through the includes above, which must also give the
// full definition of Screen because it is a base class.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace ledrino::service {
// Held through std::shared_ptr, which accepts an incomplete type in a member declaration. A
// std::unique_ptr would need the full type wherever the screen's destructor is defined.
class Invoices;
class Receipts;
}  // namespace ledrino::service

namespace ledrino::ui {

class CertificateDialog;
class ExportBar;
class RowsModel;

// The confirmations the screen asks (duplicates, credit note, cancelling);
// replaceable in tests. An empty function brings back the dialog.
using Confirmation = std::function<bool(QWidget* parent, const QString& text)>;
// A free function without a screen argument, so the replacement is not tied to one instance. A
// test that sets it should pass an empty function afterwards, or later tests may meet its answer
// instead of the dialog.
void set_facturation_confirmation(Confirmation confirm);

// There is no Q_OBJECT here, so the class adds no signals or slots of its own. Connect widgets to
// the private methods with member pointers or lambdas, since a string-based SLOT() would not find
// them.
class FacturationScreen : public Screen {
public:
    explicit FacturationScreen(ShellContext& shell, QWidget* parent = nullptr);
    ~FacturationScreen() override;
    void refresh() override;

    // ---- the list of invoices
    QTabWidget* tabs() const { return tabs_; }
    // The accessors are const but return pointers to mutable objects, so a caller can still change
    // the form through them. They transfer no ownership.
    QComboBox* filter_box() const { return filter_; }
    QTableView* invoice_table() const { return invoices_table_; }
    RowsModel* invoice_model() const { return invoices_model_; }
    QPushButton* new_button() const { return new_; }
    QPushButton* edit_button() const { return edit_; }
    QPushButton* issue_selected_button() const { return issue_selected_; }
    QPushButton* credit_note_button() const { return avoir_; }
    QPushButton* acknowledgement_button() const { return quittance_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* print_button() const { return print_; }
    // The device's elements of a standardised invoice (DR Congo books).
    QPushButton* certificate_button() const { return certificate_; }
    QLabel* fiscal_notice() const { return fiscal_notice_; }
    CertificateDialog* certificate_dialog() const { return certificate_dialog_; }
    ExportBar* invoice_export() const { return export_; }
    QLineEdit* pay_amount_field() const { return pay_amount_; }
    QComboBox* pay_account_box() const { return pay_account_; }
    QPushButton* pay_button() const { return pay_; }

    // ---- the editor
    QComboBox* client_box() const { return client_; }
    QLineEdit* date_field() const { return date_; }
    QLineEdit* due_field() const { return due_; }
    QLineEdit* currency_field() const { return currency_; }
    QLineEdit* description_field() const { return description_; }
    QLineEdit* quantity_field() const { return quantity_; }
    QLineEdit* price_field() const { return price_; }
    QComboBox* nature_box() const { return nature_; }
    QLineEdit* vat_field() const { return vat_; }
    QLineEdit* account_field() const { return account_; }
    QPushButton* add_line_button() const { return add_line_; }
    QPushButton* remove_line_button() const { return remove_line_; }
    RowsModel* line_model() const { return lines_model_; }
    QTableView* line_table() const { return lines_table_; }
    QLabel* totals_label() const { return totals_; }
    QLineEdit* notes_field() const { return notes_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* issue_button() const { return issue_; }
    QLabel* status() const { return status_; }

    // ---- receipts
    RowsModel* receipt_model() const { return receipts_model_; }
    QTableView* receipt_table() const { return receipts_table_; }
    QLineEdit* payer_field() const { return payer_; }
    QLineEdit* receipt_amount_field() const { return receipt_amount_; }
    QComboBox* treasury_box() const { return treasury_; }
    QComboBox* counterpart_box() const { return counterpart_; }
    QComboBox* mode_box() const { return mode_; }
    QComboBox* receipt_vat_box() const { return receipt_vat_; }
    QLineEdit* motif_field() const { return motif_; }
    QPushButton* receipt_button() const { return receipt_; }
    QPushButton* void_button() const { return void_; }
    ExportBar* receipt_export() const { return receipt_export_; }
    QLabel* receipt_status() const { return receipt_status_; }

private:
    QWidget* build_invoices_tab();
    QWidget* build_receipts_tab();
    void load_choices();
    void refresh_invoices();
    void refresh_receipts();
    void refresh_lines();
    // An empty optional means there is no id to act on, so callers must test it before use. The
    // type keeps that case apart from an id of 0.
    std::optional<std::int64_t> selected_invoice() const;
    std::optional<std::int64_t> selected_receipt() const;
    void say(const QString& text, bool error);
    void say_receipt(const QString& text, bool error);

    void start_new();
    void edit_selected();
    void client_chosen();
    void add_line();
    void remove_line();
    // The invoice of the form; nothing (and a message) when incomplete.
    std::optional<domain::Invoice> form_invoice();
    // Takes a finished invoice, so the optional from form_invoice has to be checked and unwrapped
    // first.
    bool duplicates_accepted(const domain::Invoice& invoice);
    void save_draft();
    void issue_form();
    void issue_selected();
    void pay_selected();
    void credit_note_selected();
    void acknowledgement_selected();
    void delete_selected();
    void print_selected();
    void refresh_fiscal_state();
    void certificate_selected();
    void create_receipt();
    void void_selected();

    // Members are destroyed before the base class. A child widget that Qt deletes in the base
    // destructor therefore outlives both handles, and must not reach back to them while it is
    // being torn down.
    std::shared_ptr<service::Invoices> invoices_;
    std::shared_ptr<service::Receipts> receipts_;
    // Empty means that no stored draft is attached to the editor; a value of 0 would still count
    // as a draft id.
    std::optional<std::int64_t> editing_;  // the draft in the editor
    // A plain vector notifies nobody: after a line is added or removed, lines_model_ and the
    // totals stay as they were until they are refreshed.
    std::vector<domain::InvoiceLine> lines_;

    QTabWidget* tabs_ = nullptr;
    QComboBox* filter_ = nullptr;
    QTableView* invoices_table_ = nullptr;
    RowsModel* invoices_model_ = nullptr;
    // The trailing underscore is needed here, as for delete_ and void_, because the bare words are
    // C++ keywords.
    QPushButton* new_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* issue_selected_ = nullptr;
    QPushButton* avoir_ = nullptr;
    QPushButton* quittance_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* certificate_ = nullptr;
    QLabel* fiscal_notice_ = nullptr;
    CertificateDialog* certificate_dialog_ = nullptr;
    ExportBar* export_ = nullptr;
    QLineEdit* pay_amount_ = nullptr;
    QComboBox* pay_account_ = nullptr;
    QPushButton* pay_ = nullptr;

    QLabel* editor_title_ = nullptr;
    QComboBox* client_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* due_ = nullptr;
    QLineEdit* currency_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QLineEdit* price_ = nullptr;
    QComboBox* nature_ = nullptr;
    QLineEdit* vat_ = nullptr;
    QLineEdit* account_ = nullptr;
    QPushButton* add_line_ = nullptr;
    QPushButton* remove_line_ = nullptr;
    QTableView* lines_table_ = nullptr;
    RowsModel* lines_model_ = nullptr;
    QLabel* totals_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* save_ = nullptr;
    // Easy to confuse with issue_selected_: this button belongs to the editor, the other to the
    // invoice list.
    QPushButton* issue_ = nullptr;
    QLabel* status_ = nullptr;

    QTableView* receipts_table_ = nullptr;
    RowsModel* receipts_model_ = nullptr;
    QLineEdit* payer_ = nullptr;
    QLineEdit* receipt_amount_ = nullptr;
    QComboBox* treasury_ = nullptr;
    QComboBox* counterpart_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* receipt_vat_ = nullptr;
    QLineEdit* motif_ = nullptr;
    // One letter separates this button from receipts_, the service handle.
    QPushButton* receipt_ = nullptr;
    QPushButton* void_ = nullptr;
    ExportBar* receipt_export_ = nullptr;
    QLabel* receipt_status_ = nullptr;
};

}  // namespace ledrino::ui
