/*
 * Lets the user reconcile a treasury account: statement lines on one side, the account's entries
 * on the other, the balances compared above. load_account() reads both sides into statement_lines_
 * and book_lines_, fills the tables in the same order, then calls compute(), which rebuilds
 * reconciliation_ from the account, balance and date fields. The actions look up the selected
 * table rows in those vectors, hand line ids to service::Bank and reload. refresh() has to fill
 * the date and the account list before it calls load_account(), which depends on both.
 */
#include "ui/rappro/rappro_screen.hpp"

#include <set>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "domain/till_amount.hpp"
#include "service/bank.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/rappro/csv_mapping_dialog.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace bank = domain::bank;

namespace {

// A status other than MATCHED or BOOKED falls through to the last text, so a status added to the
// domain would show as still to be booked until it gets a case here.
QString state_of(const bank::StoredStatementLine& line) {
    if (line.status == bank::MATCHED) return QStringLiteral("rapproché");
    if (line.status == bank::BOOKED) return QStringLiteral("comptabilisé");
    return QStringLiteral("à comptabiliser");
}

// The missing statement is tested first, so an account without one is never shown as reconciled or
// in difference. With a statement, not reconciled and 3 unpointed movements, the text is "écart ·
// 3 à pointer".
QString overview_state(const service::AccountReconciliationSummary& s) {
    if (!s.statement) return QStringLiteral("sans relevé");
    if (s.reconciled) return QStringLiteral("✓ rapproché");
    return QStringLiteral("écart · %1 à pointer").arg(s.unpointed);
}

// A typed balance: the till's strict reading, with a leading minus for an overdraft.
std::optional<std::int64_t> typed_balance(std::string_view text) {
    std::string_view t = domain::trim_view(text);
    // The sign is taken off before parsing and put back afterwards, so "-12,50" gives the negated
    // reading of "12,50". When parse_amount() finds no amount the result is empty rather than
    // zero, which lets compute() tell an unreadable balance from a nil one.
    const bool negative = t.starts_with('-');
    if (negative) t.remove_prefix(1);
    const auto minor = domain::till::parse_amount(t);
    if (!minor) return std::nullopt;
    return negative ? -*minor : *minor;
}

// The set gives the rows in ascending order whatever order they were clicked in, without
// duplicates. An empty selection gives an empty set, which callers must test before they use
// *begin().
std::set<int> selected_rows(const QTableView* table) {
    std::set<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.insert(index.row());
    return rows;
}

}  // namespace

