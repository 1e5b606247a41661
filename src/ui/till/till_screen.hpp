#pragma once
// The cashier's screen: one big button per active preset, the amount as
// people type it, the quantity, an optional customer completed from the
// book as it is typed, sale or return, and one confirmation that posts (or
// queues when another workstation writes). The receipt of the last sale is
// printed or saved as PDF on demand; the latest operations are listed below.
// Usable with the keyboard alone (digits typed anywhere go to the amount,
// Enter confirms) and with a touch screen (large targets).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/till.hpp"
#include "ui/screen.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCompleter;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStringListModel;
class QTableView;

namespace ledrino::ui {

class RowsModel;

class TillScreen : public Screen {
public:
    explicit TillScreen(ShellContext& shell, QWidget* parent = nullptr);
    ~TillScreen() override;
    void refresh() override;

    // The number of operations the log shows.
    static constexpr std::size_t LOG_SIZE = 50;

    const std::vector<QPushButton*>& preset_buttons() const { return preset_buttons_; }
    QPushButton* sale_button() const { return sale_; }
    QPushButton* return_button() const { return return_; }
    QLineEdit* amount_field() const { return amount_; }
    QLabel* currency_label() const { return currency_; }
    QLabel* quantity_caption() const { return quantity_caption_; }
    QSpinBox* quantity_field() const { return quantity_; }
    QCheckBox* vat_switch() const { return vat_; }
    QLabel* rate_label() const { return rate_; }
    QLineEdit* customer_field() const { return customer_; }
    QCompleter* customer_completer() const { return completer_; }
    QPushButton* confirm_button() const { return confirm_; }
    QLabel* status_label() const { return status_; }
    QPushButton* print_button() const { return print_; }
    QPushButton* pdf_button() const { return pdf_; }
    QTableView* log_view() const { return log_; }
    RowsModel* log_model() const { return log_model_; }
    QPushButton* detail_button() const { return detail_; }
    QComboBox* manage_box() const { return manage_; }
    QPushButton* activate_button() const { return activate_; }

    // The chosen preset, if any.
    std::optional<std::int64_t> chosen_preset() const;
    void choose_preset(std::int64_t id);
    void confirm();
    // The sale whose receipt the receipt buttons give: the one selected in
    // the log, else the last sale made here.
    std::optional<std::int64_t> receipt_operation() const;
    void save_receipt_pdf();
    void print_receipt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_presets_card(QWidget* parent);
    QWidget* build_form_card(QWidget* parent);
    QWidget* build_log_card(QWidget* parent);
    void show_presets();
    void lay_out_presets();
    void show_log();
    void show_manage();
    void complete_customer(const QString& typed);
    void kind_chosen();
    void say(const QString& text, const char* role);
    void toggle_selected_preset();
    void show_detail();
    std::optional<domain::till::GuichetPreset> preset_of(std::int64_t id) const;

    std::vector<domain::till::GuichetPreset> presets_;
    std::vector<QPushButton*> preset_buttons_;
    std::optional<std::int64_t> chosen_;
    std::optional<std::int64_t> last_sale_;

    QGridLayout* preset_grid_ = nullptr;
    int preset_columns_ = 0;
    QButtonGroup* preset_group_ = nullptr;
    QLabel* no_preset_ = nullptr;
    QLabel* preset_title_ = nullptr;
    QPushButton* sale_ = nullptr;
    QPushButton* return_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLabel* currency_ = nullptr;
    QLabel* quantity_caption_ = nullptr;
    QSpinBox* quantity_ = nullptr;
    QCheckBox* vat_ = nullptr;
    QLabel* rate_ = nullptr;
    QLineEdit* customer_ = nullptr;
    QCompleter* completer_ = nullptr;
    QStringListModel* customer_names_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QLabel* receipt_note_ = nullptr;
    QTableView* log_ = nullptr;
    RowsModel* log_model_ = nullptr;
    QPushButton* detail_ = nullptr;
    QWidget* manage_row_ = nullptr;
    QComboBox* manage_ = nullptr;
    QPushButton* activate_ = nullptr;
};

}  // namespace ledrino::ui
