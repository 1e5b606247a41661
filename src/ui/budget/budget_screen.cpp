#include "ui/budget/budget_screen.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "domain/budget.hpp"
#include "domain/money.hpp"
#include "domain/text.hpp"
#include "service/budgets.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/gating.hpp"
#include "ui/journal/entry_form_rules.hpp"
#include "ui/qt_text.hpp"
#include "ui/questions.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace {

const char* const MONTHS[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                              "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};

void fill_months(QComboBox* box) {
    box->addItem(QStringLiteral("Année entière"), 0);
    for (int m = 1; m <= 12; ++m) box->addItem(QString::fromUtf8(MONTHS[m - 1]), m);
}

QString month_name(int month) {
    return month == 0 ? QStringLiteral("Année entière") : QString::fromUtf8(MONTHS[month - 1]);
}

// "125,0 %": the rate as the report computes it, with a decimal comma.
QString rate_text(const domain::BudgetRow& row) {
    return qs(row.taux().to_string()).replace(QLatin1Char('.'), QLatin1Char(',')) +
           QStringLiteral(" %");
}

}  // namespace

BudgetScreen::BudgetScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    budgets_ = std::make_shared<service::Budgets>(shell.service());
    QVBoxLayout* layout = make_scrolling_page(this);
    add_screen_title(layout, QStringLiteral("Budget"),
                     QStringLiteral("Budget prévisionnel contre le réalisé de l'exercice"), this);

    auto* tools = new QHBoxLayout();
    period_ = new QComboBox(this);
    fill_months(period_);
    tools->addWidget(period_);
    summary_ = make_label(QString(), "muted", this);
    summary_->setWordWrap(true);
    tools->addWidget(summary_, 1);
    export_ = new ExportBar(
        [this] {
            const int year = shell_.year();
            const QString y = QString::number(year);
            service::Budgets budgets(shell_.service());
            std::vector<ExportChoice> choices;
            if (service::DocumentService::pdf_available())
                choices.push_back({QStringLiteral("PDF"), QStringLiteral("budget_%1.pdf").arg(y),
                                   QStringLiteral("PDF (*.pdf)"),
                                   [budgets, year](const auto& path) mutable {
                                       budgets.export_budget_pdf(path, year);
                                   }});
            choices.push_back({QStringLiteral("Page HTML imprimable"),
                               QStringLiteral("budget_%1.html").arg(y),
                               QStringLiteral("Page HTML (*.html)"),
                               [budgets, year](const auto& path) mutable {
                                   budgets.export_budget_html(path, year);
                               },
                               true});
            choices.push_back({QStringLiteral("CSV"), QStringLiteral("budget_%1.csv").arg(y),
                               QStringLiteral("CSV (*.csv)"),
                               [budgets, year](const auto& path) mutable {
                                   budgets.export_budget_csv(path, year);
                               }});
            return choices;
        },
        this);
    tools->addWidget(export_, 0, Qt::AlignRight);
    layout->addLayout(tools);

    model_ = new RowsModel({{QStringLiteral("Compte"), CellKind::Code},
                            {QStringLiteral("Intitulé"), CellKind::Text},
                            {QStringLiteral("Budget"), CellKind::Amount},
                            {QStringLiteral("Réalisé"), CellKind::Amount},
                            {QStringLiteral("Écart"), CellKind::Amount},
                            {QStringLiteral("Taux"), CellKind::Amount}},
                           this);
    table_ = make_table(this);
    table_->setModel(model_);
    table_->setMinimumHeight(240);
    layout->addWidget(table_);

    // One row of the budget.
    QFrame* form = make_card(QStringLiteral("Ligne de budget"), this);
    auto* grid = new QGridLayout();
    account_ = field(QStringLiteral("Compte"), form, 130);
    amount_ = field(QStringLiteral("Montant"), form, 180);
    month_ = new QComboBox(form);
    fill_months(month_);
    note_ = field(QStringLiteral("Note (facultative)"), form);
    save_ = new QPushButton(QStringLiteral("Enregistrer"), form);
    delete_ = new QPushButton(QStringLiteral("Supprimer"), form);
    spread_ = new QPushButton(QStringLiteral("Répartir sur 12 mois"), form);
    spread_->setToolTip(
        QStringLiteral("Le montant, pour l'année, réparti en douze mois (le reste en décembre)."));
    for (QPushButton* button : {save_, delete_, spread_}) {
        click_on_enter(button);
        set_gate(button, Gate::Budget);
    }
    grid->addWidget(account_, 0, 0);
    grid->addWidget(amount_, 0, 1);
    grid->addWidget(month_, 0, 2);
    grid->addWidget(note_, 0, 3);
    grid->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(save_);
    buttons->addWidget(delete_);
    buttons->addWidget(spread_);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 4);
    card_layout(form)->addLayout(grid);
    lines_title_ = make_label(QString(), "muted", form);
    card_layout(form)->addWidget(lines_title_);
    lines_model_ = new RowsModel({{QStringLiteral("Période"), CellKind::Text},
                                  {QStringLiteral("Montant"), CellKind::Amount},
                                  {QStringLiteral("Note"), CellKind::Text}},
                                 this);
    lines_ = make_table(form);
    lines_->setModel(lines_model_);
    lines_->setMinimumHeight(150);
    card_layout(form)->addWidget(lines_);
    layout->addWidget(form);

    // The whole budget from a year's actuals.
    QFrame* from_actuals = make_card(QStringLiteral("Pré-remplir d'après le réalisé"), this);
    auto* row = new QHBoxLayout();
    source_year_ = field(QStringLiteral("Exercice réalisé"), from_actuals, 140);
    factor_ = field(QStringLiteral("Coefficient"), from_actuals, 120);
    factor_->setText(QStringLiteral("1"));
    prefill_ = new QPushButton(QStringLiteral("Pré-remplir"), from_actuals);
    click_on_enter(prefill_);
    set_gate(prefill_, Gate::Budget);
    row->addWidget(source_year_);
    row->addWidget(factor_);
    row->addWidget(prefill_);
    row->addStretch(1);
    card_layout(from_actuals)->addLayout(row);
    QLabel* how = make_label(
        QStringLiteral("Classes 6 et 7 : le réalisé de chaque compte multiplié par le "
                       "coefficient remplace ses lignes de budget de l'exercice affiché."),
        "muted", from_actuals);
    how->setWordWrap(true);
    card_layout(from_actuals)->addWidget(how);
    layout->addWidget(from_actuals);

    status_ = make_label(QString(), "ok", this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    layout->addStretch(1);

    connect(period_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { show_report(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        run_guarded([&] {
            const RowsModel::Row* row = model_->row_at(table_->currentIndex().row());
            if (!row || !row->key.isValid()) return;
            account_->setText(row->key.toString());
            show_lines();
        });
    });
    connect(account_, &QLineEdit::editingFinished, this,
            [this] { run_guarded([&] { show_lines(); }); });
    connect(save_, &QPushButton::clicked, this, [this] { run_guarded([&] { save(); }); });
    connect(delete_, &QPushButton::clicked, this, [this] { run_guarded([&] { remove(); }); });
    connect(spread_, &QPushButton::clicked, this, [this] { run_guarded([&] { spread(); }); });
    connect(prefill_, &QPushButton::clicked, this, [this] { run_guarded([&] { prefill(); }); });
}

void BudgetScreen::refresh() {
    if (source_year_->text().isEmpty()) source_year_->setText(QString::number(shell_.year() - 1));
    show_report();
    show_lines();
}

void BudgetScreen::show_report() {
    const Amounts money = amounts();
    const int month = period_->currentData().toInt();
    const domain::Budget budget = budgets_->budget_report(
        shell_.year(), month == 0 ? std::nullopt : std::optional<int>(month));
    std::vector<RowsModel::Row> rows;
    const auto section = [&](const QString& title, const QString& total_label,
                             const std::vector<domain::BudgetRow>& lines, std::int64_t planned,
                             std::int64_t actual) {
        rows.push_back({.cells = {RowsModel::text(title), {}, {}, {}, {}, {}}, .emphasis = true});
        for (const domain::BudgetRow& line : lines)
            rows.push_back(
                {.cells = {RowsModel::text(qs(line.code)), RowsModel::text(qs(line.name)),
                           money.cell(line.budget), money.cell(line.actual),
                           money.cell(line.ecart()), RowsModel::text(rate_text(line))},
                 .key = qs(line.code)});
        rows.push_back({.cells = {RowsModel::text(QString()), RowsModel::text(total_label),
                                  money.cell(planned), money.cell(actual),
                                  money.cell(actual - planned), RowsModel::text(QString())},
                        .emphasis = true});
    };
    section(QStringLiteral("PRODUITS"), QStringLiteral("Total produits"), budget.produits,
            budget.total_produits_budget(), budget.total_produits_actual());
    section(QStringLiteral("CHARGES"), QStringLiteral("Total charges"), budget.charges,
            budget.total_charges_budget(), budget.total_charges_actual());
    model_->set_rows(std::move(rows));
    fit_columns(table_, 1);
    const QString currency = qs(shell_.service().currency());
    const QString period = month == 0
                               ? QString::number(shell_.year())
                               : QStringLiteral("%1 %2").arg(month_name(month)).arg(shell_.year());
    summary_->setText(budget.produits.empty() && budget.charges.empty()
                          ? QStringLiteral("Aucune ligne de budget pour %1.").arg(period)
                          : QStringLiteral("%1 — résultat prévu %2 %4 · réalisé %3 %4")
                                .arg(period, money.text(budget.resultat_prevu()),
                                     money.text(budget.resultat_realise()), currency));
}

void BudgetScreen::show_lines() {
    const std::string code(domain::trim_view(utf8(account_->text())));
    std::vector<RowsModel::Row> rows;
    if (!code.empty()) {
        const Amounts money = amounts();
        for (int month = 0; month <= 12; ++month)
            for (const domain::BudgetLine& line : budgets_->budget_lines(shell_.year(), month))
                if (line.account_code == code)
                    rows.push_back(
                        {.cells = {RowsModel::text(month_name(month)), money.cell(line.amount),
                                   RowsModel::text(qs(line.note))}});
    }
    lines_title_->setText(code.empty() ? QStringLiteral("Choisissez un compte dans le tableau.")
                                       : QStringLiteral("Lignes %1 du compte %2 : %3")
                                             .arg(shell_.year())
                                             .arg(qs(code))
                                             .arg(rows.size()));
    lines_model_->set_rows(std::move(rows));
    fit_columns(lines_, 2);
}

void BudgetScreen::save() {
    const std::string code(domain::trim_view(utf8(account_->text())));
    if (code.empty()) return say(QStringLiteral("Indiquez le compte."), true);
    const auto amount = typed_amount(utf8(amount_->text()));
    if (!amount)
        return say(QStringLiteral("Montant invalide : « %1 ».").arg(amount_->text()), true);
    const int month = month_->currentData().toInt();
    budgets_->set_budget(shell_.year(), code, *amount, utf8(note_->text()), month);
    say(QStringLiteral("Budget %1%2 · %3 = %4 enregistré.")
            .arg(shell_.year())
            .arg(month == 0 ? QString() : QStringLiteral("-%1").arg(month, 2, 10, QLatin1Char('0')))
            .arg(qs(code))
            .arg(qs(domain::format_amount(domain::to_minor(*amount), amounts().currency()))),
        false);
    changed();
}

void BudgetScreen::remove() {
    const std::string code(domain::trim_view(utf8(account_->text())));
    if (code.empty()) return say(QStringLiteral("Indiquez le compte."), true);
    const int month = month_->currentData().toInt();
    if (!budgets_->delete_budget(shell_.year(), code, month))
        return say(QStringLiteral("Le compte %1 n'a pas de ligne de budget pour « %2 ».")
                       .arg(qs(code), month_name(month)),
                   true);
    say(QStringLiteral("Ligne de budget %1 (%2) supprimée.").arg(qs(code), month_name(month)),
        false);
    changed();
}

void BudgetScreen::spread() {
    const std::string code(domain::trim_view(utf8(account_->text())));
    if (code.empty()) return say(QStringLiteral("Indiquez le compte."), true);
    const auto amount = typed_amount(utf8(amount_->text()));
    if (!amount)
        return say(QStringLiteral("Montant invalide : « %1 ».").arg(amount_->text()), true);
    budgets_->spread_budget_monthly(shell_.year(), code, *amount);
    say(QStringLiteral("%1 réparti sur les 12 mois de %2 pour le compte %3.")
            .arg(qs(domain::format_amount(domain::to_minor(*amount), amounts().currency())))
            .arg(shell_.year())
            .arg(qs(code)),
        false);
    changed();
}

void BudgetScreen::prefill() {
    bool ok = false;
    const int source = source_year_->text().trimmed().toInt(&ok);
    if (!ok || source < 1 || source > 9999)
        return say(QStringLiteral("Exercice réalisé invalide : « %1 ».").arg(source_year_->text()),
                   true);
    const auto factor = typed_amount(utf8(factor_->text()));
    if (!factor || factor->sign() <= 0)
        return say(QStringLiteral("Coefficient invalide : « %1 » (attendu un nombre positif, "
                                  "par exemple 1,1).")
                       .arg(factor_->text()),
                   true);
    if (!ask_yes_no(this, QStringLiteral("Pré-remplir le budget"),
                    QStringLiteral("Remplacer les lignes de budget %1 des comptes de charges et "
                                   "de produits réalisés en %2 par leur réalisé × %3 ?")
                        .arg(shell_.year())
                        .arg(source)
                        .arg(factor_->text().trimmed()),
                    false))
        return;
    const int written = budgets_->prefill_budget_from_actuals(source, shell_.year(), *factor);
    say(QStringLiteral("%1 ligne(s) de budget %2 pré-remplie(s) d'après le réalisé %3.")
            .arg(written)
            .arg(shell_.year())
            .arg(source),
        false);
    changed();
}

void BudgetScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

void BudgetScreen::changed() {
    refresh();
    shell_.refresh_all();
}

}  // namespace ledrino::ui