// Builds the widgets from top to bottom and connects the signals at the end, so that building
// cannot start a load. No account data is read here: the list and the tables stay empty until
// refresh() runs.
RapproScreen::RapproScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    bank_ = std::make_shared<service::Bank>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Rapprochement bancaire"),
                     QStringLiteral("Relevé de la banque et écritures du compte, pointés ensemble"),
                     this);

    // The account and its import on one row, the statement's balance and date on the next,
    // so that the screen fits the smallest window.
    auto* tools = new QHBoxLayout();
    account_ = new QComboBox(this);
    account_->setMinimumWidth(260);
    account_->setMaximumWidth(520);
    import_ = new QPushButton(QStringLiteral("Importer un relevé…"), this);
    import_->setProperty("role", "primary");
    tools->addWidget(account_, 1);
    tools->addWidget(import_);
    tools->addStretch(1);
    layout->addLayout(tools);
    auto* statement_row = new QHBoxLayout();
    balance_ = new QLineEdit(this);
    balance_->setPlaceholderText(QStringLiteral("Solde du relevé"));
    balance_->setMaximumWidth(180);
    date_ = new QLineEdit(this);
    date_->setPlaceholderText(QStringLiteral("AAAA-MM-JJ"));
    date_->setMaximumWidth(120);
    save_ = new QPushButton(QStringLiteral("Enregistrer le rapprochement"), this);
    statement_row->addWidget(new QLabel(QStringLiteral("Solde relevé"), this));
    statement_row->addWidget(balance_);
    statement_row->addWidget(new QLabel(QStringLiteral("au"), this));
    statement_row->addWidget(date_);
    statement_row->addWidget(save_);
    statement_row->addStretch(1);
    layout->addLayout(statement_row);

    summary_ = make_label(QString(), "ok", this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    status_ = make_label(QString(), "ok", this);
    layout->addWidget(status_);

    auto* sides = new QHBoxLayout();
    auto* statement_side = new QVBoxLayout();
    statement_side->addWidget(make_label(QStringLiteral("Relevé de la banque"), "muted", this));
    statement_model_ = new RowsModel({{QStringLiteral("Date"), CellKind::Text},
                                      {QStringLiteral("Libellé"), CellKind::Text},
                                      {QStringLiteral("Montant"), CellKind::Amount},
                                      {QStringLiteral("État"), CellKind::Text}},
                                     this);
    // The number is the zero-based place of "Montant" in the columns just above and must move with
    // it; in the entries table the amount is column 3.
    statement_model_->set_signed_colours(2, true);
    statement_table_ = make_table(this);
    statement_table_->setModel(statement_model_);
    statement_side->addWidget(statement_table_, 1);
    auto* booking = new QHBoxLayout();
    booking->addWidget(new QLabel(QStringLiteral("Contrepartie"), this));
    counterpart_ = new QLineEdit(this);
    counterpart_->setMaximumWidth(120);
    counterpart_->setPlaceholderText(QStringLiteral("Compte"));
    book_ = new QPushButton(QStringLiteral("Comptabiliser la ligne"), this);
    booking->addWidget(counterpart_);
    booking->addWidget(book_);
    booking->addStretch(1);
    statement_side->addLayout(booking);

    auto* book_side = new QVBoxLayout();
    book_side->addWidget(make_label(QStringLiteral("Écritures du compte"), "muted", this));
    book_model_ = new RowsModel({{QStringLiteral("Date"), CellKind::Text},
                                 {QStringLiteral("Jrnl"), CellKind::Code},
                                 {QStringLiteral("Libellé"), CellKind::Text},
                                 {QStringLiteral("Montant"), CellKind::Amount},
                                 {QStringLiteral("Pointé"), CellKind::Text}},
                                this);
    book_model_->set_signed_colours(3, true);
    book_table_ = make_table(this);
    book_table_->setModel(book_model_);
    // Several entries can be pointed in one go, for instance when one bank movement covers several
    // of them.
    book_table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    book_side->addWidget(book_table_, 1);
    auto* pointing = new QHBoxLayout();
    point_ = new QPushButton(QStringLiteral("Pointer"), this);
    unpoint_ = new QPushButton(QStringLiteral("Dépointer"), this);
    pointing->addWidget(point_);
    pointing->addWidget(unpoint_);
    pointing->addStretch(1);
    book_side->addLayout(pointing);

    sides->addLayout(statement_side, 1);
    sides->addSpacing(12);
    sides->addLayout(book_side, 1);
    layout->addLayout(sides, 1);

    for (QPushButton* b : {import_, save_, book_, point_, unpoint_}) click_on_enter(b);
    // Each slot here runs inside run_guarded(), because an exception must not escape from a slot
    // into Qt's event loop.
    connect(account_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { load_account(); }); });
    connect(import_, &QPushButton::clicked, this, [this] { run_guarded([&] { choose_file(); }); });
    // A new balance changes only the comparison, so nothing is read again from the account. A new
    // date goes through load_account() instead, since the entries are fetched up to a given date
    // argument.
    connect(balance_, &QLineEdit::editingFinished, this,
            [this] { run_guarded([&] { compute(); }); });
    connect(date_, &QLineEdit::editingFinished, this,
            [this] { run_guarded([&] { load_account(); }); });
    // setModel() gives the view a new selection model, so this connection must come after it; a
    // later setModel() would silently lose it.
    connect(statement_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { run_guarded([&] { statement_selection_changed(); }); });
    connect(book_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { book_selected_line(); }); });
    connect(counterpart_, &QLineEdit::returnPressed, this,
            [this] { run_guarded([&] { book_selected_line(); }); });
    connect(point_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { point_selection(true); }); });
    connect(unpoint_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { point_selection(false); }); });
    connect(save_, &QPushButton::clicked, this, [this] { run_guarded([&] { save(); }); });
}

// Gives an empty string when the list has no current item, which the other methods take to mean
// that there is no treasury account.
std::string RapproScreen::account() const {
    return utf8(account_->currentData().toString());
}

