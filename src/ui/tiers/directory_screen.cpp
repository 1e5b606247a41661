/*
 * Builds the screen that lists clients and suppliers with their balances, creates them, changes
 * their payment delay and deletes them. Clicks and the Enter key go through run_guarded into
 * add_tier, set_terms or delete_selected, which call the tiers service, show the text of a
 * ValueError in the status line and reload the table through refresh on success. Each table row
 * carries the account code as its key. selected_code reads that key back, and it tells the delay
 * change, the deletion and the identity panel which tier is meant.
 */
#include <fmt/format.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"
#include "ui/tiers/tier_identity_panel.hpp"
#include "ui/tiers/tiers_screens.hpp"

namespace ledrino::ui {

namespace {

// The sign turns into a suffix and the amount is printed without it: a balance of -1500 gives the
// text of 1500 followed by "créd.", and 1500 gives the same figure with "déb.". Zero belongs to
// neither side and shows a dash.
QString balance_text(std::int64_t balance, const Amounts& money) {
    if (balance == 0) return QStringLiteral("—");
    return QStringLiteral("%1 %2").arg(
        money.text(balance < 0 ? -balance : balance),
        balance > 0 ? QStringLiteral("déb.") : QStringLiteral("créd."));
}

// The delay typed in the form: a whole number of days, else the default.
std::int64_t typed_terms(const QString& text) {
    // toInt leaves ok false for empty or non-numeric text, so "" and "abc" give the default, as do
    // -1 and 3651, while 0 and 3650 are kept. A bad delay therefore does not stop a creation,
    // whereas set_terms refuses it.
    bool ok = false;
    const int days = text.trimmed().toInt(&ok);
    return ok && days >= 0 && days <= 3650 ? days : domain::DEFAULT_PAYMENT_TERMS;
}

}  // namespace

DirectoryScreen::DirectoryScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    tiers_ = std::make_shared<service::Tiers>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Répertoire"),
                     QStringLiteral("Clients et fournisseurs, chacun avec son compte"), this);

    QFrame* form = make_card(QStringLiteral("Nouveau tiers"), this);
    auto* row = new QHBoxLayout();
    kind_ = new QComboBox(form);
    // The label is only for display; add_tier reads the domain code stored as the item's data.
    kind_->addItem(QStringLiteral("Client"), qs(domain::CLIENT));
    kind_->addItem(QStringLiteral("Fournisseur"), qs(domain::FOURNISSEUR));
    name_ = new QLineEdit(form);
    name_->setPlaceholderText(QStringLiteral("Nom"));
    terms_ = new QLineEdit(form);
    terms_->setPlaceholderText(QStringLiteral("Délai (j) : 30"));
    terms_->setMaximumWidth(120);
    add_ = new QPushButton(QStringLiteral("Ajouter"), form);
    click_on_enter(add_);
    row->addWidget(kind_);
    row->addWidget(name_, 2);
    row->addWidget(terms_);
    row->addWidget(add_);
    card_layout(form)->addLayout(row);
    layout->addWidget(form);

    auto* tools = new QHBoxLayout();
    set_terms_ = new QPushButton(QStringLiteral("Changer le délai"), this);
    delete_ = new QPushButton(QStringLiteral("Supprimer"), this);
    tools->addWidget(set_terms_);
    tools->addWidget(delete_);
    tools->addStretch(1);
    status_ = make_label(QString(), "ok", this);
    tools->addWidget(status_);
    layout->addLayout(tools);

    // The column order has to match the order of the cells built in refresh. The balance column is
    // Text because balance_text adds a word to the figure.
    model_ = new RowsModel({{QStringLiteral("Compte"), CellKind::Code},
                            {QStringLiteral("Type"), CellKind::Text},
                            {QStringLiteral("Nom"), CellKind::Text},
                            {QStringLiteral("Téléphone"), CellKind::Text},
                            {QStringLiteral("Délai"), CellKind::Text},
                            {QStringLiteral("Solde"), CellKind::Text}},
                           this);
    table_ = make_table(this);
    // setModel gives the view a new selection model, so it has to come before the
    // currentRowChanged connection made further down.
    table_->setModel(model_);
    table_->setToolTip(QStringLiteral("Double-cliquez un tiers pour ouvrir son grand livre."));
    layout->addWidget(table_, 1);
    // A write in the panel reloads this list, and refresh in turn calls show_tier on the panel.
    // show_tier does not run the callback, so the chain ends there.
    identity_ = new TierIdentityPanel(
        shell.service(), [this] { refresh(); }, this);
    layout->addWidget(identity_);

    connect(add_, &QPushButton::clicked, this, [this] { run_guarded([&] { add_tier(); }); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { run_guarded([&] { add_tier(); }); });
    connect(set_terms_, &QPushButton::clicked, this, [this] { run_guarded([&] { set_terms(); }); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { delete_selected(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { run_guarded([&] { identity_->show_tier(utf8(selected_code())); }); });
    // Qt emits activated for the keyboard as well as the mouse, depending on the platform. A row
    // the model does not know is ignored.
    connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        run_guarded([&] {
            if (const RowsModel::Row* line = model_->row_at(index.row()))
                shell_.open_ledger(utf8(line->key.toString()));
        });
    });
}

void DirectoryScreen::refresh() {
    const Amounts money = amounts();
    std::vector<RowsModel::Row> rows;
    for (const data::DirectoryRow& entry : tiers_->directory()) {
        const domain::Tier& tier = entry.tier;
        rows.push_back(
            {.cells = {RowsModel::text(qs(tier.code)), RowsModel::text(qs(tier.kind_label())),
                       RowsModel::text(qs(tier.name)), RowsModel::text(qs(tier.phone)),
                       RowsModel::text(QStringLiteral("%1 j").arg(tier.payment_terms)),
                       RowsModel::text(balance_text(entry.balance, money))},
             .key = qs(tier.code)});
    }
    // Read before set_rows, because replacing the rows can drop the view's current index, after
    // which selected_code would return an empty string.
    const QString kept = selected_code();
    model_->set_rows(std::move(rows));
    // 2 is the index of the name column and has to follow if the columns are reordered.
    fit_columns(table_, 2);
    // The panel follows the chosen tier; a reset of the list keeps its tier.
    identity_->show_tier(kept.isEmpty() ? std::nullopt : std::optional(utf8(kept)));
}

void DirectoryScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Ends in one of three ways: refused, queued or created. A refusal returns early and leaves the
// form as typed, so that it can be corrected; the other two empty the form and reload the views.
void DirectoryScreen::add_tier() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("Saisissez un nom."), true);
        name_->setFocus();
        return;
    }
    service::TierInput input{.kind = utf8(kind_->currentData().toString()), .name = utf8(name)};
    input.payment_terms = typed_terms(terms_->text());
    try {
        const service::SubmitTierResult result = tiers_->submit_tier(input);
        // A queued creation is reported with the typed name, since result.tier is read only in the
        // other branch, where it must hold the new tier with its account code.
        if (result.queued) {
            say(QStringLiteral("Création de « %1 » mise en file d'attente : elle sera appliquée "
                               "à la fin de l'édition en cours.")
                    .arg(name),
                false);
        } else {
            const domain::Tier& tier = *result.tier;
            say(QStringLiteral("%1 « %2 » créé — compte %3 (délai %4 j).")
                    .arg(qs(tier.kind_label()), qs(tier.name), qs(tier.code))
                    .arg(tier.payment_terms),
                false);
        }
    } catch (const domain::ValueError& error) {
        say(qs(error.what()), true);
        return;
    }
    name_->clear();
    terms_->clear();
    shell_.refresh_all();
    refresh();
}

