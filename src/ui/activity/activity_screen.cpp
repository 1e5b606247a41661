/*
 * Fills a table with a year's activity figures beside those of the year before, and offers the
 * same report as a file. The constructor only lays out the title, the export bar and an empty
 * table. Each refresh() then takes the year from the shell, asks the service for the report, turns
 * its lines into rows and puts a new model in the table. Exports don't use the rows on screen: the
 * chosen function hands a path and the year to the service.
 */
#include "ui/activity/activity_screen.hpp"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "service/activity.hpp"
#include "service/documents.hpp"
#include "ui/export_button.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

// Only the plus is added here, since a negative number brings its own minus from to_string(). Zero
// counts as not negative and reads "+0 %".
QString signed_pct(const reports::ActivityLine& line) {
    const domain::Decimal pct = line.variation_pct(0);
    return QStringLiteral("%1%2 %").arg(pct.sign() < 0 ? QString() : QStringLiteral("+"),
                                        qs(pct.to_string()));
}

RowsModel::Row line_row(const reports::ActivityLine& line, const Amounts& money,
                        bool emphasis = false) {
    // The five cells follow the order of the columns set up in refresh(): label, current year,
    // previous year, variation, percentage.
    return {.cells = {RowsModel::text(qs(line.label)), money.cell(line.current),
                      money.cell(line.previous), money.cell(line.variation()),
                      RowsModel::text(signed_pct(line))},
            .emphasis = emphasis};
}

}  // namespace

ActivityScreen::ActivityScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Rapport d'activité"), QString(), this);
    exports_ = new ExportBar(
        [this] {
            // The year is read when the choices are built, not when the screen is. The inner
            // functions copy it, because this local is gone by the time they run.
            const int year = shell_.year();
            auto& service = shell_.service();
            std::vector<ExportChoice> choices{
                {QStringLiteral("CSV"), QStringLiteral("rapport_activite_%1.csv").arg(year),
                 QStringLiteral("CSV (*.csv)"), [&service, year](const auto& path) {
                     service::ActivityReports(service).export_activity_csv(path, year);
                 }}};
            if (service::DocumentService::pdf_available())
                choices.push_back(
                    {QStringLiteral("PDF"), QStringLiteral("rapport_activite_%1.pdf").arg(year),
                     QStringLiteral("PDF (*.pdf)"), [&service, year](const auto& path) {
                         service::ActivityReports(service).export_activity_pdf(path, year);
                     }});
            return choices;
        },
        this);
    layout->addWidget(exports_, 0, Qt::AlignRight);
    table_ = make_table(this);
    layout->addWidget(table_, 1);
}

void ActivityScreen::refresh() {
    const int year = shell_.year();
    const Amounts money = amounts();
    const reports::ActivityReport report =
        service::ActivityReports(shell_.service()).activity_report(year);
    subtitle_->setText(QStringLiteral("Exercice %1 comparé à %2 · montants en %3")
                           .arg(year)
                           .arg(year - 1)
                           .arg(qs(money.currency())));
    // The years head their columns: a new model when they change.
    auto* model = new RowsModel({{QStringLiteral("Rubrique"), CellKind::Text},
                                 {QString::number(year), CellKind::Amount},
                                 {QString::number(year - 1), CellKind::Amount},
                                 {QStringLiteral("Variation"), CellKind::Amount},
                                 {QStringLiteral("Var. %"), CellKind::Amount}},
                                this);
    model->set_signed_colours(3, true);
    std::vector<RowsModel::Row> rows;
    // The result line is recognised by its address, not its label, so headline() has to point into
    // this same report.
    for (const auto* line : report.headline())
        rows.push_back(line_row(*line, money, line == &report.resultat));
    rows.push_back({.cells = {RowsModel::text(QStringLiteral("Détail par groupe")),
                              RowsModel::text(QString()), RowsModel::text(QString()),
                              RowsModel::text(QString()), RowsModel::text(QString())},
                    .emphasis = true,
                    .muted = true});
    for (const auto& line : report.groups) rows.push_back(line_row(line, money));
    model->set_rows(std::move(rows));
    // The table switches to the new model before the old one is scheduled for deletion, so it
    // never shows a deleted model. The first refresh has no old model to drop.
    table_->setModel(model);
    if (model_) model_->deleteLater();
    model_ = model;
    fit_columns(table_, 0);
}

}  // namespace ledrino::ui
