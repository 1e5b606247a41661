/*
 * Shows one month of fiscal control and lets the user attach a supplier's invoice to a purchase.
 * The constructor builds the widgets without loading data; refresh() reads the book through
 * FiscalReferences and fills every label and table, and it runs again when the month or year box
 * changes. Where the fiscal rules do not apply, it shows a single sentence and hides the rest.
 * attach_selected() finds the purchase through the entry id stored as the row key and opens a
 * CertificateDialog, whose callback calls refresh() again.
 */
#include "ui/fiscal/certificate_control.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/date.hpp"
#include "domain/money.hpp"
#include "service/fiscal_references.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/fiscal/certificate_dialog.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

// In calendar order, because the combo index is used as month minus one: index 0 is "janvier",
// month 1.
constexpr const char* MONTHS[] = {"janvier",   "février", "mars",     "avril",
                                  "mai",       "juin",    "juillet",  "août",
                                  "septembre", "octobre", "novembre", "décembre"};

}  // namespace

CertificateControl::CertificateControl(ShellContext& shell, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      refs_(std::make_unique<service::FiscalReferences>(shell.service())) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 8);
    QFrame* card = make_card(QString(), this);
    outer->addWidget(card, 1);
    QVBoxLayout* layout = card_layout(card);
    auto* title =
        make_label(QStringLiteral("Factures normalisées — contrôle du mois"), "subtitle", this);
    layout->addWidget(title);
    regime_ = make_label(QString(), "muted", this);
    regime_->setWordWrap(true);
    layout->addWidget(regime_);

    // Everything that depends on the fiscal regime lives in this one widget, so refresh() can hide
    // it in a single call while the title and regime line stay.
    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    auto* period = new QHBoxLayout();
    month_ = new QComboBox(body_);
    month_->setObjectName("control_month");
    for (const char* name : MONTHS) month_->addItem(QString::fromUtf8(name));
    year_ = new QSpinBox(body_);
    year_->setObjectName("control_year");
    // setRange also pulls the box's initial 0 up to 1900. That value is not meant to be seen: the
    // first refresh() that finds the rules applicable replaces it with the header's year.
    year_->setRange(1900, 9999);
    period->addWidget(make_label(QStringLiteral("Mois"), "muted", body_));
    period->addWidget(month_);
    period->addWidget(year_);
    period->addStretch(1);
    body->addLayout(period);
    identity_ = make_label(QString(), "warn", body_);
    identity_->setWordWrap(true);
    body->addWidget(identity_);
    summary_ = make_label(QString(), "strong", body_);
    summary_->setWordWrap(true);
    body->addWidget(summary_);

    // Columns must keep the order in which refresh() fills the cells of a row. The same holds for
    // the annex model below.
    invoices_ = new RowsModel({{QStringLiteral("Numéro"), CellKind::Code},
                               {QStringLiteral("Date"), CellKind::Text},
                               {QStringLiteral("Client"), CellKind::Text},
                               {QStringLiteral("Type"), CellKind::Text}},
                              body_);
    invoices_table_ = make_table(body_);
    invoices_table_->setModel(invoices_);
    invoices_table_->setMinimumHeight(110);
    body->addWidget(
        make_label(QStringLiteral("Factures émises sans facture normalisée"), "muted", body_));
    body->addWidget(invoices_table_);

    annex_ = new RowsModel({{QStringLiteral("Date"), CellKind::Text},
                            {QStringLiteral("Pièce"), CellKind::Code},
                            {QStringLiteral("Fournisseur"), CellKind::Text},
                            {QStringLiteral("TVA déductible"), CellKind::Amount},
                            {QStringLiteral("Facture normalisée du fournisseur"), CellKind::Text}},
                           body_);
    annex_table_ = make_table(body_);
    annex_table_->setModel(annex_);
    annex_table_->setMinimumHeight(130);
    auto* annex_head = new QHBoxLayout();
    annex_head->addWidget(
        make_label(QStringLiteral("Annexe des déductions de TVA"), "muted", body_), 1);
    attach_ = new QPushButton(QStringLiteral("Facture du fournisseur…"), body_);
    attach_->setToolTip(QStringLiteral(
        "Rattacher à l'achat choisi les éléments de la facture normalisée du fournisseur."));
    // Marks the button as needing the right to post, since attaching records data while the rest
    // of this widget only reads.
    set_gate(attach_, Gate::Posting);
    annex_head->addWidget(attach_);
    body->addLayout(annex_head);
    body->addWidget(annex_table_);
    problems_ = make_label(QString(), "warn", body_);
    problems_->setWordWrap(true);
    body->addWidget(problems_);
    layout->addWidget(body_);

    // Connected last, after the combo has been filled and the range set; earlier, those setters
    // would have run refresh() on a half-built widget. The guard keeps a failed query from
    // escaping into the event loop.
    const auto reload = [this] { run_guarded([&] { refresh(); }); };
    connect(month_, &QComboBox::currentIndexChanged, this, reload);
    connect(year_, &QSpinBox::valueChanged, this, reload);
    connect(attach_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { attach_selected(); }); });
    // Activating a row, by double-click or Enter depending on the platform, does the same as the
    // button.
    connect(annex_table_, &QTableView::activated, this,
            [this] { run_guarded([&] { attach_selected(); }); });
}

