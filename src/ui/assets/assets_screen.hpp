#pragma once
// The fixed-asset register: adding an asset, the register at the end of the
// chosen year with each asset's plan, the year's depreciation to post, a
// disposal with its preview, undoing a disposal and deleting an asset.
#include <cstdint>
#include <memory>
#include <optional>

#include "domain/id.hpp"
#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::service {
class Assets;
}

namespace ledrino::ui {

class RowsModel;

class AssetsScreen : public Screen {
public:
    explicit AssetsScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QLineEdit* name_field() const { return name_; }
    QComboBox* category_box() const { return category_; }
    QComboBox* amort_box() const { return amort_; }
    QLineEdit* date_field() const { return date_; }
    QLineEdit* cost_field() const { return cost_; }
    QLineEdit* duration_field() const { return duration_; }
    QComboBox* method_box() const { return method_; }
    QLineEdit* residual_field() const { return residual_; }
    QPushButton* add_button() const { return add_; }
    QLabel* pending_label() const { return pending_; }
    QPushButton* post_button() const { return post_; }
    QTableView* table() const { return table_; }
    RowsModel* model() const { return model_; }
    RowsModel* plan_model() const { return plan_model_; }
    QLabel* plan_title() const { return plan_title_; }
    QLineEdit* disposal_date_field() const { return disposal_date_; }
    QLineEdit* price_field() const { return price_; }
    QLineEdit* counterpart_field() const { return counterpart_; }
    QLabel* preview_label() const { return preview_; }
    QPushButton* cede_button() const { return cede_; }
    QPushButton* undo_button() const { return undo_; }
    QPushButton* delete_button() const { return delete_; }
    QLabel* status() const { return status_; }

private:
    void load_accounts();
    void add_asset();
    void post_dotations();
    void show_plan();
    void update_preview();
    void cede();
    void undo_cession();
    void delete_asset();
    std::optional<domain::AssetId> selected_id() const;
    void select_id(domain::AssetId id);
    void say(const QString& text, bool error);
    void changed();

    std::shared_ptr<service::Assets> assets_;
    QLineEdit* name_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* amort_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* cost_ = nullptr;
    QLineEdit* duration_ = nullptr;
    QComboBox* method_ = nullptr;
    QLineEdit* residual_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* pending_ = nullptr;
    QPushButton* post_ = nullptr;
    QTableView* table_ = nullptr;
    RowsModel* model_ = nullptr;
    QLabel* plan_title_ = nullptr;
    QTableView* plan_ = nullptr;
    RowsModel* plan_model_ = nullptr;
    QLineEdit* disposal_date_ = nullptr;
    QLineEdit* price_ = nullptr;
    QLineEdit* counterpart_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* cede_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
