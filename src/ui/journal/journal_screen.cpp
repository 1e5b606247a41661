/*
 * Runs the screen where an entry is typed line by line and posted, above the year's entries and
 * the recurring templates. The typed lines collect in lines_, which the pending table reads
 * through a pointer, so a change to them is followed by refresh_pending(). save_entry() checks the
 * fields, converts foreign lines to the book's currency, asks about warnings, submits the entry,
 * then clears the form and refreshes the screens. A template can be loaded back into the same
 * lines or posted directly. The actions of buttons and shortcuts go through run_guarded(), which
 * receives what they throw.
 */
#include "ui/journal/journal_screen.hpp"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "domain/date.hpp"
#include "domain/decimal.hpp"
#include "domain/entry_checks.hpp"
#include "domain/errors.hpp"
#include "domain/journal.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/assisted_entries.hpp"
#include "service/cost_centers.hpp"
#include "service/currencies.hpp"
#include "service/entry_deletion.hpp"
#include "service/ledrino_service.hpp"
#include "service/queued_writes.hpp"
#include "service/report_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/journal/account_field.hpp"
#include "ui/journal/batch_import_dialog.hpp"
#include "ui/journal/entry_form_rules.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/journal/pending_lines_model.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"
#include "ui/theme.hpp"

namespace ledrino::ui {

namespace {

const QString LINE_TITLE = QStringLiteral("Ligne");
const QString ENTRY_TITLE = QStringLiteral("Écriture");

QLabel* caption(const QString& text, QWidget* parent) {
    return make_label(text, "muted", parent);
}

// Ctrl+Enter, from the keypad or the main keyboard.
void on_ctrl_enter(QWidget* widget, QObject* context, const std::function<void()>& action) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), widget);
        // Works while the focus is anywhere inside the widget; Qt's default, the whole window,
        // would also post from outside this screen.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The lambda copies action, since the reference passed in may end with this call while the
        // shortcut lives as long as its widget.
        QObject::connect(shortcut, &QShortcut::activated, context,
                         [action] { run_guarded(action); });
    }
}

}  // namespace

