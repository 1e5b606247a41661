#pragma once
// An account typed or picked: the field suggests the chart's accounts whose
// code or name contains what was typed ("571", "caisse"), shown as
// "571 — Caisse". A code typed alone is taken as it is.
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>

class QCompleter;
class QStringListModel;

namespace ledrino::ui {

class AccountField : public QLineEdit {
public:
    explicit AccountField(QWidget* parent = nullptr);

    // The accounts offered, as (code, name) by code.
    void set_accounts(std::vector<std::pair<std::string, std::string>> accounts);
    // The code typed or chosen: the text before " — ", trimmed.
    std::string code() const;
    // Whether the chart has that code.
    bool known(const std::string& code) const;
    // Shows the account as "code — name" (only the code when unknown).
    void show_account(const std::string& code);
    // The account as the lists show it.
    QString display(const std::string& code) const;
    QCompleter* suggestions() const { return completer_; }
    // Whether the last Enter picked a suggestion (rather than asking for the
    // line to be added); reading it clears it.
    bool take_pick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::pair<std::string, std::string>> accounts_;
    QStringListModel* model_ = nullptr;
    QCompleter* completer_ = nullptr;
    bool picked_ = false;
};

}  // namespace ledrino::ui
