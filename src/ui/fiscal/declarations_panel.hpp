#pragma once
// The tax returns: one built from the book for a kind and period, shown line
// by line, previewed as its PDF form, written as the sealed filing package and
// filed (offline unless an administrator switched online filing on); the
// filing register; the online filing settings (administrators).
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "domain/declaration.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace ledrino::ui {

class RowsModel;
class ShellContext;

// Opens a written document in the computer's viewer. Replaceable (tests); an
// empty opener brings back the system's.
using DocumentOpener = std::function<void(const QString& path)>;
void set_document_opener(DocumentOpener opener);

class DeclarationsPanel : public QWidget {
public:
    explicit DeclarationsPanel(ShellContext& shell, QWidget* parent = nullptr);
    void refresh();

    QComboBox* kind_box() const { return kind_; }
    QComboBox* month_box() const { return month_; }
    QSpinBox* year_box() const { return year_; }
    QPushButton* build_button() const { return build_; }
    QLabel* summary() const { return summary_; }
    RowsModel* lines() const { return lines_; }
    QLineEdit* folder_field() const { return folder_; }
    QPushButton* preview_button() const { return preview_; }
    QPushButton* package_button() const { return package_; }
    QPushButton* file_button() const { return file_; }
    QLabel* status() const { return status_; }
    RowsModel* register_model() const { return register_; }
    QCheckBox* online_box() const { return online_; }
    QLineEdit* endpoint_field() const { return endpoint_; }
    QLineEdit* token_field() const { return token_; }
    QPushButton* save_online_button() const { return save_online_; }
    QLabel* online_status() const { return online_status_; }

private:
    void build();
    void preview();
    void package();
    void file();
    void browse();
    void save_online();
    void load_register();
    void kind_changed();
    // The return built last, still the one the fields ask for; else built now.
    const domain::declaration::Declaration& current();
    void say(QLabel* label, const QString& text, const char* role);

    ShellContext& shell_;
    bool year_set_ = false;
    std::optional<domain::declaration::Declaration> built_;
    QComboBox* kind_ = nullptr;
    QComboBox* month_ = nullptr;
    QSpinBox* year_ = nullptr;
    QPushButton* build_ = nullptr;
    QLabel* summary_ = nullptr;
    RowsModel* lines_ = nullptr;
    QTableView* lines_table_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* package_ = nullptr;
    QPushButton* file_ = nullptr;
    QLabel* status_ = nullptr;
    RowsModel* register_ = nullptr;
    QTableView* register_table_ = nullptr;
    QCheckBox* online_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* token_ = nullptr;
    QPushButton* save_online_ = nullptr;
    QLabel* online_status_ = nullptr;
};

}  // namespace ledrino::ui
