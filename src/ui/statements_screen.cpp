/*
 * Fills a three-tab screen with one year's financial statements: intermediate balances, both sides
 * of the balance sheet, and cash flows. The constructor builds the widgets, four row models and
 * the export choices, and refresh() then asks the report service for the statements and replaces
 * the rows of all four models. Balance-sheet account rows carry the account code as a key, which
 * the activation handler reads to open the ledger. The year comes from the shell both in refresh()
 * and when the export choices are built.
 */
#include "ui/statements_screen.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "reports/statements.hpp"
#include "service/documents.hpp"
#include "service/report_service.hpp"
#include "ui/export_button.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {
namespace {

// Label at column 0, amount at column 1: the rows below list their cells in that order, and
// set_signed_colours(1, true) counts on it.
std::vector<ColumnSpec> two_columns(const QString& label) {
    return {{label, CellKind::Text}, {QStringLiteral("Montant"), CellKind::Amount}};
}

// Appends to rows, so the caller can add its total row afterwards. A mass gives one bold row with
// its total, then one indented row per account: three lines add four rows, and a mass with no
// lines still adds its heading.
void add_masses(std::vector<RowsModel::Row>& rows, std::span<const reports::Masse* const> masses,
                const Amounts& money) {
    for (const reports::Masse* masse : masses) {
        rows.push_back({.cells = {RowsModel::text(qs(masse->label)), money.cell(masse->total())},
                        .emphasis = true});
        for (const auto& line : masse->lines)
            rows.push_back(
                {.cells = {RowsModel::text(
                               QStringLiteral("      %1  %2").arg(qs(line.code), qs(line.name))),
                           money.cell(line.amount)},
                 .key = qs(line.code)});
    }
}

}  // namespace

StatementsScreen::StatementsScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ =
        add_screen_title(layout, QStringLiteral("États financiers SYSCOHADA"), QString(), this);
    // The callback reads the year when it is called, not when the screen is built, and each choice
    // copies it, so the PDF's name and the exported year agree: 2024 gives
    // etats_financiers_2024.pdf. Capturing service by reference binds to the object the shell
    // returned, not to the local name, so the choices stay usable after the callback returns, as
    // long as that service lives.
    layout->addWidget(
        new ExportBar(
            [this] {
                const int year = shell_.year();
                const QString y = QString::number(year);
                auto& service = shell_.service();
                return std::vector<ExportChoice>{
                    {QStringLiteral("PDF"), QStringLiteral("etats_financiers_%1.pdf").arg(y),
                     QStringLiteral("PDF (*.pdf)"),
                     [&service, year](const auto& path) {
                         service::DocumentService(service).export_etats_pdf(path, year);
                     }},
                    {QStringLiteral("Page HTML imprimable"),
                     QStringLiteral("etats_financiers_sysco.html"),
                     QStringLiteral("Page HTML (*.html)"),
                     [&service, year](const auto& path) {
                         service::DocumentService(service).export_etats_sysco_html(path, year);
                     },
                     true},
                    {QStringLiteral("Classeur Excel (.xlsx)"),
                     QStringLiteral("etats_financiers.xlsx"), QStringLiteral("Classeur (*.xlsx)"),
                     [&service, year](const auto& path) {
                         service::DocumentService(service).export_etats_xlsx(path, year);
                     }},
                };
            },
            this),
        0, Qt::AlignRight);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);

    sig_ = new RowsModel(two_columns(QStringLiteral("Soldes intermédiaires de gestion")), this);
    sig_->set_signed_colours(1, true);
    sig_table_ = make_table(tabs_);
    sig_table_->setModel(sig_);
    tabs_->addTab(sig_table_, QStringLiteral("Compte de résultat (SIG)"));

    auto* bilan = new QWidget(tabs_);
    auto* bilan_layout = new QVBoxLayout(bilan);
    bilan_layout->setContentsMargins(8, 8, 8, 8);
    bilan_status_ = make_label(QString(), "ok", bilan);
    bilan_layout->addWidget(bilan_status_);
    auto* sides = new QHBoxLayout();
    actif_ = new RowsModel(two_columns(QStringLiteral("Actif")), this);
    passif_ = new RowsModel(two_columns(QStringLiteral("Passif")), this);
    actif_table_ = make_table(bilan);
    actif_table_->setModel(actif_);
    passif_table_ = make_table(bilan);
    passif_table_->setModel(passif_);
    sides->addWidget(actif_table_);
    sides->addWidget(passif_table_);
    bilan_layout->addLayout(sides, 1);
    tabs_->addTab(bilan, QStringLiteral("Bilan"));

    flows_ = new RowsModel(two_columns(QStringLiteral("Tableau des flux de trésorerie")), this);
    flows_->set_signed_colours(1, true);
    flows_table_ = make_table(tabs_);
    flows_table_->setModel(flows_);
    tabs_->addTab(flows_table_, QStringLiteral("Flux de trésorerie (TFT)"));

    // Drill-down: a balance-sheet account opens its ledger.
    for (QTableView* table : {actif_table_, passif_table_}) {
        // The cast relies on the setModel calls above having given both tables a RowsModel
        // directly; a proxy model in between would make it invalid.
        auto* model = static_cast<RowsModel*>(table->model());
        connect(table, &QTableView::activated, this, [this, model](const QModelIndex& index) {
            // The row is looked up at activation because refresh() replaces the rows, and a
            // pointer kept from earlier would dangle. Mass headings and total rows have no key, so
            // activating them opens nothing.
            const RowsModel::Row* row = model->row_at(index.row());
            if (row && row->key.isValid()) shell_.open_ledger(utf8(row->key.toString()));
        });
        table->setToolTip(
            QStringLiteral("Double-cliquez un compte (ou Entrée) pour ouvrir son grand livre."));
    }
}

