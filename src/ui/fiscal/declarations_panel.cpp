/*
 * Turns the chosen kind, month and year into one tax return, keeps it in built_, and passes that
 * same return to the preview, the package and the filing. Those three actions fetch it through
 * current(), which rebuilds when the fields no longer match, so what they write follows the fields
 * and not an older table. Clicks and kind changes run inside run_guarded; packaging, filing and
 * saving the online settings catch a ValueError themselves and show it in a status label.
 * refresh() has to run before first use, because it supplies the year, the folder and the stored
 * settings.
 */
#include "ui/fiscal/declarations_panel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "documents/declaration_package.hpp"
#include "documents/pdf_writer.hpp"
#include "domain/errors.hpp"
#include "service/declarations.hpp"
#include "service/ledrino_service.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace decl = domain::declaration;

namespace {

// Indexed from 0, while the month box stores index + 1 as its item data: "mars" is MONTHS[2] and
// carries the value 3.
const char* const MONTHS[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                              "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

struct KindChoice {
    const char* kind;
    const char* label;
};
// The first entry is the one selected at start, since a combo box selects the first item added to
// it. The month box starts enabled, which suits that monthly kind.
constexpr KindChoice KIND_CHOICES[] = {
    {"TVA", "TVA — mensuelle"},
    {"IPR", "IPR — mensuelle"},
    {"CNSS", "Cotisations sociales — mensuelle"},
    {"IBP", "Impôt sur les bénéfices — annuelle"},
    {"LIASSE", "Liasse fiscale — annuelle"},
};

// A function-local static is created on the first call, so an opener can be set before any panel
// exists. All panels share it.
DocumentOpener& opener_slot() {
    static DocumentOpener opener;
    return opener;
}

// An empty std::function tests false, which is how clearing the opener restores the system viewer.
// fromLocalFile keeps characters such as '#' as part of the path instead of URL syntax.
void open_document(const QString& path) {
    if (opener_slot())
        opener_slot()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString status_text(const std::string& status) {
    return status == "filed" ? QStringLiteral("Déposée") : QStringLiteral("Générée");
}

// A channel code without a translation is shown as it is, so the register cell still says
// something.
QString channel_text(const std::string& channel) {
    if (channel == "online") return QStringLiteral("en ligne");
    if (channel == "offline") return QStringLiteral("hors ligne");
    return qs(channel);
}

}  // namespace

void set_document_opener(DocumentOpener opener) {
    opener_slot() = std::move(opener);
}

// Creates widgets and connections only; no return or register is read until refresh(). Each widget
// has a Qt parent that deletes it, so the raw pointer members own nothing.
DeclarationsPanel::DeclarationsPanel(ShellContext& shell, QWidget* parent)
    : QWidget(parent), shell_(shell) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    QFrame* card = make_card(QStringLiteral("Déclaration"), this);
    auto* choice = new QHBoxLayout();
    kind_ = new QComboBox(card);
    kind_->setObjectName("declaration_kind");
    for (const auto& k : KIND_CHOICES) kind_->addItem(QString::fromUtf8(k.label), QString(k.kind));
    month_ = new QComboBox(card);
    month_->setObjectName("declaration_month");
    for (int m = 0; m < 12; ++m) month_->addItem(QString::fromUtf8(MONTHS[m]), m + 1);
    year_ = new QSpinBox(card);
    year_->setObjectName("declaration_year");
    // The range has to be set before any value: a spin box accepts 0 to 99 by default and would
    // cut 2026 down to 99.
    year_->setRange(1900, 9999);
    build_ = new QPushButton(QStringLiteral("Construire"), card);
    click_on_enter(build_);
    choice->addWidget(kind_, 1);
    choice->addWidget(month_);
    choice->addWidget(year_);
    choice->addWidget(build_);
    card_layout(card)->addLayout(choice);
    summary_ = lines_label("", card);
    card_layout(card)->addWidget(summary_);
    lines_ = new RowsModel({{QStringLiteral("Code"), CellKind::Code},
                            {QStringLiteral("Libellé"), CellKind::Text},
                            {QStringLiteral("Montant"), CellKind::Amount}},
                           card);
    lines_table_ = make_table(card);
    lines_table_->setModel(lines_);
    lines_table_->setMinimumHeight(220);
    card_layout(card)->addWidget(lines_table_, 1);

    auto* where = new QHBoxLayout();
    folder_ = new QLineEdit(card);
    folder_->setObjectName("declaration_folder");
    folder_->setPlaceholderText(QStringLiteral("Dossier des télédéclarations"));
    folder_->setMinimumHeight(30);
    auto* browse = new QPushButton(QStringLiteral("Parcourir…"), card);
    where->addWidget(make_label(QStringLiteral("Dossier"), "muted", card));
    where->addWidget(folder_, 1);
    where->addWidget(browse);
    card_layout(card)->addLayout(where);
    auto* actions = new QHBoxLayout();
    preview_ = new QPushButton(QStringLiteral("Aperçu PDF"), card);
    package_ = new QPushButton(QStringLiteral("Générer le dossier"), card);
    file_ = new QPushButton(QStringLiteral("Déposer"), card);
    file_->setProperty("role", "primary");
    // Generating the package and filing carry the closing gate; building and previewing are given
    // none here.
    for (QPushButton* b : {package_, file_}) set_gate(b, Gate::Closing);
    for (QPushButton* b : {preview_, package_, file_}) {
        click_on_enter(b);
        actions->addWidget(b);
    }
    actions->addStretch(1);
    card_layout(card)->addLayout(actions);
    status_ = lines_label("muted", card);
    card_layout(card)->addWidget(status_);
    layout->addWidget(card, 2);

    QFrame* book = make_card(QStringLiteral("Registre des déclarations"), this);
    register_ = new RowsModel({{QStringLiteral("Type"), CellKind::Code},
                               {QStringLiteral("Période"), CellKind::Code},
                               {QStringLiteral("Montant dû"), CellKind::Amount},
                               {QStringLiteral("État"), CellKind::Text},
                               {QStringLiteral("Canal"), CellKind::Text},
                               {QStringLiteral("Référence"), CellKind::Text},
                               {QStringLiteral("Déposée le"), CellKind::Text},
                               {QStringLiteral("Par"), CellKind::Text}},
                              book);
    register_table_ = make_table(book);
    register_table_->setModel(register_);
    register_table_->setMinimumHeight(160);
    card_layout(book)->addWidget(register_table_, 1);
    layout->addWidget(book, 1);

    QFrame* online = make_card(QStringLiteral("Dépôt en ligne (administrateurs)"), this);
    online_ = new QCheckBox(QStringLiteral("Déposer en ligne auprès de l'administration"), online);
    card_layout(online)->addWidget(online_);
    auto* settings = new QHBoxLayout();
    endpoint_ = new QLineEdit(online);
    endpoint_->setObjectName("dgi_endpoint");
    endpoint_->setPlaceholderText(QStringLiteral("https://…"));
    endpoint_->setMinimumHeight(30);
    token_ = new QLineEdit(online);
    token_->setObjectName("dgi_token");
    token_->setEchoMode(QLineEdit::Password);
    token_->setMinimumHeight(30);
    save_online_ = new QPushButton(QStringLiteral("Enregistrer"), online);
    settings->addWidget(endpoint_, 2);
    settings->addWidget(token_, 1);
    settings->addWidget(save_online_);
    card_layout(online)->addLayout(settings);
    online_status_ = lines_label("muted", online);
    card_layout(online)->addWidget(online_status_);
    for (QWidget* w : {static_cast<QWidget*>(online_), static_cast<QWidget*>(endpoint_),
                       static_cast<QWidget*>(token_), static_cast<QWidget*>(save_online_)})
        set_gate(w, Gate::Configuration);
    layout->addWidget(online);

    // Wraps a member function as a guarded slot. The returned lambda copies `action`, because the
    // parameter is gone once act() returns and the click comes later.
    const auto act = [this](void (DeclarationsPanel::*action)()) {
        return [this, action] { run_guarded([&] { (this->*action)(); }); };
    };
    connect(build_, &QPushButton::clicked, this, act(&DeclarationsPanel::build));
    connect(preview_, &QPushButton::clicked, this, act(&DeclarationsPanel::preview));
    connect(package_, &QPushButton::clicked, this, act(&DeclarationsPanel::package));
    connect(file_, &QPushButton::clicked, this, act(&DeclarationsPanel::file));
    connect(browse, &QPushButton::clicked, this, act(&DeclarationsPanel::browse));
    connect(save_online_, &QPushButton::clicked, this, act(&DeclarationsPanel::save_online));
    // Connected after the box was filled, so adding the items does not trigger it. Month and year
    // have no such handler: after changing them the old table stays until a build, and current()
    // notices the difference.
    connect(kind_, &QComboBox::currentIndexChanged, this, act(&DeclarationsPanel::kind_changed));
}

// Year and folder are set on the first call only, so later refreshes keep what the user chose:
// 2025 picked here stays 2025 while the shell is on 2026. The online settings are reloaded on
// every call, which discards unsaved edits.
void DeclarationsPanel::refresh() {
    service::LedrinoService& service = shell_.service();
    if (!year_set_) {
        year_->setValue(shell_.year());
        folder_->setText(qs((service.data_dir() / "teledeclarations").string()));
        year_set_ = true;
    }
    const auto settings = service::Declarations(service).online_filing();
    online_->setChecked(settings.online);
    endpoint_->setText(qs(settings.endpoint));
    // The stored token is not put back in the field; the placeholder tells whether one exists, and
    // save_online() reads an empty field as "keep it".
    token_->clear();
    token_->setPlaceholderText(settings.token_saved ? QStringLiteral("jeton enregistré (inchangé)")
                                                    : QStringLiteral("Jeton d'accès"));
    load_register();
}

// The style sheet does not react by itself to a changed dynamic property, so the label is
// repolished after its role is set.
void DeclarationsPanel::say(QLabel* label, const QString& text, const char* role) {
    label->setProperty("role", role);
    label->setText(broken_lines(text));
    repolish(label);
}

// Drops the built return along with its table and summary, so that figures of the former kind do
// not stand under the new one.
void DeclarationsPanel::kind_changed() {
    month_->setEnabled(decl::is_monthly_kind(utf8(kind_->currentData().toString())));
    built_.reset();
    lines_->set_rows({});
    summary_->clear();
}

void DeclarationsPanel::load_register() {
    const Amounts money(shell_.service().currency());
    std::vector<RowsModel::Row> rows;
    for (const auto& r : service::Declarations(shell_.service()).declarations_register())
        rows.push_back(RowsModel::Row{
            .cells = {RowsModel::text(qs(r.kind)), RowsModel::text(qs(r.period)),
                      money.cell(r.amount_due), RowsModel::text(status_text(r.status)),
                      RowsModel::text(channel_text(r.channel)), RowsModel::text(qs(r.reference)),
                      RowsModel::text(qs(r.filed_at)), RowsModel::text(qs(r.filed_by))}});
    register_->set_rows(std::move(rows));
    fit_columns(register_table_, 5);
}

// Compares kind and period only: with TVA built for March 2026, moving the month to April gives
// another period and build() runs. It either fills built_ or throws, so the dereference is valid.
// The reference lasts until the next build() or kind change; refresh() leaves built_ alone.
const decl::Declaration& DeclarationsPanel::current() {
    const std::string kind = utf8(kind_->currentData().toString());
    const std::string period =
        decl::period_str(kind, year_->value(), month_->currentData().toInt());
    if (!built_ || built_->kind != kind || built_->period != period) build();
    return *built_;
}

// Reads the return from the service on each call, even for an unchanged period, whereas current()
// reuses it. An annual kind passes no month, whatever the disabled box holds. If the service
// throws, built_ and the table keep their former content.
void DeclarationsPanel::build() {
    service::LedrinoService& service = shell_.service();
    const std::string kind = utf8(kind_->currentData().toString());
    const std::optional<int> month = decl::is_monthly_kind(kind)
                                         ? std::optional<int>(month_->currentData().toInt())
                                         : std::nullopt;
    built_ = service::Declarations(service).declaration(kind, year_->value(), month);
    const Amounts money(service.currency());
    std::vector<RowsModel::Row> rows;
    // Each section becomes an emphasised heading row with no code or amount, followed by its
    // fields. A field without an amount gets an empty cell, which stays distinct from zero.
    for (const auto& s : built_->sections) {
        rows.push_back(
            RowsModel::Row{.cells = {RowsModel::text(QString()), RowsModel::text(qs(s.title)),
                                     RowsModel::text(QString())},
                           .emphasis = true});
        for (const auto& f : s.fields)
            rows.push_back(RowsModel::Row{
                .cells = {RowsModel::text(qs(f.code)), RowsModel::text(qs(f.label)),
                          f.amount ? money.cell(*f.amount) : RowsModel::text(QString())},
                .emphasis = f.highlight});
    }
    lines_->set_rows(std::move(rows));
    fit_columns(lines_table_, 1);
    QString text = qs(built_->title()) + QStringLiteral(" — période ") + qs(built_->period);
    if (!built_->meta_text("echeance").empty())
        text += QStringLiteral(" — échéance ") + qs(built_->meta_text("echeance"));
    text += QStringLiteral("\nMontant à payer : %1  %2")
                .arg(money.text(built_->amount_due), qs(service.currency()));
    if (!built_->official())
        text += QStringLiteral(
            "\nRécapitulatif indicatif : reportez ces montants sur le "
            "formulaire en vigueur.");
    say(summary_, text, "");
    // Clears the message of an earlier action. Callers that reach this through current() write
    // their own message afterwards.
    say(status_, QString(), "muted");
}

// PDF support is checked before current(), so nothing is built when no preview can be made. The
// file goes to a temporary folder, apart from the filing folder.
void DeclarationsPanel::preview() {
    if (!documents::pdf_available())
        return say(status_,
                   QStringLiteral("L'aperçu demande l'export PDF, indisponible sur ce poste."),
                   "error");
    const decl::Declaration& d = current();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                           QStringLiteral("/ledrino-apercu");
    QDir().mkpath(folder);
    const QString path =
        folder + QLatin1Char('/') + qs(documents::package_base(d)) + QStringLiteral(".pdf");
    service::Declarations(shell_.service())
        .export_declaration(d, std::filesystem::path(utf8(path)), "pdf");
    open_document(path);
    say(status_, QStringLiteral("Aperçu ouvert : %1").arg(path), "muted");
}

// current() stands outside the try, so a refusal while building goes to run_guarded; only a
// ValueError from packaging reaches the label. The register is reloaded in both outcomes of the
// try.
void DeclarationsPanel::package() {
    const decl::Declaration& d = current();
    try {
        const auto summary =
            service::Declarations(shell_.service())
                .declaration_package(d, std::filesystem::path(utf8(folder_->text())));
        // Both values go into one arg() call. Chained calls would search the inserted path again
        // and replace a "%1" found in a folder name.
        say(status_,
            QStringLiteral("Dossier de télédéclaration généré : %1\nEmpreinte SHA-256 : %2")
                .arg(qs(summary.dir.string()), qs(summary.hash)),
            "ok");
    } catch (const domain::ValueError& e) {
        say(status_, QStringLiteral("Télédéclaration : ") + qs(e.what()), "error");
    }
    load_register();
}

// A success refreshes the whole shell, as the filing may show elsewhere. The message written
// before that survives, because refresh() does not touch status_.
void DeclarationsPanel::file() {
    const decl::Declaration& d = current();
    try {
        const auto result =
            service::Declarations(shell_.service())
                .submit_declaration(d, std::filesystem::path(utf8(folder_->text())));
        say(status_,
            QStringLiteral("Déclaration %1 %2 déposée (%3) — référence %4\nDossier : %5")
                .arg(qs(d.kind), qs(d.period), channel_text(result.receipt.channel),
                     qs(result.receipt.reference), qs(result.package.dir.string())),
            "ok");
        shell_.refresh_all();
    } catch (const domain::ValueError& e) {
        say(status_, QStringLiteral("Dépôt de la déclaration : ") + qs(e.what()), "error");
    }
    load_register();
}

void DeclarationsPanel::browse() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Dossier des télédéclarations"), folder_->text());
    // Cancelling the dialog returns an empty string, and the folder already typed is kept.
    if (!chosen.isEmpty()) folder_->setText(chosen);
}

void DeclarationsPanel::save_online() {
    // Held in a local because the string_view passed below points into it and needs it alive
    // during the call. An empty token is sent as nullopt, so saving a new address alone does not
    // overwrite the stored token with an empty one.
    const std::string token = utf8(token_->text());
    try {
        service::Declarations(shell_.service())
            .set_online_filing(
                online_->isChecked(), utf8(endpoint_->text()),
                token.empty() ? std::nullopt : std::optional<std::string_view>(token));
        say(online_status_,
            online_->isChecked() ? QStringLiteral("Dépôt en ligne activé.")
                                 : QStringLiteral("Dépôt en ligne désactivé : les déclarations "
                                                  "sont déposées hors ligne."),
            "ok");
        // Reloads the saved values and empties the token field. After a refusal this is skipped,
        // so the typed entries stay for correction.
        refresh();
    } catch (const domain::ValueError& e) {
        say(online_status_, qs(e.what()), "error");
    }
}

}  // namespace ledrino::ui
