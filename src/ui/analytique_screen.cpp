/*
 * Lays out the cost-centre page, fills it from the service and runs its three actions: create a
 * centre, delete one, tag an entry. The constructor leaves the tables and the combo box empty;
 * refresh() reads the results and the centres and fills them. An action checks its input, calls
 * the service, reports through say() and ends in changed(), which redraws this page and then calls
 * the shell's refresh_all(). Rows and combo items carry the id of their centre, so codes and names
 * serve for display while the id is what goes back to the service.
 */
#include "ui/analytique_screen.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "service/cost_centers.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

}  // namespace

AnalytiqueScreen::AnalytiqueScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    centers_service_ = std::make_shared<service::CostCenters>(shell.service());
    QVBoxLayout* layout = make_scrolling_page(this);
    summary_ = add_screen_title(layout, QStringLiteral("Analytique"), QString(), this);

    results_model_ = new RowsModel({{QStringLiteral("Code"), CellKind::Code},
                                    {QStringLiteral("Centre de coût"), CellKind::Text},
                                    {QStringLiteral("Charges"), CellKind::Amount},
                                    {QStringLiteral("Produits"), CellKind::Amount},
                                    {QStringLiteral("Résultat"), CellKind::Amount}},
                                   this);
    // Column 4 is Résultat, counted from 0 in the list above; inserting a column before it means
    // changing this index too.
    results_model_->set_signed_colours(4, true);
    results_ = make_table(this);
    results_->setModel(results_model_);
    results_->setMinimumHeight(200);
    layout->addWidget(results_);

    // The cost centres.
    QFrame* list = make_card(QStringLiteral("Centres de coût"), this);
    centers_model_ = new RowsModel(
        {{QStringLiteral("Code"), CellKind::Code}, {QStringLiteral("Nom"), CellKind::Text}}, this);
    centers_ = make_table(list);
    centers_->setModel(centers_model_);
    centers_->setMinimumHeight(140);
    card_layout(list)->addWidget(centers_);
    auto* row = new QHBoxLayout();
    code_ = field(QStringLiteral("Code (ex. PROD)"), list, 150);
    name_ = field(QStringLiteral("Nom"), list);
    add_ = new QPushButton(QStringLiteral("Ajouter"), list);
    delete_ = new QPushButton(QStringLiteral("Supprimer le centre choisi"), list);
    click_on_enter(add_);
    set_gate(add_, Gate::Posting);
    row->addWidget(code_);
    row->addWidget(name_, 1);
    row->addWidget(add_);
    row->addWidget(delete_);
    card_layout(list)->addLayout(row);
    layout->addWidget(list);

    // The tag of one entry.
    QFrame* tag = make_card(QStringLiteral("Affecter une écriture"), this);
    auto* tag_row = new QHBoxLayout();
    entry_ = field(QStringLiteral("N° d'écriture (ECR-2025-000012)"), tag, 260);
    center_ = new QComboBox(tag);
    assign_ = new QPushButton(QStringLiteral("Affecter"), tag);
    click_on_enter(assign_);
    set_gate(assign_, Gate::Posting);
    tag_row->addWidget(entry_);
    tag_row->addWidget(center_, 1);
    tag_row->addWidget(assign_);
    card_layout(tag)->addLayout(tag_row);
    QLabel* note = make_label(
        QStringLiteral("Le centre de coût se change à tout moment, exercices clos compris : il "
                       "n'entre pas dans la chaîne d'intégrité."),
        "muted", tag);
    note->setWordWrap(true);
    card_layout(tag)->addWidget(note);
    layout->addWidget(tag);

    status_ = make_label(QString(), "ok", this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    layout->addStretch(1);

    // The slots run inside run_guarded. An exception from the service cuts an action short at that
    // call, so the steps after it (clearing the fields, the success message, changed()) do not run
    // and the typed text stays.
    connect(add_, &QPushButton::clicked, this, [this] { run_guarded([&] { add_center(); }); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { delete_center(); }); });
    connect(assign_, &QPushButton::clicked, this, [this] { run_guarded([&] { assign(); }); });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { run_guarded([&] { assign(); }); });
}

