/*
 * Declares a page whose widgets and models are made once, in the constructor, and whose contents
 * are replaced by refresh(). The accessors hand out those same objects, which belong to their Qt
 * parents, so a caller must not delete them. The private actions are started by the signals of the
 * page's own widgets.
 */
#pragma once
// Analytical accounting: the result per cost centre of the year chosen in the
// header (the untagged entries last), the cost centres themselves, and the
// tag of one entry.
#include <memory>

#include "ui/screen.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ledrino::service {
// Declaring the class is enough for the shared_ptr below: the deleter is bound where the object is
// created, in the constructor.
class CostCenters;
}

namespace ledrino::ui {

class RowsModel;

class AnalytiqueScreen : public Screen {
public:
    explicit AnalytiqueScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    QLabel* summary() const { return summary_; }
    RowsModel* results_model() const { return results_model_; }
    QTableView* centers_table() const { return centers_; }
    RowsModel* centers_model() const { return centers_model_; }
    QLineEdit* code_field() const { return code_; }
    QLineEdit* name_field() const { return name_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* delete_button() const { return delete_; }
    QLineEdit* entry_field() const { return entry_; }
    QComboBox* center_box() const { return center_; }
    QPushButton* assign_button() const { return assign_; }
    QLabel* status() const { return status_; }

private:
    void add_center();
    void delete_center();
    void assign();
    void say(const QString& text, bool error);
    void changed();

    std::shared_ptr<service::CostCenters> centers_service_;
    // These pointers are null only until the constructor has built the page.
    QLabel* summary_ = nullptr;
    QTableView* results_ = nullptr;
    RowsModel* results_model_ = nullptr;
    QTableView* centers_ = nullptr;
    RowsModel* centers_model_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QComboBox* center_ = nullptr;
    QPushButton* assign_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace ledrino::ui
