/*
 * Two cards compute and post a month's VAT and a year's profit tax. The compute actions read the
 * inputs, ask TaxSettlement for the figures and only display them, while the post actions have the
 * service write the entry, recompute the figures on screen and then refresh the whole shell.
 * Posting works from the inputs and not from the displayed result, so it needs no prior
 * computation. Each card has a result label for figures and a status label for outcomes, both
 * written through say. The constructor leaves the years and the profit-tax title unset, so refresh
 * has to run before the panel is used.
 */
#include "ui/fiscal/settlement_panel.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "domain/decimal.hpp"
#include "domain/declaration.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_settlement.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

namespace {

// The texts are UTF-8, hence fromUtf8 where they are shown. The order matters, because the month
// number is derived from the position.
const char* const MONTHS[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                              "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// QSpinBox clamps what it is given to its range, so the year passed to the service stays within
// 1900 to 9999.
QSpinBox* year_box(QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1900, 9999);
    box->setMinimumHeight(30);
    return box;
}

}  // namespace

// Builds both cards and wires their buttons. No tax is computed here; the result and status labels
// stay empty until an action writes to them.
SettlementPanel::SettlementPanel(ShellContext& shell, QWidget* parent)
    : QWidget(parent), shell_(shell) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    QFrame* vat = make_card(QStringLiteral("TVA du mois"), this);
    auto* period = new QHBoxLayout();
    vat_month_ = new QComboBox(vat);
    vat_month_->setObjectName("vat_month");
    // The item data carries the month number from 1 to 12, so index 0, janvier, holds 1. The
    // actions read this data and never the index or the displayed name.
    for (int m = 0; m < 12; ++m) vat_month_->addItem(QString::fromUtf8(MONTHS[m]), m + 1);
    vat_year_ = year_box(vat);
    vat_year_->setObjectName("vat_year");
    vat_compute_ = new QPushButton(QStringLiteral("Calculer"), vat);
    vat_post_ = new QPushButton(QStringLiteral("Comptabiliser la déclaration"), vat);
    vat_post_->setProperty("role", "primary");
    // Only the posting button is gated, so a user without the posting right can still compute. The
    // mark has no effect until gate_widgets runs over the panel.
    set_gate(vat_post_, Gate::Posting);
    for (QPushButton* b : {vat_compute_, vat_post_}) click_on_enter(b);
    period->addWidget(make_label(QStringLiteral("Mois"), "muted", vat));
    period->addWidget(vat_month_);
    period->addWidget(vat_year_);
    period->addWidget(vat_compute_);
    period->addWidget(vat_post_);
    period->addStretch(1);
    card_layout(vat)->addLayout(period);
    vat_result_ = lines_label("figure", vat);
    card_layout(vat)->addWidget(vat_result_);
    vat_status_ = lines_label("muted", vat);
    card_layout(vat)->addWidget(vat_status_);
    layout->addWidget(vat);

    // The card gets no title of its own because the name of the tax depends on the country. A
    // separate label takes its place and refresh fills it.
    QFrame* ibp = make_card(QString(), this);
    ibp_title_ = make_label(QString(), "subtitle", ibp);
    card_layout(ibp)->addWidget(ibp_title_);
    auto* form = new QFormLayout();
    ibp_year_ = year_box(ibp);
    ibp_year_->setObjectName("ibp_year");
    form->addRow(QStringLiteral("Exercice"), ibp_year_);
    reintegrations_ = new QLineEdit(ibp);
    reintegrations_->setObjectName("reintegrations");
    reintegrations_->setPlaceholderText(QStringLiteral("0"));
    reintegrations_->setMinimumHeight(30);
    form->addRow(QStringLiteral("Réintégrations"), reintegrations_);
    deductions_ = new QLineEdit(ibp);
    deductions_->setObjectName("deductions");
    deductions_->setPlaceholderText(QStringLiteral("0"));
    deductions_->setMinimumHeight(30);
    form->addRow(QStringLiteral("Déductions"), deductions_);
    // A braced list needs a single element type, and QSpinBox* and QLineEdit* differ, so each
    // pointer is cast to the common base before the width is capped.
    for (QWidget* w : {static_cast<QWidget*>(ibp_year_), static_cast<QWidget*>(reintegrations_),
                       static_cast<QWidget*>(deductions_)})
        w->setMaximumWidth(260);
    // The stretch after the form takes the spare width and keeps the narrow fields at the left
    // edge.
    auto* form_row = new QHBoxLayout();
    form_row->addLayout(form);
    form_row->addStretch(1);
    card_layout(ibp)->addLayout(form_row);
    auto* ibp_actions = new QHBoxLayout();
    ibp_compute_ = new QPushButton(QStringLiteral("Calculer"), ibp);
    ibp_post_ = new QPushButton(QStringLiteral("Comptabiliser la provision"), ibp);
    set_gate(ibp_post_, Gate::Posting);
    for (QPushButton* b : {ibp_compute_, ibp_post_}) click_on_enter(b);
    ibp_actions->addWidget(ibp_compute_);
    ibp_actions->addWidget(ibp_post_);
    ibp_actions->addStretch(1);
    card_layout(ibp)->addLayout(ibp_actions);
    ibp_result_ = lines_label("figure", ibp);
    card_layout(ibp)->addWidget(ibp_result_);
    ibp_status_ = lines_label("muted", ibp);
    card_layout(ibp)->addWidget(ibp_status_);
    layout->addWidget(ibp);
    layout->addStretch(1);

    // Turns a member function into a slot that runs it inside run_guarded. The post actions catch
    // only ValueError themselves, so other exceptions travel on to that guard. The inner lambda
    // copies the member pointer, since it outlives this call.
    const auto act = [this](void (SettlementPanel::*action)()) {
        return [this, action] { run_guarded([&] { (this->*action)(); }); };
    };
    connect(vat_compute_, &QPushButton::clicked, this, act(&SettlementPanel::compute_vat));
    connect(vat_post_, &QPushButton::clicked, this, act(&SettlementPanel::post_vat));
    connect(ibp_compute_, &QPushButton::clicked, this, act(&SettlementPanel::compute_ibp));
    connect(ibp_post_, &QPushButton::clicked, this, act(&SettlementPanel::post_ibp));
    // Enter in either adjustment field computes but never posts; posting takes its own button.
    connect(reintegrations_, &QLineEdit::returnPressed, this, act(&SettlementPanel::compute_ibp));
    connect(deductions_, &QLineEdit::returnPressed, this, act(&SettlementPanel::compute_ibp));
}

