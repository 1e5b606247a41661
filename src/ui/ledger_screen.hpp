#pragma once
// The general ledger of one account (and, on request, of its sub-accounts)
// for the year chosen in the header, with the running balance; its lines are
// read page by page as the table scrolls.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reports/ledger_reports.hpp"
#include "ui/screen.hpp"
#include "ui/table_models.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

class QHBoxLayout;

namespace ledrino::service {
class ReportService;
}

namespace ledrino::ui {

// The accounts of `chart` (code, name) nearest to what was typed, at most
// `limit`: for a number, the codes that start with it, else those sharing the
// longest start with it; for words, the names that contain them (case and
// accents ignored).
std::vector<std::pair<std::string, std::string>> closest_accounts(
    const std::string& typed, const std::vector<std::pair<std::string, std::string>>& chart,
    std::size_t limit = 5);

class LedgerScreen : public Screen {
public:
    explicit LedgerScreen(ShellContext& shell, QWidget* parent = nullptr);
    void refresh() override;

    // Shows the account's ledger (the drill-down from the balance).
    void show_account(const std::string& code);
    std::string account() const { return account_; }
    PagedModel<reports::LedgerLine>* model() const { return model_; }
    QTableView* table() const { return table_; }
    // The words under the account field when what was typed is no account.
    QString notice() const;

protected:
    // Ctrl+End in the table goes to the account's very last line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void fill_accounts();
    // The typed text: its account's ledger, or why there is none and the
    // closest accounts.
    void choose(const QString& typed);
    void show_unknown(const QString& typed);

    std::string account_;
    QComboBox* account_box_ = nullptr;
    QCheckBox* include_sub_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* totals_ = nullptr;
    QWidget* unknown_ = nullptr;
    QLabel* unknown_text_ = nullptr;
    QHBoxLayout* suggestions_ = nullptr;
    QTableView* table_ = nullptr;
    PagedModel<reports::LedgerLine>* model_ = nullptr;
    Amounts money_{std::string()};  // of the lines shown
    std::shared_ptr<service::ReportService> reports_;
};

}  // namespace ledrino::ui
