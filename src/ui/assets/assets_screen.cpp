/*
 * Runs the register of fixed assets: entry form, yearly depreciation, depreciation plan and
 * disposal. The current row of the register is the state the parts share: the plan, the preview,
 * the button states and the actions on an asset get it through selected_id(). An action checks its
 * input, calls the service, then changed() reloads the page and say() reports the outcome. Since a
 * reload replaces the rows, refresh() notes the selected id first and selects it again afterwards.
 * Amounts are held as whole minor units, read by typed_minor() and formatted by the object
 * amounts() returns.
 */
#include "ui/assets/assets_screen.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/assets.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "service/assets.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/journal/entry_form_rules.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace assets = domain::assets;

namespace {

// Cuts the ISO text at fixed positions, so it relies on the form YYYY-MM-DD: "2025-03-09" gives
// "09" from position 8, "03" from position 5 and "2025" from the left, hence 09/03/2025.
QString date_fr(domain::Date date) {
    const QString iso = qs(domain::iso_date(date));
    return iso.mid(8, 2) + QLatin1Char('/') + iso.mid(5, 2) + QLatin1Char('/') + iso.left(4);
}

// A typed amount in minor units; nothing when the text is not an amount.
std::optional<std::int64_t> typed_minor(const QString& text) {
    // Empty text counts as no amount, not as zero; a caller that wants a default, as add_asset()
    // does for the residual value, must test for empty text itself.
    if (text.trimmed().isEmpty()) return std::nullopt;
    const auto value = typed_amount(utf8(text));
    if (!value) return std::nullopt;
    // Text can read as a number and still be refused by the conversion to minor units. Both cases
    // end as "nothing", so callers have one failure to handle.
    try {
        return domain::to_minor(*value);
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

}  // namespace

// Builds the page without loading data: the account boxes, the register and the button states are
// filled by refresh(), which has to run before the page is of use.
AssetsScreen::AssetsScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    assets_ = std::make_shared<service::Assets>(shell.service());
    QVBoxLayout* layout = make_scrolling_page(this);
    add_screen_title(layout, QStringLiteral("Immobilisations"),
                     QStringLiteral("Registre, plans d'amortissement, dotations et cessions"),
                     this);

    // Adding an asset.
    QFrame* form = make_card(QStringLiteral("Nouvelle immobilisation"), this);
    auto* grid = new QGridLayout();
    name_ = field(QStringLiteral("Désignation"), form);
    category_ = new QComboBox(form);
    amort_ = new QComboBox(form);
    date_ = field(QStringLiteral("Acquisition AAAA-MM-JJ"), form, 170);
    cost_ = field(QStringLiteral("Coût"), form, 160);
    duration_ = field(QStringLiteral("Durée (ans)"), form, 110);
    method_ = new QComboBox(form);
    // The label is for the user; the item's data is the method code that add_asset() stores in the
    // asset.
    method_->addItem(QStringLiteral("linéaire"), qs(assets::LINEAIRE));
    method_->addItem(QStringLiteral("dégressif"), qs(assets::DEGRESSIF));
    residual_ = field(QStringLiteral("Valeur résiduelle"), form, 160);
    // The same "0" is put back after each successful add.
    residual_->setText(QStringLiteral("0"));
    add_ = new QPushButton(QStringLiteral("Ajouter au registre"), form);
    click_on_enter(add_);
    set_gate(add_, Gate::Posting);
    grid->addWidget(name_, 0, 0, 1, 2);
    grid->addWidget(category_, 0, 2, 1, 2);
    grid->addWidget(amort_, 0, 4, 1, 2);
    grid->addWidget(date_, 1, 0);
    grid->addWidget(cost_, 1, 1);
    grid->addWidget(duration_, 1, 2);
    grid->addWidget(method_, 1, 3);
    grid->addWidget(residual_, 1, 4);
    grid->addWidget(add_, 1, 5);
    card_layout(form)->addLayout(grid);
    layout->addWidget(form);

    // The year's depreciation.
    auto* yearly = new QHBoxLayout();
    pending_ = make_label(QString(), "muted", this);
    post_ = new QPushButton(QStringLiteral("Comptabiliser les dotations"), this);
    set_gate(post_, Gate::Posting);
    yearly->addWidget(pending_, 1);
    yearly->addWidget(post_);
    layout->addLayout(yearly);

    model_ = new RowsModel({{QStringLiteral("#"), CellKind::Code},
                            {QStringLiteral("Désignation"), CellKind::Text},
                            {QStringLiteral("Compte"), CellKind::Code},
                            {QStringLiteral("Acquisition"), CellKind::Text},
                            {QStringLiteral("Méthode"), CellKind::Text},
                            {QStringLiteral("Durée"), CellKind::Text},
                            {QStringLiteral("Coût"), CellKind::Amount},
                            {QStringLiteral("Cumul"), CellKind::Amount},
                            {QStringLiteral("VNC"), CellKind::Amount},
                            {QStringLiteral("État"), CellKind::Text}},
                           this);
    table_ = make_table(this);
    table_->setModel(model_);
    table_->setMinimumHeight(220);
    layout->addWidget(table_);

    auto* tools = new QHBoxLayout();
    undo_ = new QPushButton(QStringLiteral("Annuler la cession"), this);
    delete_ = new QPushButton(QStringLiteral("Supprimer"), this);
    tools->addWidget(undo_);
    tools->addWidget(delete_);
    tools->addStretch(1);
    status_ = make_label(QString(), "ok", this);
    status_->setWordWrap(true);
    tools->addWidget(status_, 2);
    layout->addLayout(tools);

    // The selected asset's plan.
    plan_title_ = make_label(QStringLiteral("Plan d'amortissement"), "section", this);
    layout->addWidget(plan_title_);
    plan_model_ = new RowsModel({{QStringLiteral("Année"), CellKind::Code},
                                 {QStringLiteral("Base"), CellKind::Amount},
                                 {QStringLiteral("Dotation"), CellKind::Amount},
                                 {QStringLiteral("Cumul"), CellKind::Amount},
                                 {QStringLiteral("VNC"), CellKind::Amount}},
                                this);
    plan_ = make_table(this);
    plan_->setModel(plan_model_);
    plan_->setMinimumHeight(180);
    layout->addWidget(plan_);

    // Disposal of the selected asset.
    QFrame* disposal = make_card(QStringLiteral("Cession"), this);
    auto* row = new QHBoxLayout();
    disposal_date_ = field(QStringLiteral("Date AAAA-MM-JJ"), disposal, 170);
    price_ = field(QStringLiteral("Prix (0 = mise au rebut)"), disposal, 200);
    counterpart_ = field(QStringLiteral("Compte"), disposal, 100);
    // Set once here. cede() clears the date and the price but not this field, so an account typed
    // over the default stays for the next disposal.
    counterpart_->setText(qs(assets::DEFAULT_CONTREPARTIE));
    cede_ = new QPushButton(QStringLiteral("Céder"), disposal);
    set_gate(cede_, Gate::Posting);
    row->addWidget(disposal_date_);
    row->addWidget(price_);
    row->addWidget(counterpart_);
    row->addWidget(cede_);
    row->addStretch(1);
    card_layout(disposal)->addLayout(row);
    preview_ = make_label(QString(), "muted", disposal);
    preview_->setWordWrap(true);
    card_layout(disposal)->addWidget(preview_);
    layout->addWidget(disposal);

    connect(add_, &QPushButton::clicked, this, [this] { run_guarded([&] { add_asset(); }); });
    connect(post_, &QPushButton::clicked, this, [this] { run_guarded([&] { post_dotations(); }); });
    // The connection has to come after setModel(): Qt gives the view a new selection model there,
    // and a connection made to an earlier one would not see the rows of this table.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        run_guarded([&] {
            show_plan();
            update_preview();
        });
    });
    // The preview depends on the date and the price, not on the counterpart account, which is why
    // that field is left out. textChanged also fires when the program clears a field, so the
    // preview follows that too.
    for (QLineEdit* edit : {disposal_date_, price_})
        connect(edit, &QLineEdit::textChanged, this,
                [this] { run_guarded([&] { update_preview(); }); });
    connect(cede_, &QPushButton::clicked, this, [this] { run_guarded([&] { cede(); }); });
    connect(undo_, &QPushButton::clicked, this, [this] { run_guarded([&] { undo_cession(); }); });
    connect(delete_, &QPushButton::clicked, this, [this] { run_guarded([&] { delete_asset(); }); });
}