JournalScreen::JournalScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 14, 22, 14);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    add_screen_title(titles, QStringLiteral("Journal"),
                     QStringLiteral("Saisie d'écritures et écritures de l'exercice"), this);
    head->addLayout(titles, 1);
    checks_ = new QPushButton(QStringLiteral("Contrôles ⚠"), this);
    checks_->setToolTip(QStringLiteral("Doublons probables, montants inhabituels, dates futures…"));
    batch_ = new QPushButton(QStringLiteral("Importer un lot (CSV)…"), this);
    set_gate(batch_, Gate::Posting);
    head->addWidget(checks_, 0, Qt::AlignBottom);
    head->addWidget(batch_, 0, Qt::AlignBottom);
    layout->addLayout(head);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(build_form());
    split->addWidget(build_lists());
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // add_, remove_ and save_ were created by build_form(), so this part has to follow it; the
    // same holds for the fields connected below.
    for (QPushButton* b : {checks_, batch_, add_, remove_, save_}) click_on_enter(b);
    connect(checks_, &QPushButton::clicked, this, [this] { run_guarded([&] { show_checks(); }); });
    connect(batch_, &QPushButton::clicked, this, [this] { run_guarded([&] { import_batch(); }); });
    connect(add_, &QPushButton::clicked, this, [this] { run_guarded([&] { add_line(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { run_guarded([&] { remove_line(); }); });
    connect(save_, &QPushButton::clicked, this, [this] { run_guarded([&] { save_entry(); }); });
    // Enter in one of these fields adds the line, so a series of lines can be typed without
    // leaving the keyboard. The account field is treated apart because its Enter can also mean
    // that a suggestion was picked.
    for (QLineEdit* field : {label_, debit_, credit_})
        connect(field, &QLineEdit::returnPressed, this,
                [this] { run_guarded([&] { add_line(); }); });
    // Enter on a suggestion takes the account and goes on to the label.
    connect(account_, &QLineEdit::returnPressed, this, [this] {
        // take_pick() clears its mark as it is read, so the first Enter takes the suggestion and
        // moves on, and a later one adds the line.
        if (account_->take_pick())
            label_->setFocus(Qt::TabFocusReason);
        else
            run_guarded([&] { add_line(); });
    });
    // activated comes from a choice by the user, not from setCurrentIndex(); code that sets the
    // box itself has to call currency_chosen(), as load_choices() and load_recurring() do.
    connect(currency_, &QComboBox::activated, this,
            [this] { run_guarded([&] { currency_chosen(); }); });
    // Typing an amount on one side withdraws the amount proposed on the other.
    const auto withdraw = [this](QLineEdit* other) {
        // The other side is cleared only while it still holds the proposal. Say 500 was added in
        // debit and credit_ proposes it: typing in debit_ empties credit_. If the user edits
        // credit_ instead, the proposal is forgotten and the new amount is theirs, so later typing
        // in debit_ leaves it alone.
        if (!proposed_.isEmpty() && other->text() == proposed_) other->clear();
        proposed_.clear();
    };
    // textEdited is not emitted by setText() or clear(), so the proposal written by add_line()
    // does not withdraw itself.
    connect(debit_, &QLineEdit::textEdited, this, [this, withdraw] { withdraw(credit_); });
    connect(credit_, &QLineEdit::textEdited, this, [this, withdraw] { withdraw(debit_); });
    on_ctrl_enter(this, this, [this] { save_entry(); });

    lines_.reserve(8);
    // The model reads lines_ through this pointer and cannot notice changes by itself;
    // refresh_pending() has to follow each one. clear_entry() comes last because it uses the
    // fields and the model set up above.
    pending_model_->set_lines(&lines_);
    clear_entry();
}

QWidget* JournalScreen::build_form() {
    QFrame* card = make_card(QString(), this);
    QVBoxLayout* box = card_layout(card);
    box->setSpacing(6);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    date_ = new QLineEdit(card);
    date_->setObjectName(QStringLiteral("entryDate"));
    date_->setPlaceholderText(QStringLiteral("AAAA-MM-JJ"));
    date_->setMaximumWidth(110);
    journal_ = new QComboBox(card);
    // The code goes into the item's data, where chosen_journal() reads it. The default index set
    // below relies on the order of domain::JOURNALS.
    for (const auto& j : domain::JOURNALS)
        journal_->addItem(qs(j.code) + QStringLiteral(" — ") + qs(j.name), qs(j.code));
    journal_->setCurrentIndex(1);  // sales: what is typed most
    // Sizes the box by the minimum length set below rather than by its longest item, so long
    // journal names do not push the grid wider.
    journal_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    journal_->setMinimumContentsLength(14);
    reference_ = new QLineEdit(card);
    reference_->setPlaceholderText(QStringLiteral("FAC-0012, relevé…"));
    description_ = new QLineEdit(card);
    description_->setPlaceholderText(QStringLiteral("Vente de marchandises…"));
    currency_ = new QComboBox(card);
    rate_caption_ = caption(QStringLiteral("Taux →"), card);
    rate_caption_->setContentsMargins(6, 0, 0, 0);
    rate_ = new QLineEdit(card);
    rate_->setMaximumWidth(100);
    cost_center_ = new QComboBox(card);
    cost_center_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cost_center_->setMinimumContentsLength(14);
    grid->addWidget(caption(QStringLiteral("Date"), card), 0, 0);
    grid->addWidget(date_, 0, 1);
    grid->addWidget(caption(QStringLiteral("Journal"), card), 0, 2);
    grid->addWidget(journal_, 0, 3);
    grid->addWidget(caption(QStringLiteral("Pièce (réf.)"), card), 0, 4);
    grid->addWidget(reference_, 0, 5);
    grid->addWidget(caption(QStringLiteral("Libellé de l'opération"), card), 1, 0, 1, 2);
    grid->addWidget(description_, 1, 2, 1, 2);
    auto* money_row = new QHBoxLayout();
    money_row->addWidget(caption(QStringLiteral("Devise"), card));
    money_row->addWidget(currency_);
    money_row->addWidget(rate_caption_);
    money_row->addWidget(rate_);
    grid->addLayout(money_row, 1, 4, 1, 2);
    grid->addWidget(caption(QStringLiteral("Centre de coût"), card), 2, 0, 1, 2);
    grid->addWidget(cost_center_, 2, 2, 1, 2);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(5, 1);
    box->addLayout(grid);

    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    account_ = new AccountField(card);
    account_->setObjectName(QStringLiteral("lineAccount"));
    label_ = new QLineEdit(card);
    label_->setPlaceholderText(QStringLiteral("Libellé de la ligne"));
    debit_ = new QLineEdit(card);
    debit_->setPlaceholderText(QStringLiteral("Débit"));
    debit_->setAlignment(Qt::AlignRight);
    debit_->setMaximumWidth(120);
    credit_ = new QLineEdit(card);
    credit_->setPlaceholderText(QStringLiteral("Crédit"));
    credit_->setAlignment(Qt::AlignRight);
    credit_->setMaximumWidth(120);
    add_ = new QPushButton(QStringLiteral("+ Ligne"), card);
    add_->setToolTip(QStringLiteral("Ajouter la ligne (Entrée)"));
    line->addWidget(account_, 3);
    line->addWidget(label_, 2);
    line->addWidget(debit_, 1);
    line->addWidget(credit_, 1);
    line->addWidget(add_);
    box->addLayout(line);

    // The callbacks give the model the account's name and the amount's format as they stand when
    // it calls them: the chart loaded in account_ and the currency chosen in the form.
    pending_model_ =
        new PendingLinesModel([this](const std::string& code) { return account_->display(code); },
                              [this](std::int64_t minor) { return amount(minor); }, card);
    pending_table_ = make_table(card);
    pending_table_->setModel(pending_model_);
    pending_table_->setMinimumHeight(96);
    pending_table_->setToolTip(QStringLiteral("Suppr : effacer la ligne sélectionnée"));
    // Lets eventFilter() see Delete before the table does.
    pending_table_->installEventFilter(this);
    pending_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    pending_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    pending_table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    pending_table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    pending_table_->horizontalHeader()->setMinimumSectionSize(110);
    box->addWidget(pending_table_, 1);

    auto* foot = new QHBoxLayout();
    totals_ = new QLabel(card);
    totals_->setObjectName(QStringLiteral("entryTotals"));
    totals_->setTextFormat(Qt::RichText);
    remove_ = new QPushButton(QStringLiteral("Effacer ligne"), card);
    save_ = new QPushButton(QStringLiteral("Enregistrer l'écriture"), card);
    save_->setProperty("role", "primary");
    save_->setToolTip(QStringLiteral("Ctrl+Entrée"));
    set_gate(save_, Gate::Posting);
    foot->addWidget(totals_, 1);
    foot->addWidget(remove_);
    foot->addWidget(save_);
    box->addLayout(foot);
    status_ = make_label(QString(), "ok", card);
    status_->setWordWrap(true);
    box->addWidget(status_);

    // Tab goes through the header, then round the line fields.
    setTabOrder(date_, journal_);
    setTabOrder(journal_, reference_);
    setTabOrder(reference_, description_);
    setTabOrder(description_, currency_);
    setTabOrder(currency_, rate_);
    setTabOrder(rate_, cost_center_);
    setTabOrder(cost_center_, account_);
    setTabOrder(account_, label_);
    setTabOrder(label_, debit_);
    setTabOrder(debit_, credit_);
    setTabOrder(credit_, add_);
    setTabOrder(add_, remove_);
    setTabOrder(remove_, save_);
    return card;
}

QWidget* JournalScreen::build_lists() {
    lists_ = new QTabWidget(this);

    entries_model_ = new RowsModel({{QStringLiteral("N° écriture"), CellKind::Code},
                                    {QStringLiteral("Date"), CellKind::Text},
                                    {QStringLiteral("Jrnl"), CellKind::Code},
                                    {QStringLiteral("Libellé"), CellKind::Text},
                                    {QStringLiteral("Montant"), CellKind::Amount}},
                                   this);
    entries_table_ = make_table(this);
    entries_table_->setObjectName(QStringLiteral("entryList"));
    entries_table_->setModel(entries_model_);
    entries_table_->setToolTip(
        QStringLiteral("Double-clic ou Entrée : détail · Suppr : supprimer l'écriture"));
    lists_->addTab(entries_table_, QStringLiteral("Écritures de l'exercice"));
    connect(entries_table_, &QTableView::activated, this,
            [this] { run_guarded([&] { open_selected(); }); });
    // Limited to the table itself, so Delete in a text field or in the pending lines does not
    // touch a posted entry.
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), entries_table_);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { run_guarded([&] { delete_selected(); }); });

    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(8, 8, 8, 8);
    recurring_ = new QListWidget(page);
    row->addWidget(recurring_, 1);
    auto* buttons = new QVBoxLayout();
    load_recurring_ = new QPushButton(QStringLiteral("Charger"), page);
    post_recurring_ = new QPushButton(QStringLiteral("Comptabiliser à la date"), page);
    save_recurring_ =
        new QPushButton(QStringLiteral("Enregistrer l'écriture en cours comme modèle"), page);
    delete_recurring_ = new QPushButton(QStringLiteral("Supprimer"), page);
    // Loading only fills the form and is left without a gate; these three post, save or delete.
    for (QPushButton* b : {post_recurring_, save_recurring_, delete_recurring_})
        set_gate(b, Gate::Posting);
    for (QPushButton* b : {load_recurring_, post_recurring_, save_recurring_, delete_recurring_}) {
        click_on_enter(b);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    lists_->addTab(page, QStringLiteral("Modèles récurrents"));
    connect(load_recurring_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { load_recurring(); }); });
    connect(post_recurring_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { post_recurring(); }); });
    connect(save_recurring_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { save_recurring(); }); });
    connect(delete_recurring_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { delete_recurring(); }); });
    connect(recurring_, &QListWidget::itemActivated, this,
            [this] { run_guarded([&] { load_recurring(); }); });
    return lists_;
}