// Rebuilds the account list with each account's state at the chosen date, keeps the current
// account selected if it still exists, and reloads both sides.
void RapproScreen::refresh() {
    const QString current = account_->currentData().toString();
    // Today is filled in only when the field is empty, so a date typed by the user survives each
    // refresh. It comes first because the overview below is asked for at that date.
    if (date_->text().isEmpty()) date_->setText(qs(domain::iso_date(shell_.service().today())));
    std::map<std::string, QString> states;
    for (const auto& s :
         bank_->reconciliation_overview(domain::parse_iso_date(utf8(date_->text())))) {
        states[s.code] = overview_state(s);
    }
    // clear(), addItem() and setCurrentIndex() would each emit currentIndexChanged and start a
    // load on a half-built list. The block lasts to the end of the method, which is why
    // load_account() is called explicitly below.
    QSignalBlocker block(account_);
    account_->clear();
    for (const auto& [code, name] : bank_->bank_accounts()) {
        const auto state = states.find(code);
        // The three-argument arg() replaces its markers in one pass, so a "%1" inside an account
        // name stays as written. An account missing from the overview is listed without a state.
        account_->addItem(
            QStringLiteral("%1 — %2%3")
                .arg(qs(code), qs(name),
                     state == states.end() ? QString()
                                           : QStringLiteral("   (%1)").arg(state->second)),
            qs(code));
    }
    const int found = account_->findData(current);
    // Falls back to the first account when the former one is gone or none was selected yet. On an
    // empty list the index stays at -1 and account() is empty.
    account_->setCurrentIndex(found >= 0 ? found : 0);
    load_account();
}

// Reads both sides again, fills the two tables and ends with compute() and the booking controls.
// With no account both vectors are empty and the tables are cleared; with an unreadable date it
// stops before changing anything but the status line.
void RapproScreen::load_account() {
    const std::string code = account();
    const std::optional<domain::Date> date =
        domain::parse_iso_date(domain::trim(utf8(date_->text())));
    if (!date) {
        say(QStringLiteral("Date d'arrêté invalide : format attendu AAAA-MM-JJ."), true);
        return;
    }
    statement_lines_ =
        code.empty() ? std::vector<bank::StoredStatementLine>{} : bank_->statement_lines(code);
    book_lines_ = code.empty() ? std::vector<bank::BankLine>{} : bank_->bank_lines(code, *date);
    const std::string currency =
        code.empty() ? shell_.service().currency() : bank_->statement_currency(code);
    const Amounts money(currency);

    // Row i of the table must stay statement_lines_[i], since the selection is turned back into a
    // line by its row number. Sorting or filtering one without the other would make the actions
    // hit the wrong line.
    std::vector<RowsModel::Row> rows;
    rows.reserve(statement_lines_.size());
    for (const auto& line : statement_lines_) {
        rows.push_back({.cells = {RowsModel::text(qs(domain::iso_date(line.op_date))),
                                  RowsModel::text(qs(line.label)), money.cell(line.amount),
                                  RowsModel::text(state_of(line))},
                        .muted = line.status != bank::UNMATCHED,
                        .key = QVariant::fromValue<qlonglong>(line.id)});
    }
    statement_model_->set_rows(std::move(rows));
    fit_columns(statement_table_, 1);

    // The vector was moved from above, so clear() is needed to bring it back to a known empty
    // state before it is reused.
    rows.clear();
    rows.reserve(book_lines_.size());
    for (const auto& line : book_lines_) {
        rows.push_back({.cells = {RowsModel::text(qs(domain::iso_date(line.entry_date))),
                                  RowsModel::text(qs(line.journal_code)),
                                  RowsModel::text(qs(line.description)),
                                  money.cell(bank_->net_in(line, currency)),
                                  RowsModel::text(line.pointe ? QStringLiteral("✓") : QString())},
                        .muted = line.pointe,
                        .key = QVariant::fromValue<qlonglong>(line.line_id)});
    }
    book_model_->set_rows(std::move(rows));
    fit_columns(book_table_, 2);

    // Only an empty field is filled, so a balance typed by hand or set by an import is not
    // overwritten. It has to happen before compute(), which reads the field.
    if (balance_->text().trimmed().isEmpty() && !code.empty()) {
        if (const auto closing = bank_->statement_closing(code))
            balance_->setText(money.text(*closing));
    }
    compute();
    // Called directly rather than left to the selection signal, because the booking controls must
    // match the new rows even if the table reports no change.
    statement_selection_changed();
}

