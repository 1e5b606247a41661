/*
 * Lets the user write, issue, settle, print and export invoices, and issue or void receipts.
 * Button clicks pass through run_guarded to one method each, which takes the selected row's id or
 * the typed fields, calls the Invoices or Receipts service and reports in a status label. The
 * editor is a working copy: lines_ holds its lines and editing_ the id of the draft being changed,
 * empty for a new one, and the stored draft changes only on saving or issuing. Tables are reloaded
 * from the services after a change, and actions that post entries also call shell_.refresh_all().
 */
#include "ui/invoices/facturation_screen.hpp"

#include <chrono>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include "documents/formats.hpp"
#include "documents/sales_documents.hpp"
#include "domain/decimal.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/receipt.hpp"
#include "domain/text.hpp"
#include "service/documents.hpp"
#include "service/fiscal_references.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"
#include "service/report_service.hpp"
#include "service/tiers.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/fiscal/certificate_dialog.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

// One function-local object shared by the setter and confirm(). It starts empty, which means the
// real question is asked.
Confirmation& confirmation_override() {
    static Confirmation confirm;
    return confirm;
}

bool confirm(QWidget* parent, const QString& text) {
    // When an override is set it answers in place of the dialog, so the actions can run without a
    // modal window.
    if (confirmation_override()) return confirmation_override()(parent, text);
    return ask_yes_no(parent, QStringLiteral("Facturation"), text);
}

// "12,5", "12.5", "1 250": an exact decimal; nothing when unreadable.
std::optional<domain::Decimal> typed_decimal(const QString& text) {
    std::string raw;
    for (const QChar c : text.trimmed()) {
        // Inner spaces are dropped, non-breaking ones included, and a comma becomes a point: "1
        // 250,5" is parsed as "1250.5". A point is always the decimal mark, so "1.250" is one and
        // a quarter.
        if (c.isSpace()) continue;
        raw += c == QLatin1Char(',') ? '.' : static_cast<char>(c.toLatin1());
    }
    // Blank and unreadable text give the same empty result, so a caller that accepts a blank
    // field, as add_line() does for the quantity, must test for it first.
    if (raw.empty()) return std::nullopt;
    try {
        return domain::Decimal::parse(raw);
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

QString money(std::int64_t minor, const std::string& currency) {
    // The amount is in minor units; the currency decides how it is formatted and is then appended
    // as its code.
    return qs(domain::format_amount(minor, currency)) + QStringLiteral(" ") + qs(currency);
}

QString status_text(domain::InvoiceStatus status) {
    return qs(domain::status_label(status));
}

void add_labeled(QHBoxLayout* row, const QString& label, QWidget* field, int stretch = 0) {
    // The caption takes its parent from the field, so the field must have been created with its
    // parent before this call.
    auto* caption = new QLabel(label, field->parentWidget());
    caption->setProperty("role", "muted");
    row->addWidget(caption);
    row->addWidget(field, stretch);
}

}  // namespace

void set_facturation_confirmation(Confirmation confirm) {
    // Passing an empty function brings the real question back.
    confirmation_override() = std::move(confirm);
}

FacturationScreen::~FacturationScreen() = default;

FacturationScreen::FacturationScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    // Both services come before the tabs: the export callbacks built there use them, and
    // start_new() below asks invoices_ for the proposed VAT rate.
    invoices_ = std::make_shared<service::Invoices>(shell.service());
    receipts_ = std::make_shared<service::Receipts>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    add_screen_title(layout, QStringLiteral("Facturation"),
                     QStringLiteral("Factures, avoirs, règlements et reçus"), this);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(build_invoices_tab(), QStringLiteral("Factures et avoirs"));
    tabs_->addTab(build_receipts_tab(), QStringLiteral("Reçus"));
    layout->addWidget(tabs_, 1);
    // Comes last because it writes into the editor widgets made by build_invoices_tab(). The
    // client and account lists are still empty here; refresh() fills them.
    start_new();
}

// ---------------------------------------------------------------------------
// Building