// Defined here because the header only forward-declares FiscalReferences, and destroying the
// unique_ptr needs the complete type.
CertificateControl::~CertificateControl() = default;

void CertificateControl::refresh() {
    service::LedrinoService& service = shell_.service();
    if (!refs_->fiscal_applies()) {
        // The regime may be null for a country without a known one; the fixed sentence then stands
        // in for its text.
        const auto* regime = refs_->fiscal_regime();
        regime_->setText(regime ? qs(domain::fiscal::coming_soon(*regime))
                                : QStringLiteral("Pas de facture normalisée pour le pays de ce "
                                                 "livre."));
        regime_->setVisible(true);
        body_->setVisible(false);
        // Returns before shown_year_ is touched, so the first refresh under applicable rules still
        // takes over the header's year.
        return;
    }
    regime_->setVisible(false);
    body_->setVisible(true);
    // The period follows the header's year; within it the month stays the user's.
    if (shown_year_ != shell_.year()) {
        // Runs on the first refresh, when shown_year_ is empty, and each time the header's year
        // differs from the one last taken over. A year the user picks in the box therefore
        // survives later refreshes: with the header still on 2025, a box set to 2024 stays at
        // 2024.
        shown_year_ = shell_.year();
        // Without the blockers both setters would emit their change signal and call refresh()
        // again from inside itself. They end with this block, so later edits by the user are
        // heard.
        const QSignalBlocker quiet_year(year_);
        const QSignalBlocker quiet_month(month_);
        year_->setValue(shell_.year());
        // The current month is preselected only when the header shows the current year. With today
        // in March 2026 and header 2026, the index becomes 2; with header 2025, the month is left
        // alone.
        const domain::Date today = service.today();
        if (static_cast<int>(today.year()) == shell_.year())
            month_->setCurrentIndex(static_cast<int>(static_cast<unsigned>(today.month())) - 1);
    }
    const int year = year_->value();
    const int month = month_->currentIndex() + 1;
    const std::string currency = service.currency();

    // The text is set even without gaps, but the label is then hidden, so the empty list is not
    // seen.
    QStringList gaps;
    for (const auto& [key, label] : refs_->fiscal_identity_gaps()) gaps << qs(label);
    identity_->setText(
        QStringLiteral("⚠ Identité de l'entreprise incomplète pour une facture normalisée : %1 "
                       "(Outils → Identité de l'entreprise).")
            .arg(gaps.join(QStringLiteral(", "))));
    identity_->setVisible(!gaps.isEmpty());

    std::vector<RowsModel::Row> rows;
    // These are the invoices of the chosen month that lack a certificate; their number also opens
    // the summary line.
    const auto missing = refs_->uncertified_invoices(year, month);
    for (const auto& inv : missing)
        rows.push_back(
            {.cells = {RowsModel::text(qs(inv.number)), RowsModel::text(qs(inv.inv_date)),
                       RowsModel::text(qs(inv.client)),
                       RowsModel::text(inv.kind == "avoir" ? QStringLiteral("Avoir")
                                                           : QStringLiteral("Facture"))},
             .key = QVariant::fromValue<qlonglong>(inv.id)});
    invoices_->set_rows(std::move(rows));
    fit_columns(invoices_table_, 2);

    const service::DeductionAnnex annex = refs_->tva_deduction_annex(year, month);
    const Amounts money(currency);
    // The vector was moved from above, which leaves its content unspecified; clear() makes it
    // empty again before reuse.
    rows.clear();
    for (const auto& l : annex.lines) {
        QString status = qs(l.status_label);
        // The supplier's device number is added only when one is recorded.
        if (!l.def_nid.empty()) status += QStringLiteral(" — NID ") + qs(l.def_nid);
        // Justified deductions are muted so that the rows needing attention stand out. The key is
        // the accounting entry's id, which attach_selected() reads back.
        rows.push_back({.cells = {RowsModel::text(qs(l.line.date)),
                                  RowsModel::text(l.line.reference.empty() ? QStringLiteral("—")
                                                                           : qs(l.line.reference)),
                                  RowsModel::text(l.line.supplier.empty() ? QStringLiteral("—")
                                                                          : qs(l.line.supplier)),
                                  money.cell(l.line.deductible), RowsModel::text(status)},
                        .muted = l.status == domain::fiscal::DeductionStatus::Justifiee,
                        .key = QVariant::fromValue<qlonglong>(l.line.entry_id)});
    }
    annex_->set_rows(std::move(rows));
    fit_columns(annex_table_, 2);
    // The count goes in first and fills %1. The other three strings are then substituted together
    // in one call, so the text of one is not searched for the markers of the next.
    summary_->setText(
        QStringLiteral("%1 facture(s) sans facture normalisée · TVA déductible %2 %3, dont %4 à "
                       "risque de rejet")
            .arg(missing.size())
            .arg(qs(domain::format_amount(annex.deductible(), currency)), qs(currency),
                 qs(domain::format_amount(annex.at_risk(), currency))));

    // This check takes no period: its findings are not limited to the month shown above.
    QStringList problems;
    for (const auto& p : refs_->verify_fiscal_references())
        problems << QStringLiteral("⚠ %1 : %2").arg(qs(p.number), qs(p.problem));
    problems_->setText(problems.join(QLatin1Char('\n')));
    problems_->setVisible(!problems.isEmpty());
}

