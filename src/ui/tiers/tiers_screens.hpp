/*
 * Declares three screens of the same shape: the constructor builds the widgets, refresh loads data
 * through a service::Tiers object that each screen creates for itself, and private methods carry
 * out the user's actions. The accessors hand out the widgets themselves so that other code can
 * read or drive a screen; ownership stays with the Qt parents. The lettering screen reads its
 * lines through a paged model, while the other two put complete lists in a RowsModel.
 */
#pragma once
// The third-party screens: the directory (create, payment terms, delete), the
// lettering of a third party's account with its aged balance, and the due-date
// schedule with its buckets.
#include <cstdint>
#include <memory>
#include <vector>

#include "service/tiers.hpp"
#include "ui/screen.hpp"
#include "ui/table_models.hpp"

// Forward declarations are enough while only pointers are named; code that uses the widgets
// includes their headers.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::service {
class Tiers;
}

namespace ledrino::ui {

class RowsModel;
class TierIdentityPanel;

// The current table row picks the tier for the delay change, the deletion and the identity panel,
// while a creation uses only the form.
class DirectoryScreen : public Screen {
public:
    explicit DirectoryScreen(ShellContext& shell, QWidget* parent = nullptr);
    // Rebuilds the list and keeps the panel on the tier that was current before.
    void refresh() override;

    QLineEdit* name_field() const { return name_; }
    QComboBox* kind_box() const { return kind_; }
    QLineEdit* terms_field() const { return terms_; }
    QPushButton* add_button() const { return add_; }
    QTableView* table() const { return table_; }
    RowsModel* model() const { return model_; }
    QLabel* status() const { return status_; }
    TierIdentityPanel* identity() const { return identity_; }

private:
    void add_tier();
    void set_terms();
    void delete_selected();
    QString selected_code() const;
    void say(const QString& text, bool error);

    std::shared_ptr<service::Tiers> tiers_;
    QLineEdit* name_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* terms_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* set_terms_ = nullptr;
    QPushButton* delete_ = nullptr;
    QTableView* table_ = nullptr;
    RowsModel* model_ = nullptr;
    QLabel* status_ = nullptr;
    TierIdentityPanel* identity_ = nullptr;
};

// An account's lines, read a page at a time; lettered lines are muted.
class OpenItemsModel : public PagedModel<data::OpenItem> {
public:
    using PagedModel<data::OpenItem>::PagedModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

// The account box decides which lines are loaded, and the selection in the table decides which of
// them are lettered or unlettered.
class TiersScreen : public Screen {
public:
    explicit TiersScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QComboBox* account_box() const { return account_; }
    QTableView* table() const { return table_; }
    OpenItemsModel* model() const { return model_; }
    QPushButton* letter_button() const { return letter_; }
    QPushButton* unletter_button() const { return unletter_; }
    QLabel* selection_sum() const { return selection_; }
    QLabel* balance_label() const { return balance_; }
    QLabel* aged_label() const { return aged_; }
    QLabel* status() const { return status_; }

private:
    // Runs on a change of account, at the end of refresh and after each successful lettering or
    // unlettering, so the figures always follow the lines.
    void load_account();
    void update_selection();
    // One id per selected row, in table order; rows without a record are left out.
    std::vector<std::int64_t> selected_lines() const;
    void letter_selection();
    void unletter_selection();
    void say(const QString& text, bool error);

    // Shared because the page reader handed to the model keeps its own reference to the service
    // object.
    std::shared_ptr<service::Tiers> tiers_;
    // Starts with an empty string as a placeholder; load_account assigns the real formatter before
    // it resets the model.
    Amounts money_{std::string()};
    QComboBox* account_ = nullptr;
    QTableView* table_ = nullptr;
    OpenItemsModel* model_ = nullptr;
    QPushButton* letter_ = nullptr;
    QPushButton* unletter_ = nullptr;
    QLabel* selection_ = nullptr;
    QLabel* balance_ = nullptr;
    QLabel* aged_ = nullptr;
    QLabel* status_ = nullptr;
};

// The kind box is the only input, and each change reloads the table and the summary together.
class EcheancierScreen : public Screen {
public:
    explicit EcheancierScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QComboBox* kind_box() const { return kind_; }
    RowsModel* model() const { return model_; }
    QLabel* summary() const { return summary_; }

private:
    std::shared_ptr<service::Tiers> tiers_;
    QComboBox* kind_ = nullptr;
    QTableView* table_ = nullptr;
    RowsModel* model_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace ledrino::ui