// Rebuilds the rows from scratch, so nothing from a previously chosen year remains. One
// FinancialStatements value feeds the three tabs; bilan and flow below are references into it,
// while the rows copy their text and amounts and so outlive it.
void StatementsScreen::refresh() {
    const Amounts money = amounts();
    const reports::Scope scope(shell_.year());
    subtitle_->setText(QStringLiteral("Système normal révisé — %1").arg(qs(scope.title())));
    const reports::FinancialStatements statements = reports_->financial_statements(scope);

    std::vector<RowsModel::Row> sig_rows;
    for (const auto& line : statements.sig.lines())
        sig_rows.push_back(
            {.cells = {RowsModel::text(line.is_balance ? qs(line.label)
                                                       : QStringLiteral("      ") + qs(line.label)),
                       money.cell(line.amount)},
             .emphasis = line.is_balance});
    sig_->set_rows(std::move(sig_rows));
    fit_columns(sig_table_, 0);

    const reports::Bilan& bilan = statements.bilan;
    std::vector<RowsModel::Row> actif, passif;
    const auto actif_masses = bilan.actif_masses();
    const auto passif_masses = bilan.passif_masses();
    add_masses(actif, actif_masses, money);
    add_masses(passif, passif_masses, money);
    actif.push_back(
        {.cells = {RowsModel::text(QStringLiteral("TOTAL ACTIF")), money.cell(bilan.total_actif())},
         .emphasis = true});
    passif.push_back({.cells = {RowsModel::text(QStringLiteral("TOTAL PASSIF")),
                                money.cell(bilan.total_passif())},
                      .emphasis = true});
    actif_->set_rows(std::move(actif));
    passif_->set_rows(std::move(passif));
    fit_columns(actif_table_, 0);
    fit_columns(passif_table_, 0);
    // The gap is assets minus liabilities, so its sign tells which side is larger: totals of 1,000
    // and 900 minor units give 100, the reverse gives -100. The verdict itself comes from
    // is_balanced(), not from this subtraction.
    const bool balanced = bilan.is_balanced();
    bilan_status_->setText(balanced
                               ? QStringLiteral("Bilan équilibré ✓")
                               : QStringLiteral("Bilan déséquilibré ⚠ — écart %1")
                                     .arg(money.text(bilan.total_actif() - bilan.total_passif())));
    // Qt matches property selectors when a widget is polished, so changing the role alone could
    // leave the former colour; the repolish call has to come after it.
    bilan_status_->setProperty("role", balanced ? "ok" : "error");
    repolish(bilan_status_);

    const reports::CashFlow& flow = statements.cash_flow;
    const auto line = [&money](const char* label, std::int64_t amount, bool emphasis = false) {
        return RowsModel::Row{
            .cells = {RowsModel::text(QString::fromUtf8(label)), money.cell(amount)},
            .emphasis = emphasis};
    };
    // Bold marks opening, variation and closing, and the four flows between them are plain. This
    // model has signed colours on, so a flow of -500 shows in the credit colour and a zero keeps
    // the default one.
    flows_->set_rows({line("Trésorerie à l'ouverture", flow.opening, true),
                      line("      Flux des activités opérationnelles", flow.operating),
                      line("      Flux des activités d'investissement", flow.investing),
                      line("      Flux des activités de financement", flow.financing),
                      line("      Écarts de conversion sur trésorerie", flow.fx),
                      line("Variation de la trésorerie", flow.variation(), true),
                      line("Trésorerie à la clôture", flow.closing(), true)});
    fit_columns(flows_table_, 0);
}

}  // namespace ledrino::ui
