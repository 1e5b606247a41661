#pragma once
// Guided entry: the everyday operations (a sale, a purchase, an expense, a
// settlement…) typed as one amount and a few accounts. The chosen operation's
// form shows its debit/credit shape and one input per field; the service
// builds the balanced entry (VAT line included), which is checked, then posted
// or queued.
#include <map>
#include <string>
#include <vector>

#include "ui/screen.hpp"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ledrino::ui {

class AccountField;

class QuickScreen : public Screen {
public:
    explicit QuickScreen(ShellContext& shell, QWidget* parent = nullptr);
    ~QuickScreen() override;
    void refresh() override;

    QListWidget* operations() const { return operations_; }
    QLineEdit* date_field() const { return date_; }
    QLineEdit* reference_field() const { return reference_; }
    QComboBox* currency_box() const { return currency_; }
    QLineEdit* rate_field() const { return rate_; }
    QLabel* help_label() const { return help_; }
    QLabel* vat_label() const { return vat_; }
    QPushButton* post_button() const { return post_; }
    QLabel* status_label() const { return status_; }
    // The input of a field of the chosen operation ("montant_ht", "tva"…).
    QWidget* field(const std::string& name) const;

    // Chooses an operation by its key ("vente") and shows its form.
    void choose(const std::string& key);
    void post();

private:
    QWidget* build_form();
    void currency_chosen();
    void account_chosen(AccountField* field);
    void show_vat_rate();
    void say(const QString& text, bool error = false);
    bool has_field(const char* name) const;

    std::string key_;
    std::vector<std::pair<std::string, std::string>> accounts_;
    std::map<std::string, QWidget*> inputs_;

    QListWidget* operations_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* help_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QComboBox* currency_ = nullptr;
    QLabel* rate_caption_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QLabel* vat_ = nullptr;
    QWidget* fields_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QPushButton* post_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
