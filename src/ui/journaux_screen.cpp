/*
 * Shows the totals of each journal for a year or a month, with the lines of one chosen journal
 * below and a bar of exports. refresh reads the totals, settles which journal stays chosen in
 * journal_, selects its row and calls load_lines; a click on a row or show_journal sets journal_
 * and goes straight to load_lines. The lines arrive in pages from the reader made by
 * journal_pages, and journal_cells formats them through the screen's money_. The constructor loads
 * nothing, so the tables stay empty until refresh runs.
 */
#include "ui/journaux_screen.hpp"

#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {
namespace {

// Indexed from 0, so month m is found at m - 1.
const char* const MONTHS[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                              "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

}  // namespace

// The order must match the cases of journal_cell, which picks the value by column number.
// load_lines also relies on it when it passes 5, the "Libellé" column, to fit_columns.
std::vector<ColumnSpec> journal_columns() {
    return {{QStringLiteral("Date"), CellKind::Code},
            {QStringLiteral("N° écriture"), CellKind::Code},
            {QStringLiteral("Journal"), CellKind::Code},
            {QStringLiteral("Pièce"), CellKind::Code},
            {QStringLiteral("Compte"), CellKind::Code},
            {QStringLiteral("Libellé"), CellKind::Text},
            {QStringLiteral("Débit"), CellKind::Amount},
            {QStringLiteral("Crédit"), CellKind::Amount}};
}

// Makes a reader that remembers its place between calls. It holds the report service by reference,
// so the service must outlive it, while the scope, journal and month are copied. The position sits
// behind a shared pointer, so copies of the reader advance together.
PageReader<reports::JournalRow> journal_pages(service::ReportService& reports,
                                              const reports::Scope& scope,
                                              std::optional<std::string> journal,
                                              std::optional<int> month) {
    // Each page ends with a whole entry and the next one resumes after it, so
    // no page re-reads what the previous ones showed.
    auto after = std::make_shared<std::optional<reports::EntryPosition>>();
    return [&reports, scope, journal, month, after](std::size_t skip, std::size_t take,
                                                    std::vector<reports::JournalRow>& out) {
        // A skip of 0 means reading again from the top. Other values aren't used as an offset: the
        // stored position says where to resume, so pages have to be asked for in order.
        if (skip == 0) after->reset();
        // The view points into the reader's own copy of the code, which lasts for the whole call.
        const std::optional<std::string_view> code =
            journal ? std::optional<std::string_view>(*journal) : std::nullopt;
        bool more = false;
        reports.journal_general(
            scope, code, month,
            [&](const reports::JournalRow& row) {
                // The page may exceed take in order to finish an entry. With take 100 and an entry
                // on rows 99 to 102, rows 101 and 102 share the last entry_id and are added; the
                // next entry then sets more and stops the read. The count relies on out starting
                // empty and on take being at least 1, since back() needs a row.
                if (out.size() >= take && row.entry_id != out.back().entry_id) {
                    more = true;
                    return false;
                }
                out.push_back(row);
                return true;
            },
            *after);
        // Several entries can share a date, so the position needs the entry id as well. A page
        // without rows leaves the position where it was.
        if (!out.empty())
            *after = reports::EntryPosition{out.back().entry_date, out.back().entry_id};
        return more;
    };
}

namespace {

QVariant journal_cell(const reports::JournalRow& row, int column, const Amounts& money) {
    switch (column) {
        case 0:
            return qs(row.entry_date);
        case 1:
            return qs(row.entry_number);
        case 2:
            return qs(row.journal_code);
        case 3:
            return qs(row.reference);
        case 4:
            return qs(row.account_code);
        case 5:
            return qs(row.description);
        case 6:
            return money.text(row.debit, true);
        case 7:
            return money.text(row.credit, true);
        default:
            return {};
    }
}

}  // namespace

// The returned function refers to the caller's Amounts instead of copying it. Assigning new
// settings to that object therefore changes the cells of an existing model, and the object must
// live as long as the function is used.
PagedModel<reports::JournalRow>::CellText journal_cells(const Amounts& money) {
    return [&money](const reports::JournalRow& row, int column) {
        return journal_cell(row, column, money);
    };
}

JournauxScreen::JournauxScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Journaux"), QString(), this);

