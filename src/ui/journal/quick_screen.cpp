/*
 * Turns a chosen operation template and a few typed values into a journal entry that is submitted
 * through the write queue service. Choosing a row in the list calls choose, which rebuilds the
 * input grid from the template's fields and records the widgets by field name in inputs_. The
 * other methods find the widgets through that map, and post reads them back into template
 * parameters. key_ names the operation on show and is empty until one is chosen. refresh has to
 * run once after construction, since it loads the accounts, the currencies and the date; later
 * calls keep what is being typed.
 */
#include "ui/journal/quick_screen.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/operation_templates.hpp"
#include "domain/text.hpp"
#include "service/assisted_entries.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/queued_writes.hpp"
#include "service/report_service.hpp"
#include "service/tax_tables.hpp"
#include "service/tiers.hpp"
#include "ui/brand.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/journal/account_field.hpp"
#include "ui/journal/entry_form_rules.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

namespace {

const QString TITLE = QStringLiteral("Saisie guidée");

// Turns a fraction into a French percentage: 0.055 times 100 gives 5.5, the point becomes a comma,
// and the result reads "5,5 %".
QString percent(const domain::Decimal& rate) {
    std::string text = (rate * domain::Decimal(100)).normalized().to_string();
    for (char& c : text)
        if (c == '.') c = ',';
    return qs(text) + QStringLiteral(" %");
}

}  // namespace

QuickScreen::QuickScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 14, 22, 14);
    layout->setSpacing(8);
    add_screen_title(layout, TITLE,
                     QStringLiteral("Une opération courante en un montant : l'écriture équilibrée "
                                    "est construite pour vous"),
                     this);

    auto* body = new QHBoxLayout();
    operations_ = new QListWidget(this);
    operations_->setObjectName(QStringLiteral("quickOperations"));
    operations_->setFixedWidth(200);
    operations_->setSpacing(2);
    for (const auto& op : service::AssistedEntries(shell_.service()).templates()) {
        auto* item = new QListWidgetItem(qs(op.label), operations_);
        item->setData(Qt::UserRole, qs(op.key));
        item->setToolTip(QStringLiteral("Journal ") + qs(op.journal));
    }
    body->addWidget(operations_);
    // The form must exist before an operation is selected, because choose writes into title_,
    // help_ and grid_ and starts its tab chain at rate_.
    body->addWidget(build_form(), 1);
    layout->addLayout(body, 1);

    connect(operations_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item, and item(-1) would give a null pointer.
        if (row < 0) return;
        run_guarded([&] { choose(utf8(operations_->item(row)->data(Qt::UserRole).toString())); });
    });
    // Enter on an operation goes to its first input.
    connect(operations_, &QListWidget::itemActivated, this, [this] {
        if (key_.empty()) return;
        if (QWidget* first =
                field(std::string(domain::operation_template(key_).fields.front().name)))
            first->setFocus(Qt::TabFocusReason);
    });
    // Qt has separate codes for the main Return key and the keypad's Enter, so each needs its own
    // shortcut. The context limits them to moments when the focus is inside this screen.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { run_guarded([&] { post(); }); });
    }
    // Selecting the first row emits currentRowChanged, which builds the first form, so this must
    // come after the connection above. The account list is still empty then, and refresh fills it
    // later.
    operations_->setCurrentRow(0);
}

// The child widgets are deleted by the base class destructor, after inputs_ and the other members
// have gone. Cutting their connections here, while the object is whole, keeps a late
// editingFinished from running a lambda on it.
QuickScreen::~QuickScreen() {
    // Fields losing the focus while the window goes must not reach a screen
    // that is half gone.
    for (QWidget* child : findChildren<QWidget*>()) child->disconnect(this);
}