QWidget* FacturationScreen::build_invoices_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);

    auto* tools = new QHBoxLayout();
    filter_ = new QComboBox(page);
    // The empty data means no filter to refresh_invoices(). The other items carry a status code,
    // which is turned back into a status there, so the visible wording can change freely.
    filter_->addItem(QStringLiteral("Toutes"), QString());
    for (const auto status :
         {domain::InvoiceStatus::Draft, domain::InvoiceStatus::Issued, domain::InvoiceStatus::Paid})
        filter_->addItem(status_text(status), qs(domain::status_code(status)));
    new_ = new QPushButton(QStringLiteral("Nouvelle"), page);
    edit_ = new QPushButton(QStringLiteral("Modifier"), page);
    issue_selected_ = new QPushButton(QStringLiteral("Émettre"), page);
    avoir_ = new QPushButton(QStringLiteral("Avoir"), page);
    quittance_ = new QPushButton(QStringLiteral("Quittance"), page);
    delete_ = new QPushButton(QStringLiteral("Supprimer"), page);
    print_ = new QPushButton(QStringLiteral("Imprimer…"), page);
    certificate_ = new QPushButton(QStringLiteral("Facture normalisée…"), page);
    certificate_->setObjectName("certificate");
    // The choices are computed when the bar asks for them, so the file name and the formats follow
    // the row selected at that time. With no row selected the list is empty.
    export_ = new ExportBar(
        [this] {
            std::vector<ExportChoice> choices;
            const auto id = selected_invoice();
            if (!id) return choices;
            const auto invoice = invoices_->get_invoice(*id);
            // The file is named after the invoice number, passed through safe_name() to suit a
            // file name. A draft has no number yet and is called "brouillon", as is an invoice
            // that can't be found.
            const QString name =
                safe_name(invoice && !invoice->number.empty() ? qs(invoice->number)
                                                              : QStringLiteral("brouillon"));
            // PDF is offered only when the document service says it can produce one; the HTML page
            // is offered in either case.
            if (service::DocumentService::pdf_available())
                choices.push_back({QStringLiteral("PDF"), name + QStringLiteral(".pdf"),
                                   QStringLiteral("PDF (*.pdf)"),
                                   [this, id](const std::filesystem::path& path) {
                                       // The id is captured by value, so the invoice written is
                                       // the one the choice was made for, even if the selection
                                       // changes before the path is given.
                                       invoices_->export_invoice_pdf(*id, path);
                                   }});
            choices.push_back({QStringLiteral("Page HTML"), name + QStringLiteral(".html"),
                               QStringLiteral("HTML (*.html)"),
                               [this, id](const std::filesystem::path& path) {
                                   invoices_->export_invoice_html(*id, path);
                               },
                               true});
            return choices;
        },
        page);
    // Two rows of actions, so that the screen fits the smallest window.
    tools->addWidget(filter_);
    for (QPushButton* b : {new_, edit_, issue_selected_, delete_}) tools->addWidget(b);
    tools->addStretch(1);
    layout->addLayout(tools);
    auto* documents = new QHBoxLayout();
    for (QPushButton* b : {avoir_, quittance_, print_, certificate_}) documents->addWidget(b);
    documents->addWidget(export_, 1);
    layout->addLayout(documents);
    fiscal_notice_ = make_label(QString(), "warn", page);
    fiscal_notice_->setWordWrap(true);
    // Hidden until refresh_fiscal_state() finds a gap to report.
    fiscal_notice_->setVisible(false);
    layout->addWidget(fiscal_notice_);

    // The cells built in refresh_invoices() must keep this column order, and the column number it
    // gives to fit_columns(), 2, is the client here. Inserting a column means changing both.
    invoices_model_ = new RowsModel({{QStringLiteral("Numéro"), CellKind::Code},
                                     {QStringLiteral("Date"), CellKind::Text},
                                     {QStringLiteral("Client"), CellKind::Text},
                                     {QStringLiteral("Statut"), CellKind::Text},
                                     {QStringLiteral("TTC"), CellKind::Amount},
                                     {QStringLiteral("Reste dû"), CellKind::Amount},
                                     {QStringLiteral("Devise"), CellKind::Text}},
                                    page);
    invoices_table_ = make_table(page);
    invoices_table_->setModel(invoices_model_);
    invoices_table_->setMinimumHeight(130);
    layout->addWidget(invoices_table_, 1);

    auto* pay_row = new QHBoxLayout();
    pay_amount_ = new QLineEdit(page);
    pay_amount_->setPlaceholderText(QStringLiteral("Montant (vide : tout le reste dû)"));
    // Left empty here; load_choices() fills it with the accounts whose code begins with 5.
    pay_account_ = new QComboBox(page);
    pay_ = new QPushButton(QStringLiteral("Encaisser"), page);
    pay_amount_->setMinimumWidth(120);
    add_labeled(pay_row, QStringLiteral("Règlement"), pay_amount_, 1);
    add_labeled(pay_row, QStringLiteral("sur"), pay_account_, 1);
    pay_row->addWidget(pay_);
    layout->addLayout(pay_row);

    QFrame* editor = make_card(QStringLiteral("Facture"), page);
    QVBoxLayout* card = card_layout(editor);
    editor_title_ = new QLabel(editor);
    editor_title_->setProperty("role", "muted");
    card->addWidget(editor_title_);
    auto* head = new QHBoxLayout();
    auto* dates = new QHBoxLayout();
    client_ = new QComboBox(editor);
    date_ = new QLineEdit(editor);
    date_->setPlaceholderText(QStringLiteral("AAAA-MM-JJ"));
    due_ = new QLineEdit(editor);
    due_->setPlaceholderText(QStringLiteral("AAAA-MM-JJ"));
    currency_ = new QLineEdit(editor);
    currency_->setMaximumWidth(70);
    add_labeled(head, QStringLiteral("Client"), client_, 1);
    card->addLayout(head);
    add_labeled(dates, QStringLiteral("Date"), date_, 1);
    add_labeled(dates, QStringLiteral("Échéance"), due_, 1);
    add_labeled(dates, QStringLiteral("Devise"), currency_);
    card->addLayout(dates);

    auto* entry = new QHBoxLayout();
    description_ = new QLineEdit(editor);
    description_->setPlaceholderText(QStringLiteral("Désignation"));
    quantity_ = new QLineEdit(editor);
    quantity_->setPlaceholderText(QStringLiteral("Qté : 1"));
    quantity_->setMaximumWidth(80);
    price_ = new QLineEdit(editor);
    price_->setPlaceholderText(QStringLiteral("Prix unitaire HT"));
    nature_ = new QComboBox(editor);
    // The label is shown and the nature itself is kept as data; add_line() reads the data, never
    // the label.
    for (const auto nature : domain::TVA_NATURES)
        nature_->addItem(qs(domain::tva_nature_label(nature)), qs(nature));
    vat_ = new QLineEdit(editor);
    vat_->setMaximumWidth(70);
    account_ = new QLineEdit(editor);
    account_->setMaximumWidth(90);
    add_line_ = new QPushButton(QStringLiteral("Ajouter la ligne"), editor);
    entry->addWidget(description_, 3);
    entry->addWidget(quantity_);
    entry->addWidget(price_, 1);
    card->addLayout(entry);
    auto* entry_tax = new QHBoxLayout();
    entry_tax->addWidget(nature_);
    add_labeled(entry_tax, QStringLiteral("TVA %"), vat_);
    add_labeled(entry_tax, QStringLiteral("Compte"), account_);
    entry_tax->addStretch(1);
    entry_tax->addWidget(add_line_);
    card->addLayout(entry_tax);

    // Same rule as for the invoice table: refresh_lines() builds its cells in this order and gives
    // column 0, the description, to fit_columns().
    lines_model_ = new RowsModel({{QStringLiteral("Désignation"), CellKind::Text},
                                  {QStringLiteral("Qté"), CellKind::Text},
                                  {QStringLiteral("P.U. HT"), CellKind::Amount},
                                  {QStringLiteral("Nature"), CellKind::Text},
                                  {QStringLiteral("TVA"), CellKind::Text},
                                  {QStringLiteral("Compte"), CellKind::Code},
                                  {QStringLiteral("Montant HT"), CellKind::Amount}},
                                 editor);
    lines_table_ = make_table(editor);
    lines_table_->setModel(lines_model_);
    lines_table_->setMinimumHeight(110);
    card->addWidget(lines_table_, 1);

    auto* foot = new QHBoxLayout();
    remove_line_ = new QPushButton(QStringLiteral("Retirer la ligne"), editor);
    notes_ = new QLineEdit(editor);
    notes_->setPlaceholderText(QStringLiteral("Notes imprimées sur la facture"));
    totals_ = new QLabel(editor);
    totals_->setProperty("role", "strong");
    save_ = new QPushButton(QStringLiteral("Enregistrer le brouillon"), editor);
    issue_ = new QPushButton(QStringLiteral("Émettre la facture"), editor);
    foot->addWidget(remove_line_);
    foot->addWidget(notes_, 1);
    card->addLayout(foot);
    auto* actions = new QHBoxLayout();
    actions->addWidget(totals_, 1);
    actions->addWidget(save_);
    actions->addWidget(issue_);
    card->addLayout(actions);
    status_ = make_label(QString(), "ok", editor);
    status_->setWordWrap(true);
    card->addWidget(status_);
    layout->addWidget(editor, 2);

    // Binds a button to a member function and wraps the call in run_guarded, so an exception the
    // action does not handle itself is dealt with in one place. The member pointer is captured by
    // value because this helper's parameters are gone by the time of a click.
    const auto on = [this](QPushButton* button, void (FacturationScreen::*action)()) {
        connect(button, &QPushButton::clicked, this,
                [this, action] { run_guarded([&] { (this->*action)(); }); });
    };
    on(new_, &FacturationScreen::start_new);
    on(edit_, &FacturationScreen::edit_selected);
    on(issue_selected_, &FacturationScreen::issue_selected);
    on(avoir_, &FacturationScreen::credit_note_selected);
    on(quittance_, &FacturationScreen::acknowledgement_selected);
    on(delete_, &FacturationScreen::delete_selected);
    on(print_, &FacturationScreen::print_selected);
    on(certificate_, &FacturationScreen::certificate_selected);
    on(pay_, &FacturationScreen::pay_selected);
    on(add_line_, &FacturationScreen::add_line);
    on(remove_line_, &FacturationScreen::remove_line);
    on(save_, &FacturationScreen::save_draft);
    on(issue_, &FacturationScreen::issue_form);
    // Enter in any of the line fields adds the line, and add_line() puts the focus back on the
    // description, so several lines can be typed without the mouse.
    for (QLineEdit* field : {description_, quantity_, price_, vat_, account_})
        connect(field, &QLineEdit::returnPressed, this,
                [this] { run_guarded([&] { add_line(); }); });
    // Connected after the items were added: the first item put into an empty combo box changes its
    // index, and refresh_invoices() would then have run before the table and its model existed.
    connect(filter_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { refresh_invoices(); }); });
    // activated is sent for a choice by the user only, unlike currentIndexChanged. When
    // load_choices() or edit_selected() sets the client by code, the due date in the form is
    // therefore not recalculated.
    connect(client_, &QComboBox::activated, this,
            [this] { run_guarded([&] { client_chosen(); }); });
    // Activating a row does what the Modifier button does, including the refusal of an invoice
    // that is no longer a draft.
    connect(invoices_table_, &QTableView::activated, this,
            [this] { run_guarded([&] { edit_selected(); }); });
    return page;
}