bool JournalScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pending_table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        run_guarded([&] { remove_line(); });
        // Returning true ends the event here, so the table does not handle Delete as well.
        return true;
    }
    return Screen::eventFilter(watched, event);
}

void JournalScreen::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // Ready to type: the account of the next line, or the date of a new entry.
    QTimer::singleShot(0, this, [this] {
        // Runs once the event loop is back, after the show event is over. By then the screen may
        // be hidden again, or one of its fields may have the focus already; in both cases the
        // focus is left where it is, so a field being typed in is not abandoned.
        if (!isVisible() ||
            (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget())))
            return;
        (lines_.empty() ? static_cast<QWidget*>(date_) : account_)->setFocus(Qt::OtherFocusReason);
    });
}

// ---------------------------------------------------------------------------
// Loading

std::string JournalScreen::central() const {
    return shell_.service().currency();
}

std::string JournalScreen::chosen_currency() const {
    // The box is still empty while the constructor runs, as load_choices() has not filled it yet;
    // clear_entry() already formats totals then, and gets the book's currency.
    const std::string code = utf8(currency_->currentData().toString());
    return code.empty() ? central() : code;
}

std::string JournalScreen::chosen_journal() const {
    return utf8(journal_->currentData().toString());
}

QString JournalScreen::amount(std::int64_t minor) const {
    // Formats in the currency chosen in the form, not the book's: lines_ holds amounts as typed,
    // and conversion waits until save_entry().
    return qs(domain::format_amount(minor, chosen_currency()));
}