// Builds the part of the form that stays the same for all operations. fields_ and its grid are
// left empty here, and choose fills them for the operation at hand.
QWidget* QuickScreen::build_form() {
    QFrame* card = make_card(QString(), this);
    QVBoxLayout* box = card_layout(card);
    box->setSpacing(8);
    title_ = make_label(QString(), "subtitle", card);
    box->addWidget(title_);
    help_ = make_label(QString(), "muted", card);
    help_->setWordWrap(true);
    box->addWidget(help_);

    auto* head = new QGridLayout();
    head->setHorizontalSpacing(8);
    date_ = new QLineEdit(card);
    date_->setObjectName(QStringLiteral("quickDate"));
    date_->setPlaceholderText(QStringLiteral("AAAA-MM-JJ"));
    reference_ = new QLineEdit(card);
    reference_->setPlaceholderText(QStringLiteral("Pièce (réf.)"));
    currency_ = new QComboBox(card);
    rate_caption_ = make_label(QStringLiteral("Taux"), "muted", card);
    rate_ = new QLineEdit(card);
    head->addWidget(make_label(QStringLiteral("Date"), "muted", card), 0, 0);
    head->addWidget(date_, 0, 1);
    head->addWidget(make_label(QStringLiteral("Pièce (réf.)"), "muted", card), 0, 2);
    head->addWidget(reference_, 0, 3);
    head->addWidget(make_label(QStringLiteral("Devise"), "muted", card), 1, 0);
    head->addWidget(currency_, 1, 1);
    head->addWidget(rate_caption_, 1, 2);
    head->addWidget(rate_, 1, 3);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);
    box->addLayout(head);
    vat_ = make_label(QString(), "muted", card);
    box->addWidget(vat_);

    fields_ = new QWidget(card);
    grid_ = new QGridLayout(fields_);
    grid_->setContentsMargins(0, 6, 0, 0);
    grid_->setVerticalSpacing(8);
    grid_->setHorizontalSpacing(14);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    box->addWidget(fields_);
    box->addStretch(1);

    auto* foot = new QHBoxLayout();
    status_ = make_label(QString(), "ok", card);
    status_->setWordWrap(true);
    post_ = new QPushButton(QStringLiteral("Comptabiliser"), card);
    post_->setProperty("role", "primary");
    post_->setToolTip(QStringLiteral("Ctrl+Entrée"));
    set_gate(post_, Gate::Posting);
    click_on_enter(post_);
    foot->addWidget(status_, 1);
    foot->addWidget(post_, 0, Qt::AlignBottom);
    box->addLayout(foot);

    connect(post_, &QPushButton::clicked, this, [this] { run_guarded([&] { post(); }); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so refresh
    // can refill the box without overwriting a typed rate.
    connect(currency_, &QComboBox::activated, this,
            [this] { run_guarded([&] { currency_chosen(); }); });
    connect(date_, &QLineEdit::editingFinished, this,
            [this] { run_guarded([&] { show_vat_rate(); }); });
    for (QLineEdit* field : {date_, reference_, rate_})
        connect(field, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    return card;
}

// Gives null for a name the current form doesn't have. Callers can pass that straight to
// qobject_cast, which turns null into null. The pointer is good until the next choose, which
// discards the widgets.
QWidget* QuickScreen::field(const std::string& name) const {
    const auto it = inputs_.find(name);
    return it == inputs_.end() ? nullptr : it->second;
}

bool QuickScreen::has_field(const char* name) const {
    return inputs_.count(name) != 0;
}

void QuickScreen::refresh() {
    accounts_ = service::ReportService(shell_.service()).chart_accounts();
    // The chosen code is read before clear() empties the box, then looked up in the new list to
    // restore the choice.
    const QString kept = currency_->currentData().toString();
    currency_->clear();
    for (const auto& currency : service::Currencies(shell_.service()).list())
        currency_->addItem(qs(currency.code), qs(currency.code));
    // With no currency listed, the service's own currency is offered so that the box is never left
    // empty.
    if (currency_->count() == 0)
        currency_->addItem(qs(shell_.service().currency()), qs(shell_.service().currency()));
    // findData gives -1 on the first call, or when the kept currency has left the list. The first
    // entry is then taken, and its rate replaces the one in the field.
    const int at = currency_->findData(kept);
    currency_->setCurrentIndex(at >= 0 ? at : 0);
    rate_caption_->setText(QStringLiteral("Taux → ") + qs(shell_.service().currency()));
    if (date_->text().isEmpty()) date_->setText(qs(domain::iso_date(shell_.service().today())));
    // A rate being typed survives a refresh; another currency brings its own.
    if (at < 0 || rate_->text().isEmpty()) currency_chosen();
    // What is being typed stays: only the lists of accounts follow the chart.
    if (inputs_.empty()) {
        if (!key_.empty()) choose(key_);
        return;
    }
    for (const auto& [name, input] : inputs_)
        if (auto* account = dynamic_cast<AccountField*>(input)) {
            // The text is saved and put back around set_accounts, so a half-typed account outlives
            // the change of list.
            const QString text = account->text();
            account->set_accounts(accounts_);
            account->setText(text);
        }
    show_vat_rate();
}

// Sets the rate that goes with the chosen currency, replacing whatever was typed. The central
// currency is worth 1 by definition, so its field is also disabled; another currency gets the rate
// found by the service and can be corrected by hand.
void QuickScreen::currency_chosen() {
    const std::string central = shell_.service().currency();
    std::string code = utf8(currency_->currentData().toString());
    if (code.empty()) code = central;
    const bool is_central = code == central;
    rate_->setEnabled(!is_central);
    rate_->setText(is_central
                       ? QStringLiteral("1")
                       : qs(rate_text(service::Currencies(shell_.service()).rate_for(code))));
}

// Shows the VAT rate in force on the typed date and rewrites the check box labels to match. A date
// that can't be parsed blanks the rate and leaves the labels as they were.
void QuickScreen::show_vat_rate() {
    const auto date = domain::parse_iso_date(domain::trim(utf8(date_->text())));
    if (!date) {
        vat_->setText(QString());
        return;
    }
    const domain::Decimal rate = service::TaxTables(shell_.service()).tva_rate(*date);
    vat_->setText(QStringLiteral("TVA en vigueur au %1 : %2")
                      .arg(qs(domain::iso_date(*date)), percent(rate)));
    // The labels that quote the rate follow it.
    service::AssistedEntries assisted(shell_.service());
    if (key_.empty()) return;
    // Each label is rebuilt from the template's own text, not from what the box shows, so a second
    // change of date starts again from the same wording.
    for (const auto& f : domain::operation_template(key_).fields)
        if (auto* box = qobject_cast<QCheckBox*>(field(std::string(f.name))))
            box->setText(literal_label(qs(assisted.field_label(f.label, *date))));
}

// Replaces the form with that of another operation. The order matters: typed amounts are collected
// while the old inputs are still in the map, the old cells are then removed, and show_vat_rate
// comes last because it reads both key_ and the new inputs.
void QuickScreen::choose(const std::string& key) {
    const domain::OperationTemplate& op = domain::operation_template(key);
    // What was typed in a field of the same name carries over to the next operation.
    std::map<std::string, QString> typed;
    // Only plain text inputs whose name starts with "montant" are remembered, such as
    // "montant_ht". rfind with position 0 is a starts-with test. Account fields are line edits
    // too, so they are excluded explicitly.
    for (const auto& [name, input] : inputs_)
        if (auto* line = qobject_cast<QLineEdit*>(input);
            line && !dynamic_cast<AccountField*>(input))
            if (name.rfind("montant", 0) == 0) typed[name] = line->text();
    // Must be computed before key_ changes. Choosing the same operation again gives a form with
    // its default values, without the carried amounts.
    const bool same = key == key_;
    key_ = key;
    title_->setText(qs(op.label) + QStringLiteral("  ·  journal ") + qs(op.journal));
    help_->setText(emoji_or(U'ⓘ', QStringLiteral("ℹ")) + QStringLiteral(" ") + qs(op.help));

    // takeAt passes ownership of the layout item to the caller, hence the delete. The widget isn't
    // destroyed with it: deleteLater waits for the event loop, and hide takes it off the form in
    // the meantime.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The map still points to widgets that are about to be deleted.
    inputs_.clear();

    QWidget* previous = rate_;
    int index = 0;
    for (const auto& f : op.fields) {
        // Fields fill two columns from left to right: the fifth one, index 4, lands in row 2,
        // column 0.
        const int row = index / 2;
        const int column = index % 2;
        ++index;
        auto* cell = new QWidget(fields_);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        grid_->addWidget(cell, row, column);
        QWidget* input = nullptr;
        const std::string name(f.name);
        if (f.kind == domain::FieldKind::Bool) {
            auto* box = new QCheckBox(literal_label(qs(f.label)), cell);
            box->setChecked(f.default_value == "1");
            input = box;
            stack->addStretch(1);
            stack->addWidget(box);
        } else {
            QLineEdit* line = nullptr;
            if (f.kind == domain::FieldKind::Account) {
                auto* account = new AccountField(cell);
                account->set_accounts(accounts_);
                account->show_account(std::string(f.default_value));
                connect(account, &QLineEdit::editingFinished, this,
                        [this, account] { run_guarded([&] { account_chosen(account); }); });
                connect(account, &QLineEdit::returnPressed, this, [this, account] {
                    account->take_pick();
                    focusNextChild();
                });
                line = account;
            } else {
                line = new QLineEdit(cell);
                line->setText(qs(f.default_value));
                if (f.kind == domain::FieldKind::Amount) {
                    line->setAlignment(Qt::AlignRight);
                    line->setPlaceholderText(QStringLiteral("0,00"));
                    // A carried amount wins over the template's default set just above, but only
                    // in a field of exactly the same name.
                    if (const auto kept = typed.find(name); kept != typed.end() && !same)
                        line->setText(kept->second);
                }
                // Enter goes on to the next input; on the last one it posts.
                connect(line, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
            }
            stack->addWidget(make_label(qs(f.label), "muted", cell));
            stack->addWidget(line);
            input = line;
        }
        input->setObjectName(qs(name));
        inputs_[name] = input;
        // Chains rate_, the new inputs in template order, then post_. Left alone, Qt follows the
        // order of creation, and inputs rebuilt after post_ would come behind it. The
        // focusNextChild calls on Enter follow this same chain.
        setTabOrder(previous, input);
        previous = input;
    }
    setTabOrder(previous, post_);
    show_vat_rate();
}

// Fills in the due days when the form has such a field and the account is a known one. Days
// already typed are replaced if the service has terms for the account, and stay otherwise.
void QuickScreen::account_chosen(AccountField* account) {
    if (!has_field("echeance_jours")) return;
    const std::string code = account->code();
    if (code.empty() || !account->known(code)) return;
    // A customer's or supplier's own account brings its payment terms.
    if (const auto days = service::Tiers(shell_.service()).payment_terms_for(code))
        if (auto* line = qobject_cast<QLineEdit*>(field("echeance_jours")))
            line->setText(QString::number(*days));
}

void QuickScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Checks the header, collects the fields, builds the entry, asks about warnings, submits, then
// reports and clears the amounts. Each early return before the submission leaves the form as
// typed, with the focus on the offending input where one is identified.
void QuickScreen::post() {
    if (key_.empty()) return;
    const domain::OperationTemplate& op = domain::operation_template(key_);
    const auto date = domain::parse_iso_date(domain::trim(utf8(date_->text())));
    if (!date) {
        tell_user(this, TITLE, QStringLiteral("Date invalide (AAAA-MM-JJ)."), true);
        date_->setFocus();
        return;
    }
    const std::string central = shell_.service().currency();
    std::string currency = utf8(currency_->currentData().toString());
    if (currency.empty()) currency = central;
    // Stays empty for the central currency, so the builder receives a rate only when there is a
    // conversion.
    std::optional<double> rate;
    if (currency != central) {
        const auto typed = typed_amount(utf8(rate_->text()));
        // Empty text is tested on its own, so it is refused whatever typed_amount makes of it.
        if (!typed || utf8(rate_->text()).empty()) {
            tell_user(this, TITLE, QStringLiteral("Taux de change invalide."), true);
            rate_->setFocus();
            return;
        }
        if (typed->sign() <= 0) {
            tell_user(this, TITLE, QStringLiteral("Le taux doit être positif."), true);
            rate_->setFocus();
            return;
        }
        rate = typed->to_double();
    }

    domain::TemplateParams params;
    params["entry_date"] = domain::iso_date(*date);
    params["reference"] = domain::trim(utf8(reference_->text()));
    // Parameters are keyed by field name: "1" or "0" for a check box, the bare code for an
    // account, trimmed text for the rest. AccountField is tested before QLineEdit because it is
    // one too, and would otherwise send its displayed text instead of its code.
    for (const auto& f : op.fields) {
        QWidget* input = field(std::string(f.name));
        if (auto* box = qobject_cast<QCheckBox*>(input)) {
            params[std::string(f.name)] = box->isChecked() ? "1" : "0";
        } else if (auto* account = dynamic_cast<AccountField*>(input)) {
            params[std::string(f.name)] = account->code();
        } else if (auto* line = qobject_cast<QLineEdit*>(input)) {
            const std::string text = domain::trim(utf8(line->text()));
            // Only validates: the text itself goes into the parameters, not the parsed number.
            if (f.kind == domain::FieldKind::Amount && !domain::parse_form_amount(text)) {
                tell_user(this, TITLE, QStringLiteral("Montant invalide : ") + qs(f.label), true);
                line->setFocus();
                return;
            }
            params[std::string(f.name)] = text;
        }
    }

    service::AssistedEntries assisted(shell_.service());
    domain::JournalEntry entry;
    try {
        // A ValueError is the builder's refusal of the values and is shown to the user. Other
        // exceptions leave this method.
        entry = assisted.build_from_template(key_, params, currency, rate);
    } catch (const domain::ValueError& refusal) {
        tell_user(this, TITLE, qs(refusal.what()), true);
        return;
    }
    // Declining here writes nothing and keeps the form, so the values can be corrected.
    if (!confirm_warnings(this, shell_.service(), entry)) return;
    const service::SubmitResult result =
        service::QueuedWrites(shell_.service()).submit_entry(entry);
    shell_.refresh_all();
    if (result.status == service::SubmitStatus::Queued) {
        tell_user(this, QStringLiteral("Mise en file d'attente"), queued_message(shell_.service()));
        say(QStringLiteral("%1 mise en file d'attente.").arg(qs(op.label)));
    } else {
        // entry_id is read only on this branch, as a queued entry is reported without a number.
        // The last three texts go through a single arg call, which replaces them in one pass, so a
        // "%3" inside a label would not be taken for a placeholder.
        QString text =
            QStringLiteral("Écriture n°%1 — %2 : %3 %4")
                .arg(*result.entry_id)
                .arg(qs(op.label), qs(domain::format_amount(entry.total_debit(), central)),
                     qs(central));
        // The total above is in the central currency; a foreign entry gets a second line with the
        // currency and the rate stored in the entry.
        if (currency != central)
            text += QStringLiteral("\n%1 au taux %2 → %3")
                        .arg(qs(currency), qs(rate_text(entry.rate)), qs(central));
        say(text);
    }
    // Ready for the next one: the amounts and the reference go, the accounts stay.
    reference_->clear();
    // Check boxes, other text fields, the date and the currency also keep their values for the
    // next entry.
    for (const auto& f : op.fields)
        if (f.kind == domain::FieldKind::Amount)
            if (auto* line = qobject_cast<QLineEdit*>(field(std::string(f.name)))) line->clear();
    if (QWidget* first = field(std::string(op.fields.front().name)))
        first->setFocus(Qt::OtherFocusReason);
}

}  // namespace ledrino::ui