QWidget* FacturationScreen::build_receipts_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);

    QFrame* form = make_card(QStringLiteral("Reçu de caisse"), page);
    auto* row = new QHBoxLayout();
    payer_ = new QLineEdit(form);
    payer_->setPlaceholderText(QStringLiteral("Payeur"));
    receipt_amount_ = new QLineEdit(form);
    receipt_amount_->setPlaceholderText(QStringLiteral("Montant TTC"));
    // This list and the counterpart one are filled by load_choices(), from accounts beginning with
    // 5 and with 7.
    treasury_ = new QComboBox(form);
    counterpart_ = new QComboBox(form);
    row->addWidget(payer_, 2);
    row->addWidget(receipt_amount_, 1);
    card_layout(form)->addLayout(row);
    auto* accounts = new QHBoxLayout();
    add_labeled(accounts, QStringLiteral("Encaissé sur"), treasury_, 1);
    add_labeled(accounts, QStringLiteral("Contrepartie"), counterpart_, 1);
    card_layout(form)->addLayout(accounts);
    auto* row2 = new QHBoxLayout();
    motif_ = new QLineEdit(form);
    motif_->setPlaceholderText(QStringLiteral("Motif"));
    mode_ = new QComboBox(form);
    // No separate data here: create_receipt() sends the visible text as the mode, so the wording
    // shown is the value stored.
    for (const auto mode : domain::RECEIPT_MODES) mode_->addItem(qs(mode));
    receipt_vat_ = new QComboBox(form);
    receipt_ = new QPushButton(QStringLiteral("Émettre le reçu"), form);
    row2->addWidget(motif_, 2);
    add_labeled(row2, QStringLiteral("Mode"), mode_);
    add_labeled(row2, QStringLiteral("TVA"), receipt_vat_);
    card_layout(form)->addLayout(row2);
    auto* row3 = new QHBoxLayout();
    row3->addStretch(1);
    row3->addWidget(receipt_);
    card_layout(form)->addLayout(row3);
    layout->addWidget(form);

    auto* tools = new QHBoxLayout();
    void_ = new QPushButton(QStringLiteral("Annuler le reçu"), page);
    // Works like the invoice export bar: choices are built on request for the selected receipt,
    // and each captures the id by value.
    receipt_export_ = new ExportBar(
        [this] {
            std::vector<ExportChoice> choices;
            const auto id = selected_receipt();
            if (!id) return choices;
            const auto r = receipts_->get_receipt(*id);
            // The receipt's number names the file; "recu" stands in when the receipt can't be
            // found.
            const QString name = safe_name(r ? qs(r->number) : QStringLiteral("recu"));
            if (service::DocumentService::pdf_available())
                choices.push_back({QStringLiteral("PDF"), name + QStringLiteral(".pdf"),
                                   QStringLiteral("PDF (*.pdf)"),
                                   [this, id](const std::filesystem::path& path) {
                                       receipts_->export_receipt_pdf(*id, path);
                                   }});
            choices.push_back({QStringLiteral("Page HTML"), name + QStringLiteral(".html"),
                               QStringLiteral("HTML (*.html)"),
                               [this, id](const std::filesystem::path& path) {
                                   receipts_->export_receipt_html(*id, path);
                               },
                               true});
            return choices;
        },
        page);
    tools->addWidget(void_);
    tools->addWidget(receipt_export_, 1);
    layout->addLayout(tools);
    receipt_status_ = make_label(QString(), "ok", page);
    receipt_status_->setWordWrap(true);
    layout->addWidget(receipt_status_);

    // refresh_receipts() fills the cells in this order and gives column 3, the payer, to
    // fit_columns().
    receipts_model_ = new RowsModel({{QStringLiteral("Numéro"), CellKind::Code},
                                     {QStringLiteral("Date"), CellKind::Text},
                                     {QStringLiteral("Type"), CellKind::Text},
                                     {QStringLiteral("Payeur"), CellKind::Text},
                                     {QStringLiteral("Montant"), CellKind::Amount},
                                     {QStringLiteral("Devise"), CellKind::Text},
                                     {QStringLiteral("Mode"), CellKind::Text}},
                                    page);
    receipts_table_ = make_table(page);
    receipts_table_->setModel(receipts_model_);
    layout->addWidget(receipts_table_, 1);

    connect(receipt_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { create_receipt(); }); });
    connect(void_, &QPushButton::clicked, this, [this] { run_guarded([&] { void_selected(); }); });
    return page;
}

