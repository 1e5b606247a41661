/*
 * Converts between what a person types or reads in the entry forms and the values behind it, and
 * holds the dialogs around posting. Amounts come in as text through typed_amount() and are
 * totalled in integer minor units, so debit and credit compare exactly. confirm_warnings() puts
 * its question through ask_user(), so a test can answer it, while show_entry_detail() runs its own
 * modal window and can leave it for an account's ledger.
 */
#include "ui/journal/entry_form_rules.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/date.hpp"
#include "domain/entry_checks.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/assisted_entries.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journal/entry_prompts.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

// Builds a plain ASCII string for the decimal parser: spaces are dropped and a comma becomes a
// point. An empty field is zero rather than an error, so the unused side of a line needs no
// special case; callers that need a positive value test the sign.
std::optional<domain::Decimal> typed_amount(std::string_view text) {
    std::string raw;
    const QString typed = qs(text);
    for (const QChar c : typed) {
        if (c.isSpace()) continue;  // thousands typed with spaces, no-break ones included
        // Tested before the narrowing to char below, where such a character would turn into a
        // wrong byte.
        if (c.unicode() > 127) return std::nullopt;
        raw += c == QLatin1Char(',') ? '.' : static_cast<char>(c.unicode());
    }
    if (raw.empty()) return domain::Decimal();
    try {
        return domain::Decimal::parse(raw);
    } catch (const domain::Error&) {
        return std::nullopt;
    }
}

// The form carries no currency, so that typed_amount() can read the text back when a proposed
// amount is accepted as it stands.
std::string plain_amount(std::int64_t minor) {
    return domain::from_minor(minor).to_string();
}

std::string rate_text(double rate) {
    try {
        return domain::Decimal::from_double(rate).normalized().to_string();
    } catch (const domain::Error&) {
        // A rate the decimal type refuses is still shown, in its floating-point form, rather than
        // failing the display.
        return domain::float_repr(rate);
    }
}

// An empty list gives (0, 0), so a caller that wants to know whether an entry is balanced also has
// to test the number of lines.
std::pair<std::int64_t, std::int64_t> totals_of(const std::vector<domain::EntryLine>& lines) {
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    for (const auto& line : lines) {
        debit += line.debit();
        credit += line.credit();
    }
    return {debit, credit};
}

std::vector<domain::EntryLine> labelled_lines(const std::vector<domain::EntryLine>& lines,
                                              const std::string& description) {
    // Works on copies: the lines passed in keep their empty labels, so a form can go on editing
    // them after a refusal.
    std::vector<domain::EntryLine> out;
    out.reserve(lines.size());
    for (const auto& line : lines)
        out.emplace_back(line.account_code(), line.label().empty() ? description : line.label(),
                         line.debit(), line.credit());
    return out;
}

bool confirm_warnings(QWidget* parent, service::LedrinoService& service,
                      const domain::JournalEntry& entry) {
    const QString title = QStringLiteral("Contrôle de saisie");
    std::vector<domain::EntryFlag> flags;
    try {
        flags = service::AssistedEntries(service).entry_warnings(entry);
    } catch (...) {
        // A check that fails does not stop the posting: the error is logged and the user decides
        // whether to go on without it.
        log_failure(std::current_exception());
        return ask_user(parent, title,
                        QStringLiteral("Le contrôle des anomalies n'a pas pu s'exécuter (erreur "
                                       "technique enregistrée dans le journal de diagnostic).\n"
                                       "Enregistrer quand même sans ce contrôle ?"));
    }
    QStringList warnings;
    QStringList notes;
    // Each message goes to one of two lists by severity. One warning and two notes give a question
    // with the warning first and the notes under it; two notes alone return true without being
    // shown.
    for (const auto& flag : flags)
        (flag.severity == domain::FlagSeverity::Warn ? warnings : notes)
            << QStringLiteral("• ") + qs(flag.message);
    // Notices alone never hold the entry back.
    if (warnings.isEmpty()) return true;
    QString text = QStringLiteral("Anomalies détectées :\n") + warnings.join(QLatin1Char('\n'));
    if (!notes.isEmpty()) text += QStringLiteral("\n\nÀ noter :\n") + notes.join(QLatin1Char('\n'));
    text += QStringLiteral("\n\nEnregistrer quand même ?");
    return ask_user(parent, title, text);
}