// Refills both account boxes from the chart of accounts and keeps the current choice of each where
// the account still exists.
void AssetsScreen::load_accounts() {
    const auto chart = service::ReportService(shell_.service()).chart_accounts();
    const auto fill = [&](QComboBox* box, bool amortisation, const QString& preferred) {
        const QVariant kept = box->currentData();
        box->clear();
        for (const auto& [code, name] : chart) {
            const bool is_28 = code.starts_with("28");
            // Keeps class 2 accounts and splits them by prefix. With amortisation false, 2154 is
            // kept and 28154 is skipped; with true it is the reverse; 6811 is in neither box.
            if (!code.starts_with('2') || is_28 != amortisation) continue;
            box->addItem(qs(code + " " + name), qs(code));
        }
        // An earlier choice wins over the preferred account, which counts only while the box has
        // no choice yet. If the value looked for is not in the chart, findData gives -1 and the
        // first account is taken. With no matching account at all the box stays empty, and
        // add_asset() then refuses the form.
        int at = box->findData(kept.isValid() ? kept : QVariant(preferred));
        box->setCurrentIndex(at < 0 ? 0 : at);
    };
    fill(category_, false, QString());
    fill(amort_, true, qs(assets::DEFAULT_AMORT_ACCOUNT));
}

// Reloads the accounts, the register and the pending depreciation for the shell's year, then the
// two parts that depend on the selected row. The id is read before set_rows(), because row numbers
// can shift when assets are added or removed.
void AssetsScreen::refresh() {
    load_accounts();
    const std::optional<domain::AssetId> kept = selected_id();
    const int year = shell_.year();
    const Amounts money = amounts();
    std::vector<RowsModel::Row> rows;
    for (const service::AssetTableRow& line : assets_->immobilisations_table(year)) {
        const assets::Asset& a = line.asset;
        const QString state = a.disposal_date
                                  ? QStringLiteral("cédée le %1").arg(date_fr(*a.disposal_date))
                                  : QStringLiteral("en service");
        // A disposed asset stays in the register, muted. The key holds the asset's id, from which
        // selected_id() and select_id() work; the "#" column is only its text.
        rows.push_back(
            {.cells = {RowsModel::text(QString::number(a.id->value())), RowsModel::text(qs(a.name)),
                       RowsModel::text(qs(a.category_account)),
                       RowsModel::text(date_fr(a.acquisition_date)),
                       RowsModel::text(qs(assets::method_label(a.method))),
                       RowsModel::text(QStringLiteral("%1 an(s)").arg(a.duration_years)),
                       money.cell(line.cost), money.cell(line.cumul), money.cell(line.vnc),
                       RowsModel::text(state)},
             .muted = a.disposal_date.has_value(),
             .key = QVariant::fromValue<qlonglong>(a.id->value())});
    }
    model_->set_rows(std::move(rows));
    fit_columns(table_, 1);

    const std::int64_t planned = assets_->dotation_planned(year);
    // The arguments are filled in two steps: arg(year) replaces %1, the lowest marker, then the
    // two-argument call replaces %2 and %3 together with the amount and the currency.
    pending_->setText(planned > 0
                          ? QStringLiteral("Dotation %1 à comptabiliser : %2 %3")
                                .arg(year)
                                .arg(money.text(planned), qs(money.currency()))
                          : QStringLiteral("Aucune dotation en attente pour %1.").arg(year));
    post_->setText(QStringLiteral("Comptabiliser les dotations %1").arg(year));
    // With nothing left to post the button is hidden, and the label says so instead.
    post_->setVisible(planned > 0);
    if (kept) select_id(*kept);
    // Called outright, as the selection signal is not enough: it reports a change of current row,
    // while the figures of an asset can change with the row staying where it is, and an empty
    // register has no row to report.
    show_plan();
    update_preview();
}