void RapproScreen::compute() {
    const std::string code = account();
    // Dropped before any early return, so that save() can never store a result worked out from
    // earlier field values. From here on, an empty reconciliation_ means that the account, the
    // date or the balance is missing or unreadable.
    reconciliation_.reset();
    if (code.empty()) {
        summary_->setText(QStringLiteral("Aucun compte de trésorerie (classe 5) dans le plan."));
        return;
    }
    const std::optional<domain::Date> date =
        domain::parse_iso_date(domain::trim(utf8(date_->text())));
    const std::optional<std::int64_t> balance = typed_balance(utf8(balance_->text()));
    if (!date || !balance) {
        summary_->setText(QStringLiteral(
            "Saisissez le solde du relevé et sa date pour obtenir l'état de rapprochement."));
        return;
    }
    reconciliation_ = bank_->reconciliation(code, *balance, *date);
    // Amounts are formatted in the currency of the result, which is also shown in brackets at the
    // end of the summary.
    const Amounts money(reconciliation_->currency);
    const QString verdict =
        reconciliation_->is_reconciled()
            ? QStringLiteral("✓ rapproché")
            : QStringLiteral("écart %1").arg(money.text(reconciliation_->ecart()));
    summary_->setText(
        QStringLiteral(
            "Solde comptable %1    Solde relevé %2    Mouvements non pointés %3    →  %4  (%5)")
            .arg(money.text(reconciliation_->book_balance),
                 money.text(reconciliation_->statement_balance),
                 money.text(reconciliation_->unpointed_net()), verdict,
                 qs(reconciliation_->currency)));
    // Setting the property does not restyle a widget that is already shown, hence the repolish()
    // that follows.
    summary_->setProperty("role", reconciliation_->is_reconciled() ? "ok" : "warn");
    repolish(summary_);
}

void RapproScreen::statement_selection_changed() {
    const std::set<int> rows = selected_rows(statement_table_);
    // The order of the tests matters: the size is checked before begin() is read, and the bound
    // before the vector is indexed. Only a single unmatched line can be booked, so one that is
    // already matched or booked leaves the controls disabled.
    const bool one_to_book =
        rows.size() == 1 && *rows.begin() < static_cast<int>(statement_lines_.size()) &&
        statement_lines_[static_cast<std::size_t>(*rows.begin())].status == bank::UNMATCHED;
    book_->setEnabled(one_to_book);
    counterpart_->setEnabled(one_to_book);
    if (one_to_book) {
        // The suggestion is drawn from the line's label and replaces whatever the field held, so
        // an account typed for the previous line is not carried over to this one.
        counterpart_->setText(qs(bank_->suggest_counterpart(
            statement_lines_[static_cast<std::size_t>(*rows.begin())].label)));
    }
}

void RapproScreen::choose_file() {
    if (account().empty())
        return say(QStringLiteral("Choisissez d'abord le compte de trésorerie."), true);
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Relevé bancaire (CSV · OFX · MT940)"), QString(),
        QStringLiteral("Relevés bancaires (*.csv *.txt *.ofx *.qfx *.sta *.mt940 *.940);;Tous les "
                       "fichiers (*)"));
    // The path is empty when the user cancels, which is no error and leaves the status line as it
    // was.
    if (chosen.isEmpty()) return;
    import_file(std::filesystem::path(chosen.toStdString()));
}