// ---------------------------------------------------------------------------
// Loading

void FacturationScreen::load_choices() {
    // Clearing the box loses the selection, so the client's code is remembered and looked up again
    // below. If that client is no longer listed, the box stays on the first item, whose empty code
    // form_invoice() refuses.
    const QString client = client_->currentData().toString();
    client_->clear();
    client_->addItem(QStringLiteral("— choisir un client —"), QString());
    for (const auto& row : service::Tiers(shell_.service()).directory(domain::TierKind::Client))
        client_->addItem(qs(row.tier.name + " (" + row.tier.code + ")"), qs(row.tier.code));
    if (const int at = client_->findData(client); at >= 0) client_->setCurrentIndex(at);

    // Refills an account box with the codes that begin with the given digit: with '5', "521" is
    // kept and "701" is left out. The text shows code and name, while the data holds the code
    // alone, which is what the services receive.
    const auto fill = [](QComboBox* box,
                         const std::vector<std::pair<std::string, std::string>>& accounts,
                         char first, const QString& preferred) {
        const QString kept = box->currentData().toString();
        box->clear();
        for (const auto& [code, name] : accounts)
            if (!code.empty() && code[0] == first) box->addItem(qs(code + " " + name), qs(code));
        // An earlier choice wins over the preferred account, which counts only while nothing was
        // chosen. If the code looked for is not in the list, the first account is taken, even when
        // the preferred one is present.
        int at = box->findData(kept.isEmpty() ? preferred : kept);
        if (at < 0) at = 0;
        box->setCurrentIndex(at);
    };
    const auto chart = service::ReportService(shell_.service()).chart_accounts();
    fill(pay_account_, chart, '5', QStringLiteral("521"));
    fill(treasury_, chart, '5', QString());
    fill(counterpart_, chart, '7', QString());

    // Kept by its text, since the data is a floating-point rate. When the proposed rate has
    // changed, the old text is no longer found and the box falls back to "Aucune".
    const QString vat_kept = receipt_vat_->currentText();
    receipt_vat_->clear();
    receipt_vat_->addItem(QStringLiteral("Aucune"), 0.0);
    const double rate = invoices_->proposed_tva_rate();
    // The data is the rate as a fraction, which create_receipt() passes on unchanged; only the
    // text shows it as a percentage.
    receipt_vat_->addItem(qs(documents::pct_fr(rate)) + QStringLiteral(" %"), rate);
    if (const int at = receipt_vat_->findText(vat_kept); at >= 0) receipt_vat_->setCurrentIndex(at);
}

void FacturationScreen::refresh() {
    // Reloads lists, notices and tables but leaves lines_, editing_ and the typed fields alone, so
    // a refresh in the middle of an unsaved invoice does not lose it.
    load_choices();
    refresh_fiscal_state();
    refresh_invoices();
    refresh_receipts();
}

void FacturationScreen::refresh_fiscal_state() {
    const service::FiscalReferences refs(shell_.service());
    const domain::fiscal::Regime* regime = refs.fiscal_regime();
    // Active regime: the button works; coming: greyed with what is coming; none: absent.
    certificate_->setVisible(regime != nullptr);
    // With no regime the pointer is null, so it is tested before active() is called; the button is
    // hidden in that case.
    certificate_->setEnabled(regime && regime->active());
    certificate_->setToolTip(
        !regime ? QString()
        : regime->active()
            ? QStringLiteral("Enregistrer les éléments imprimés par le dispositif électronique "
                             "fiscal (NID, code, date et heure, QR) sur la facture choisie.")
            : qs(domain::fiscal::coming_soon(*regime)));
    // Gathers the missing identity items into one sentence. The text is rewritten even when
    // nothing is missing, but the notice is then hidden.
    QStringList gaps;
    for (const auto& [key, label] : refs.fiscal_identity_gaps()) gaps << qs(label);
    fiscal_notice_->setText(
        QStringLiteral("⚠ Identité de l'entreprise incomplète pour une facture normalisée : %1 "
                       "(Outils → Identité de l'entreprise).")
            .arg(gaps.join(QStringLiteral(", "))));
    fiscal_notice_->setVisible(!gaps.isEmpty());
}