// Follows the view's current row, not the set of selected rows. An empty string means that there
// is no current row or that the model has no line for it, and set_terms and delete_selected test
// for it before calling the service.
QString DirectoryScreen::selected_code() const {
    const QModelIndex current = table_->currentIndex();
    const RowsModel::Row* line = current.isValid() ? model_->row_at(current.row()) : nullptr;
    return line ? line->key.toString() : QString();
}

// Shares the delay field of the creation form but applies it to the current row. An empty field is
// an error here, while add_tier takes it as the default delay.
void DirectoryScreen::set_terms() {
    const QString code = selected_code();
    if (code.isEmpty()) return say(QStringLiteral("Choisissez un tiers dans la liste."), true);
    bool ok = false;
    const int days = terms_->text().trimmed().toInt(&ok);
    if (!ok || days < 0 || days > 3650)
        return say(QStringLiteral("Délai : un nombre de jours entre 0 et 3650."), true);
    try {
        tiers_->set_payment_terms(utf8(code), days);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // The field is not cleared, so the same delay can be given to another tier next.
    say(QStringLiteral("Délai de %1 mis à %2 jours.").arg(code).arg(days), false);
    refresh();
}

void DirectoryScreen::delete_selected() {
    const QString code = selected_code();
    if (code.isEmpty()) return say(QStringLiteral("Choisissez un tiers dans la liste."), true);
    try {
        // A ValueError ends the action before any reload, so the list and the current row stay as
        // they were.
        tiers_->delete_tier(utf8(code));
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    say(QStringLiteral("Tiers %1 supprimé.").arg(code), false);
    shell_.refresh_all();
    // The deleted code may still be the current one when refresh reads it. The panel then empties
    // itself, because show_tier treats a code with no tier like no code at all.
    refresh();
}

}  // namespace ledrino::ui
