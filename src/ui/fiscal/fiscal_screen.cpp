/*
 * Presents the tax rules in force as a tabbed page: the first tab is built here, the other three
 * are panels that this screen creates and refreshes. One TaxTables object serves the rates line,
 * the version list, the update import and the calculator, so an installed update reaches them all
 * through the same source. The constructor leaves the data labels and the list empty; refresh()
 * fills them, and it runs again after an import. Tax names come from the country's labels, read at
 * each refresh and each calculation.
 */
#include "ui/fiscal/fiscal_screen.hpp"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "domain/money.hpp"
#include "domain/tax.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"
#include "ui/failure_guard.hpp"
#include "ui/fiscal/certificate_control.hpp"
#include "ui/fiscal/declarations_panel.hpp"
#include "ui/fiscal/settlement_panel.hpp"
#include "ui/gating.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {
namespace {

// Carries the country's own tax names to the domain functions that write the rates line and the
// version summaries, so both use the same wording as the calculator.
domain::TaxWords words_of(const seed::FiscalLabels& labels) {
    return domain::TaxWords{
        .ibp = labels.ibp, .ipr = labels.ipr, .social_fund = labels.social_fund};
}

}  // namespace

FiscalScreen::FiscalScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    tax_ = std::make_shared<service::TaxTables>(shell.service());
    // The whole page scrolls when the window is too small for its tallest tab.
    QVBoxLayout* outer = make_scrolling_page(this);
    outer->setSpacing(10);
    add_screen_title(outer, QStringLiteral("Fiscalité"),
                     QStringLiteral("Barèmes, TVA et impôt sur les bénéfices, déclarations et "
                                    "leur registre."),
                     outer->parentWidget());
    // Parented to the widget that holds the outer layout, which is the scrolled page and not the
    // screen itself, so the tabs scroll with it.
    tabs_ = new QTabWidget(outer->parentWidget());
    tabs_->setObjectName("fiscal_tabs");
    outer->addWidget(tabs_, 1);
    // addTab() takes the widget over as its parent, which is why the page and the three panels are
    // created without one. The object name set here replaces any that the content gave itself.
    const auto add_tab = [this](QWidget* content, const QString& title) {
        content->setObjectName("screen");
        tabs_->addTab(content, title);
    };
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    QFrame* rates = make_card(QStringLiteral("Paramètres en vigueur"), page);
    in_force_ = make_label(QString(), "figure", rates);
    in_force_->setWordWrap(true);
    card_layout(rates)->addWidget(in_force_);
    warnings_ = make_label(QString(), "warn", rates);
    warnings_->setWordWrap(true);
    card_layout(rates)->addWidget(warnings_);
    layout->addWidget(rates);

    QFrame* tables = make_card(QStringLiteral("Barèmes"), page);
    versions_ = new RowsModel({{QStringLiteral("Impôt")},
                               {QStringLiteral("En vigueur dès")},
                               {QStringLiteral("Résumé")},
                               {QStringLiteral("Source")}},
                              tables);
    versions_table_ = make_table(tables);
    versions_table_->setModel(versions_);
    versions_table_->setMinimumHeight(200);
    card_layout(tables)->addWidget(versions_table_, 1);
    auto* import_row = new QHBoxLayout();
    update_path_ = new QLineEdit(tables);
    update_path_->setObjectName("update_path");
    update_path_->setPlaceholderText(QStringLiteral("Fichier de mise à jour (.json)"));
    update_path_->setMinimumHeight(30);
    import_row->addWidget(update_path_, 1);
    auto* browse = new QPushButton(QStringLiteral("Parcourir…"), tables);
    connect(browse, &QPushButton::clicked, this, [this] { run_guarded([&] { this->browse(); }); });
    import_row->addWidget(browse);
    install_ = new QPushButton(QStringLiteral("Installer la mise à jour"), tables);
    install_->setProperty("role", "primary");
    connect(install_, &QPushButton::clicked, this,
            [this] { run_guarded([&] { install_update(); }); });
    // Enter goes through the button's click(), which does nothing while the button is disabled, so
    // the keyboard offers no way round that state.
    connect(update_path_, &QLineEdit::returnPressed, install_, &QPushButton::click);
    import_row->addWidget(install_);
    for (QWidget* w : {static_cast<QWidget*>(update_path_), static_cast<QWidget*>(browse),
                       static_cast<QWidget*>(install_)})
        set_gate(w, Gate::Configuration);
    card_layout(tables)->addLayout(import_row);
    install_status_ = make_label(QString(), "muted", tables);
    install_status_->setWordWrap(true);
    card_layout(tables)->addWidget(install_status_);
    layout->addWidget(tables, 1);

    // The card gets no title of its own because the tax's name depends on the country; refresh()
    // writes it into the label below.
    QFrame* calculator = make_card(QString(), page);
    calculator_title_ = make_label(QString(), "subtitle", calculator);
    card_layout(calculator)->addWidget(calculator_title_);
    auto* form_row = new QHBoxLayout();
    auto* form = new QFormLayout();
    pay_ = new QLineEdit(calculator);
    pay_->setObjectName("ipr_pay");
    pay_->setPlaceholderText(QStringLiteral("ex. 100000"));
    pay_->setMinimumHeight(30);
    form->addRow(QStringLiteral("Rémunération"), pay_);
    dependants_ = new QSpinBox(calculator);
    // The box cannot hold a value outside 0 to 30, so compute_ipr() passes the count on without
    // checking it.
    dependants_->setRange(0, 30);
    form->addRow(QStringLiteral("Personnes à charge"), dependants_);
    period_ = new QComboBox(calculator);
    // The order matters: compute_ipr() reads index 1 as annual and any other index as monthly.
    period_->addItem(QStringLiteral("mensuel"));
    period_->addItem(QStringLiteral("annuel"));
    form->addRow(QStringLiteral("Périodicité"), period_);
    form_row->addLayout(form, 1);
    compute_ = new QPushButton(QStringLiteral("Calculer"), calculator);
    connect(compute_, &QPushButton::clicked, this, [this] { run_guarded([&] { compute_ipr(); }); });
    connect(pay_, &QLineEdit::returnPressed, compute_, &QPushButton::click);
    form_row->addWidget(compute_, 0, Qt::AlignBottom);
    card_layout(calculator)->addLayout(form_row);
    ipr_result_ = make_label(QString(), "muted", calculator);
    ipr_result_->setWordWrap(true);
    ipr_result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card_layout(calculator)->addWidget(ipr_result_);
    layout->addWidget(calculator);
    add_tab(page, QStringLiteral("Barèmes"));

    settlement_ = new SettlementPanel(shell);
    add_tab(settlement_, QStringLiteral("TVA et impôt sur les bénéfices"));
    declarations_ = new DeclarationsPanel(shell);
    add_tab(declarations_, QStringLiteral("Déclarations"));
    certificates_ = new CertificateControl(shell);
    add_tab(certificates_, QStringLiteral("Factures normalisées"));
    // Further tabs are added here, one line each.
}

