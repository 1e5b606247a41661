/*
 * Takes an account code, typed or handed over by another view, and shows its lines in a paged
 * table with totals beneath. Typed text passes through choose(), which stores the code in account_
 * and calls load(), or turns to show_unknown() when the chart lacks it; show_account() stores its
 * code without that check. load() reads account_, the sub-account box and the header's year, and
 * gives the model a reader that fetches pages later. refresh() rebuilds the account list before it
 * loads. money_ is shared with the cell painter, so it is renewed before the model is reset.
 */
#include "ui/ledger_screen.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/text.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {
namespace {

// The order must match the column specs given to the model in the constructor, because cells are
// looked up by position. load() also passes 4 to fit_columns(), which is Label here: Date is 0,
// Number 1, Journal 2, Account 3. Inserting a column means changing all three places.
enum Column { Date, Number, Journal, Account, Label, Debit, Credit, Running };

// Turns one ledger line into the text of one cell. A column outside the enum gives an invalid
// QVariant, which Qt views show as an empty cell.
QVariant ledger_cell(const reports::LedgerLine& line, int column, const Amounts& money) {
    switch (column) {
        case Date:
            return qs(line.entry_date);
        case Number:
            return qs(line.entry_number);
        case Journal:
            return qs(line.journal_code);
        case Account:
            return qs(line.account_code);
        case Label:
            return qs(line.description);
        case Debit:
            return money.text(line.debit, true);
        case Credit:
            return money.text(line.credit, true);
        case Running:
            return money.text(line.running);
        default:
            return {};
    }
}

// Lower case without accents.
QString folded(const QString& text) {
    // Form D splits an accented letter into its base letter and a combining mark, so dropping the
    // marks keeps the letter: "Créances" becomes "Creances", then "creances" once case is folded.
    // Without the split, "é" would be a single character and would survive the filter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString plain;
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) plain.append(c);
    return plain.toCaseFolded();
}

}  // namespace

