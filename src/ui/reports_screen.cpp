/*
 * Lays out four cards, each summarising one accounting document for the year of the header. The
 * constructor builds the cards, tables and empty models once; figures arrive only through
 * refresh(), which first decides which cards the user may see and then loads data for those alone.
 * The ledger and balance cards share a single trial balance, while the journal is paged and the
 * key figures come from the financial statements. Buttons and ledger rows lead to the full screens
 * through the shell, inside run_guarded so that a failure there does not escape into Qt's event
 * loop.
 */
#include "ui/reports_screen.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/user.hpp"
#include "reports/statements.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journaux_screen.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {
namespace {

// With no current user every document is visible; otherwise the user's own tab rights decide.
bool may_see_document(ShellContext& shell, const char* document) {
    const auto& user = shell.service().current_user();
    return !user || user->can_see_tab(document);
}

}  // namespace

// Makes a card with a title and an open button, and tags both with dynamic properties. refresh()
// reads "document" on the card to decide whether it shows and "screen" on the button to decide
// whether it can be offered; panel_visible() looks cards up by the same "document" value.
QFrame* ReportsScreen::panel(const QString& title, const char* document, const char* screen) {
    QFrame* card = make_card(QString(), this);
    auto* head = new QHBoxLayout();
    head->addWidget(make_label(title, "subtitle", card));
    head->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("Ouvrir ›"), card);
    open->setProperty("screen", screen);
    // Copied into a string because the click handler runs long after this call and must not depend
    // on the caller's pointer.
    const std::string target = screen;
    connect(open, &QPushButton::clicked, this,
            [this, target] { run_guarded([&] { shell_.open_screen(target); }); });
    head->addWidget(open);
    card_layout(card)->addLayout(head);
    card->setProperty("document", document);
    return card;
}

ReportsScreen::ReportsScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Rapports comptables"), QString(), this);
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    layout->addLayout(grid, 1);

    // The document key and the screen key are separate: "journal" is checked against the user's
    // rights, "journaux" is the screen that opens.
    journal_panel_ = panel(QStringLiteral("Journal général"), "journal", "journaux");
    journal_ = new PagedModel<reports::JournalRow>(journal_columns(), journal_cells(money_), this);
    journal_table_ = make_table(journal_panel_);
    journal_table_->setModel(journal_);
    card_layout(journal_panel_)->addWidget(journal_table_, 1);

    ledger_panel_ = panel(QStringLiteral("Grand livre"), "ledger", "ledger");
    accounts_ = new RowsModel({{QStringLiteral("Compte"), CellKind::Code},
                               {QStringLiteral("Intitulé"), CellKind::Text},
                               {QStringLiteral("Solde"), CellKind::Amount}},
                              this);
    accounts_->set_signed_colours(2, true);
    ledger_table_ = make_table(ledger_panel_);
    ledger_table_->setModel(accounts_);
    ledger_table_->setToolTip(
        QStringLiteral("Double-cliquez un compte (ou Entrée) pour ouvrir son grand livre."));
    // A row's key carries the account code set in refresh(). A row without a valid key does
    // nothing when activated.
    connect(ledger_table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        run_guarded([&] {
            if (const auto* row = accounts_->row_at(index.row()); row && row->key.isValid())
                shell_.open_ledger(utf8(row->key.toString()));
        });
    });
    card_layout(ledger_panel_)->addWidget(ledger_table_, 1);

    balance_panel_ = panel(QStringLiteral("Balance"), "balance", "balance");
    balance_ = new RowsModel({{QStringLiteral("Compte"), CellKind::Code},
                              {QStringLiteral("Débit"), CellKind::Amount},
                              {QStringLiteral("Crédit"), CellKind::Amount}},
                             this);
    balance_table_ = make_table(balance_panel_);
    balance_table_->setModel(balance_);
    card_layout(balance_panel_)->addWidget(balance_table_, 1);
    balance_status_ = make_label(QString(), "ok", balance_panel_);
    card_layout(balance_panel_)->addWidget(balance_status_);

    statements_panel_ = panel(QStringLiteral("États financiers"), "statements", "statements");
    figures_ = new RowsModel({{QStringLiteral("Indicateur"), CellKind::Text},
                              {QStringLiteral("Montant"), CellKind::Amount}},
                             this);
    figures_->set_signed_colours(1, true);
    figures_table_ = make_table(statements_panel_);
    figures_table_->setModel(figures_);
    card_layout(statements_panel_)->addWidget(figures_table_, 1);

    grid->addWidget(journal_panel_, 0, 0);
    grid->addWidget(ledger_panel_, 0, 1);
    grid->addWidget(balance_panel_, 1, 0);
    grid->addWidget(statements_panel_, 1, 1);
}