void FacturationScreen::refresh_invoices() {
    // Stays empty for "Toutes", whose data is an empty string, and the service is then asked for
    // invoices of every status.
    std::optional<domain::InvoiceStatus> status;
    if (const QString code = filter_->currentData().toString(); !code.isEmpty())
        status = domain::invoice_status_from_code(utf8(code));
    std::vector<RowsModel::Row> rows;
    for (const auto& inv : invoices_->invoices(status)) {
        // The balance is asked for issued invoices of the ordinary kind only. Drafts, paid
        // invoices and credit notes count as 0 without a call to the service.
        const std::int64_t due =
            inv.status == domain::InvoiceStatus::Issued && inv.kind == domain::InvoiceKind::Facture
                ? invoices_->invoice_balance(inv.id)
                : 0;
        // The key holds the invoice id that selected_invoice() reads back, so the actions do not
        // depend on the row's position or on the filter. A draft without a number shows
        // "(brouillon)", and a missing client name is replaced by the client code.
        rows.push_back(
            {.cells = {RowsModel::text(inv.number.empty() ? QStringLiteral("(brouillon)")
                                                          : qs(inv.number)),
                       RowsModel::text(qs(inv.inv_date)),
                       RowsModel::text(
                           qs(inv.client_name.empty() ? inv.client_code : inv.client_name)),
                       RowsModel::text(status_text(inv.status)),
                       Amounts(inv.currency).cell(inv.total_ttc),
                       Amounts(inv.currency).cell(due, true), RowsModel::text(qs(inv.currency))},
             .muted = inv.status == domain::InvoiceStatus::Paid,
             .key = QVariant::fromValue<qlonglong>(inv.id)});
    }
    invoices_model_->set_rows(std::move(rows));
    fit_columns(invoices_table_, 2);
}

void FacturationScreen::refresh_receipts() {
    std::vector<RowsModel::Row> rows;
    for (const auto& r : receipts_->receipts()) {
        // A voided receipt stays in the list, marked in its type and muted, rather than
        // disappearing; its number therefore remains visible in the sequence.
        QString kind = qs(domain::kind_code(r.kind));
        if (r.is_void()) kind += QStringLiteral(" — ANNULÉ");
        // The key holds the receipt id for selected_receipt(). It is read straight from an
        // optional, so a receipt listed here must have been stored and have its id.
        rows.push_back(
            {.cells = {RowsModel::text(qs(r.number)),
                       RowsModel::text(qs(domain::iso_date(r.rec_date))), RowsModel::text(kind),
                       RowsModel::text(r.payer.empty() ? QStringLiteral("—") : qs(r.payer)),
                       Amounts(r.currency).cell(r.amount_minor), RowsModel::text(qs(r.currency)),
                       RowsModel::text(qs(r.mode))},
             .muted = r.is_void(),
             .key = QVariant::fromValue<qlonglong>(*r.id)});
    }
    receipts_model_->set_rows(std::move(rows));
    fit_columns(receipts_table_, 3);
}

void FacturationScreen::refresh_lines() {
    std::vector<RowsModel::Row> rows;
    // A scratch invoice that holds only the lines, so the totals shown come from the same domain
    // functions as those of a real invoice and not from a second calculation here.
    domain::Invoice draft;
    draft.lines = lines_;
    std::string currency = domain::trim(utf8(currency_->text()));
    // An empty currency field falls back to the book's currency for display; the field itself is
    // not changed.
    if (currency.empty()) currency = shell_.service().currency();
    const Amounts draft_amounts(currency);
    // These rows have no key: remove_line() uses the row number as the index into lines_, so both
    // must stay in the same order.
    for (const auto& line : lines_)
        rows.push_back(
            {.cells = {RowsModel::text(qs(line.description)),
                       RowsModel::text(qs(documents::plain_number(line.quantity))),
                       draft_amounts.cell(line.unit_price),
                       RowsModel::text(qs(domain::tva_nature_label(line.tva_nature))),
                       RowsModel::text(qs(documents::pct_fr(line.tva_rate)) + "%"),
                       RowsModel::text(qs(line.account_code)), draft_amounts.cell(line.ht())}});
    lines_model_->set_rows(std::move(rows));
    fit_columns(lines_table_, 0);
    totals_->setText(QStringLiteral("HT %1 · TVA %2 · TTC %3")
                         .arg(qs(domain::format_amount(draft.total_ht(), currency)),
                              qs(domain::format_amount(draft.total_tva(), currency)),
                              money(draft.total_ttc(), currency)));
}

std::optional<std::int64_t> FacturationScreen::selected_invoice() const {
    // The current index is invalid when no row has been chosen. That case and a row unknown to the
    // model both give an empty result, which the actions turn into a request to choose an invoice.
    const QModelIndex current = invoices_table_->currentIndex();
    const RowsModel::Row* row =
        current.isValid() ? invoices_model_->row_at(current.row()) : nullptr;
    if (!row) return std::nullopt;
    return row->key.toLongLong();
}

std::optional<std::int64_t> FacturationScreen::selected_receipt() const {
    // Same lookup as selected_invoice(), on the receipts table.
    const QModelIndex current = receipts_table_->currentIndex();
    const RowsModel::Row* row =
        current.isValid() ? receipts_model_->row_at(current.row()) : nullptr;
    if (!row) return std::nullopt;
    return row->key.toLongLong();
}

void FacturationScreen::say(const QString& text, bool error) {
    // Writes under the invoice editor; say_receipt() writes on the receipts tab, so each message
    // appears on the tab where the action was started. An empty text clears the last message.
    show_status(status_, text, error);
}

void FacturationScreen::say_receipt(const QString& text, bool error) {
    show_status(receipt_status_, text, error);
}

// ---------------------------------------------------------------------------
// The editor

void FacturationScreen::start_new() {
    // With no id the next save creates an invoice instead of changing the draft that was open
    // before.
    editing_.reset();
    lines_.clear();
    editor_title_->setText(QStringLiteral("Nouvelle facture (brouillon)"));
    // Index 0 is the "choose a client" item with an empty code, so a client has to be picked again
    // for each new invoice.
    client_->setCurrentIndex(0);
    date_->setText(qs(domain::iso_date(shell_.service().today())));
    due_->clear();
    currency_->setText(qs(shell_.service().currency()));
    notes_->clear();
    // The field holds a percentage while the service gives a fraction; add_line() divides by 100
    // on the way back.
    vat_->setText(qs(documents::pct_fr(invoices_->proposed_tva_rate())));
    account_->setText(qs(domain::DEFAULT_REVENUE_ACCOUNT));
    // Called after the currency is set, because it formats the totals in the currency read from
    // that field.
    refresh_lines();
}