// Gives the id of the table's current row, or nothing when there is none. The id is taken from the
// row's key, so it holds whatever the position of the row.
std::optional<domain::AssetId> AssetsScreen::selected_id() const {
    const QModelIndex current = table_->currentIndex();
    const RowsModel::Row* line = current.isValid() ? model_->row_at(current.row()) : nullptr;
    if (!line) return std::nullopt;
    return domain::AssetId(line->key.toLongLong());
}

// Makes the row with this id the current one, which sets off the plan and the preview through the
// selection signal if the row changes. An id that is no longer in the register, as after a
// deletion, leaves the table as it is.
void AssetsScreen::select_id(domain::AssetId id) {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (const RowsModel::Row* line = model_->row_at(r); line && line->key.toLongLong() == id.value()) {
            table_->setCurrentIndex(model_->index(r, 0));
            return;
        }
}

void AssetsScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// To be called after the service has written. Selecting a new asset has to wait until after it,
// since the row does not exist in the table before the reload.
void AssetsScreen::changed() {
    shell_.refresh_all();
    refresh();
}

// Draws the plan of the selected asset. With no selection, or an id the service no longer knows,
// the rows stay empty, so set_rows() below wipes the plan of the asset shown before.
void AssetsScreen::show_plan() {
    std::vector<RowsModel::Row> rows;
    const std::optional<domain::AssetId> id = selected_id();
    const std::optional<assets::Asset> asset = id ? assets_->get_asset(*id) : std::nullopt;
    if (!asset) {
        plan_title_->setText(
            QStringLiteral("Plan d'amortissement — choisissez une immobilisation"));
    } else {
        const Amounts money = amounts();
        plan_title_->setText(QStringLiteral("Plan d'amortissement — %1 (%2, %3 an(s))")
                                 .arg(qs(asset->name), qs(assets::method_label(asset->method)))
                                 .arg(asset->duration_years));
        // The rows come from the asset's own schedule, one per year, and not from the yearly
        // figures of the register.
        for (const assets::ScheduleRow& r : asset->schedule())
            rows.push_back(
                {.cells = {RowsModel::text(QString::number(r.year)), money.cell(r.base),
                           money.cell(r.dotation), money.cell(r.cumul), money.cell(r.vnc)}});
    }
    plan_model_->set_rows(std::move(rows));
    fit_columns(plan_, 4);
}