void FiscalScreen::refresh() {
    service::LedrinoService& service = shell_.service();
    const seed::FiscalLabels& labels = service::CountrySetup(service).fiscal_labels();
    const domain::TaxWords words = words_of(labels);
    const int year = shell_.year();
    // All three taxes are looked up on the last day of the shell's year: 2026 gives 2026-12-31, so
    // a rate starting in July 2026 already lies before that date.
    const auto year_end = domain::make_date(year, 12, 31);
    in_force_->setText(qs(domain::in_force_line(year, tax_->tax_params("tva", year_end),
                                                tax_->tax_params("ibp", year_end),
                                                tax_->tax_params("social", year_end), words)));
    QStringList lines;
    for (const auto& warning : tax_->fiscal_warnings()) lines << QStringLiteral("⚠ ") + qs(warning);
    warnings_->setText(lines.join(QLatin1Char('\n')));
    // Hidden when there is nothing to warn about, so the card keeps no blank line.
    warnings_->setVisible(!lines.isEmpty());

    const std::string country = tax_->active_country();
    std::vector<RowsModel::Row> rows;
    for (const auto& v : tax_->tax_versions()) {
        // Another country's baseline, kept from a former choice, never applies here.
        if (v.country && *v.country != country) continue;
        // A version that names no country also reaches this point, whichever country is active.
        rows.push_back(RowsModel::Row{
            .cells = {RowsModel::text(qs(domain::upper_ascii(v.tax))),
                      RowsModel::text(qs(v.effective_date)),
                      RowsModel::text(qs(domain::version_summary(v.tax, v.data, words))),
                      RowsModel::text(qs(v.source))}});
    }
    versions_->set_rows(std::move(rows));
    fit_columns(versions_table_, 2);
    calculator_title_->setText(QStringLiteral("Calcul de l'%1").arg(qs(labels.ipr)));
    // Every panel is refreshed, even on a hidden tab, because changing tabs triggers no reload
    // here.
    settlement_->refresh();
    declarations_->refresh();
    certificates_->refresh();
}