// Results keep the order of the chart and are cut at `limit`, so with many matches the first ones
// listed win. Blank input finds nothing. Text made of digits is matched against codes, and
// anything else, even "57a", against names.
std::vector<std::pair<std::string, std::string>> closest_accounts(
    const std::string& typed, const std::vector<std::pair<std::string, std::string>>& chart,
    std::size_t limit) {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string wanted = domain::trim(typed);
    if (wanted.empty()) return found;
    // The unsigned char matters: isdigit() is undefined for negative values, and the bytes of an
    // accented UTF-8 letter are negative where char is signed.
    const bool number = std::all_of(wanted.begin(), wanted.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (number) {
        // Once `limit` is reached the scan goes on but adds nothing more.
        for (const auto& account : chart)
            if (account.first.starts_with(wanted) && found.size() < limit) found.push_back(account);
        if (!found.empty()) return found;
        // None starts with it: the accounts sharing the longest start.
        std::size_t best = 0;
        // Finds the longest start that some code shares with the typed number. For "5719" against
        // 571, 572 and 601 the common lengths are 3, 2 and 0, so best is 3 and 571 alone is
        // offered.
        for (const auto& [code, name] : chart) {
            std::size_t common = 0;
            while (common < code.size() && common < wanted.size() && code[common] == wanted[common])
                ++common;
            best = std::max(best, common);
        }
        // With best at 0 the comparison below would set two empty strings side by side and accept
        // the whole chart, so a number without even a first digit in common stops here.
        if (best == 0) return found;
        for (const auto& account : chart)
            if (account.first.compare(0, best, wanted, 0, best) == 0 && found.size() < limit)
                found.push_back(account);
        return found;
    }
    // Both sides are folded the same way, so "creance" finds "Créances clients". The words may
    // stand anywhere in the name.
    const QString words = folded(qs(wanted));
    for (const auto& account : chart)
        if (folded(qs(account.second)).contains(words) && found.size() < limit)
            found.push_back(account);
    return found;
}

// Builds the widgets and wires them. The account list and the lines stay empty until refresh(),
// show_account() or an action of the user fills them.
LedgerScreen::LedgerScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    reports_ = std::make_shared<service::ReportService>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Grand livre"), QString(), this);

    auto* tools = new QHBoxLayout();
    tools->addWidget(make_label(QStringLiteral("Compte"), "muted", this));
    account_box_ = new QComboBox(this);
    account_box_->setEditable(true);
    // An editable combo box would otherwise add what is typed to its list on Enter, mixing free
    // text with the accounts that fill_accounts() puts there.
    account_box_->setInsertPolicy(QComboBox::NoInsert);
    account_box_->setMinimumWidth(320);
    account_box_->lineEdit()->setPlaceholderText(QStringLiteral("Numéro de compte, ex. 571"));
    tools->addWidget(account_box_, 1);
    include_sub_ = new QCheckBox(QStringLiteral("Inclure les sous-comptes"), this);
    tools->addWidget(include_sub_);
    auto* show = new QPushButton(QStringLiteral("Afficher"), this);
    show->setProperty("role", "primary");
    tools->addWidget(show);
    layout->addLayout(tools);
    // On its own row: the account row already fills the smallest window.
    layout->addWidget(
        new ExportBar(
            [this] {
                std::vector<ExportChoice> choices;
                // Without a chosen account there is nothing to export, so no choice is offered.
                // This is also the state after an unknown account, since show_unknown() clears
                // account_.
                if (account_.empty()) return choices;
                const int year = shell_.year();
                const QString y = QString::number(year);
                // The export actions hold copies of the code and year, so they write the ledger
                // that was current when the choices were built. The service is held by reference
                // and has to outlive them.
                const std::string code = account_;
                const QString c = safe_name(qs(code));
                auto& service = shell_.service();
                choices = {
                    {QStringLiteral("PDF"), QStringLiteral("grand_livre_%1_%2.pdf").arg(c, y),
                     QStringLiteral("PDF (*.pdf)"),
                     [&service, year, code](const auto& path) {
                         service::DocumentService(service).export_grand_livre_pdf(code, path, year);
                     }},
                    {QStringLiteral("Classeur Excel (.xlsx)"),
                     QStringLiteral("grand_livre_%1.xlsx").arg(c),
                     QStringLiteral("Classeur (*.xlsx)"),
                     [&service, year, code](const auto& path) {
                         service::DocumentService(service).export_grand_livre_xlsx(code, path,
                                                                                   year);
                     }},
                    {QStringLiteral("CSV"), QStringLiteral("grand_livre_%1_%2.csv").arg(c, y),
                     QStringLiteral("CSV (*.csv)"),
                     [&service, year, code](const auto& path) {
                         service::DocumentService(service).export_grand_livre_csv(code, path, year);
                     }},
                };
                return choices;
            },
            this),
        0, Qt::AlignRight);

    model_ = new PagedModel<reports::LedgerLine>(
        {{QStringLiteral("Date"), CellKind::Code},
         {QStringLiteral("N° écriture"), CellKind::Code},
         {QStringLiteral("Journal"), CellKind::Code},
         {QStringLiteral("Compte"), CellKind::Code},
         {QStringLiteral("Libellé"), CellKind::Text},
         {QStringLiteral("Débit"), CellKind::Amount},
         {QStringLiteral("Crédit"), CellKind::Amount},
         {QStringLiteral("Solde"), CellKind::Amount}},
        [this](const reports::LedgerLine& line, int column) {
            // money_ is read through `this` each time a cell is asked for, not copied when the
            // model is built. A change of format made by load() therefore reaches the cells
            // without a new model.
            return ledger_cell(line, column, money_);
        },
        this);
    // The panel for an unknown account stays hidden until show_unknown() fills it, and load()
    // hides it again.
    unknown_ = new QWidget(this);
    auto* unknown_row = new QVBoxLayout(unknown_);
    unknown_row->setContentsMargins(0, 0, 0, 0);
    unknown_text_ = make_label(QString(), "warn", unknown_);
    unknown_text_->setWordWrap(true);
    unknown_row->addWidget(unknown_text_);
    suggestions_ = new QHBoxLayout();
    unknown_row->addLayout(suggestions_);
    unknown_->hide();
    layout->addWidget(unknown_);

    table_ = make_table(this);
    table_->setModel(model_);
    table_->installEventFilter(this);
    layout->addWidget(table_, 1);
    totals_ = make_label(QString(), "muted", this);
    layout->addWidget(totals_);

    // One handler serves the button, Enter and a pick from the list, because it reads the text of
    // the field and ignores the index or flag the signals carry. A picked item leaves text such as
    // "571 — Caisse", which choose() knows how to cut.
    const auto choose = [this] { run_guarded([&] { this->choose(account_box_->currentText()); }); };
    connect(show, &QPushButton::clicked, this, choose);
    connect(account_box_->lineEdit(), &QLineEdit::returnPressed, this, choose);
    connect(account_box_, &QComboBox::activated, this, choose);
    connect(include_sub_, &QCheckBox::toggled, this, [this] { run_guarded([&] { load(); }); });
}

