/*
 * Captures, shows and removes the fiscal device's elements for one document, either an issued
 * invoice or a purchase entry. The kind given at construction selects the wording, the extra
 * supplier field and which FiscalReferences calls are used. record() and remove() follow the same
 * path: store the change, report it, reread the stored state with show_recorded(), then tell the
 * owner through the changed callback. Input the service refuses with a ValueError appears in the
 * status line; other failures go to the failure guard.
 */
#include "ui/fiscal/certificate_dialog.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "domain/errors.hpp"
#include "service/fiscal_references.hpp"
#include "ui/failure_guard.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"

namespace ledrino::ui {

CertificateDialog::CertificateDialog(service::LedrinoService& service, Kind kind,
                                     std::int64_t document, const QString& title,
                                     const QString& supplier_nif, std::function<void()> changed,
                                     QWidget* parent)
    : QDialog(parent),
      service_(service),
      refs_(std::make_unique<service::FiscalReferences>(service)),
      kind_(kind),
      document_(document),
      changed_(std::move(changed)) {
    setWindowTitle(QStringLiteral("Facture normalisée"));
    setObjectName("certificate_dialog");
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    // For an invoice the title is its number; for a purchase it is the description the caller
    // composed.
    auto* heading = new QLabel(
        (kind == Kind::Invoice ? QStringLiteral("Facture %1 — éléments du dispositif électronique "
                                                "fiscal (DEF)")
                               : QStringLiteral("Facture normalisée du fournisseur — %1"))
            .arg(title),
        this);
    heading->setProperty("role", "subtitle");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    recorded_ = make_label(QString(), "muted", this);
    recorded_->setWordWrap(true);
    recorded_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(recorded_);

    auto* form = new QFormLayout();
    // Builds a line edit with an object name by which it can be looked up. The caller places it in
    // a layout.
    const auto field = [this](const char* name, const QString& hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(hint);
        edit->setMinimumHeight(28);
        return edit;
    };
    // Only a purchase has this field. record() reads it in the purchase branch alone, and the
    // Enter connection below tests the pointer first.
    if (kind == Kind::Purchase) {
        supplier_nif_ = field("supplier_nif", QStringLiteral("NIF imprimé sur la facture"));
        // The known NIF is a starting value the user can correct; what the field holds at
        // recording time is what gets stored.
        supplier_nif_->setText(supplier_nif);
        form->addRow(QStringLiteral("NIF du fournisseur"), supplier_nif_);
    }
    nid_ = field("nid", QStringLiteral("tel qu'imprimé, sans espace"));
    code_ = field("code", QStringLiteral("code d'authentification de la transaction"));
    when_ = field("when", QStringLiteral("ex. 26/10/2026 14:05"));
    qr_ = field("qr", QStringLiteral("facultatif : texte du QR code"));
    note_ = field("note", QStringLiteral("facultatif"));
    form->addRow(QStringLiteral("N° du dispositif (NID)"), nid_);
    form->addRow(QStringLiteral("Code d'authentification"), code_);
    form->addRow(QStringLiteral("Date et heure"), when_);
    form->addRow(QStringLiteral("Texte du QR"), qr_);
    form->addRow(QStringLiteral("Note"), note_);
    layout->addLayout(form);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    record_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    record_->setProperty("role", "primary");
    actions->addWidget(record_);
    layout->addLayout(actions);

    auto* removal = new QHBoxLayout();
    // The reason sits outside the form because it belongs to the removal alone and is passed to
    // the service with it.
    reason_ = field("reason", QStringLiteral("Raison du retrait"));
    remove_ = new QPushButton(QStringLiteral("Retirer"), this);
    removal->addWidget(reason_, 1);
    removal->addWidget(remove_);
    layout->addLayout(removal);
    status_ = make_label(QString(), "ok", this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    connect(record_, &QPushButton::clicked, this, [this] { run_guarded([&] { record(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { run_guarded([&] { remove(); }); });
    // Enter records from the capture fields and removes from the reason field,
    // never both: no button is the dialog's default.
    for (QPushButton* b : {record_, remove_, close}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // click one of them in addition to the returnPressed connections below.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    for (QLineEdit* edit : {nid_, code_, when_, qr_, note_})
        connect(edit, &QLineEdit::returnPressed, record_, &QPushButton::click);
    if (supplier_nif_)
        connect(supplier_nif_, &QLineEdit::returnPressed, record_, &QPushButton::click);
    // click() does nothing on a disabled button, so Enter cannot start a removal while no record
    // exists.
    connect(reason_, &QLineEdit::returnPressed, remove_, &QPushButton::click);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it sets recorded_, remove_ and reason_, which must all exist by then.
    show_recorded();
}

// FiscalReferences is a complete type here, as the deletion by refs_ requires.
CertificateDialog::~CertificateDialog() = default;

// Rereads the stored record instead of echoing the input fields, so the line shows what the
// service kept. The input fields are not filled from it.
void CertificateDialog::show_recorded() {
    const auto record = kind_ == Kind::Invoice ? refs_->invoice_certificate(document_)
                                               : refs_->purchase_reference(document_);
    // Without a record there is nothing to remove, so the button and its reason field are disabled
    // together.
    remove_->setEnabled(record.has_value());
    reason_->setEnabled(record.has_value());
    if (!record) {
        recorded_->setText(QStringLiteral("Aucun élément enregistré."));
        return;
    }
    // The three values are substituted in one pass: a code that happened to contain "%3" would
    // stay as it is and not receive the date.
    QString text = QStringLiteral("Enregistré : NID %1 · code %2 · %3")
                       .arg(qs(record->def_nid), qs(record->def_code), qs(record->certified_at));
    // The NIF and the author are optional parts, each added only when it is present.
    if (!record->counterparty_nif.empty())
        text += QStringLiteral(" · NIF %1").arg(qs(record->counterparty_nif));
    if (!record->created_by.empty())
        text += QStringLiteral(" (par %1)").arg(qs(record->created_by));
    recorded_->setText(text);
}

void CertificateDialog::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Passes the fields as typed, without checks of its own; acceptance is left to the service. After
// a refusal the fields keep their content, so the user can correct them and try again.
void CertificateDialog::record() {
    try {
        if (kind_ == Kind::Invoice)
            refs_->record_invoice_certificate(document_, utf8(nid_->text()), utf8(code_->text()),
                                              utf8(when_->text()), utf8(qr_->text()),
                                              utf8(note_->text()));
        else
            refs_->record_purchase_reference(
                document_, utf8(supplier_nif_->text()), utf8(nid_->text()), utf8(code_->text()),
                utf8(when_->text()), utf8(qr_->text()), utf8(note_->text()));
    } catch (const domain::ValueError& error) {
        // Leaves before the success message and the callback, so the owner is not told of a change
        // that did not happen.
        return say(qs(error.what()), true);
    }
    say(QStringLiteral("Éléments de la facture normalisée enregistrés."), false);
    show_recorded();
    // Called last, once the record is stored and the dialog shows it. An empty callback is
    // allowed. The certificate control passes its refresh() here, which reloads both of its
    // tables.
    if (changed_) changed_();
}

// The reason goes to the service as typed, and an empty one is not stopped here.
void CertificateDialog::remove() {
    try {
        if (kind_ == Kind::Invoice)
            refs_->remove_invoice_certificate(document_, utf8(reason_->text()));
        else
            refs_->remove_purchase_reference(document_, utf8(reason_->text()));
    } catch (const domain::ValueError& error) {
        return say(qs(error.what()), true);
    }
    // Cleared only after success; a refused removal keeps the text. The capture fields are left
    // alone, so the same elements can be recorded again.
    reason_->clear();
    say(QStringLiteral("Éléments retirés."), false);
    show_recorded();
    if (changed_) changed_();
}

}  // namespace ledrino::ui
