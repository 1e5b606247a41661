/*
 * Lets the user pick a third party's account, select lines that balance and mark them with a
 * common letter, or remove that letter. refresh fills the account box and calls load_account,
 * which sets up the paged reading of the lines and computes the balance, the aged balance and the
 * selection total. Lettering and unlettering take their line ids from selected_lines, call the
 * service and then reload the account. money_ is shared between load_account, which sets it, and
 * the model's cell function, which reads it whenever a cell is drawn.
 */
#include <set>

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"
#include "ui/tiers/tiers_screens.hpp"

namespace ledrino::ui {

// Decides only the text colour. Other roles, lines without a letter and rows for which record_at
// returns null fall through to the paged model.
QVariant OpenItemsModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::ForegroundRole) {
        const data::OpenItem* item = record_at(index.row());
        if (item && !item->lettre.empty()) return QBrush(current_palette().text_muted);
    }
    return PagedModel<data::OpenItem>::data(index, role);
}

TiersScreen::TiersScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    tiers_ = std::make_shared<service::Tiers>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Tiers — lettrage"),
                     QStringLiteral("Sélectionnez des lignes qui s'équilibrent et lettrez-les"),
                     this);

    auto* tools = new QHBoxLayout();
    account_ = new QComboBox(this);
    account_->setMinimumWidth(320);
    letter_ = new QPushButton(QStringLiteral("Lettrer la sélection"), this);
    unletter_ = new QPushButton(QStringLiteral("Délettrer"), this);
    click_on_enter(letter_);
    click_on_enter(unletter_);
    tools->addWidget(account_);
    tools->addWidget(letter_);
    tools->addWidget(unletter_);
    tools->addStretch(1);
    selection_ = make_label(QString(), "muted", this);
    tools->addWidget(selection_);
    layout->addLayout(tools);

    // The balance and the aged balance of the account, then what the last action did.
    balance_ = make_label(QString(), "ok", this);
    balance_->setWordWrap(false);
    aged_ = make_label(QString(), "muted", this);
    aged_->setWordWrap(false);
    auto* figures = new QHBoxLayout();
    figures->addWidget(balance_);
    figures->addSpacing(24);
    figures->addWidget(aged_);
    figures->addStretch(1);
    layout->addLayout(figures);
    status_ = make_label(QString(), "ok", this);
    layout->addWidget(status_);

    // An account's lines come a page at a time as the view scrolls: a busy
    // customer's account opens as fast as a quiet one.
    model_ = new OpenItemsModel(
        {{QStringLiteral("Date"), CellKind::Text},
         {QStringLiteral("Pièce"), CellKind::Text},
         {QStringLiteral("Libellé"), CellKind::Text},
         {QStringLiteral("Débit"), CellKind::Amount},
         {QStringLiteral("Crédit"), CellKind::Amount},
         {QStringLiteral("Lettre"), CellKind::Code}},
        [this](const data::OpenItem& item, int column) -> QVariant {
            // The case numbers follow the column list just above and must change with it. The
            // function captures this, so the amounts use the money_ of the moment and not a copy
            // made at construction.
            switch (column) {
                case 0:
                    return qs(item.entry_date);
                case 1:
                    return qs(item.reference);
                case 2:
                    return qs(item.description);
                case 3:
                    return money_.text(item.debit, true);
                case 4:
                    return money_.text(item.credit, true);
                case 5:
                    return qs(item.lettre);
                default:
                    return {};
            }
        },
        this);
    table_ = make_table(this);
    table_->setModel(model_);
    // Lettering needs at least two lines, so the view has to allow several rows at once.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(table_, 1);

    connect(account_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { load_account(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { run_guarded([&] { update_selection(); }); });
    connect(letter_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { letter_selection(); }); });
    connect(unletter_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { unletter_selection(); }); });
}

// Remembers the chosen account by its code, since its index can shift when the list is rebuilt.
void TiersScreen::refresh() {
    const QString current = account_->currentData().toString();
    // clear and the first addItem both change the current index, and each change would run
    // load_account on a half-built box. With the signals blocked, the load is called once by hand
    // at the end.
    QSignalBlocker block(account_);
    account_->clear();
    for (const data::TiersAccountRow& row : tiers_->tiers_accounts("4"))
        account_->addItem(QStringLiteral("%1 — %2").arg(qs(row.code), qs(row.name)), qs(row.code));
    const int found = account_->findData(current);
    // An account that has gone gives way to the first one. If the box is empty the index stays at
    // -1, and load_account gets an empty code, which it handles.
    account_->setCurrentIndex(found >= 0 ? found : 0);
    load_account();
}

