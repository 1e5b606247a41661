#pragma once
// The fiscal identity of the third party chosen in the directory (NIF, RCCM,
// national identifier, customer type, VAT registration, the free-text
// identifier as first typed), and the splitting of the free-text identifiers
// of every third party into the three fields: proposed first, applied on a
// second click.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ledrino::service {
class LedrinoService;
class Tiers;
}  // namespace ledrino::service

namespace ledrino::ui {

class TierIdentityPanel : public QFrame {
public:
    // `changed` runs after anything was written.
    TierIdentityPanel(service::LedrinoService& service, std::function<void()> changed,
                      QWidget* parent = nullptr);
    ~TierIdentityPanel() override;

    // Shows the tier of that code (none: the form is emptied and disabled).
    void show_tier(const std::optional<std::string>& code);

    QLineEdit* nif_field() const { return nif_; }
    QLineEdit* rccm_field() const { return rccm_; }
    QLineEdit* id_nat_field() const { return id_nat_; }
    QComboBox* type_box() const { return type_; }
    QCheckBox* vat_box() const { return vat_; }
    QLineEdit* tax_id_field() const { return tax_id_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* propose_button() const { return propose_; }
    QPushButton* apply_button() const { return apply_; }
    QLabel* status() const { return status_; }

private:
    void save();
    void propose();
    void apply();
    void say(const QString& text, bool error);

    std::unique_ptr<service::Tiers> tiers_;
    std::function<void()> changed_;
    std::optional<std::string> code_;
    QLabel* title_ = nullptr;
    QLineEdit* nif_ = nullptr;
    QLineEdit* rccm_ = nullptr;
    QLineEdit* id_nat_ = nullptr;
    QComboBox* type_ = nullptr;
    QCheckBox* vat_ = nullptr;
    QLineEdit* tax_id_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* propose_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