// Checks the form, hands the asset to the service and selects its new row. The form is cleared
// only once the service has accepted it, so a refusal leaves the text to be corrected.
void AssetsScreen::add_asset() {
    const QString name = name_->text().trimmed();
    const QString category = category_->currentData().toString();
    const QString amort = amort_->currentData().toString();
    // The category and the depreciation account are empty when their boxes hold no account, that
    // is when the chart has none with the right prefix.
    if (name.isEmpty() || category.isEmpty() || amort.isEmpty())
        return say(QStringLiteral("Nom, catégorie et compte d'amortissement requis."), true);
    const auto date = domain::parse_iso_date(utf8(date_->text().trimmed()));
    const auto cost = typed_minor(cost_->text());
    bool years_ok = false;
    // years_ok is false for empty text and for text such as "2.5", which is not a whole number.
    const int years = duration_->text().trimmed().toInt(&years_ok);
    // An empty residual value means 0, while text that is not an amount stays "nothing" and is
    // refused below.
    const auto residual = residual_->text().trimmed().isEmpty() ? std::optional<std::int64_t>(0)
                                                                : typed_minor(residual_->text());
    if (!date || !cost || !years_ok || !residual)
        return say(QStringLiteral("Date / coût / durée invalides."), true);
    assets::Asset asset;
    asset.name = utf8(name);
    asset.category_account = utf8(category);
    asset.amort_account = utf8(amort);
    asset.acquisition_date = *date;
    asset.cost = *cost;
    asset.duration_years = years;
    asset.method = utf8(method_->currentData().toString());
    asset.residual = *residual;
    const assets::Asset added = assets_->add_asset(asset);
    // The date, the accounts and the method keep their values for the next asset.
    name_->clear();
    cost_->clear();
    duration_->clear();
    residual_->setText(QStringLiteral("0"));
    changed();
    // Needs the reload just done to find the row, and the id from the asset the service returned:
    // the one built above has none set here.
    select_id(*added.id);
    say(QStringLiteral("« %1 » ajoutée au registre.").arg(qs(added.name)), false);
}