void FacturationScreen::edit_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    const auto inv = invoices_->get_invoice(*id);
    if (!inv) return say(QStringLiteral("Facture introuvable."), true);
    // Refused before anything in the form is touched, so what was being typed stays as it was.
    if (!inv->is_draft())
        return say(QStringLiteral("Seuls les brouillons sont modifiables."), true);
    // From here on a save goes to this draft. The lines are a copy: adding or removing some
    // changes the stored draft only when it is saved or issued.
    editing_ = id;
    lines_ = inv->lines;
    editor_title_->setText(QStringLiteral("Brouillon n°%1").arg(*id));
    if (const int at = client_->findData(qs(inv->client_code)); at >= 0)
        client_->setCurrentIndex(at);
    date_->setText(qs(domain::iso_date(inv->inv_date)));
    due_->setText(inv->due_date ? qs(domain::iso_date(*inv->due_date)) : QString());
    currency_->setText(qs(inv->currency));
    notes_->setText(qs(inv->notes));
    refresh_lines();
    // Clears a message left by an earlier action.
    say(QString(), false);
}

void FacturationScreen::client_chosen() {
    // Proposes a due date from the client's payment terms. Without a client, a readable invoice
    // date or terms for that client, the due date already typed is kept.
    const QString code = client_->currentData().toString();
    const auto date = domain::parse_iso_date(utf8(date_->text().trimmed()));
    if (code.isEmpty() || !date) return;
    // Counting goes through sys_days, so month ends and leap years come out right: 2024-01-15 with
    // 30 days gives 2024-02-14. A due date already typed is replaced.
    if (const auto terms = service::Tiers(shell_.service()).payment_terms_for(utf8(code)))
        due_->setText(qs(domain::iso_date(
            domain::Date{std::chrono::sys_days{*date} + std::chrono::days{*terms}})));
}

void FacturationScreen::add_line() {
    const QString description = description_->text().trimmed();
    // The checks run before lines_ is touched, so a refused line leaves the invoice as it was and
    // the typed fields ready to be corrected.
    if (description.isEmpty()) {
        description_->setFocus();
        return say(QStringLiteral("Saisissez une désignation."), true);
    }
    // A blank quantity means 1, as the placeholder says. Text that is present but unreadable gives
    // an empty value instead and is refused below.
    const auto quantity = quantity_->text().trimmed().isEmpty()
                              ? std::optional<domain::Decimal>(domain::Decimal(1))
                              : typed_decimal(quantity_->text());
    const auto price = typed_decimal(price_->text());
    const auto vat = typed_decimal(vat_->text());
    if (!quantity || !price) return say(QStringLiteral("Montant invalide."), true);
    // Only negative values are refused; a quantity or price of zero passes. Reversals go through a
    // credit note, not through negative lines.
    if (quantity->sign() < 0 || price->sign() < 0)
        return say(QStringLiteral("Quantité et prix unitaire doivent être positifs. Pour annuler "
                                  "une facture, émettez un avoir."),
                   true);
    // Both ends, 0 and 40, are accepted. The rate must be readable and in range even for a nature
    // that will not use it. The message numbers the line as it would stand in the list: with two
    // lines already entered, this one is 3.
    if (!vat || vat->sign() < 0 || *vat > domain::Decimal(40))
        return say(QStringLiteral("Ligne %1 « %2 » : taux de TVA de %3 % hors plage (0 à 40 %). "
                                  "Saisissez le taux en pourcentage, par exemple 16 pour 16 %.")
                       .arg(lines_.size() + 1)
                       .arg(description, vat_->text().trimmed()),
                   true);
    domain::InvoiceLine line;
    line.description = utf8(description);
    line.quantity = quantity->to_double();
    // Parsed as an exact decimal and turned into minor units here, so the price does not pass
    // through floating point; the quantity does.
    line.unit_price = domain::to_minor(*price);
    line.tva_nature = utf8(nature_->currentData().toString());
    // The typed percentage becomes a fraction, 16 giving 0.16. For any nature other than TAXABLE
    // the rate is stored as 0, whatever the field says.
    line.tva_rate = line.tva_nature == domain::TAXABLE ? vat->to_double() / 100 : 0;
    // An emptied account field falls back to the default revenue account instead of leaving the
    // line without one.
    const QString account = account_->text().trimmed();
    line.account_code =
        account.isEmpty() ? std::string(domain::DEFAULT_REVENUE_ACCOUNT) : utf8(account);
    lines_.push_back(std::move(line));
    refresh_lines();
    // Only the description, quantity and price are cleared; nature, VAT rate and account stay as
    // the starting point of the next line.
    description_->clear();
    quantity_->clear();
    price_->clear();
    description_->setFocus();
    say(QString(), false);
}

void FacturationScreen::remove_line() {
    const QModelIndex current = lines_table_->currentIndex();
    // The row number is used as an index into lines_, so it is checked against the size before
    // erasing.
    if (!current.isValid() || current.row() >= static_cast<int>(lines_.size()))
        return say(QStringLiteral("Choisissez une ligne."), true);
    lines_.erase(lines_.begin() + current.row());
    refresh_lines();
}

std::optional<domain::Invoice> FacturationScreen::form_invoice() {
    // Builds an invoice from the fields without saving it. At the first problem it shows the
    // reason and returns nothing, so callers need only stop, with no message of their own.
    domain::Invoice inv;
    // Empty for a new invoice, otherwise the id of the draft opened in the editor.
    inv.id = editing_;
    inv.client_code = utf8(client_->currentData().toString());
    if (inv.client_code.empty()) {
        say(QStringLiteral("Choisissez un client."), true);
        return std::nullopt;
    }
    if (lines_.empty()) {
        say(QStringLiteral("Ajoutez au moins une ligne."), true);
        return std::nullopt;
    }
    const auto date = domain::parse_iso_date(utf8(date_->text().trimmed()));
    if (!date) {
        say(QStringLiteral("Date invalide : AAAA-MM-JJ."), true);
        return std::nullopt;
    }
    inv.inv_date = *date;
    // A blank due date is allowed and stays unset, but an unreadable one is refused, so a typing
    // mistake is not silently dropped.
    if (!due_->text().trimmed().isEmpty()) {
        inv.due_date = domain::parse_iso_date(utf8(due_->text().trimmed()));
        if (!inv.due_date) {
            say(QStringLiteral("Échéance invalide : AAAA-MM-JJ."), true);
            return std::nullopt;
        }
    }
    // Trimmed and put in capitals, so " usd " is sent as "USD".
    inv.currency = domain::upper_ascii(domain::trim(utf8(currency_->text())));
    inv.rate = 0;  // the stored rate of a foreign currency, 1 for the book's
    inv.notes = utf8(notes_->text());
    inv.lines = lines_;
    return inv;
}