void FiscalScreen::browse() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Mise à jour des barèmes"), QString(),
                                     QStringLiteral("Barèmes (*.json);;Tous les fichiers (*)"));
    // Only fills the field; nothing is installed until the install button is used. A cancelled
    // dialog returns an empty path and changes nothing.
    if (!path.isEmpty()) update_path_->setText(path);
}

// Surrounding spaces are dropped first, so a path of spaces alone counts as missing and is refused
// before the tables are touched.
void FiscalScreen::install_update() {
    const QString path = update_path_->text().trimmed();
    if (path.isEmpty()) {
        install_status_->setProperty("role", "error");
        install_status_->setText(QStringLiteral("Indiquez le fichier de mise à jour (.json)."));
        repolish(install_status_);
        return;
    }
    try {
        // The count covers newly added versions only. Zero is a success too: a file whose versions
        // are all present is reported as up to date, not as an error.
        const int added = tax_->import_tax_update(std::filesystem::path(utf8(path)));
        install_status_->setProperty("role", "ok");
        install_status_->setText(
            added > 0 ? QStringLiteral("%1 version(s) de barème installée(s).").arg(added)
                      : QStringLiteral("Aucune nouvelle version (déjà à jour)."));
        repolish(install_status_);
        // New rates can alter figures on other screens, hence the shell-wide refresh before this
        // screen's own. Neither the status text nor its role is changed by refresh(), so the
        // result stays readable.
        shell_.refresh_all();
        refresh();
    } catch (const domain::ValueError& e) {
        // Only a ValueError is worded as an invalid file; other exceptions pass on to run_guarded
        // around the click.
        install_status_->setProperty("role", "error");
        install_status_->setText(QStringLiteral("Fichier invalide : ") + qs(e.what()));
        repolish(install_status_);
    }
}

void FiscalScreen::compute_ipr() {
    std::string text;
    // Accepts an amount typed the French way: "100 000,50" becomes "100000.50". Working byte by
    // byte is sound, since neither a space nor a comma occurs inside a multi-byte UTF-8 character.
    for (const char c : domain::trim(utf8(pay_->text())))
        if (c != ' ') text.push_back(c == ',' ? '.' : c);
    domain::Decimal base;
    // The try covers the parsing alone, so any failure there gets the message about the amount,
    // while an error in the tax calculation goes to run_guarded.
    try {
        base = domain::Decimal::parse(text);
    } catch (const std::exception&) {
        ipr_result_->setProperty("role", "error");
        ipr_result_->setText(
            QStringLiteral("Rémunération invalide : indiquez un montant, par exemple 100000."));
        repolish(ipr_result_);
        return;
    }
    const auto period =
        period_->currentIndex() == 1 ? domain::Periodicite::Annuel : domain::Periodicite::Mensuel;
    const auto result = tax_->ipr(base, dependants_->value(), period);
    const std::string label(service::CountrySetup(shell_.service()).fiscal_labels().ipr);
    // The formatter takes minor units, so each Decimal is converted here, after the calculation,
    // and the conversion does not feed back into it.
    const auto amount = [this](const domain::Decimal& value) {
        return amounts().text(domain::to_minor(value));
    };
    ipr_result_->setProperty("role", "figure");
    // The label fills %1 in both places, and the amounts follow in the order %2 to %6. The lone %
    // after %5 has no digit behind it, so it stays as a percent sign.
    ipr_result_->setText(QStringLiteral("%1 brut %2 · réduction %3 · %1 dû %4 (taux effectif "
                                        "%5 %) · net à payer %6")
                             .arg(qs(label), amount(result.brut), amount(result.reduction),
                                  amount(result.ipr), qs(result.taux_effectif().to_string()),
                                  amount(result.net)));
    repolish(ipr_result_);
}

}  // namespace ledrino::ui