// Posts the depreciation of the shell's year; the number in the message is the id the service
// returns for the entry.
void AssetsScreen::post_dotations() {
    const int year = shell_.year();
    const std::int64_t id = assets_->post_dotations(year);
    changed();
    say(QStringLiteral("Dotations %1 comptabilisées (écriture n°%2).").arg(year).arg(id), false);
}

// Sets which actions are possible for the selected asset, then explains the disposal in text. The
// buttons come first because each case below returns early, and they must be right in all of them.
void AssetsScreen::update_preview() {
    const std::optional<domain::AssetId> id = selected_id();
    const std::optional<assets::Asset> asset = id ? assets_->get_asset(*id) : std::nullopt;
    // Disposal and its undoing exclude each other: an asset in service enables the first, a
    // disposed one the second. Without an asset all three buttons are off.
    cede_->setEnabled(asset && !asset->is_disposed());
    undo_->setEnabled(asset && asset->is_disposed());
    delete_->setEnabled(asset.has_value());
    if (!asset) {
        preview_->setText(QStringLiteral("Choisissez une immobilisation dans le registre."));
        return;
    }
    if (asset->is_disposed()) {
        preview_->setText(QStringLiteral("« %1 » a été cédée le %2.")
                              .arg(qs(asset->name), date_fr(*asset->disposal_date)));
        return;
    }
    // Checked before the price is read, so that a form not yet filled in shows a hint and not an
    // error.
    if (disposal_date_->text().trimmed().isEmpty() || price_->text().trimmed().isEmpty()) {
        preview_->setText(
            QStringLiteral("Indiquez la date et le prix de cession (0 pour une "
                           "mise au rebut)."));
        return;
    }
    const auto price = typed_minor(price_->text());
    if (!price) {
        preview_->setText(QStringLiteral("Prix de cession invalide."));
        return;
    }
    // The preview's refusals stand in place of the figures.
    try {
        // The date goes to the service as text, and the service turns it into the date found in
        // the figures. A ValueError on the way is shown as the preview; other exceptions leave
        // this method.
        const service::CessionPreview p =
            assets_->cession_preview(*id, utf8(disposal_date_->text()), *price);
        const Amounts money = amounts();
        const assets::DisposalFigures& f = p.figures;
        QString text =
            QStringLiteral("Amortissements comptabilisés : %1").arg(money.text(f.cumul_posted));
        // The line on the additional depreciation is left out when there is none to post.
        if (f.complement != 0)
            text += QStringLiteral("\nDotation complémentaire (prorata de l'exercice) : %1")
                        .arg(money.text(f.complement));
        // The sign is given by the word and the amount is shown without it: a result of -1500
        // minor units reads "Moins-value" with the amount of 1500, and 0 counts as "Plus-value".
        text += QStringLiteral("\nCumul : %1 · VNC : %2 · prix : %3\n%4-value (HAO) : %5 %6")
                    .arg(money.text(f.cumul), money.text(f.vnc), money.text(f.price),
                         f.plus_value >= 0 ? QStringLiteral("Plus") : QStringLiteral("Moins"),
                         money.text(f.plus_value < 0 ? -f.plus_value : f.plus_value),
                         qs(money.currency()));
        preview_->setText(text);
    } catch (const domain::ValueError& refusal) {
        preview_->setText(qs(refusal.what()));
    }
}