// Blank text passes the check below with an empty code, so load() then shows the invitation to
// choose an account.
void LedgerScreen::choose(const QString& typed) {
    const QString text = typed.trimmed();
    // "571 — Caisse" or "571": the code is the first word.
    const std::string code = utf8(text.section(QLatin1Char(' '), 0, 0));
    if (!text.isEmpty() && shell_.service().account_name(code).empty()) {
        // An empty name does not prove that the account is missing, so the chart itself is
        // searched for the code before the text is declared unknown.
        bool known = false;
        for (const auto& account : reports_->chart_accounts())
            if (account.first == code) known = true;
        if (!known) {
            show_unknown(text);
            return;
        }
    }
    account_ = code;
    load();
}

// Forgetting the account first keeps a later refresh() from bringing the previous ledger back, and
// keeps the exports from offering it under the new notice.
void LedgerScreen::show_unknown(const QString& typed) {
    account_.clear();
    model_->reset({});
    totals_->clear();
    subtitle_->setText(QStringLiteral("Choisissez un compte pour voir ses mouvements — %1")
                           .arg(qs(reports::Scope(shell_.year()).title())));
    // takeAt() only detaches the item from the layout, so the button and the item are both deleted
    // by hand. The stretch at the end has no widget, and deleting a null pointer does nothing. A
    // click on a suggestion merely hides the panel, so a button is not destroyed inside its own
    // click.
    while (QLayoutItem* item = suggestions_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The whole typed text is searched, not just its first word, so a name of several words can
    // still match.
    const auto near = closest_accounts(utf8(typed), reports_->chart_accounts());
    QString text = QStringLiteral("Aucun compte « %1 » dans le plan comptable.").arg(typed);
    text += near.empty() ? QStringLiteral(" Saisissez un numéro de compte, par exemple 571.")
                         : QStringLiteral(" Comptes proches :");
    unknown_text_->setText(text);
    for (const auto& [code, name] : near) {
        auto* pick =
            new QPushButton(qs(code) + QStringLiteral(" — ") + literal_label(qs(name)), unknown_);
        pick->setProperty("role", "link");
        pick->setProperty("accountCode", qs(code));
        click_on_enter(pick);
        // `near` is gone when this method returns, so the click handler keeps its own copy of the
        // code.
        const std::string chosen = code;
        connect(pick, &QPushButton::clicked, this,
                [this, chosen] { run_guarded([&] { show_account(chosen); }); });
        suggestions_->addWidget(pick);
    }
    suggestions_->addStretch(1);
    unknown_->show();
}

// isHidden() tells whether the panel itself was hidden. isVisible() would also be false while the
// whole screen is not on display, and the notice would be lost.
QString LedgerScreen::notice() const {
    return unknown_->isHidden() ? QString() : unknown_text_->text();
}

// The table's own Ctrl+End would stop at the last row loaded so far, so the remaining pages are
// fetched before the last row is selected. Returning true keeps the table from handling the key a
// second time.
bool LedgerScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier)) {
            run_guarded([&] {
                model_->fetch_all();
                if (model_->rowCount() > 0) {
                    const QModelIndex last = model_->index(model_->rowCount() - 1, 0);
                    table_->setCurrentIndex(last);
                    table_->scrollTo(last, QAbstractItemView::PositionAtBottom);
                }
            });
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

void LedgerScreen::refresh() {
    fill_accounts();
    load();
}

// The list holds the accounts in the year's trial balance. Others of the chart can still be typed,
// since choose() looks them up there.
void LedgerScreen::fill_accounts() {
    const auto balance = reports_->trial_balance(reports::Scope(shell_.year()));
    const QSignalBlocker block(account_box_);
    // Saved before clear(), which empties the edit field too.
    const QString typed = account_box_->currentText();
    account_box_->clear();
    for (const auto& row : balance.rows)
        account_box_->addItem(qs(row.code) + QStringLiteral(" — ") + qs(row.name), qs(row.code));
    // The search goes by the code stored as item data, not by the label. An account absent from
    // this year's balance gives -1 and is shown by its bare code; with no account chosen, the
    // half-typed text is put back.
    const int index = account_box_->findData(qs(account_));
    if (index >= 0)
        account_box_->setCurrentIndex(index);
    else
        account_box_->setEditText(account_.empty() ? typed : qs(account_));
}

void LedgerScreen::show_account(const std::string& code) {
    account_ = domain::trim(code);
    const int index = account_box_->findData(qs(account_));
    // The box is updated silently because load() is called directly just below.
    const QSignalBlocker block(account_box_);
    if (index >= 0)
        account_box_->setCurrentIndex(index);
    else
        account_box_->setEditText(qs(account_));
    load();
    // A drill-down opens at the account's first line.
    table_->scrollToTop();
    // An account without lines leaves the model empty, and there is then no row to select.
    if (model_->rowCount() > 0) table_->setCurrentIndex(model_->index(0, 0));
    table_->setFocus(Qt::OtherFocusReason);
}

void LedgerScreen::load() {
    // Renewed before the reset, because the cells of the new lines are formatted through money_.
    money_ = amounts();
    const Amounts& money = money_;
    unknown_->hide();
    const reports::Scope scope(shell_.year());
    if (account_.empty()) {
        model_->reset({});
        subtitle_->setText(QStringLiteral("Choisissez un compte pour voir ses mouvements — %1")
                               .arg(qs(scope.title())));
        totals_->clear();
        return;
    }
    const bool include_sub = include_sub_->isChecked();
    const std::string code = account_;
    service::ReportService& reports = *reports_;
    // One sorted read of the ledger's order and balances when the first page is
    // asked for; every page then reads only its own lines.
    auto index = std::make_shared<std::optional<reports::LedgerIndex>>();
    // The reader keeps its own code, scope and sub-account choice, so pages fetched later belong
    // to the same ledger as the first. The index sits behind a shared pointer so that copies of
    // the reader use one and the same index.
    model_->reset([&reports, code, scope, include_sub, index](
                      std::size_t skip, std::size_t take, std::vector<reports::LedgerLine>& out) {
        // Reading from the top rebuilds the index, so a restart sees current data, while later
        // pages reuse it.
        if (skip == 0 || !*index) *index = reports.grand_livre_index(code, scope, include_sub);
        out = reports.grand_livre_page(**index, skip, take);
        // Tells the model whether lines remain. With 250 lines in pages of 100, the ends are 100,
        // 200 and 300, so the third page answers false; an exact 200 stops after the second,
        // without an empty page.
        return skip + take < (*index)->size();
    });
    fit_columns(table_, 4);

    // The totals come from the account composition, not from the table, which may hold only its
    // first pages. If 571 has a debit of 300 and 5711 one of 200, the total is 500 with
    // sub-accounts and 300 without.
    std::int64_t debit = 0, credit = 0;
    for (const auto& row : reports.account_composition(code, scope))
        if (include_sub || row.code == code) {
            debit += row.debit;
            credit += row.credit;
        }
    const std::string name = shell_.service().account_name(code);
    // The three texts go in with a single arg() call, so a "%2" inside an account name is not
    // taken for a placeholder.
    subtitle_->setText(QStringLiteral("%1 %2 — %3")
                           .arg(qs(code), name.empty() ? QString() : qs(name), qs(scope.title())));
    // The balance is debit minus credit: 500 against 700 gives -200.
    totals_->setText(QStringLiteral("Total débit : %1    ·    Total crédit : %2    ·    Solde : %3")
                         .arg(money.text(debit), money.text(credit), money.text(debit - credit)));
}

}  // namespace ledrino::ui