    auto* tools = new QHBoxLayout();
    tools->addWidget(make_label(QStringLiteral("Période"), "muted", this));
    month_box_ = new QComboBox(this);
    // The item data 0 stands for the whole year; month() turns it into an empty optional.
    month_box_->addItem(QStringLiteral("Toute l'année"), 0);
    for (int m = 1; m <= 12; ++m) month_box_->addItem(QString::fromUtf8(MONTHS[m - 1]), m);
    tools->addWidget(month_box_);
    tools->addStretch(1);
    // The list of choices is built when the bar calls this function, so file names and filters
    // follow the year, month and journal of that moment. Each export then works on its own copies
    // of them.
    tools->addWidget(new ExportBar(
        [this] {
            const int year = shell_.year();
            const QString y = QString::number(year);
            const std::optional<int> m = month();
            const std::string journal = journal_;
            auto& service = shell_.service();
            // With no journal chosen the CSV covers them all and is named "general", as in
            // journal_general_2024.csv. It is the one export here that follows the month and the
            // journal; the other three take the whole year.
            const QString code = journal.empty() ? QStringLiteral("general") : qs(journal);
            return std::vector<ExportChoice>{
                {QStringLiteral("CSV (journal choisi)"),
                 safe_name(QStringLiteral("journal_%1_%2.csv").arg(code, y)),
                 QStringLiteral("CSV (*.csv)"),
                 [&service, year, m, journal](const auto& path) {
                     service::DocumentService(service).export_journal_csv(
                         path, year,
                         journal.empty() ? std::nullopt : std::optional<std::string_view>(journal),
                         m);
                 }},
                {QStringLiteral("Journal général PDF"), QStringLiteral("journal_%1.pdf").arg(y),
                 QStringLiteral("PDF (*.pdf)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_journal_pdf(path, year);
                 }},
                {QStringLiteral("Journal général (.xlsx)"),
                 QStringLiteral("journal_%1.xlsx").arg(y), QStringLiteral("Classeur (*.xlsx)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_journal_xlsx(path, year);
                 }},
                {QStringLiteral("FEC (fichier des écritures comptables)"),
                 qs(service::DocumentService(service).fec_file_name(year)),
                 QStringLiteral("FEC (*.txt)"),
                 [&service, year](const auto& path) {
                     service::DocumentService(service).export_fec(path, year);
                 }},
            };
        },
        this));
    layout->addLayout(tools);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    totals_ = new RowsModel({{QStringLiteral("Journal"), CellKind::Code},
                             {QStringLiteral("Intitulé"), CellKind::Text},
                             {QStringLiteral("Débit"), CellKind::Amount},
                             {QStringLiteral("Crédit"), CellKind::Amount}},
                            this);
    totals_table_ = make_table(splitter);
    totals_table_->setModel(totals_);
    totals_table_->setToolTip(QStringLiteral("Choisissez un journal pour voir ses lignes."));
    auto* lines_box = new QWidget(splitter);
    auto* lines_layout = new QVBoxLayout(lines_box);
    lines_layout->setContentsMargins(0, 6, 0, 0);
    lines_title_ = make_label(QString(), "subtitle", lines_box);
    lines_layout->addWidget(lines_title_);
    lines_ = new PagedModel<reports::JournalRow>(journal_columns(), journal_cells(money_), this);
    lines_table_ = make_table(lines_box);
    lines_table_->setModel(lines_);
    lines_layout->addWidget(lines_table_, 1);
    splitter->addWidget(totals_table_);
    splitter->addWidget(lines_box);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    // Connected after the box is filled: adding the first item changes its index, which would call
    // refresh before the tables exist.
    connect(month_box_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { refresh(); }); });
    // The selection model is created by setModel, so this has to come after it, and would need
    // doing again if the table were given another model.
    connect(totals_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) {
                run_guarded([&] {
                    const RowsModel::Row* row = totals_->row_at(index.row());
                    // The "TOTAUX" row carries no key, so selecting it leaves the current journal
                    // and its lines in place.
                    if (!row || !row->key.isValid()) return;
                    journal_ = utf8(row->key.toString());
                    load_lines();
                });
            });
}

std::optional<int> JournauxScreen::month() const {
    const int m = month_box_->currentData().toInt();
    return m ? std::optional<int>(m) : std::nullopt;
}

// Reloads the totals, then the lines. The chosen journal stays if it still appears in the period;
// otherwise the first one listed takes its place, or none when there are no totals.
void JournauxScreen::refresh() {
    const Amounts money = amounts();
    const reports::Scope scope(shell_.year());
    const auto totals = reports_->journal_centralisateur(scope, month());
    QString period = qs(scope.title());
    if (month())
        period = QString::fromUtf8(MONTHS[*month() - 1]) + QLatin1Char(' ') +
                 QString::number(shell_.year());
    subtitle_->setText(QStringLiteral("Journal centralisateur — %1").arg(period));
    std::vector<RowsModel::Row> rows;
    const auto all = reports::journals_total(totals);
    bool kept = false;
    for (const auto& journal : totals) {
        kept = kept || journal.journal_code == journal_;
        rows.push_back(
            {.cells = {RowsModel::text(qs(journal.journal_code)), RowsModel::text(qs(journal.name)),
                       money.cell(journal.debit), money.cell(journal.credit)},
             .key = qs(journal.journal_code)});
    }
    rows.push_back({.cells = {RowsModel::text(QString()), RowsModel::text(QStringLiteral("TOTAUX")),
                              money.cell(all.debit), money.cell(all.credit)},
                    .emphasis = true});
    {
        // A row change signalled during the swap would run the slot above, which overwrites
        // journal_ and loads lines too early.
        const QSignalBlocker block(totals_table_->selectionModel());
        totals_->set_rows(std::move(rows));
    }
    fit_columns(totals_table_, 1);
    if (!kept) journal_ = totals.empty() ? std::string() : totals.front().journal_code;
    // Puts the selection back on the chosen journal with signals blocked, so the lines are loaded
    // once, by the call below. When journal_ is empty it equals the blank key of the "TOTAUX" row,
    // which is then the one selected.
    for (int r = 0; r < totals_->rowCount(); ++r)
        if (totals_->row_at(r)->key.toString() == qs(journal_)) {
            const QSignalBlocker block(totals_table_->selectionModel());
            totals_table_->selectRow(r);
        }
    load_lines();
}

// Changes the lines without moving the selection in the totals table or checking that the journal
// occurs in the period. The next refresh brings both back in step.
void JournauxScreen::show_journal(const std::string& code) {
    journal_ = code;
    load_lines();
}

void JournauxScreen::load_lines() {
    // Updated before the reset because the cells read money_ by reference, so the new rows show
    // with the current settings.
    money_ = amounts();
    if (journal_.empty()) {
        lines_->reset({});
        lines_title_->setText(QStringLiteral("Aucune écriture sur la période."));
        return;
    }
    const reports::Scope scope(shell_.year());
    const std::string code = journal_;
    const std::optional<int> m = month();
    lines_->reset(journal_pages(*reports_, scope, code, m));
    lines_title_->setText(QStringLiteral("Lignes du journal %1").arg(qs(code)));
    fit_columns(lines_table_, 5);
}

}  // namespace ledrino::ui