// Imports a statement into the current account, matches it, and reports the counts in one status
// message. It checks the account itself, so it does not depend on choose_file() having done so.
void RapproScreen::import_file(const std::filesystem::path& file) {
    const std::string code = account();
    if (code.empty())
        return say(QStringLiteral("Choisissez d'abord le compte de trésorerie."), true);
    service::StatementImportOptions options;
    try {
        // Only a CSV file needs the user to describe its columns and currency. For the other
        // formats both options keep their defaults and no dialog appears.
        if (importers::statement_format(file) == importers::StatementFormat::Csv) {
            CsvMappingDialog dialog(bank_->csv_profile(code), bank_->statement_currency(code),
                                    this);
            if (dialog.exec() != QDialog::Accepted) return;
            options.mapping = dialog.mapping();
            options.currency = dialog.currency();
            // Saved before the import, so the confirmed columns are there for the next attempt
            // even if this import fails. Cancelling the dialog returns earlier and saves nothing.
            bank_->save_csv_profile(code, *options.mapping);
        }
        const service::StatementImportSummary s = bank_->import_and_match(code, file, options);
        // Zero lines parsed is treated as an unreadable file. It differs from a file whose lines
        // were all duplicates, where lines were parsed and the message below reports them as
        // ignored.
        if (s.parsed == 0) {
            say(QStringLiteral("Fichier de relevé illisible ou format non reconnu : aucune ligne "
                               "n'a pu être lue. "
                               "Vérifiez qu'il s'agit bien du relevé exporté par votre banque "
                               "(CSV, OFX ou MT940)."),
                true);
            return load_account();
        }
        QStringList parts;
        QString first = QStringLiteral("%1 ligne(s) importée(s)").arg(s.inserted);
        if (s.skipped) first += QStringLiteral(", %1 doublon(s) ignoré(s)").arg(s.skipped);
        parts << first << QStringLiteral("✓ %1 rapprochée(s) automatiquement").arg(s.matched)
              << QStringLiteral("• %1 à comptabiliser (frais, agios…)").arg(s.to_book)
              << QStringLiteral("• %1 mouvement(s) en circulation").arg(s.outstanding);
        // The closing balance replaces the field even if it was filled, and must be set before
        // refresh(): load_account() then finds the field filled, keeps it, and compares against
        // the new balance.
        if (s.closing) {
            balance_->setText(Amounts(s.currency).text(*s.closing));
            parts << QStringLiteral("Solde du relevé pré-rempli.");
        }
        QString text = parts.join(QStringLiteral("   "));
        if (s.unread) {
            QStringList reasons;
            for (const auto& r : s.unread_reasons) reasons << qs(r);
            // The reasons are inserted by the last arg(), so a percent sign in them is not taken
            // for a marker. With 2 unread lines and no reasons, "%2" becomes empty and the
            // sentence ends right after "importées".
            text += QStringLiteral(
                        "\n⚠ %1 ligne(s) du fichier n'ont pas pu être lues et n'ont PAS été "
                        "importées%2.")
                        .arg(s.unread)
                        .arg(reasons.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; "))));
        }
        refresh();
        // Comes after refresh(), which can write to the same status line when the date is invalid.
        // Lines left unread show the message as an error even though the others were imported.
        say(text, s.unread > 0);
        shell_.refresh_all();
    } catch (const domain::ValueError& error) {
        // Only a ValueError becomes a status message, so its text must be fit for the user to
        // read. Other exceptions leave this method.
        say(qs(error.what()), true);
    }
}

// Serves both the button and the Enter key in the counterpart field. The selection is read again
// here rather than remembered from the last change, and exactly one row is required.
void RapproScreen::book_selected_line() {
    const std::set<int> rows = selected_rows(statement_table_);
    if (rows.size() != 1 || *rows.begin() >= static_cast<int>(statement_lines_.size())) {
        return say(QStringLiteral("Sélectionnez la ligne du relevé à comptabiliser."), true);
    }
    // This reference points into statement_lines_, which refresh() replaces, so it must not be
    // used after the reload below.
    const auto& line = statement_lines_[static_cast<std::size_t>(*rows.begin())];
    const std::string counterpart = domain::trim(utf8(counterpart_->text()));
    if (counterpart.empty())
        return say(QStringLiteral("Indiquez le compte de contrepartie."), true);
    std::int64_t entry = 0;
    try {
        // On a ValueError the method returns before any reload, so the selection and the typed
        // counterpart stay in place for another try.
        entry = bank_->book_statement_line(line.id, counterpart, account());
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    refresh();
    say(QStringLiteral("Ligne comptabilisée (écriture n°%1) et pointée.").arg(entry), false);
    shell_.refresh_all();
}

// Points or unpoints every selected entry with one call to the service. Table rows are turned into
// line ids first: rows 0 and 3 become the line_id of book_lines_[0] and of book_lines_[3].
void RapproScreen::point_selection(bool pointe) {
    std::vector<std::int64_t> ids;
    for (int row : selected_rows(book_table_)) {
        if (row >= 0 && row < static_cast<int>(book_lines_.size()))
            ids.push_back(book_lines_[static_cast<std::size_t>(row)].line_id);
    }
    if (ids.empty()) return say(QStringLiteral("Sélectionnez des écritures du compte."), true);
    bank_->set_pointe(ids, pointe);
    // The ids were copied out of book_lines_, so their count is still valid for the message after
    // this reload has replaced the vector.
    load_account();
    say(pointe ? QStringLiteral("%1 ligne(s) pointée(s).").arg(ids.size())
               : QStringLiteral("%1 ligne(s) dépointée(s).").arg(ids.size()),
        false);
}

void RapproScreen::save() {
    // Recomputed from the fields as they stand now, so what is stored matches what the summary
    // shows. A missing account, date or balance leaves no result and nothing is saved.
    compute();
    if (!reconciliation_)
        return say(QStringLiteral("Saisissez le solde du relevé et sa date."), true);
    const std::int64_t id = bank_->save_reconciliation(*reconciliation_);
    const Amounts money(reconciliation_->currency);
    // The message is built before refresh(), which runs compute() again and replaces
    // reconciliation_. A remaining difference does not prevent saving; it is only stated in the
    // message.
    say(QStringLiteral("Rapprochement enregistré (n°%1) — %2.")
            .arg(id)
            .arg(reconciliation_->is_reconciled()
                     ? QStringLiteral("équilibré ✓")
                     : QStringLiteral("avec écart %1").arg(money.text(reconciliation_->ecart()))),
        false);
    // Needed for the account list, whose state texts are rebuilt only by refresh().
    refresh();
}

void RapproScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

}  // namespace ledrino::ui
