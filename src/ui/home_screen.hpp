#pragma once
// The landing screen: the company's identity and country, the year's result
// and trial-balance figures, and a grid of tiles (three per row) opening the
// screens the user may see.
#include <map>
#include <memory>
#include <string>

#include "ui/screen.hpp"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

class HomeScreen : public Screen {
public:
    explicit HomeScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // The keys of the tiles shown, in order.
    std::vector<std::string> tile_keys() const { return tile_keys_; }
    QLineEdit* identity_field(const std::string& key) const;
    void save_identity();
    void confirm_country();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill_tiles();
    // Figures and tiles in as many columns as the width holds.
    void arrange();
    int columns_for_width() const;

    QLabel* subtitle_ = nullptr;
    std::map<std::string, QLineEdit*> identity_;
    QLabel* tax_id_label_ = nullptr;
    QPushButton* save_ = nullptr;
    QComboBox* country_ = nullptr;
    QLabel* country_state_ = nullptr;
    QPushButton* confirm_country_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* produits_ = nullptr;
    QLabel* charges_ = nullptr;
    QLabel* balance_ = nullptr;
    QLabel* figures_title_ = nullptr;
    QGridLayout* figures_ = nullptr;
    std::vector<QLabel*> figure_cells_;  // caption, value, caption, value…
    int figure_columns_ = 0;
    QGridLayout* tiles_ = nullptr;
    std::vector<QWidget*> tile_widgets_;
    int tile_columns_ = 0;
    std::vector<std::string> tile_keys_;
    std::shared_ptr<service::ReportService> reports_;
};

}  // namespace ledrino::ui