QString queued_message(service::LedrinoService& service) {
    QString holder = qs(service.current_lock_holder().value_or("un autre utilisateur"));
    // The holder opens the sentence, hence the capital; an empty name has no first character to
    // index.
    if (!holder.isEmpty()) holder[0] = holder[0].toUpper();
    return holder + QStringLiteral(
                        " édite actuellement la base. Votre écriture a été enregistrée en file "
                        "d'attente : elle sera appliquée automatiquement — et son numéro "
                        "réattribué d'après la base — dès que l'édition en cours sera terminée.");
}

void show_entry_detail(QWidget* parent, ShellContext& shell, const domain::JournalEntry& entry) {
    service::LedrinoService& service = shell.service();
    QDialog dialog(parent);
    const QString number =
        entry.number.empty() ? QString::number(entry.id.value_or(0)) : qs(entry.number);
    dialog.setWindowTitle(QStringLiteral("Écriture ") + number);
    dialog.resize(720, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout();
    const std::string book = service.currency();
    const std::string currency = domain::resolve_book_currency(entry.currency, book);
    form->addRow(QStringLiteral("N° écriture"), new QLabel(number, &dialog));
    form->addRow(QStringLiteral("Date"),
                 new QLabel(qs(domain::iso_date(entry.entry_date)), &dialog));
    form->addRow(QStringLiteral("Journal"), new QLabel(qs(entry.journal_code), &dialog));
    form->addRow(
        QStringLiteral("Pièce"),
        new QLabel(entry.reference.empty() ? QStringLiteral("—") : qs(entry.reference), &dialog));
    auto* description = new QLabel(qs(entry.description), &dialog);
    description->setWordWrap(true);
    form->addRow(QStringLiteral("Libellé"), description);
    // save_entry() stores the literal 1.0 for the book's currency, so this exact comparison holds
    // for its entries.
    if (currency != book || entry.rate != 1.0)
        form->addRow(QStringLiteral("Devise"),
                     new QLabel(qs(currency) + QStringLiteral(" au taux ") +
                                    qs(rate_text(entry.rate)) + QStringLiteral(" → ") + qs(book),
                                &dialog));
    layout->addLayout(form);
    auto* model = new RowsModel({{QStringLiteral("Compte"), CellKind::Text},
                                 {QStringLiteral("Libellé"), CellKind::Text},
                                 {QStringLiteral("Débit"), CellKind::Amount},
                                 {QStringLiteral("Crédit"), CellKind::Amount}},
                                &dialog);
    // Amounts are formatted in the book's currency even for a foreign entry, since save_entry()
    // converts its lines before posting.
    const Amounts money(book);
    std::vector<RowsModel::Row> rows;
    for (const auto& line : entry.lines) {
        const std::string name = service.account_name(line.account_code());
        rows.push_back(
            {.cells = {RowsModel::text(
                           qs(line.account_code()) +
                           (name.empty() ? QString() : QStringLiteral(" — ") + qs(name))),
                       RowsModel::text(qs(line.label())), money.cell(line.debit(), true),
                       money.cell(line.credit(), true)},
             .key = qs(line.account_code())});
    }
    // This row has no key, which is how the handler below tells it from an account and ignores it.
    rows.push_back(
        {.cells = {RowsModel::text(QStringLiteral("Total")), RowsModel::text(QString()),
                   money.cell(entry.total_debit()), money.cell(entry.total_credit())},
         .emphasis = true});
    model->set_rows(std::move(rows));
    QTableView* table = make_table(&dialog);
    table->setModel(model);
    fit_columns(table, 1);
    layout->addWidget(table, 1);
    // An account of the entry opens its ledger.
    QObject::connect(table, &QTableView::activated, &dialog, [&](const QModelIndex& index) {
        const RowsModel::Row* row = model->row_at(index.row());
        if (!row || row->key.toString().isEmpty()) return;
        const std::string code = utf8(row->key.toString());
        // The modal window is closed first, so that the ledger can be used once it opens. The
        // captures by reference hold because exec() keeps this function's frame alive while the
        // handler can run.
        dialog.accept();
        shell.open_ledger(code);
    });
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace ledrino::ui
