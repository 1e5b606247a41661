/*
 * Builds three cards (closing, allocation, dividends) and drives them through the year-end
 * service. The year in the spin box selects the closing and the allocation, while the dividends
 * owed are asked for without a year. refresh() reads the book and rewrites the state labels, the
 * account lists and to_allocate_, on which the allocation handlers rely. Allocation lines gather
 * in pending_ and reach the service together when they are posted. A handler that changes the book
 * calls the service first, then refresh(), then writes its message and calls changed, so an
 * exception from the service leaves the later steps undone.
 */
#include "ui/tools/year_end_panel.hpp"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/backups.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/report_service.hpp"
#include "service/year_end.hpp"
#include "ui/brand.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {
namespace {

// An amount as typed: spaces ignored, a comma read as the decimal point.
// Absent when it is no number.
std::optional<std::int64_t> typed_amount(const QString& text) {
    // Works on a copy without plain spaces: "1 234,50" becomes "1234.50" before it is parsed and
    // turned into minor units. Empty text gives no value before the parser is reached, and a
    // domain::Error from the parsing or the conversion gives none either. Sign and zero are left
    // to the callers, which refuse amounts of zero or less.
    std::string plain;
    for (char c : domain::trim(utf8(text))) {
        if (c == ' ') continue;
        plain.push_back(c == ',' ? '.' : c);
    }
    if (plain.empty()) return std::nullopt;
    try {
        return domain::to_minor(domain::Decimal::parse(plain));
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

QLabel* wrapped(const QString& text, const char* role, QWidget* parent) {
    QLabel* label = make_label(text, role, parent);
    label->setWordWrap(true);
    // Selectable text lets the user copy entry numbers and seal prints out of the messages.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Used for closing, reopening, posting the allocation and paying. Verifying and preparing the
// allocation list use plain buttons, without this gate.
QPushButton* gated_button(const QString& text, QWidget* parent, bool primary = false) {
    auto* button = new QPushButton(text, parent);
    if (primary) button->setProperty("role", "primary");
    set_gate(button, Gate::Closing);
    return button;
}

}  // namespace

YearEndPanel::YearEndPanel(service::LedrinoService& service, int year, QWidget* parent)
    : QWidget(parent), service_(service), year_end_(std::make_unique<service::YearEnd>(service)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Closing, reopening, integrity.
    QFrame* closing = make_card(QStringLiteral("Clôture de l'exercice"), this);
    QVBoxLayout* c = card_layout(closing);
    auto* year_row = new QHBoxLayout();
    year_row->addWidget(make_label(QStringLiteral("Exercice"), nullptr, closing));
    year_ = new QSpinBox(closing);
    // The range must come before the value: a QSpinBox starts with 0 to 99 and would cut a year
    // such as 2024 down to 99. A starting year outside the range set here is moved to the nearer
    // bound.
    year_->setRange(1900, 2200);
    year_->setValue(year);
    year_row->addWidget(year_);
    status_ = wrapped(QString(), nullptr, closing);
    year_row->addWidget(status_, 1);
    c->addLayout(year_row);
    backups_ = wrapped(QString(), "muted", closing);
    c->addWidget(backups_);
    auto* actions = new QHBoxLayout();
    close_ = gated_button(QStringLiteral("Clôturer l'exercice…"), closing, true);
    reopen_ = gated_button(QStringLiteral("Réouvrir…"), closing);
    verify_ = new QPushButton(QStringLiteral("Vérifier l'intégrité"), closing);
    actions->addWidget(close_);
    actions->addWidget(reopen_);
    actions->addWidget(verify_);
    actions->addStretch(1);
    c->addLayout(actions);
    outcome_ = wrapped(QString(), nullptr, closing);
    c->addWidget(outcome_);
    layout->addWidget(closing);

    // Allocation of the result.
    QFrame* allocation = make_card(QStringLiteral("Affectation du résultat"), this);
    QVBoxLayout* a = card_layout(allocation);
    allocation_state_ = wrapped(QString(), nullptr, allocation);
    a->addWidget(allocation_state_);
    auto* add_row = new QHBoxLayout();
    allocation_account_ = new QComboBox(allocation);
    allocation_account_->setMinimumWidth(260);
    allocation_amount_ = new QLineEdit(allocation);
    allocation_amount_->setPlaceholderText(QStringLiteral("Montant"));
    add_allocation_ = new QPushButton(QStringLiteral("Ajouter"), allocation);
    remainder_ = new QPushButton(QStringLiteral("Reste au report à nouveau"), allocation);
    add_row->addWidget(allocation_account_, 1);
    add_row->addWidget(allocation_amount_);
    add_row->addWidget(add_allocation_);
    add_row->addWidget(remainder_);
    a->addLayout(add_row);
    allocation_list_ = new QListWidget(allocation);
    allocation_list_->setMaximumHeight(110);
    a->addWidget(allocation_list_);
    auto* post_row = new QHBoxLayout();
    remaining_ = make_label(QString(), nullptr, allocation);
    post_allocation_ =
        gated_button(QStringLiteral("Comptabiliser l'affectation"), allocation, true);
    post_row->addWidget(remaining_, 1);
    post_row->addWidget(post_allocation_);
    a->addLayout(post_row);
    allocation_result_ = wrapped(QString(), nullptr, allocation);
    a->addWidget(allocation_result_);
    layout->addWidget(allocation);

    // Dividends.
    QFrame* dividends = make_card(QStringLiteral("Dividendes"), this);
    QVBoxLayout* d = card_layout(dividends);
    dividends_owed_ = make_label(QString(), nullptr, dividends);
    d->addWidget(dividends_owed_);
    auto* pay_row = new QHBoxLayout();
    treasury_ = new QComboBox(dividends);
    treasury_->setMinimumWidth(260);
    dividend_amount_ = new QLineEdit(dividends);
    dividend_amount_->setPlaceholderText(QStringLiteral("Montant"));
    pay_ = gated_button(QStringLiteral("Payer"), dividends, true);
    pay_all_ = gated_button(QStringLiteral("Tout payer"), dividends);
    pay_row->addWidget(treasury_, 1);
    pay_row->addWidget(dividend_amount_);
    pay_row->addWidget(pay_);
    pay_row->addWidget(pay_all_);
    d->addLayout(pay_row);
    dividend_result_ = wrapped(QString(), nullptr, dividends);
    d->addWidget(dividend_result_);
    layout->addWidget(dividends);
    layout->addStretch(1);

    // Connected after setValue(), so the starting year does not trigger it. The lines in pending_
    // were meant for the former year's result and must not be posted to another one, so they go
    // before refresh() rebuilds the list. The dividend message stays, as dividends are not tied to
    // the chosen year.
    connect(year_, &QSpinBox::valueChanged, this, guarded([this] {
                pending_.clear();
                outcome_->clear();
                allocation_result_->clear();
                refresh();
            }));
    connect(close_, &QPushButton::clicked, this, guarded([this] { close_year(); }));
    connect(reopen_, &QPushButton::clicked, this, guarded([this] { reopen_year(); }));
    connect(verify_, &QPushButton::clicked, this, guarded([this] { verify(); }));
    connect(add_allocation_, &QPushButton::clicked, this, guarded([this] { add_allocation(); }));
    // Enter in the amount field takes the same path as the button, which empties the field, so
    // several lines can be typed in a row.
    connect(allocation_amount_, &QLineEdit::returnPressed, this,
            guarded([this] { add_allocation(); }));
    connect(remainder_, &QPushButton::clicked, this, guarded([this] { add_remainder(); }));
    connect(post_allocation_, &QPushButton::clicked, this, guarded([this] { post_allocation(); }));
    connect(pay_, &QPushButton::clicked, this, guarded([this] { pay(false); }));
    connect(pay_all_, &QPushButton::clicked, this, guarded([this] { pay(true); }));
    // Comes last because refresh() writes to widgets of all three cards.
    refresh();
}

// Defined here, where YearEnd is a complete type: the header only declares it, and the unique_ptr
// needs the full type to delete it.
YearEndPanel::~YearEndPanel() = default;

void YearEndPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt does not support exceptions leaving an event handler, so the book is read under the guard
    // here too.
    run_guarded([this] { refresh(); });
}

int YearEndPanel::year() const {
    // The spin box is the only place the year is kept; handlers copy it into a local before
    // acting, so that the call and the message name the same year.
    return year_->value();
}

std::string YearEndPanel::currency() const {
    return service_.currency();
}

QString YearEndPanel::money(std::int64_t minor) const {
    return qs(domain::format_amount(minor, currency()) + " " + currency());
}

// Can be called at any time after construction and keeps what the user chose or typed. It does not
// touch the outcome, allocation and dividend messages, so they survive the refresh that changed
// sets off. to_allocate_ has to be read before the visibility, the account filter and the
// remaining amount, which all depend on it.
void YearEndPanel::refresh() {
    const int y = year();
    // Empty while the year is open. For a closed year the first ten characters of closed_at are
    // shown, the date part of a text such as "2024-12-31T18:00:00".
    const auto closure = year_end_->closure(y);
    if (!closure)
        status_->setText(qs(fmt::format("Exercice {} : ouvert.", y)));
    else
        status_->setText(
            qs(fmt::format("Exercice {} : clôturé le {}{}.", y, closure->closed_at.substr(0, 10),
                           closure->seal_hash.empty() ? "" : ", scellé")));
    close_->setText(qs(fmt::format("Clôturer l'exercice {}…", y)));
    reopen_->setText(qs(fmt::format("Réouvrir {}…", y)));

    const service::Backups backups(service_);
    const auto copies = backups.list_backups();
    // The label presents the first copy as the latest, so it depends on list_backups() putting the
    // newest first. The empty case is tested first because front() needs at least one element.
    backups_->setText(copies.empty()
                          ? QStringLiteral("Aucune sauvegarde pour l'instant.")
                          : qs(fmt::format("{} sauvegarde(s) — dernière : {}", copies.size(),
                                           copies.front().filename().string())));

    // Allocation.
    to_allocate_ = year_end_->resultat_to_affect(y);
    // The open year must be tested first, since the next two branches read through closure. A year
    // already allocated is told apart from one whose result is nil, though both leave nothing to
    // enter.
    if (!closure)
        allocation_state_->setText(
            qs(fmt::format("Clôturez l'exercice {} pour affecter son résultat.", y)));
    else if (closure->affectation_entry_id)
        allocation_state_->setText(qs(fmt::format("Résultat {} déjà affecté.", y)));
    else if (closure->resultat == 0)
        allocation_state_->setText(qs(fmt::format("Résultat {} nul — rien à affecter.", y)));
    else
        allocation_state_->setText(
            qs(fmt::format("À affecter — {} {} : ", to_allocate_ > 0 ? "bénéfice" : "perte", y)) +
            money(to_allocate_ > 0 ? to_allocate_ : -to_allocate_));
    // Follows the amount and not the closure, so the entry row, the list and the posting button
    // appear and vanish together.
    const bool allocating = to_allocate_ != 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{allocation_account_, allocation_amount_, add_allocation_,
                                         remainder_, allocation_list_})
        w->setVisible(allocating);
    remaining_->setVisible(allocating);
    post_allocation_->setVisible(allocating);
    // With the list hidden, lines left from before would still count in allocated().
    if (!allocating) pending_.clear();

    // Accounts: class 1 for the allocation (and 46 for a profit), class 5 for paying.
    service::ReportService reports(service_);
    const auto chart = reports.chart_accounts();
    // clear() below drops the current choice, so both codes are saved first and looked up again
    // once the lists are filled.
    const QString chosen = allocation_account_->currentData().toString();
    const QString chosen_treasury = treasury_->currentData().toString();
    allocation_account_->clear();
    treasury_->clear();
    // The placeholder carries an empty code, which pay() recognises as no choice. It is the first
    // item, so it stays current until an account is picked.
    treasury_->addItem(QStringLiteral("— compte de trésorerie —"), QString());
    for (const auto& [code, name] : chart) {
        const QString label = qs(code + " · " + name);
        // Codes are text and are matched by prefix: "120" is offered for a profit or a loss, "467"
        // for a profit only, and "512" goes to the treasury list.
        if (code.starts_with('1') || (to_allocate_ > 0 && code.starts_with("46")))
            allocation_account_->addItem(label, qs(code));
        if (code.starts_with('5')) treasury_->addItem(label, qs(code));
    }
    // An account no longer offered, such as a 46 one after switching from a profit to a loss, is
    // not found, and the first item then stays selected.
    if (const int i = allocation_account_->findData(chosen); i >= 0)
        allocation_account_->setCurrentIndex(i);
    if (const int i = treasury_->findData(chosen_treasury); i >= 0) treasury_->setCurrentIndex(i);
    // Rebuilt from pending_, which is the reference; the handlers that add a line append to both,
    // so rows and vector keep the same order.
    allocation_list_->clear();
    for (const auto& [code, amount] : pending_)
        allocation_list_->addItem(qs(code + " : ") + money(amount));
    show_remaining();

    const std::int64_t owed = year_end_->dividendes_a_payer();
    dividends_owed_->setText(owed > 0 ? QStringLiteral("Solde dû aux associés : ") + money(owed)
                                      : QStringLiteral("Aucun dividende à payer."));
}

// Every amount in pending_ is above zero, because both methods that add lines refuse the rest, so
// nothing cancels out. An account entered twice stays as two lines and both count.
std::int64_t YearEndPanel::allocated() const {
    std::int64_t total = 0;
    for (const auto& [code, amount] : pending_) total += amount;
    return total;
}

// With a loss of -80000 and one line of 30000, absolute is 80000 and 50000 is left. Entering too
// much gives a negative rest; the tick appears only at exactly zero, the same condition
// post_allocation() demands.
void YearEndPanel::show_remaining() {
    const std::int64_t absolute = to_allocate_ > 0 ? to_allocate_ : -to_allocate_;
    const std::int64_t left = absolute - allocated();
    remaining_->setText(QStringLiteral("Reste à affecter : ") + money(left) +
                        (left == 0 ? QStringLiteral("   ✓") : QString()));
}

// Nothing is written unless the question is answered yes. The message is put together from the
// service's summary, not from a second reading of the book.
void YearEndPanel::close_year() {
    const int y = year();
    const QString question =
        qs(fmt::format("Clôturer l'exercice {0} ?\n\n"
                       "• Les comptes de charges et produits seront soldés dans le résultat.\n"
                       "• Les à-nouveaux de {1} seront générés.\n"
                       "• Une sauvegarde est créée au préalable.\n\n"
                       "Réversible via « Réouvrir ».",
                       y, y + 1));
    if (!ask_yes_no(this, QStringLiteral("Clôture"), question, false)) return;
    const service::CloseSummary summary = year_end_->close_exercice(y);
    // The sign is turned into a word and the amount shown without it: -1500 gives "perte" and 1500
    // minor units. A result of zero takes the "bénéfice" wording here.
    const std::int64_t r = summary.resultat;
    std::string text = fmt::format("Exercice {} clôturé.\nRésultat ({}) : {} {}\n", y,
                                   r >= 0 ? "bénéfice" : "perte",
                                   domain::format_amount(r < 0 ? -r : r, currency()), currency());
    text += fmt::format("À-nouveaux {} : {} comptes reportés.\n", y + 1, summary.reported_accounts);
    text += "🔏 Exercice scellé (inaltérabilité) — empreinte " + summary.seal.substr(0, 16) + "…";
    // Warnings do not stop the closing, which is done by now; each takes a line of its own.
    for (const auto& warning : summary.warnings) text += "\n⚠ " + warning;
    refresh();
    // The seal's emoji where a font of this computer draws it, else a key sign.
    outcome_->setText(qs(text).replace(QStringLiteral("🔏"), seal_sign()));
    // An empty std::function throws when called, hence the test. It runs last, when the panel
    // already shows its new state.
    if (changed) changed();
}

void YearEndPanel::reopen_year() {
    const int y = year();
    if (!ask_yes_no(this, QStringLiteral("Réouverture"),
                    qs(fmt::format("Annuler la clôture de {} ? Les écritures de clôture et "
                                   "d'à-nouveaux seront supprimées.",
                                   y)),
                    false))
        return;
    year_end_->reopen_exercice(y);
    // Lines prepared against the closed result lose their basis once the closing is undone.
    pending_.clear();
    refresh();
    outcome_->setText(qs(fmt::format("Exercice {} réouvert.", y)));
    if (changed) changed();
}

// Reports on the whole book, not only the chosen year: first the chain of entries, then one line
// for each sealed year. It calls neither refresh() nor changed, as it only reports.
void YearEndPanel::verify() {
    const service::IntegrityOverview overview = service::integrity_overview(service_);
    std::string text =
        overview.chain.ok
            ? fmt::format("✓ Chaîne d'intégrité intacte ({} écritures vérifiées).",
                          overview.chain.checked)
            : fmt::format(
                  "⚠ Chaîne d'intégrité rompue à l'écriture n°{} : une écriture a été "
                  "modifiée ou supprimée hors de l'application.",
                  overview.chain.broken_at.value_or(0));
    if (overview.seals.empty()) text += "\nAucun exercice scellé.";
    for (const auto& seal : overview.seals) {
        if (seal.check.ok) {
            text += fmt::format("\n✓ Exercice {} : sceau conforme ({}…).", seal.year,
                                seal.check.seal.substr(0, 16));
            continue;
        }
        // Gathers the causes found. A chain broken at entry 12 together with a differing balance
        // gives both, joined by a comma; when neither applies, the print itself is named as the
        // difference.
        std::string why;
        if (!seal.check.chain_ok)
            why = fmt::format("chaîne rompue à l'écriture n°{}",
                              seal.check.chain_broken_at.value_or(0));
        if (!seal.check.tb_match)
            why += std::string(why.empty() ? "" : ", ") + "balance scellée NON conforme";
        if (why.empty()) why = "empreinte différente";
        text += fmt::format("\n⚠ Exercice {} : ALTÉRATION DÉTECTÉE — {}.", seal.year, why);
    }
    outcome_->setText(qs(text));
}

void YearEndPanel::add_allocation() {
    const QString code = allocation_account_->currentData().toString();
    const auto amount = typed_amount(allocation_amount_->text());
    // Emptied before the checks, so refused text disappears as well.
    allocation_amount_->clear();
    if (code.isEmpty() || !amount || *amount <= 0) return;  // nothing to add
    allocation_result_->clear();
    // The total is not limited here; post_allocation() refuses a sum that differs from the result.
    pending_.emplace_back(utf8(code), *amount);
    allocation_list_->addItem(code + QStringLiteral(" : ") + money(*amount));
    show_remaining();
}

void YearEndPanel::add_remainder() {
    const std::int64_t absolute = to_allocate_ > 0 ? to_allocate_ : -to_allocate_;
    const std::int64_t left = absolute - allocated();
    // Also makes a second click harmless: after the first one nothing is left.
    if (left <= 0) return;
    allocation_result_->clear();
    const auto& codes = year_end_->plan_codes();
    // A profit is carried to the plan's report_credit account and a loss to report_debit. With
    // 100000 to allocate and 60000 entered, the added line is 40000.
    const std::string account(to_allocate_ > 0 ? codes.report_credit : codes.report_debit);
    pending_.emplace_back(account, left);
    allocation_list_->addItem(qs(account + " : ") + money(left));
    show_remaining();
}

void YearEndPanel::post_allocation() {
    const std::int64_t absolute = to_allocate_ > 0 ? to_allocate_ : -to_allocate_;
    // Both sides are integers in minor units, so the comparison is exact and a difference of one
    // unit is refused.
    if (allocated() != absolute) {
        allocation_result_->setText(
            QStringLiteral("Le total des affectations doit être égal au résultat."));
        return;
    }
    const int y = year();
    std::vector<service::AllocationRequest> requests;
    // Amounts go out positive even for a loss; the requests carry no sign, only the account and
    // the amount.
    for (const auto& [code, amount] : pending_)
        requests.push_back({code, domain::from_minor(amount)});
    const service::AffectSummary summary = year_end_->affect_resultat(y, requests);
    // Reached only when the posting succeeded; if it throws, the lines stay for another try. They
    // are cleared before refresh(), which would list them again if the year still had something to
    // allocate.
    pending_.clear();
    refresh();
    allocation_result_->setText(
        qs(fmt::format("Résultat {} affecté ({} imputation(s)) — écriture n°{}.", y, summary.lines,
                       summary.affectation_id)));
    if (changed) changed();
}

void YearEndPanel::pay(bool everything) {
    const QString account = treasury_->currentData().toString();
    // Checked first for both buttons, since paying everything needs an account just as much.
    if (account.isEmpty()) {
        dividend_result_->setText(QStringLiteral("Choisissez un compte de trésorerie."));
        return;
    }
    std::int64_t amount = 0;
    if (everything) {
        // Asked from the service at the time of the click, not taken from the label, which may
        // date from an earlier refresh.
        amount = year_end_->dividendes_a_payer();
    } else {
        const auto typed = typed_amount(dividend_amount_->text());
        if (!typed || *typed <= 0) {
            dividend_result_->setText(QStringLiteral("Saisissez un montant à payer."));
            return;
        }
        amount = *typed;
    }
    const service::DividendPayment payment =
        year_end_->pay_dividendes(domain::from_minor(amount), utf8(account));
    // After a failed payment this is not reached, so the typed amount stays in the field.
    dividend_amount_->clear();
    refresh();
    dividend_result_->setText(
        qs(fmt::format("Paiement enregistré (écriture n°{}).\nReste dû : ", payment.entry_id)) +
        money(payment.remaining));
    if (changed) changed();
}

}  // namespace ledrino::ui