// Rebuilds both tables and the combo box from the service for the shell's current year. The rows
// are replaced whole, so a pointer got from row_at() before a refresh must not be used after it.
void AnalytiqueScreen::refresh() {
    const Amounts money = amounts();
    const int year = shell_.year();
    const reports::CostCenterReport report = centers_service_->analytique(year);
    std::vector<RowsModel::Row> rows;
    const auto add = [&](const domain::CostCenterResult& r, bool untagged) {
        rows.push_back(
            {.cells = {RowsModel::text(qs(r.code)), RowsModel::text(qs(r.name)),
                       money.cell(r.charges), money.cell(r.produits), money.cell(r.resultat())},
             .muted = untagged});
    };
    for (const auto& r : report.centers) add(r, false);
    // The untagged share is optional and comes after the centres, muted to set it apart from them.
    if (report.unallocated) add(*report.unallocated, true);
    results_model_->set_rows(std::move(rows));
    fit_columns(results_, 1);
    // The "nothing" wording needs both parts to be missing: a year with untagged amounts alone
    // still has a result to show.
    summary_->setText(report.centers.empty() && !report.unallocated
                          ? QStringLiteral("Résultat par centre de coût · %1 : aucune charge ni "
                                           "aucun produit.")
                                .arg(year)
                          : QStringLiteral("Résultat par centre de coût · %1").arg(year));

    // Read before clear(), which drops the items together with their data. Without this the user's
    // choice would be lost at each refresh.
    const QVariant kept = center_->currentData();
    center_->clear();
    // The invalid QVariant marks "no centre"; assign() tests isValid() on it to decide between
    // setting and removing the tag.
    center_->addItem(QStringLiteral("— aucun (non ventilé) —"), QVariant());
    std::vector<RowsModel::Row> centers;
    for (const domain::CostCenter& c : centers_service_->cost_centers()) {
        centers.push_back({.cells = {RowsModel::text(qs(c.code)), RowsModel::text(qs(c.name))},
                           .key = QVariant::fromValue<qlonglong>(*c.id)});
        // The id goes into the item's data, and assign() reads it back from there. Dereferencing
        // it requires that the centres listed by the service have an id.
        center_->addItem(qs(c.code + " — " + c.name), QVariant::fromValue<qlonglong>(*c.id));
    }
    // Finds the earlier choice again by id. If centre 7 was chosen and has since been deleted,
    // findData gives -1 and the box falls back to item 0, the "no centre" item.
    const int at = kept.isValid() ? center_->findData(kept) : 0;
    center_->setCurrentIndex(at < 0 ? 0 : at);
    centers_model_->set_rows(std::move(centers));
    fit_columns(centers_, 1);
}

void AnalytiqueScreen::add_center() {
    // The message below uses the code and name the service returned, not the typed text.
    const domain::CostCenter added =
        centers_service_->add_cost_center(utf8(code_->text()), utf8(name_->text()));
    code_->clear();
    name_->clear();
    say(QStringLiteral("Centre de coût %1 « %2 » créé.").arg(qs(added.code), qs(added.name)),
        false);
    changed();
}

void AnalytiqueScreen::delete_center() {
    // With no current row the index is invalid and row() is -1; the null test below is what turns
    // that into a message.
    const RowsModel::Row* row = centers_model_->row_at(centers_->currentIndex().row());
    if (!row) return say(QStringLiteral("Choisissez un centre de coût dans la liste."), true);
    // Copied out of the row because the last message is written after the deletion, and the row
    // itself goes away with the refresh.
    const QString code = row->cells.at(0).text;
    if (!ask_yes_no(this, QStringLiteral("Supprimer"),
                    QStringLiteral("Supprimer le centre de coût %1 ?").arg(code), false))
        return;
    centers_service_->delete_cost_center(row->key.toLongLong());
    say(QStringLiteral("Centre de coût %1 supprimé.").arg(code), false);
    changed();
}

void AnalytiqueScreen::assign() {
    const QString typed = entry_->text().trimmed();
    if (typed.isEmpty()) return say(QStringLiteral("Indiquez le numéro de l'écriture."), true);
    // The lookup turns the typed number into the entry the service works on; an unknown number
    // stops here, before anything is written.
    const auto entry = centers_service_->find_entry(utf8(typed));
    if (!entry) return say(QStringLiteral("Écriture « %1 » introuvable.").arg(typed), true);
    const QVariant center = center_->currentData();
    // A missing id removes the tag, so the same button serves to assign and to clear.
    centers_service_->set_entry_cost_center(
        *entry, center.isValid() ? std::optional<std::int64_t>(center.toLongLong()) : std::nullopt);
    say(center.isValid()
            ? QStringLiteral("Écriture %1 affectée à %2.").arg(typed, center_->currentText())
            : QStringLiteral("Écriture %1 : centre de coût retiré.").arg(typed),
        false);
    changed();
}

void AnalytiqueScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// To be called after the service has written, since both steps read the data again.
void AnalytiqueScreen::changed() {
    refresh();
    shell_.refresh_all();
}

}  // namespace ledrino::ui