// Disposes of the selected asset after a confirmation. The figures are computed again here, and
// the question repeats the preview text, which the text fields and the selection keep up to date.
void AssetsScreen::cede() {
    const std::optional<domain::AssetId> id = selected_id();
    if (!id) return say(QStringLiteral("Choisissez une immobilisation dans le registre."), true);
    const auto price = typed_minor(price_->text());
    if (!price) return say(QStringLiteral("Prix de cession invalide."), true);
    // No catch here, unlike in update_preview(): a refusal by the service ends the action before
    // the question is asked.
    const service::CessionPreview p =
        assets_->cession_preview(*id, utf8(disposal_date_->text()), *price);
    if (!ask_yes_no(this, QStringLiteral("Cession"),
                    QStringLiteral("Céder « %1 » au %2 ?\n\n%3")
                        .arg(qs(p.asset.name), date_fr(p.figures.date), preview_->text())))
        return;
    // Passes on the date worked out by the preview call, the one named in the question, so the
    // field is not read a second time.
    const service::CessionResult r =
        assets_->cede_asset(*id, p.figures.date, *price, utf8(counterpart_->text().trimmed()));
    const Amounts money = amounts();
    // Each clear() sets off update_preview() through textChanged. The message below therefore
    // takes its figures from the service's result and not from the preview.
    disposal_date_->clear();
    price_->clear();
    changed();
    say(QStringLiteral("« %1 » sortie de l'actif au %2.\nVNC %3 · prix %4 · %5-value %6 (HAO).")
            .arg(qs(r.name), date_fr(r.figures.date), money.text(r.figures.vnc),
                 money.text(r.figures.price),
                 r.figures.plus_value >= 0 ? QStringLiteral("plus") : QStringLiteral("moins"),
                 money.text(r.figures.plus_value < 0 ? -r.figures.plus_value
                                                     : r.figures.plus_value)),
        false);
}

// Puts a disposed asset back in service. The first service call only describes what would go, for
// the question; the entries are deleted by undo_cession() after a yes.
void AssetsScreen::undo_cession() {
    const std::optional<domain::AssetId> id = selected_id();
    if (!id) return say(QStringLiteral("Choisissez une immobilisation dans le registre."), true);
    const service::CessionUndoPreview p = assets_->cession_undo_preview(*id);
    QStringList numbers;
    // The entry numbers are listed so that the user sees which entries the answer will delete.
    for (const std::string& number : p.entry_numbers) numbers << qs(number);
    QString question = QStringLiteral(
                           "Remettre « %1 » en service ?\n\n%2 écriture(s) de cession "
                           "seront supprimées (%3).")
                           .arg(qs(p.asset.name))
                           .arg(p.entry_ids.size())
                           .arg(numbers.join(QStringLiteral(", ")));
    // Said only when the undoing also drops the year's depreciation, which then has to be posted
    // again.
    if (p.dotation_to_drop)
        question += QStringLiteral("\nLa dotation %1 sera de nouveau à comptabiliser.").arg(p.year);
    if (!ask_yes_no(this, QStringLiteral("Annuler la cession"), question, false)) return;
    const service::CessionUndoResult r = assets_->undo_cession(*id);
    changed();
    // The count comes from the result of the undoing, not from the preview.
    say(QStringLiteral("« %1 » est de nouveau en service (%2 écriture(s) supprimée(s)).")
            .arg(qs(r.name))
            .arg(r.deleted_entries),
        false);
}

void AssetsScreen::delete_asset() {
    const std::optional<domain::AssetId> id = selected_id();
    if (!id) return say(QStringLiteral("Choisissez une immobilisation dans le registre."), true);
    // Loaded before the deletion because the name is needed in the question and again in the final
    // message, when the register no longer has it.
    const std::optional<assets::Asset> asset = assets_->get_asset(*id);
    // The id came from the table, so the service may no longer know it; there is then nothing to
    // delete.
    if (!asset) return;
    if (!ask_yes_no(this, QStringLiteral("Supprimer"),
                    QStringLiteral("Supprimer « %1 » du registre ?").arg(qs(asset->name)), false))
        return;
    assets_->delete_asset(*id);
    changed();
    say(QStringLiteral("« %1 » supprimée du registre.").arg(qs(asset->name)), false);
}

}  // namespace ledrino::ui