bool FacturationScreen::duplicates_accepted(const domain::Invoice& invoice) {
    std::vector<service::InvoiceDuplicate> found;
    try {
        // True means the caller may go on: either nothing similar was found or the user accepted
        // it. The check only reads; nothing has been saved at this point by the check itself.
        found = invoices_->invoice_duplicates(invoice);
    } catch (const domain::ValueError&) {
        // An error about the invoice's own data must not be offered as "continue anyway". It is
        // caught first and passed on, because the next handler is for a check that failed to run
        // and leaves the decision to the user.
        throw;
    } catch (const std::exception&) {
        return confirm(this,
                       QStringLiteral("Le contrôle des doublons n'a pas pu s'exécuter (erreur "
                                      "technique enregistrée dans le journal de diagnostic).\n"
                                      "Continuer quand même sans ce contrôle ?"));
    }
    if (found.empty()) return true;
    QString text = QStringLiteral("Une ou plusieurs factures ressemblent à celle-ci :\n");
    // At most six are listed to keep the question short: with nine found, three are not shown, but
    // the question is asked all the same.
    for (std::size_t i = 0; i < found.size() && i < 6; ++i)
        text += QStringLiteral("• %1 du %2 — %3\n")
                    .arg(found[i].other.number.empty() ? QStringLiteral("(brouillon)")
                                                       : qs(found[i].other.number),
                         qs(found[i].other.inv_date), qs(found[i].reason));
    text += QStringLiteral("Créer quand même ?");
    return confirm(this, text);
}

void FacturationScreen::save_draft() {
    auto inv = form_invoice();
    // Either step can end the save: form_invoice() has then already shown its message, or the user
    // has declined. The form is kept in both cases.
    if (!inv || !duplicates_accepted(*inv)) return;
    try {
        const service::SubmitInvoiceResult result = invoices_->submit_invoice(*inv);
        // A queued invoice has no stored draft to go on editing, so the form is emptied rather
        // than tied to an id. Otherwise the result carries the saved invoice.
        if (result.queued) {
            say(QStringLiteral("Facture mise en file d'attente : elle sera enregistrée, avec son "
                               "numéro réattribué, à la fin de l'édition en cours."),
                false);
            start_new();
        } else {
            // Remembering the id makes the next save update this draft; without it, saving twice
            // would create two.
            editing_ = result.invoice->id;
            editor_title_->setText(QStringLiteral("Brouillon n°%1").arg(*editing_));
            say(QStringLiteral("Brouillon n°%1 enregistré.").arg(*editing_), false);
        }
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    refresh_invoices();
}

void FacturationScreen::issue_form() {
    auto inv = form_invoice();
    if (!inv || !duplicates_accepted(*inv)) return;
    try {
        // Issuing works on a stored invoice by its id, so the form is saved first, whether it is
        // new or an existing draft.
        const domain::Invoice saved = invoices_->save_invoice(*inv);
        // Set between the two steps on purpose: if issuing then fails, the form is already tied to
        // the saved draft, and a second attempt reuses it instead of creating another.
        editing_ = saved.id;
        const domain::Invoice issued = invoices_->issue_invoice(*saved.id);
        say(QStringLiteral("Facture %1 émise et comptabilisée (écriture n°%2).")
                .arg(qs(issued.number))
                .arg(issued.entry_id.value_or(0)),
            false);
    } catch (const domain::ValueError& error) {
        say(qs(error.what()), true);
        // The draft may have been saved before the failure, so the list is reloaded in this case
        // too.
        refresh_invoices();
        return;
    }
    const QString kept = status_->text();
    // An issued invoice can no longer be edited, so the form goes back to a blank one; the message
    // naming the new number is shown again afterwards.
    start_new();
    say(kept, false);
    shell_.refresh_all();
    refresh_invoices();
}

// ---------------------------------------------------------------------------
// Actions on the selected invoice

void FacturationScreen::issue_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    const auto inv = invoices_->get_invoice(*id);
    // An invoice that can't be found skips the duplicate check and is left to issue_invoice() to
    // report.
    if (inv && !duplicates_accepted(*inv)) return;
    try {
        const domain::Invoice issued = invoices_->issue_invoice(*id);
        say(QStringLiteral("Facture %1 émise et comptabilisée (écriture n°%2).")
                .arg(qs(issued.number))
                .arg(issued.entry_id.value_or(0)),
            false);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // If the invoice just issued was open in the editor, the form is emptied, since it no longer
    // stands for a draft. A new invoice being typed has no id, never matches, and is kept.
    if (editing_ == id) start_new();
    shell_.refresh_all();
    refresh_invoices();
}

void FacturationScreen::pay_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    // Stays empty when the field is blank, which asks the service to settle the whole remaining
    // balance. Only text that is present and unreadable is refused here; other limits on the
    // amount are left to the service.
    std::optional<std::int64_t> amount;
    if (!pay_amount_->text().trimmed().isEmpty()) {
        const auto typed = typed_decimal(pay_amount_->text());
        if (!typed) return say(QStringLiteral("Montant invalide."), true);
        amount = domain::to_minor(*typed);
    }
    try {
        const std::int64_t entry =
            invoices_->pay_invoice(*id, utf8(pay_account_->currentData().toString()), {}, amount);
        // Read again after the payment, because its status tells whether the payment settled the
        // invoice in full or left a balance to show.
        const auto inv = invoices_->get_invoice(*id);
        if (inv && inv->status == domain::InvoiceStatus::Paid)
            say(QStringLiteral("Facture réglée et lettrée."), false);
        else
            say(QStringLiteral("Règlement enregistré (écriture n°%1) — reste dû : %2.")
                    .arg(entry)
                    .arg(money(invoices_->invoice_balance(*id), inv ? inv->currency : "")),
                false);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // Cleared only on success, so a refused amount can be corrected and an accepted one is not
    // applied to the next invoice by mistake.
    pay_amount_->clear();
    shell_.refresh_all();
    refresh_invoices();
}

void FacturationScreen::credit_note_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    // Asked first because the credit note is created and posted in one step, with no draft to look
    // over.
    if (!confirm(this, QStringLiteral("Créer un avoir (contrepassation) pour cette facture ?")))
        return;
    try {
        const domain::Invoice note = invoices_->create_avoir(*id);
        say(QStringLiteral("Avoir %1 créé et comptabilisé.").arg(qs(note.number)), false);
    } catch (const domain::ValueError& error) {
        say(qs(error.what()), true);
    }
    // Reached after a refusal as well, unlike in the payment and issue actions, which return on
    // error.
    shell_.refresh_all();
    refresh_invoices();
}