void CertificateControl::attach_selected() {
    const QModelIndex current = annex_table_->currentIndex();
    // The table shows annex_ directly, without a sorting proxy, so the view's row number is also
    // the model's. No current row, or none found for it, ends in a request to choose a purchase.
    const RowsModel::Row* row = current.isValid() ? annex_->row_at(current.row()) : nullptr;
    if (!row) {
        summary_->setText(QStringLiteral("Choisissez un achat dans l'annexe des déductions."));
        return;
    }
    // Copied out now because the row pointer belongs to the model, whose rows refresh() replaces.
    const std::int64_t entry = row->key.toLongLong();
    // The model holds display texts and the key but not the supplier's NIF, so the annex is read
    // again for the same month and year to find the entry.
    const service::DeductionAnnex annex =
        refs_->tva_deduction_annex(year_->value(), month_->currentIndex() + 1);
    QString title = QStringLiteral("écriture %1").arg(entry);
    QString nif;
    for (const auto& l : annex.lines)
        if (l.line.entry_id == entry) {
            if (!l.line.reference.empty()) title += QStringLiteral(" — ") + qs(l.line.reference);
            if (!l.line.supplier.empty()) title += QStringLiteral(" — ") + qs(l.line.supplier);
            // Prefills the dialog's NIF field; it stays empty when no line matches the entry.
            nif = qs(l.supplier_nif);
        }
    // The previous dialog is kept after closing and released only here, when another replaces it.
    // deleteLater() waits for the event loop, so a dialog with a call still in progress is not
    // destroyed under it.
    if (dialog_) dialog_->deleteLater();
    dialog_ = new CertificateDialog(
        shell_.service(), CertificateDialog::Kind::Purchase, entry, title, nif,
        [this] { refresh(); }, this);
    // Closing must only hide the dialog: dialog_ would dangle if Qt deleted it, and dialog() and
    // the deleteLater() above both use that pointer.
    dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    // open() is window-modal and returns at once, so the result arrives through the callback and
    // not here.
    dialog_->open();
}

}  // namespace ledrino::ui
