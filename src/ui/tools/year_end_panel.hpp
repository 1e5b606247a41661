#pragma once
// The year-end panel of the tools screen: the closing status of the chosen
// year, closing and reopening it, checking the integrity of the book and its
// seals, allocating a closed year's result and paying the dividends owed.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace ledrino::service {
class LedrinoService;
class YearEnd;
}  // namespace ledrino::service

namespace ledrino::ui {

class YearEndPanel : public QWidget {
public:
    YearEndPanel(service::LedrinoService& service, int year, QWidget* parent = nullptr);
    ~YearEndPanel() override;

    void refresh();
    // Called after an action that changed the book (the window refreshes the rest).
    std::function<void()> changed;

    QSpinBox* year_box() const { return year_; }
    QLabel* status() const { return status_; }
    QLabel* backups() const { return backups_; }
    QLabel* outcome() const { return outcome_; }
    QPushButton* close_button() const { return close_; }
    QPushButton* reopen_button() const { return reopen_; }
    QPushButton* verify_button() const { return verify_; }
    QLabel* allocation_state() const { return allocation_state_; }
    QComboBox* allocation_account() const { return allocation_account_; }
    QLineEdit* allocation_amount() const { return allocation_amount_; }
    QPushButton* add_allocation_button() const { return add_allocation_; }
    QPushButton* remainder_button() const { return remainder_; }
    QListWidget* allocations() const { return allocation_list_; }
    QLabel* remaining() const { return remaining_; }
    QPushButton* post_allocation_button() const { return post_allocation_; }
    QLabel* allocation_result() const { return allocation_result_; }
    QLabel* dividends_owed() const { return dividends_owed_; }
    QComboBox* treasury() const { return treasury_; }
    QLineEdit* dividend_amount() const { return dividend_amount_; }
    QPushButton* pay_button() const { return pay_; }
    QPushButton* pay_all_button() const { return pay_all_; }
    QLabel* dividend_result() const { return dividend_result_; }

protected:
    // A static screen is built once: the panel reads the book again each time it shows.
    void showEvent(QShowEvent* event) override;

private:
    int year() const;
    std::string currency() const;
    QString money(std::int64_t minor) const;
    void close_year();
    void reopen_year();
    void verify();
    void add_allocation();
    void add_remainder();
    void post_allocation();
    void pay(bool everything);
    std::int64_t allocated() const;
    void show_remaining();

    service::LedrinoService& service_;
    std::unique_ptr<service::YearEnd> year_end_;
    std::vector<std::pair<std::string, std::int64_t>> pending_;  // account, minor units
    std::int64_t to_allocate_ = 0;

    QSpinBox* year_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* backups_ = nullptr;
    QLabel* outcome_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* reopen_ = nullptr;
    QPushButton* verify_ = nullptr;
    QLabel* allocation_state_ = nullptr;
    QComboBox* allocation_account_ = nullptr;
    QLineEdit* allocation_amount_ = nullptr;
    QPushButton* add_allocation_ = nullptr;
    QPushButton* remainder_ = nullptr;
    QListWidget* allocation_list_ = nullptr;
    QLabel* remaining_ = nullptr;
    QPushButton* post_allocation_ = nullptr;
    QLabel* allocation_result_ = nullptr;
    QLabel* dividends_owed_ = nullptr;
    QComboBox* treasury_ = nullptr;
    QLineEdit* dividend_amount_ = nullptr;
    QPushButton* pay_ = nullptr;
    QPushButton* pay_all_ = nullptr;
    QLabel* dividend_result_ = nullptr;
};

}  // namespace ledrino::ui