void FacturationScreen::acknowledgement_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    try {
        const domain::Receipt r = receipts_->issue_quittance(*id);
        say(QStringLiteral("Quittance %1 émise (onglet Reçus).").arg(qs(r.number)), false);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // The new document appears on the other tab, so that table is the one reloaded; the invoice
    // list is left as it is.
    refresh_receipts();
}

void FacturationScreen::delete_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    try {
        // Whether the invoice may be deleted is decided by the service; its refusal arrives as a
        // ValueError and is shown as the message.
        invoices_->delete_invoice(*id);
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // Without this the form would keep the id of a deleted draft and the next save would refer to
    // it.
    if (editing_ == id) start_new();
    say(QStringLiteral("Brouillon supprimé."), false);
    refresh_invoices();
}

void FacturationScreen::print_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    // The service supplies the invoice as an HTML page, which Qt lays out for the printer; no
    // temporary file is needed.
    QTextDocument page;
    page.setHtml(qs(invoices_->invoice_page(*id)));
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so A4 is the starting size and the user can still change it
    // there.
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimer la facture"));
    // Cancelling prints nothing and leaves the previous message in place.
    if (dialog.exec() != QDialog::Accepted) return;
    page.print(&printer);
    say(QStringLiteral("Facture envoyée à l'imprimante."), false);
}

void FacturationScreen::certificate_selected() {
    const auto id = selected_invoice();
    if (!id) return say(QStringLiteral("Choisissez une facture dans la liste."), true);
    const auto inv = invoices_->get_invoice(*id);
    if (!inv) return say(QStringLiteral("Facture introuvable."), true);
    // Only one such dialog is kept. The former one is released through the event loop rather than
    // at once, in case it still has events to finish.
    if (certificate_dialog_) certificate_dialog_->deleteLater();
    // The dialog works on the stored invoice by id, and its callback reloads the list so that the
    // table follows what was recorded.
    certificate_dialog_ = new CertificateDialog(
        shell_.service(), CertificateDialog::Kind::Invoice, *id,
        inv->number.empty() ? QStringLiteral("(brouillon)") : qs(inv->number), QString(),
        [this] { refresh_invoices(); }, this);
    // open() returns immediately, so the dialog has to outlive this method; that is why it is a
    // member with this screen as parent, not a local object.
    certificate_dialog_->open();
}

// ---------------------------------------------------------------------------
// Receipts

void FacturationScreen::create_receipt() {
    const auto amount = typed_decimal(receipt_amount_->text());
    if (!amount) return say_receipt(QStringLiteral("Montant invalide."), true);
    // Zero is refused here, whereas an invoice line may have a price of zero.
    if (amount->sign() <= 0)
        return say_receipt(QStringLiteral("Le montant doit être positif."), true);
    service::CashReceiptInput input;
    input.payer = utf8(payer_->text().trimmed());
    // The same dash that the receipts table shows for a payer left empty.
    if (input.payer.empty()) input.payer = "—";
    input.amount_minor = domain::to_minor(*amount);
    input.account = utf8(treasury_->currentData().toString());
    input.counterpart = utf8(counterpart_->currentData().toString());
    input.motif = utf8(motif_->text());
    input.mode = utf8(mode_->currentText());
    // Already a fraction, 0.0 for "Aucune", so no division by 100 is needed as in add_line().
    input.tva_rate = receipt_vat_->currentData().toDouble();
    try {
        const domain::Receipt r = receipts_->create_cash_receipt(input);
        say_receipt(QStringLiteral("Reçu %1 émis et comptabilisé (écriture n°%2). Exportez-le pour "
                                   "le remettre au payeur.")
                        .arg(qs(r.number))
                        .arg(r.entry_id.value_or(0)),
                    false);
    } catch (const domain::ValueError& error) {
        return say_receipt(qs(error.what()), true);
    }
    // Reached only on success; after a refusal the fields are kept for correction. The accounts,
    // mode and VAT choice stay as they are for the next receipt.
    payer_->clear();
    receipt_amount_->clear();
    motif_->clear();
    shell_.refresh_all();
    refresh_receipts();
}

void FacturationScreen::void_selected() {
    const auto id = selected_receipt();
    if (!id) return say_receipt(QStringLiteral("Choisissez un reçu dans la liste."), true);
    // One question serves both kinds of receipt, and its text tells the user what voiding does to
    // each. Declining leaves everything unchanged.
    if (!confirm(this, QStringLiteral("Annuler ce reçu ? Un reçu de caisse est contrepassé ; une "
                                      "quittance est seulement marquée « annulée ».")))
        return;
    try {
        const domain::Receipt r = receipts_->void_receipt(*id);
        say_receipt(QStringLiteral("Reçu %1 annulé.").arg(qs(r.number)), false);
    } catch (const domain::ValueError& error) {
        return say_receipt(qs(error.what()), true);
    }
    // Voiding a cash receipt also reverses its entry, so the other screens are refreshed along
    // with the list.
    shell_.refresh_all();
    refresh_receipts();
}

}  // namespace ledrino::ui