// The years follow the shell's year on the first call only. Later calls, including those set off
// by refresh_all after a posting, keep the year the user picked. The title is read again each time
// because the book's country can change.
void SettlementPanel::refresh() {
    if (!year_set_) {
        vat_year_->setValue(shell_.year());
        ibp_year_->setValue(shell_.year());
        year_set_ = true;
    }
    const auto& labels = service::CountrySetup(shell_.service()).fiscal_labels();
    // Falls back to the short name of the tax when the country's labels have no full one.
    ibp_title_->setText(qs(labels.ibp_full.empty() ? labels.ibp : labels.ibp_full));
}

// The role property selects the label's style. Qt does not re-evaluate a style sheet when a
// dynamic property changes, so without the repolish a label going from error to ok would keep its
// old look.
void SettlementPanel::say(QLabel* label, const QString& text, const char* role) {
    label->setProperty("role", role);
    label->setText(broken_lines(text));
    repolish(label);
}

// Shows the declaration of the chosen month without posting it. It also clears the status line, so
// a caller with a message to show must call say after it.
void SettlementPanel::compute_vat() {
    service::LedrinoService& service = shell_.service();
    const Amounts money(service.currency());
    const auto d = service::TaxSettlement(service).tva_declaration(
        vat_year_->value(), vat_month_->currentData().toInt());
    QString text = QStringLiteral("TVA collectée : %1    TVA déductible : %2    ")
                       .arg(money.text(d.collectee), money.text(d.deductible));
    // A strictly positive amount is shown as tax to pay. Zero takes the other branch and appears
    // as a credit to carry forward.
    text += d.a_payer() > 0 ? QStringLiteral("→ TVA à payer : %1  %2")
                                  .arg(money.text(d.a_payer()), qs(service.currency()))
                            : QStringLiteral("→ Crédit de TVA reportable : %1  %2")
                                  .arg(money.text(d.credit_reportable()), qs(service.currency()));
    text += QStringLiteral("\nCrédit de TVA antérieur reporté : %1")
                .arg(money.text(d.credit_anterieur));
    say(vat_result_, text, "figure");
    say(vat_status_, QString(), "muted");
}