void JournalScreen::load_choices() {
    account_->set_accounts(service::ReportService(shell_.service()).chart_accounts());
    // Read before clear(), which would lose it. On the first load nothing is kept, so the first
    // currency is taken and currency_chosen() sets its rate.
    const QString kept = currency_->currentData().toString();
    currency_->clear();
    for (const auto& currency : service::Currencies(shell_.service()).list())
        currency_->addItem(qs(currency.code), qs(currency.code));
    // Without a currency list the book's own is offered, so the box has at least one item and
    // index 0 can be selected below.
    if (currency_->count() == 0) currency_->addItem(qs(central()), qs(central()));
    const int at = currency_->findData(kept);
    currency_->setCurrentIndex(at >= 0 ? at : 0);
    rate_caption_->setText(QStringLiteral("Taux → ") + qs(central()));
    // The cost centre chosen stays for the next entries, as the currency does.
    const QVariant kept_center = cost_center_->currentData();
    cost_center_->clear();
    // An invalid QVariant marks the choice of no centre; save_entry() tests for it and then leaves
    // the entry's cost centre unset.
    cost_center_->addItem(QStringLiteral("— aucun —"), QVariant());
    for (const auto& center : service::CostCenters(shell_.service()).cost_centers())
        cost_center_->addItem(qs(center.code + " — " + center.name),
                              QVariant::fromValue<qlonglong>(*center.id));
    // A centre that has gone from the list gives -1 and falls back to the first item, no centre.
    const int center_at = kept_center.isValid() ? cost_center_->findData(kept_center) : 0;
    cost_center_->setCurrentIndex(center_at < 0 ? 0 : center_at);
    // Nothing to choose in a book without cost centres: out of the Tab round.
    cost_center_->setEnabled(cost_center_->count() > 1);
    // A rate being typed survives a refresh; another currency brings its own.
    if (at < 0 || rate_->text().isEmpty())
        currency_chosen();
    else
        refresh_pending();
}

void JournalScreen::refresh() {
    // Goes first: the pending lines are shown with the account names and the currency it loads.
    load_choices();
    refresh_entries();
    refresh_recurring();
    refresh_pending();
}

void JournalScreen::refresh_entries() {
    // entries_ stays as the source for open_selected(), which looks up the full entry by the id
    // stored in the row, so it is refilled together with the rows.
    entries_ = shell_.service().entries(shell_.year());
    std::reverse(entries_.begin(), entries_.end());  // newest first
    std::vector<RowsModel::Row> rows;
    rows.reserve(entries_.size());
    const std::string book = central();
    const Amounts money(book);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const domain::JournalEntry& e = *it;
        QString label = qs(e.description);
        const std::string currency = domain::resolve_book_currency(e.currency, book);
        // Marks an entry made in another currency: a label "Achat" in USD at 2850 reads "Achat   ·
        // USD@2850". The amount column stays in the book's currency.
        if (currency != book || e.rate != 1.0)
            label += QStringLiteral("   ·  ") + qs(currency) + QStringLiteral("@") +
                     qs(rate_text(e.rate));
        rows.push_back(
            {.cells = {RowsModel::text(e.number.empty() ? QString::number(*e.id) : qs(e.number)),
                       RowsModel::text(qs(domain::iso_date(e.entry_date))),
                       RowsModel::text(qs(e.journal_code)), RowsModel::text(label),
                       money.cell(e.total_debit())},
             .key = QVariant::fromValue<qlonglong>(e.id.value_or(0))});
    }
    entries_model_->set_rows(std::move(rows));
    fit_columns(entries_table_, 3);
}

