/*
 * Shows open receivables and payables in a table, with a line of totals by due period above it. A
 * change in the kind box runs refresh, which turns the box's data into an optional kind, asks the
 * tiers service for the schedule and fills both the table and the totals from that one list. The
 * constructor only builds the widgets; rows appear once refresh has run.
 */
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"
#include "ui/tiers/tiers_screens.hpp"

namespace ledrino::ui {

namespace {

// overdue() is tested first because a negative count would also pass the test for 7 days or less.
// An overdue item with days at -3 reads "En retard 3j"; otherwise 0 and 7 read "Échoit 0j" and
// "Échoit 7j", and 8 reads "Dans 8j".
QString status_text(const reports::EcheanceItem& item) {
    if (item.overdue()) return QStringLiteral("En retard %1j").arg(-item.days);
    if (item.days <= 7) return QStringLiteral("Échoit %1j").arg(item.days);
    return QStringLiteral("Dans %1j").arg(item.days);
}

}  // namespace

EcheancierScreen::EcheancierScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    tiers_ = std::make_shared<service::Tiers>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Échéancier"),
                     QStringLiteral("Créances et dettes ouvertes, règlements imputés aux plus "
                                    "anciennes"),
                     this);
    auto* tools = new QHBoxLayout();
    kind_ = new QComboBox(this);
    // The entry for both kinds carries an empty code where the next two carry a domain code.
    // refresh works from this data and not from the label.
    kind_->addItem(QStringLiteral("Clients et fournisseurs"), QString());
    kind_->addItem(QStringLiteral("Clients"), qs(domain::CLIENT));
    kind_->addItem(QStringLiteral("Fournisseurs"), qs(domain::FOURNISSEUR));
    tools->addWidget(kind_);
    tools->addStretch(1);
    layout->addLayout(tools);
    summary_ = make_label(QString(), "ok", this);
    layout->addWidget(summary_);

    model_ = new RowsModel({{QStringLiteral("Échéance"), CellKind::Text},
                            {QStringLiteral("Compte"), CellKind::Code},
                            {QStringLiteral("Tiers"), CellKind::Text},
                            {QStringLiteral("Pièce"), CellKind::Text},
                            {QStringLiteral("Libellé"), CellKind::Text},
                            {QStringLiteral("Montant"), CellKind::Amount},
                            {QStringLiteral("Statut"), CellKind::Text}},
                           this);
    table_ = make_table(this);
    table_->setModel(model_);
    layout->addWidget(table_, 1);
    // Connected after the box is filled: the first addItem moves the current index from -1 to 0,
    // which would otherwise run refresh before the table and the summary exist.
    connect(kind_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { refresh(); }); });
}

void EcheancierScreen::refresh() {
    const Amounts money = amounts();
    const std::optional<domain::TierKind> kind =
        domain::kind_from_code(utf8(kind_->currentData().toString()));
    const std::vector<reports::EcheanceItem> items = tiers_->echeancier(std::nullopt, kind);
    std::vector<RowsModel::Row> rows;
    // The cells follow the column order set in the constructor. The key is the account code, so
    // several items of one tier share the same key and it does not identify a single line.
    for (const reports::EcheanceItem& item : items)
        rows.push_back(
            {.cells = {RowsModel::text(qs(item.due_date)), RowsModel::text(qs(item.code)),
                       RowsModel::text(qs(item.name)), RowsModel::text(qs(item.reference)),
                       RowsModel::text(qs(item.description)), money.cell(item.amount),
                       RowsModel::text(status_text(item))},
             .emphasis = item.overdue(),
             .key = qs(item.code)});
    model_->set_rows(std::move(rows));
    fit_columns(table_, 4);
    // Computed from the items just listed, so the totals obey the same kind filter as the table.
    const reports::EcheanceBuckets buckets = reports::echeancier_buckets(items);
    summary_->setText(
        QStringLiteral("En retard %1   ·   ≤ 7 j %2   ·   8–30 j %3   ·   > 30 j %4 %5")
            .arg(money.text(buckets.retard), money.text(buckets.j0_7), money.text(buckets.j8_30),
                 money.text(buckets.j30p), qs(shell_.service().currency())));
}

}  // namespace ledrino::ui