// Posts the month's declaration. A refusal raised as ValueError goes to the status line, and the
// figures already displayed stay as they were.
void SettlementPanel::post_vat() {
    try {
        const auto id =
            service::TaxSettlement(shell_.service())
                .post_tva_declaration(vat_year_->value(), vat_month_->currentData().toInt());
        // Must come before the success message, because compute_vat blanks the status line.
        compute_vat();
        say(vat_status_, QStringLiteral("Déclaration comptabilisée (écriture n°%1).").arg(id),
            "ok");
        // The entry affects other screens too. This panel's own refresh leaves the status labels
        // alone, so the entry number remains readable.
        shell_.refresh_all();
    } catch (const domain::ValueError& e) {
        say(vat_status_, QStringLiteral("TVA : ") + qs(e.what()), "error");
    }
}

// Returns true only when both fields were read. On false the outputs may be partly filled, since a
// bad first field stops the second from being read, so callers must return without using them.
bool SettlementPanel::read_adjustments(std::int64_t& reintegrations, std::int64_t& deductions) {
    const auto read = [](const QLineEdit* field, std::int64_t& out) {
        std::string text;
        // Plain spaces are dropped and commas become dots, so "1 250,50" is parsed as "1250.50". A
        // comma is therefore a decimal mark here, never a thousands separator.
        for (const char c : domain::trim(utf8(field->text())))
            if (c != ' ') text.push_back(c == ',' ? '.' : c);
        // An empty field means zero, in line with the placeholder, and is not an error.
        if (text.empty()) {
            out = 0;
            return true;
        }
        try {
            out = domain::to_minor(domain::Decimal::parse(text));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (read(reintegrations_, reintegrations) && read(deductions_, deductions)) return true;
    say(ibp_status_, QStringLiteral("Valeurs invalides."), "error");
    return false;
}

// Returns before touching the result label when an adjustment is unreadable, so the previous
// figures stay beside the error message.
void SettlementPanel::compute_ibp() {
    std::int64_t add = 0, sub = 0;
    if (!read_adjustments(add, sub)) return;
    service::LedrinoService& service = shell_.service();
    const Amounts money(service.currency());
    const QString label = qs(service::CountrySetup(service).fiscal_labels().ibp);
    const auto f = service::TaxSettlement(service).ibp(ibp_year_->value(), add, sub);
    // The two templates are filled separately before being joined, so %1 is the pre-tax result in
    // the first and the tax label in the second, where it appears twice. The lone percent sign
    // after %2 is printed as it is.
    say(ibp_result_,
        QStringLiteral("Résultat avant impôt : %1    CA : %2    Résultat fiscal : %3\n")
                .arg(money.text(f.resultat_avant_impot), money.text(f.chiffre_affaires),
                     money.text(f.resultat_fiscal())) +
            QStringLiteral("%1 %2 % : %3    Minimum (CA) : %4    → %1 dû : %5  %6")
                .arg(label, qs(domain::declaration::rate_fr(f.rate)), money.text(f.theorique),
                     money.text(f.minimum), money.text(f.du), qs(service.currency())),
        "figure");
    say(ibp_status_, QString(), "muted");
}

// The adjustments are read here for the posting and again by compute_ibp for the display, both
// times from the same fields.
void SettlementPanel::post_ibp() {
    std::int64_t add = 0, sub = 0;
    if (!read_adjustments(add, sub)) return;
    // Read before the try block because both the success and the error message use it.
    const QString label = qs(service::CountrySetup(shell_.service()).fiscal_labels().ibp);
    try {
        const auto id =
            service::TaxSettlement(shell_.service()).post_ibp(ibp_year_->value(), add, sub);
        // Recomputes first, since compute_ibp clears the status line that the next statement
        // fills.
        compute_ibp();
        say(ibp_status_,
            QStringLiteral("Provision %1 comptabilisée (écriture n°%2).").arg(label).arg(id), "ok");
        shell_.refresh_all();
    } catch (const domain::ValueError& e) {
        say(ibp_status_, label + QStringLiteral(" : ") + qs(e.what()), "error");
    }
}

}  // namespace ledrino::ui