void JournalScreen::refresh_pending() {
    // Has to follow a change to lines_, to the currency or to the accounts, as the table and the
    // totals below are drawn from them.
    pending_model_->reload();
    const auto [debit, credit] = totals_of(lines_);
    const QString text = QStringLiteral("Débit %1    Crédit %2    Écart %3")
                             .arg(amount(debit), amount(credit), amount(debit - credit));
    const Palette& colours = current_palette();
    // Two lines at least: an empty entry has equal totals, 0 and 0, but is not called balanced.
    // The text is escaped before its spaces are replaced, or the ampersands of the inserted
    // entities would be escaped too; the replacement is needed because rich text folds runs of
    // spaces into one.
    if (debit == credit && lines_.size() >= 2)
        totals_->setText(text.toHtmlEscaped().replace(QStringLiteral("    "),
                                                      QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;")) +
                         QStringLiteral("&nbsp;&nbsp;&nbsp;<b style=\"color:%1\">✓ équilibrée</b>")
                             .arg(colours.debit.name()));
    else
        totals_->setText(
            QStringLiteral("<span style=\"color:%1\">%2</span>")
                .arg(colours.warn.name(),
                     text.toHtmlEscaped().replace(QStringLiteral("    "),
                                                  QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"))));
    // Same test as above, kept as a property so that it can be read without parsing the label.
    totals_->setProperty("balanced", debit == credit && lines_.size() >= 2);
}

void JournalScreen::currency_chosen() {
    const std::string code = chosen_currency();
    const bool is_central = code == central();
    // The book's own currency has a rate of 1 that cannot be edited. Another one brings the rate
    // the service holds, which replaces whatever was typed.
    rate_->setEnabled(!is_central);
    rate_->setText(is_central
                       ? QStringLiteral("1")
                       : qs(rate_text(service::Currencies(shell_.service()).rate_for(code))));
    // The amounts in lines_ do not change, but they are now shown in the new currency.
    refresh_pending();
}

void JournalScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Journal, currency, rate and cost centre are left as they are, ready for a next entry of the same
// kind; the date goes back to the service's today.
void JournalScreen::clear_entry() {
    lines_.clear();
    description_->clear();
    reference_->clear();
    account_->clear();
    label_->clear();
    debit_->clear();
    credit_->clear();
    proposed_.clear();
    date_->setText(qs(domain::iso_date(shell_.service().today())));
    refresh_pending();
}

// ---------------------------------------------------------------------------
// Lines

void JournalScreen::add_line() {
    // The checks come before the first change, so a refused line leaves the fields as typed.
    const std::string code = account_->code();
    if (code.empty()) {
        tell_user(this, LINE_TITLE, QStringLiteral("Choisissez un compte."), true);
        account_->setFocus();
        return;
    }
    if (!account_->known(code)) {
        tell_user(this, LINE_TITLE, QStringLiteral("Compte inconnu : ") + qs(code), true);
        account_->setFocus();
        account_->selectAll();
        return;
    }
    // An empty field reads as zero, not as invalid, so the side left blank passes here; what is
    // refused is text that cannot be read as a number.
    const auto debit = typed_amount(utf8(debit_->text()));
    const auto credit = typed_amount(utf8(credit_->text()));
    if (!debit || !credit) {
        tell_user(this, LINE_TITLE, QStringLiteral("Montants invalides."), true);
        return;
    }
    const bool has_debit = debit->sign() > 0;
    const bool has_credit = credit->sign() > 0;
    // Equal flags mean that both sides are filled or neither is. A zero or a negative amount
    // counts as not filled, so "-5" alone is refused.
    if (has_debit == has_credit) {
        tell_user(this, LINE_TITLE,
                  QStringLiteral("Saisissez soit un débit, soit un crédit (pas les deux)."), true);
        return;
    }
    const std::string label = domain::trim(utf8(label_->text()));
    lines_.push_back(has_debit ? domain::debit_line(code, *debit, label)
                               : domain::credit_line(code, *credit, label));
    // Emptied before the proposal below, which may fill one of the two amounts again.
    account_->clear();
    label_->clear();
    debit_->clear();
    credit_->clear();
    // The amount that balances the entry, ready on its side for the next line.
    const auto [d, c] = totals_of(lines_);
    // With 500 in debit and 300 in credit so far, credit_ gets 200; had credit led, debit_ would
    // get the difference. proposed_ keeps the exact text, so that the handlers set in the
    // constructor can tell it from an amount the user typed.
    if (d != c) {
        QLineEdit* side = d > c ? credit_ : debit_;
        proposed_ = qs(plain_amount(d > c ? d - c : c - d));
        side->setText(proposed_);
    }
    refresh_pending();
    pending_table_->scrollToBottom();
    say(QString());
    account_->setFocus(Qt::OtherFocusReason);
}

void JournalScreen::remove_line() {
    const QModelIndex current = pending_table_->currentIndex();
    // The table row is used as the index in lines_, hence the upper bound: erasing past the end
    // would be undefined.
    if (!current.isValid() || current.row() >= static_cast<int>(lines_.size())) {
        tell_user(this, LINE_TITLE, QStringLiteral("Sélectionnez la ligne à effacer."), true);
        return;
    }
    lines_.erase(lines_.begin() + current.row());
    refresh_pending();
}

// ---------------------------------------------------------------------------
// Posting

void JournalScreen::save_entry() {
    // The checks go from single fields to the whole entry: date, description and rate, then
    // balance, then warnings. Nothing typed is cleared until submit_entry() has returned, so a
    // refusal, a no or an exception before that leaves the entry on screen to be corrected.
    const auto date = domain::parse_iso_date(domain::trim(utf8(date_->text())));
    if (!date) {
        tell_user(this, ENTRY_TITLE, QStringLiteral("Date invalide (AAAA-MM-JJ)."), true);
        date_->setFocus();
        return;
    }
    const std::string description = domain::trim(utf8(description_->text()));
    if (description.empty()) {
        tell_user(this, ENTRY_TITLE, QStringLiteral("Saisissez un libellé d'opération."), true);
        description_->setFocus();
        return;
    }
    const std::string currency = chosen_currency();
    const bool foreign = currency != central();
    // Stays at 1 for the book's currency, where the rate field is not read.
    domain::Decimal rate(1);
    if (foreign) {
        const auto typed = typed_amount(utf8(rate_->text()));
        if (!typed) {
            tell_user(this, ENTRY_TITLE, QStringLiteral("Taux de change invalide."), true);
            rate_->setFocus();
            return;
        }
        // An empty rate field lands here: typed_amount() reads it as zero, which is a number but
        // not a usable rate.
        if (typed->sign() <= 0) {
            tell_user(this, ENTRY_TITLE, QStringLiteral("Le taux doit être positif."), true);
            rate_->setFocus();
            return;
        }
        rate = *typed;
    }

    domain::JournalEntry entry;
    entry.entry_date = *date;
    entry.journal_code = chosen_journal();
    entry.description = description;
    entry.reference = domain::trim(utf8(reference_->text()));
    entry.currency = currency;
    // The entry stores a double, while the conversion below uses the decimal as typed.
    entry.rate = foreign ? rate.to_double() : 1.0;
    if (const QVariant center = cost_center_->currentData(); center.isValid())
        entry.cost_center_id = center.toLongLong();
    try {
        // Foreign amounts go to the book's currency by the one conversion rule.
        entry.lines = labelled_lines(lines_, description);
        // lines_ itself is not touched. validate() comes after the conversion, so the amounts it
        // judges are those to be posted. A ValueError is shown as a refusal; another kind of
        // exception goes on to run_guarded() in the caller.
        if (foreign) entry.lines = domain::convert_lines_at_rate(entry.lines, rate);
        entry.validate();
    } catch (const domain::ValueError& refusal) {
        tell_user(this, QStringLiteral("Écriture non équilibrée"), qs(refusal.what()), true);
        return;
    }
    // Asked last, on a valid and converted entry; a no returns to the form as it was.
    if (!confirm_warnings(this, shell_.service(), entry)) return;

    const service::SubmitResult result =
        service::QueuedWrites(shell_.service()).submit_entry(entry);
    const QString rate_note = foreign
                                  ? QStringLiteral(" (%1@%2 → %3)")
                                        .arg(qs(currency), qs(rate_text(entry.rate)), qs(central()))
                                  : QString();
    clear_entry();
    shell_.refresh_all();
    refresh_entries();
    // A queued entry gets its number later, so entry_id is read in the other branch only.
    if (result.status == service::SubmitStatus::Queued) {
        tell_user(this, QStringLiteral("Mise en file d'attente"), queued_message(shell_.service()));
        say(QStringLiteral("Écriture mise en file d'attente."));
    } else {
        say(QStringLiteral("Écriture n°%1 enregistrée.").arg(*result.entry_id) + rate_note);
    }
    date_->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// The year's entries

std::optional<std::int64_t> JournalScreen::selected_entry() const {
    const QModelIndex current = entries_table_->currentIndex();
    const RowsModel::Row* row = current.isValid() ? entries_model_->row_at(current.row()) : nullptr;
    if (!row) return std::nullopt;
    // The key is the entry's id, not the number displayed in the first column.
    return row->key.toLongLong();
}

void JournalScreen::delete_selected() {
    const auto id = selected_entry();
    if (!id) return;
    if (!ask_user(this, ENTRY_TITLE, QStringLiteral("Supprimer l'écriture n°%1 ?").arg(*id)))
        return;
    // An exception here skips the refresh and the message, so the status line does not announce a
    // deletion that failed.
    service::EntryDeletion(shell_.service()).delete_entry(*id);
    shell_.refresh_all();
    refresh_entries();
    say(QStringLiteral("Écriture n°%1 supprimée.").arg(*id));
}

void JournalScreen::open_selected() {
    const auto id = selected_entry();
    if (!id) return;
    // Both sides are optional; id holds a value here, so an entry without one cannot match.
    for (const auto& entry : entries_)
        if (entry.id == id) return show_entry_detail(this, shell_, entry);
}

void JournalScreen::import_batch() {
    // The dialog refreshes the screens itself after a successful import.
    BatchImportDialog dialog(shell_, this);
    dialog.exec();
}

}  // namespace ledrino::ui

namespace ledrino::ui {

// ---------------------------------------------------------------------------
// Consistency checks and recurring templates

void JournalScreen::refresh_recurring() {
    // The selection is kept by name, and copied now because clear() deletes the items.
    const QString kept = recurring_->currentItem() ? recurring_->currentItem()->text() : QString();
    recurring_->clear();
    for (const auto& t : service::AssistedEntries(shell_.service()).recurring_templates()) {
        auto* item = new QListWidgetItem(qs(t.name), recurring_);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(t.id));
        item->setToolTip(qs(t.journal_code) + QStringLiteral(" · ") +
                         qs(t.description.empty() ? t.name : t.description));
        if (item->text() == kept) recurring_->setCurrentItem(item);
    }
    const bool any = recurring_->count() > 0;
    if (!any) {
        // This line only informs: without flags it cannot be chosen, and selected_template() tests
        // for that in case it is the current item.
        auto* none = new QListWidgetItem(QStringLiteral("(aucun modèle enregistré)"), recurring_);
        none->setFlags(Qt::NoItemFlags);
    } else if (!recurring_->currentItem()) {
        // The former selection has gone or there was none, so the first template is taken.
        recurring_->setCurrentRow(0);
    }
    recurring_->setEnabled(any);
    for (QPushButton* b : {load_recurring_, post_recurring_, delete_recurring_})
        b->setProperty("hasTemplates", any);
    // post_recurring_ and delete_recurring_ have a gate and get only the property here; this
    // button has none and is enabled directly.
    load_recurring_->setEnabled(any);
}

std::optional<std::int64_t> JournalScreen::selected_template() const {
    const QListWidgetItem* item = recurring_->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

void JournalScreen::load_recurring() {
    const auto id = selected_template();
    if (!id) return;
    service::AssistedEntries assisted(shell_.service());
    const auto stored = assisted.recurring_lines(*id);
    // Replaces the lines typed so far; the date and the reference stay.
    lines_ = assisted.recurring_entry_lines(*id);
    // Lines are kept in the book's currency.
    currency_->setCurrentIndex(std::max(0, currency_->findData(qs(central()))));
    // setCurrentIndex() does not emit activated, so this call is what puts the rate back to 1 and
    // locks its field.
    currency_chosen();
    // A template without a journal goes to "OD". A code missing from the list leaves the journal
    // as it was.
    if (const int at =
            journal_->findData(qs(stored.journal_code.empty() ? "OD" : stored.journal_code));
        at >= 0)
        journal_->setCurrentIndex(at);
    // The name steps in because save_entry() refuses an empty description.
    description_->setText(qs(stored.description.empty() ? stored.name : stored.description));
    refresh_pending();
    say(QStringLiteral("Modèle « %1 » chargé : vérifiez les lignes, puis enregistrez.")
            .arg(qs(stored.name)));
    account_->setFocus(Qt::OtherFocusReason);
}

void JournalScreen::post_recurring() {
    const auto id = selected_template();
    if (!id) return;
    const auto date = domain::parse_iso_date(domain::trim(utf8(date_->text())));
    if (!date) {
        tell_user(this, ENTRY_TITLE, QStringLiteral("Date invalide (AAAA-MM-JJ)."), true);
        date_->setFocus();
        return;
    }
    // The lines come from the stored template. Of the form, only the date and the reference are
    // used, and an entry being typed there is left alone.
    const std::int64_t posted =
        service::AssistedEntries(shell_.service())
            .post_recurring(*id, *date, domain::trim(utf8(reference_->text())));
    shell_.refresh_all();
    refresh_entries();
    say(QStringLiteral("Écriture n°%1 comptabilisée depuis le modèle.").arg(posted));
}

void JournalScreen::save_recurring() {
    if (lines_.size() < 2) {
        tell_user(this, QStringLiteral("Modèles récurrents"),
                  QStringLiteral("Ajoutez d'abord les lignes de l'écriture."), true);
        return;
    }
    const auto name = ask_user_text(this, QStringLiteral("Modèles récurrents"),
                                    QStringLiteral("Nom du modèle :"));
    if (!name) return;
    // A template is kept in the book's currency, as the entry would be posted.
    std::vector<domain::EntryLine> lines =
        labelled_lines(lines_, domain::trim(utf8(description_->text())));
    if (chosen_currency() != central()) {
        const auto rate = typed_amount(utf8(rate_->text()));
        // Zero is refused with the rest, which covers an empty field.
        if (!rate || rate->sign() <= 0) {
            tell_user(this, ENTRY_TITLE, QStringLiteral("Taux de change invalide."), true);
            return;
        }
        // lines is a copy made by labelled_lines(), so the form keeps its amounts in the currency
        // chosen.
        lines = domain::convert_lines_at_rate(lines, *rate);
    }
    service::AssistedEntries(shell_.service())
        .save_recurring(utf8(*name), chosen_journal(), domain::trim(utf8(description_->text())),
                        lines);
    refresh_recurring();
    say(QStringLiteral("Modèle « %1 » enregistré.").arg(name->trimmed()));
}

void JournalScreen::delete_recurring() {
    const auto id = selected_template();
    if (!id) return;
    // Taken before refresh_recurring() deletes the item; the question and the final message both
    // use it.
    const QString name = recurring_->currentItem()->text();
    if (!ask_user(this, QStringLiteral("Modèles récurrents"),
                  QStringLiteral("Supprimer le modèle « %1 » ?").arg(name)))
        return;
    service::AssistedEntries(shell_.service()).delete_recurring(*id);
    refresh_recurring();
    say(QStringLiteral("Modèle « %1 » supprimé.").arg(name));
}

void JournalScreen::show_checks() {
    // Read once, so that the title, the check and the later search use the same year.
    const int year = shell_.year();
    const auto flagged = service::AssistedEntries(shell_.service()).ledger_anomalies(year);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Contrôles — anomalies %1").arg(year));
    dialog.resize(820, 460);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(make_label(QStringLiteral("Contrôles de cohérence — exercice %1").arg(year),
                                 "subtitle", &dialog));
    auto* summary = make_label(
        flagged.empty() ? QStringLiteral("✓ Aucune anomalie détectée.")
                        : QStringLiteral("%1 écriture(s) signalée(s) — double-cliquez pour ouvrir.")
                              .arg(flagged.size()),
        flagged.empty() ? "ok" : "warn", &dialog);
    summary->setObjectName(QStringLiteral("checksSummary"));
    layout->addWidget(summary);
    auto* model = new RowsModel({{QStringLiteral("N°"), CellKind::Code},
                                 {QStringLiteral("Date"), CellKind::Text},
                                 {QStringLiteral("Libellé"), CellKind::Text},
                                 {QStringLiteral("Anomalies"), CellKind::Text}},
                                &dialog);
    std::vector<RowsModel::Row> rows;
    for (const auto& f : flagged) {
        QStringList messages;
        for (const auto& flag : f.flags) messages << qs(flag.message);
        rows.push_back(
            {.cells = {RowsModel::text(f.number.empty() ? QString::number(f.id) : qs(f.number)),
                       RowsModel::text(qs(f.date)), RowsModel::text(qs(f.description)),
                       RowsModel::text(messages.join(QStringLiteral(" · ")))},
             .key = QVariant::fromValue<qlonglong>(f.id)});
    }
    model->set_rows(std::move(rows));
    QTableView* table = make_table(&dialog);
    table->setObjectName(QStringLiteral("checksTable"));
    table->setModel(model);
    fit_columns(table, 3);
    table->setVisible(!flagged.empty());
    layout->addWidget(table, 1);
    // model, year and dialog are captured by reference; they are still alive when the handler runs
    // because exec() blocks below.
    connect(table, &QTableView::activated, &dialog, [&](const QModelIndex& index) {
        const RowsModel::Row* row = model->row_at(index.row());
        if (!row) return;
        const std::int64_t id = row->key.toLongLong();
        // A flagged row carries an id and texts, not the entry, so the year's entries are asked
        // for again at each opening; if the id is no longer among them, nothing opens.
        for (const auto& entry : shell_.service().entries(year))
            if (entry.id == id) return show_entry_detail(&dialog, shell_, entry);
    });
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Points to a local, so it is set only while the dialog runs and goes back to null before the
    // dialog is destroyed.
    checks_dialog_ = &dialog;
    dialog.exec();
    checks_dialog_ = nullptr;
}

}  // namespace ledrino::ui