void TiersScreen::load_account() {
    // Set before the model is reset, because the cells of the new lines are formatted with it.
    money_ = amounts();
    const Amounts& money = money_;
    const std::string code = utf8(account_->currentData().toString());
    if (code.empty()) {
        model_->reset({});
    } else {
        std::shared_ptr<service::Tiers> tiers = tiers_;
        // The last line read serves as a cursor, so the next page starts after it instead of
        // counting rows from the top. It sits behind a shared_ptr so that copies of the reader
        // keep using one cursor. The reader can run long after this method returns, hence its own
        // hold on the service and the code.
        auto last = std::make_shared<std::optional<data::OpenItem>>();
        model_->reset([tiers, code, last](std::size_t skip, std::size_t take,
                                          std::vector<data::OpenItem>& out) {
            // A skip of 0 means that reading starts over; an old cursor would make the first page
            // begin in the middle of the account.
            if (skip == 0) last->reset();
            out = tiers->open_items_after(code, *last ? &**last : nullptr, take);
            if (!out.empty()) *last = out.back();
            // A full page means that more may follow. With 250 lines and pages of 100, the reads
            // give 100, 100 and 50, and the last one returns false. With exactly 200 lines, a
            // third, empty read ends it.
            return out.size() == take;
        });
    }
    fit_columns(table_, 2);
    // Asked of the service and not summed from the table, which may hold only the first pages. A
    // net of -2000 reads "créditeur" with 2000, and zero reads "débiteur".
    const std::int64_t net = code.empty() ? 0 : tiers_->open_items_net(code);
    const std::string currency = shell_.service().currency();
    balance_->setText(QStringLiteral("Solde %1 : %2 %3")
                          .arg(net >= 0 ? QStringLiteral("débiteur") : QStringLiteral("créditeur"),
                               money.text(net < 0 ? -net : net), qs(currency)));
    QStringList aged;
    if (!code.empty())
        for (const reports::AgeBucket& bucket : tiers_->aged_balance(code))
            aged << QStringLiteral("%1 : %2").arg(qs(bucket.label), money.text(bucket.amount));
    aged_->setText(aged.join(QStringLiteral("   ·   ")));
    // Qt clears a selection on a model reset without emitting selectionChanged, so the total has
    // to be recomputed by hand.
    update_selection();
}

std::vector<std::int64_t> TiersScreen::selected_lines() const {
    // The selection lists one index per cell, so a fully selected row comes up six times. The set
    // keeps each row once and puts the ids in table order.
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    std::vector<std::int64_t> ids;
    for (int row : rows)
        if (const data::OpenItem* item = model_->record_at(row)) ids.push_back(item->line_id);
    return ids;
}

void TiersScreen::update_selection() {
    const Amounts money = amounts();
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    // Adds by row, not by cell, so that a line counts once. Debits of 500 and 300 against a credit
    // of 800 give an "écart" of 0, the sign that the selection balances.
    for (int row : rows) {
        if (const data::OpenItem* item = model_->record_at(row)) {
            debit += item->debit;
            credit += item->credit;
        }
    }
    selection_->setText(
        rows.empty() ? QString()
                     : QStringLiteral("%1 ligne(s) · Σ débit %2 · Σ crédit %3 · "
                                      "écart %4")
                           .arg(rows.size())
                           .arg(money.text(debit), money.text(credit), money.text(debit - credit)));
}

void TiersScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Checks only the number of lines before calling lettrer. A ValueError from the service is shown
// as it stands, and the account is then not reloaded.
void TiersScreen::letter_selection() {
    const std::vector<std::int64_t> ids = selected_lines();
    if (ids.size() < 2)
        return say(QStringLiteral("Sélectionnez au moins deux lignes qui s'équilibrent."), true);
    std::string letter;
    try {
        letter = tiers_->lettrer(utf8(account_->currentData().toString()), ids);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // Reads the lines again so that the new letter and the muted colour appear.
    load_account();
    say(QStringLiteral("Lignes lettrées : %1").arg(qs(letter)), false);
    shell_.refresh_all();
}

// One line is enough here, unlike lettering. The number in the message is that of the selected
// lines.
void TiersScreen::unletter_selection() {
    const std::vector<std::int64_t> ids = selected_lines();
    if (ids.empty()) return say(QStringLiteral("Sélectionnez les lignes à délettrer."), true);
    try {
        tiers_->delettrer(ids);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    load_account();
    say(QStringLiteral("Lettrage retiré de %1 ligne(s).").arg(ids.size()), false);
    shell_.refresh_all();
}

}  // namespace ledrino::ui
