#include "ui/ledger_screen.hpp"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/text.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {
namespace {

enum Column { Date, Number, Journal, Account, Label, Debit, Credit, Running };

QVariant ledger_cell(const reports::LedgerLine& line, int column) {
    switch (column) {
        case Date:
            return qs(line.entry_date);
        case Number:
            return qs(line.entry_number);
        case Journal:
            return qs(line.journal_code);
        case Account:
            return qs(line.account_code);
        case Label:
            return qs(line.description);
        case Debit:
            return amount_text(line.debit, true);
        case Credit:
            return amount_text(line.credit, true);
        case Running:
            return amount_text(line.running);
        default:
            return {};
    }
}

}  // namespace

LedgerScreen::LedgerScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Grand livre"), QString(), this);

    auto* tools = new QHBoxLayout();
    tools->addWidget(make_label(QStringLiteral("Compte"), "muted", this));
    account_box_ = new QComboBox(this);
    account_box_->setEditable(true);
    account_box_->setInsertPolicy(QComboBox::NoInsert);
    account_box_->setMinimumWidth(320);
    account_box_->lineEdit()->setPlaceholderText(QStringLiteral("Numéro de compte, ex. 571"));
    tools->addWidget(account_box_, 1);
    include_sub_ = new QCheckBox(QStringLiteral("Inclure les sous-comptes"), this);
    tools->addWidget(include_sub_);
    auto* show = new QPushButton(QStringLiteral("Afficher"), this);
    show->setProperty("role", "primary");
    tools->addWidget(show);
    layout->addLayout(tools);

    model_ = new PagedModel<reports::LedgerLine>({{QStringLiteral("Date"), CellKind::Code},
                                                  {QStringLiteral("N° écriture"), CellKind::Code},
                                                  {QStringLiteral("Journal"), CellKind::Code},
                                                  {QStringLiteral("Compte"), CellKind::Code},
                                                  {QStringLiteral("Libellé"), CellKind::Text},
                                                  {QStringLiteral("Débit"), CellKind::Amount},
                                                  {QStringLiteral("Crédit"), CellKind::Amount},
                                                  {QStringLiteral("Solde"), CellKind::Amount}},
                                                 ledger_cell, this);
    table_ = make_table(this);
    table_->setModel(model_);
    layout->addWidget(table_, 1);
    totals_ = make_label(QString(), "muted", this);
    layout->addWidget(totals_);

    const auto choose = [this] {
        run_guarded([&] {
            QString text = account_box_->currentText().trimmed();
            // "571 — Caisse" or "571": the code is the first word.
            text = text.section(QLatin1Char(' '), 0, 0);
            account_ = utf8(text);
            load();
        });
    };
    connect(show, &QPushButton::clicked, this, choose);
    connect(account_box_->lineEdit(), &QLineEdit::returnPressed, this, choose);
    connect(account_box_, &QComboBox::activated, this, choose);
    connect(include_sub_, &QCheckBox::toggled, this, [this] { run_guarded([&] { load(); }); });
}

void LedgerScreen::refresh() {
    fill_accounts();
    load();
}

void LedgerScreen::fill_accounts() {
    const auto balance = shell_.reports().trial_balance(reports::Scope(shell_.year()));
    const QSignalBlocker block(account_box_);
    const QString typed = account_box_->currentText();
    account_box_->clear();
    for (const auto& row : balance.rows)
        account_box_->addItem(qs(row.code) + QStringLiteral(" — ") + qs(row.name), qs(row.code));
    const int index = account_box_->findData(qs(account_));
    if (index >= 0)
        account_box_->setCurrentIndex(index);
    else
        account_box_->setEditText(account_.empty() ? typed : qs(account_));
}

void LedgerScreen::show_account(const std::string& code) {
    account_ = domain::trim(code);
    const int index = account_box_->findData(qs(account_));
    const QSignalBlocker block(account_box_);
    if (index >= 0)
        account_box_->setCurrentIndex(index);
    else
        account_box_->setEditText(qs(account_));
    load();
}

void LedgerScreen::load() {
    const reports::Scope scope(shell_.year());
    if (account_.empty()) {
        model_->reset({});
        subtitle_->setText(QStringLiteral("Choisissez un compte pour voir ses mouvements — %1")
                               .arg(qs(scope.title())));
        totals_->clear();
        return;
    }
    const bool include_sub = include_sub_->isChecked();
    const std::string code = account_;
    service::ReportService& reports = shell_.reports();
    // One sorted read of the ledger's order and balances when the first page is
    // asked for; every page then reads only its own lines.
    auto index = std::make_shared<std::optional<reports::LedgerIndex>>();
    model_->reset([&reports, code, scope, include_sub, index](
                      std::size_t skip, std::size_t take, std::vector<reports::LedgerLine>& out) {
        if (skip == 0 || !*index) *index = reports.grand_livre_index(code, scope, include_sub);
        out = reports.grand_livre_page(**index, skip, take);
        return skip + take < (*index)->size();
    });
    fit_columns(table_, 4);

    std::int64_t debit = 0, credit = 0;
    for (const auto& row : reports.account_composition(code, scope))
        if (include_sub || row.code == code) {
            debit += row.debit;
            credit += row.credit;
        }
    const std::string name = shell_.service().account_name(code);
    subtitle_->setText(QStringLiteral("%1 %2 — %3")
                           .arg(qs(code), name.empty() ? QString() : qs(name), qs(scope.title())));
    totals_->setText(
        QStringLiteral("Total débit : %1    ·    Total crédit : %2    ·    Solde : %3")
            .arg(amount_text(debit), amount_text(credit), amount_text(debit - credit)));
}

}  // namespace ledrino::ui