bool ReportsScreen::panel_visible(const char* document) const {
    // isHidden() reports the card's own flag, so the answer holds even while the whole screen is
    // not displayed; isVisible() would then be false for every card. An unknown document gives
    // false.
    for (QFrame* card : {journal_panel_, ledger_panel_, balance_panel_, statements_panel_})
        if (card->property("document").toString() == QLatin1String(document))
            return !card->isHidden();
    return false;
}

// Visibility is settled for all cards before any data is read, because each block below tests
// isHidden() to skip the work of a card the user cannot see. A card that becomes visible later is
// filled by the refresh that shows it.
void ReportsScreen::refresh() {
    const Amounts money = amounts();
    const reports::Scope scope(shell_.year());
    subtitle_->setText(
        QStringLiteral("Les quatre documents comptables — %1").arg(qs(scope.title())));
    for (QFrame* card : {journal_panel_, ledger_panel_, balance_panel_, statements_panel_}) {
        const QByteArray document = card->property("document").toString().toUtf8();
        card->setVisible(may_see_document(shell_, document.constData()));
        // "Ouvrir" leads to a screen only when this user has it.
        for (auto* open : card->findChildren<QPushButton*>())
            open->setVisible(shell_.is_allowed(utf8(open->property("screen").toString())));
    }

    if (!journal_panel_->isHidden()) {
        // The member handed to journal_cells() in the constructor is updated before the reset, so
        // the currency is current when the new pages come in.
        money_ = money;
        journal_->reset(journal_pages(*reports_, scope, std::nullopt, std::nullopt));
        fit_columns(journal_table_, 5);
    }
    // Computed once for both cards, and not at all when neither shows; the empty balance is then
    // never read.
    const bool need_balance = !ledger_panel_->isHidden() || !balance_panel_->isHidden();
    const reports::TrialBalance balance =
        need_balance ? reports_->trial_balance(scope) : reports::TrialBalance{};
    if (!ledger_panel_->isHidden()) {
        std::vector<RowsModel::Row> rows;
        // The balance is debit minus credit, so a creditor account is negative: a debit of 500 and
        // a credit of 800 give -300. The code is also stored as the row's key, which the
        // activation handler passes to the ledger screen.
        for (const auto& row : balance.rows)
            rows.push_back({.cells = {RowsModel::text(qs(row.code)), RowsModel::text(qs(row.name)),
                                      money.cell(row.debit - row.credit)},
                            .key = qs(row.code)});
        accounts_->set_rows(std::move(rows));
        fit_columns(ledger_table_, 1);
    }
    if (!balance_panel_->isHidden()) {
        std::vector<RowsModel::Row> rows;
        for (const auto& row : balance.rows)
            rows.push_back({.cells = {RowsModel::text(qs(row.code)), money.cell(row.debit, true),
                                      money.cell(row.credit, true)}});
        // The totals row is appended last, and also when the year has no accounts, so the table is
        // never empty.
        rows.push_back(
            {.cells = {RowsModel::text(QStringLiteral("TOTAUX")), money.cell(balance.total_debit()),
                       money.cell(balance.total_credit())},
             .emphasis = true});
        balance_->set_rows(std::move(rows));
        fit_columns(balance_table_, 0);
        const bool balanced = balance.is_balanced();
        balance_status_->setText(balanced ? QStringLiteral("Équilibrée ✓")
                                          : QStringLiteral("DÉSÉQUILIBRÉE ⚠"));
        // The style depends on the "role" property, and Qt does not restyle a widget when a
        // dynamic property changes, hence the repolish.
        balance_status_->setProperty("role", balanced ? "ok" : "error");
        repolish(balance_status_);
    }
    if (!statements_panel_->isHidden()) {
        const auto statements = reports_->financial_statements(scope);
        // Labels are plain literals with accents, so they are decoded as UTF-8. The lambda borrows
        // `money` by reference and is used only within this block.
        const auto row = [&money](const char* label, std::int64_t amount, bool emphasis = false) {
            return RowsModel::Row{
                .cells = {RowsModel::text(QString::fromUtf8(label)), money.cell(amount)},
                .emphasis = emphasis};
        };
        // Only the net result is emphasised. The rows carry no key, since nothing opens from them.
        figures_->set_rows({row("Marge commerciale", statements.sig.marge_commerciale),
                            row("Valeur ajoutée", statements.sig.valeur_ajoutee),
                            row("Excédent brut d'exploitation", statements.sig.ebe),
                            row("Résultat d'exploitation", statements.sig.resultat_exploitation),
                            row("Résultat net de l'exercice", statements.sig.resultat_net, true),
                            row("Total du bilan (actif)", statements.bilan.total_actif()),
                            row("Trésorerie à la clôture", statements.cash_flow.closing())});
        fit_columns(figures_table_, 0);
    }
}

}  // namespace ledrino::ui
