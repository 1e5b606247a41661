/*
 * Shows an editable form of a CSV mapping and reads it back as a new one. The constructor fills
 * the fields from the mapping and currency it is given and links the amount mode to the fields
 * that mode uses. The caller runs the dialog and, once it is accepted, calls mapping() and
 * currency(), which read the widgets afresh each time. The dialog stores nothing itself and does
 * not check what was typed.
 */
#include "ui/rappro/csv_mapping_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "domain/text.hpp"
#include "ui/qt_text.hpp"

namespace ledrino::ui {

CsvMappingDialog::CsvMappingDialog(const importers::CsvMapping& m, const std::string& currency,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Colonnes du relevé CSV"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Indiquez comment votre banque écrit ce relevé. Une colonne se désigne "
                       "par son titre (ligne d'en-tête) ou par son numéro, à partir de 0. Ces "
                       "réglages sont gardés pour ce compte."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The form must exist before the first add_field(), which appends to it. The order of the
    // calls below is the order of the rows on screen.
    form_ = new QFormLayout();
    layout->addLayout(form_);
    delimiter_ = add_field(QStringLiteral("Séparateur"), m.delimiter);
    has_header_ =
        new QCheckBox(QStringLiteral("La première ligne porte les titres des colonnes"), this);
    has_header_->setChecked(m.has_header);
    form_->addRow(QString(), has_header_);
    date_ = add_field(QStringLiteral("Colonne de la date"), m.date);
    date_format_ = add_field(QStringLiteral("Forme de la date (%d/%m/%Y…)"), m.date_format);
    label_ = add_field(QStringLiteral("Colonne du libellé"), m.label);
    reference_ = add_field(QStringLiteral("Colonne de la référence"), m.reference);
    amount_mode_ = new QComboBox(this);
    amount_mode_->addItem(QStringLiteral("Deux colonnes : débit et crédit"),
                          QStringLiteral("debit_credit"));
    amount_mode_->addItem(QStringLiteral("Une colonne signée"), QStringLiteral("signed"));
    // The index must follow the order of the two addItem() calls above. A mode other than "signed"
    // selects the first item, so mapping() would then give back "debit_credit".
    amount_mode_->setCurrentIndex(m.amount_mode == "signed" ? 1 : 0);
    form_->addRow(QStringLiteral("Montants"), amount_mode_);
    debit_ = add_field(QStringLiteral("Colonne des débits (sorties)"), m.debit);
    credit_ = add_field(QStringLiteral("Colonne des crédits (entrées)"), m.credit);
    amount_ = add_field(QStringLiteral("Colonne du montant signé"), m.amount);
    sign_invert_ = new QCheckBox(QStringLiteral("Inverser le signe du montant"), this);
    sign_invert_->setChecked(m.sign_invert);
    form_->addRow(QString(), sign_invert_);
    balance_ = add_field(QStringLiteral("Colonne du solde (facultative)"), m.balance);
    decimal_ = add_field(QStringLiteral("Séparateur décimal"), m.decimal);
    thousands_ = add_field(QStringLiteral("Séparateur de milliers"), m.thousands);
    currency_ = add_field(QStringLiteral("Devise du relevé"), currency);
    // Greys out the columns that the chosen mode does not use. With "Une colonne signée" (index 1)
    // the debit and credit fields are off and the signed amount and its inversion are on; index 0
    // does the reverse.
    const auto show_mode = [this] {
        const bool is_signed = amount_mode_->currentIndex() == 1;
        for (QWidget* w : {static_cast<QWidget*>(debit_), static_cast<QWidget*>(credit_)}) {
            w->setEnabled(!is_signed);
        }
        amount_->setEnabled(is_signed);
        sign_invert_->setEnabled(is_signed);
    };
    connect(amount_mode_, &QComboBox::currentIndexChanged, this, show_mode);
    // The signal fires only on a later change of index, so the starting state has to be set by
    // hand.
    show_mode();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Importer"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The field is created with the dialog as its parent, which deletes it; the returned pointer is
// only for reading it later.
QLineEdit* CsvMappingDialog::add_field(const QString& label, const std::string& value) {
    auto* field = new QLineEdit(qs(value), this);
    form_->addRow(label, field);
    return field;
}

// Disabled fields are read as well, so the columns typed for the other amount mode are kept in the
// result. Column titles and the date format are trimmed, as a stray space would otherwise become
// part of the title.
importers::CsvMapping CsvMappingDialog::mapping() const {
    importers::CsvMapping m;
    // The separators keep their spaces: " " is the usual thousands mark.
    m.delimiter = utf8(delimiter_->text());
    m.has_header = has_header_->isChecked();
    m.date = domain::trim(utf8(date_->text()));
    m.date_format = domain::trim(utf8(date_format_->text()));
    m.label = domain::trim(utf8(label_->text()));
    m.reference = domain::trim(utf8(reference_->text()));
    // Taken from the item's data, not its French text, so the wording can change without altering
    // the stored value.
    m.amount_mode = utf8(amount_mode_->currentData().toString());
    m.amount = domain::trim(utf8(amount_->text()));
    m.debit = domain::trim(utf8(debit_->text()));
    m.credit = domain::trim(utf8(credit_->text()));
    m.balance = domain::trim(utf8(balance_->text()));
    m.decimal = utf8(decimal_->text());
    m.thousands = utf8(thousands_->text());
    m.sign_invert = sign_invert_->isChecked();
    return m;
}

// Trimmed and put in capitals, so " eur " comes back as "EUR".
std::string CsvMappingDialog::currency() const {
    return domain::upper_ascii(domain::trim(utf8(currency_->text())));
}

}  // namespace ledrino::ui
