#include "ui/balance_screen.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include "service/documents.hpp"
#include "service/report_service.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

BalanceScreen::BalanceScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Balance générale"), QString(), this);

    auto* tools = new QHBoxLayout();
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filtrer par compte ou intitulé…"));
    filter_->setClearButtonEnabled(true);
    tools->addWidget(filter_, 2);
    class_box_ = new QComboBox(this);
    class_box_->addItem(QStringLiteral("Toutes les classes"), 0);
    for (int c = 1; c <= 9; ++c) class_box_->addItem(QStringLiteral("Classe %1").arg(c), c);
    tools->addWidget(class_box_);
    tools->addStretch(1);
    status_ = make_label(QString(), "ok", this);
    tools->addWidget(status_);
    tools->addWidget(new ExportBar(
        [this] {
            const int year = shell_.year();
            const QString y = QString::number(year);
            auto& service = shell_.service();
            return std::vector<ExportChoice>{
                {QStringLiteral("PDF"), QStringLiteral("balance_%1.pdf").arg(y),
                 QStringLiteral("PDF (*.pdf)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_balance_pdf(path, year);
                 }},
                {QStringLiteral("Classeur Excel (.xlsx)"), QStringLiteral("balance.xlsx"),
                 QStringLiteral("Classeur (*.xlsx)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_balance_xlsx(path, year);
                 }},
                {QStringLiteral("CSV"), QStringLiteral("balance_%1.csv").arg(y),
                 QStringLiteral("CSV (*.csv)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_balance_csv(path, year);
                 }},
            };
        },
        this));
    layout->addLayout(tools);

    model_ = new RowsModel({{QStringLiteral("Compte"), CellKind::Code},
                            {QStringLiteral("Intitulé"), CellKind::Text},
                            {QStringLiteral("Débit"), CellKind::Amount},
                            {QStringLiteral("Crédit"), CellKind::Amount},
                            {QStringLiteral("Solde débiteur"), CellKind::Amount},
                            {QStringLiteral("Solde créditeur"), CellKind::Amount}},
                           this);
    table_ = make_table(this);
    table_->setModel(model_);
    table_->setToolTip(
        QStringLiteral("Double-cliquez une ligne (ou Entrée) pour ouvrir son grand livre."));
    layout->addWidget(table_, 1);

    connect(table_, &QTableView::activated, this,
            [this](const QModelIndex& index) { run_guarded([&] { open_row(index.row()); }); });
    connect(filter_, &QLineEdit::textChanged, this, [this] { run_guarded([&] { fill(); }); });
    connect(class_box_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { fill(); }); });
}

void BalanceScreen::refresh() {
    const reports::Scope scope(shell_.year());
    balance_ = reports_->trial_balance(scope);
    subtitle_->setText(
        QStringLiteral("Soldes de tous les comptes mouvementés — %1").arg(qs(scope.title())));
    fill();
}

void BalanceScreen::fill() {
    const Amounts money = amounts();
    const QString wanted = filter_->text().trimmed();
    const int account_class = class_box_->currentData().toInt();
    std::vector<RowsModel::Row> rows;
    std::int64_t debit = 0, credit = 0, sd = 0, sc = 0;
    for (const auto& line : balance_.rows) {
        if (account_class && line.account_class() != account_class) continue;
        const QString code = qs(line.code);
        const QString name = qs(line.name);
        if (!wanted.isEmpty() && !code.startsWith(wanted) &&
            !name.contains(wanted, Qt::CaseInsensitive))
            continue;
        debit += line.debit;
        credit += line.credit;
        sd += line.solde_debiteur();
        sc += line.solde_crediteur();
        rows.push_back(
            {.cells = {RowsModel::text(code), RowsModel::text(name), money.cell(line.debit, true),
                       money.cell(line.credit, true), money.cell(line.solde_debiteur(), true),
                       money.cell(line.solde_crediteur(), true)},
             .key = code});
    }
    rows.push_back(
        {.cells = {RowsModel::text(QString()), RowsModel::text(QStringLiteral("TOTAUX")),
                   money.cell(debit), money.cell(credit), money.cell(sd), money.cell(sc)},
         .emphasis = true});
    model_->set_rows(std::move(rows));
    fit_columns(table_, 1);

    const bool balanced = balance_.is_balanced();
    status_->setText(balanced ? QStringLiteral("Équilibrée ✓") : QStringLiteral("DÉSÉQUILIBRÉE ⚠"));
    status_->setProperty("role", balanced ? "ok" : "error");
    repolish(status_);
}

void BalanceScreen::open_row(int row) {
    const RowsModel::Row* line = model_->row_at(row);
    if (!line || !line->key.isValid()) return;
    shell_.open_ledger(utf8(line->key.toString()));
}

}  // namespace ledrino::ui
