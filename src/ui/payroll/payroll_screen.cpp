/*
 * Shows the staff and one month's payslips in two tables, and turns button clicks into calls on
 * the payroll service, which does the calculating, posting, paying and exporting. The month and
 * year boxes choose the period that both the table and the month actions use. refresh() must run
 * once before payslips can be listed, because it creates their model; after that a change of
 * period reloads only the payslips. Actions that change data end in changed(), which reports and
 * reloads, while printing only reports.
 */
#include "ui/payroll/payroll_screen.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "documents/pdf_writer.hpp"
#include "domain/money.hpp"
#include "domain/payroll.hpp"
#include "domain/permission.hpp"
#include "domain/tax.hpp"
#include "service/ledrino_service.hpp"
#include "service/payroll.hpp"
#include "ui/export_button.hpp"
#include "ui/failure_guard.hpp"
#include "ui/journal/entry_form_rules.hpp"
#include "ui/qt_text.hpp"
#include "ui/screen_kit.hpp"
#include "ui/table_models.hpp"

namespace ledrino::ui {

namespace payroll = domain::payroll;

namespace {

// The desktop always pays from the main bank account.
constexpr std::string_view TREASURY = "521";

// Stored as UTF-8 bytes, so the accented names must be read with QString::fromUtf8. The index is
// the month minus one.
const char* const MONTHS[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                              "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// Writes the number without padding zeros and with a decimal comma: 2.5 gives "2,5".
QString parts_text(double parts) {
    return qs(domain::Decimal::from_double(parts).normalized().to_string()).replace('.', ',');
}

// Without a current user the answer is yes; with one, the user's own permission decides. refresh()
// uses it to enable or grey the buttons.
bool may(const service::LedrinoService& service, domain::Permission permission) {
    const auto& user = service.current_user();
    return !user || user->can(permission);
}

}  // namespace

PayrollScreen::PayrollScreen(ShellContext& shell, QWidget* parent) : Screen(shell, parent) {
    // All payroll work goes through this one object, which is built on the shell's service; the
    // screen itself keeps only widgets and table models.
    payroll_ = std::make_shared<service::Payroll>(shell.service());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);
    subtitle_ = add_screen_title(layout, QStringLiteral("Paie"), QString(), this);

    QFrame* staff = make_card(QStringLiteral("Salariés"), this);
    auto* form = new QHBoxLayout();
    name_ = new QLineEdit(staff);
    name_->setPlaceholderText(QStringLiteral("Nom du salarié"));
    salary_ = new QLineEdit(staff);
    salary_->setPlaceholderText(QStringLiteral("Salaire de base mensuel"));
    dependants_ = new QLineEdit(staff);
    dependants_->setPlaceholderText(QStringLiteral("À charge : 0"));
    dependants_->setMaximumWidth(130);
    add_ = new QPushButton(QStringLiteral("Ajouter"), staff);
    click_on_enter(add_);
    delete_employee_ = new QPushButton(QStringLiteral("Supprimer le salarié"), staff);
    form->addWidget(name_, 2);
    form->addWidget(salary_, 1);
    form->addWidget(dependants_);
    form->addWidget(add_);
    card_layout(staff)->addLayout(form);
    auto* staff_tools = new QHBoxLayout();
    staff_tools->addWidget(delete_employee_);
    staff_tools->addStretch(1);
    card_layout(staff)->addLayout(staff_tools);
    // The staff columns have fixed titles, so this model is made once here. The payslip model
    // waits for refresh(), because two of its titles depend on the service's words.
    employees_ = new RowsModel({{QStringLiteral("Nom"), CellKind::Text},
                                {QStringLiteral("Poste"), CellKind::Text},
                                {QStringLiteral("Salaire de base"), CellKind::Amount},
                                {QStringLiteral("Personnes à charge"), CellKind::Text},
                                {QStringLiteral("Parts"), CellKind::Text}},
                               this);
    employees_table_ = make_table(staff);
    employees_table_->setModel(employees_);
    card_layout(staff)->addWidget(employees_table_);
    layout->addWidget(staff, 2);

    QFrame* slips = make_card(QStringLiteral("Bulletins du mois"), this);
    auto* period = new QHBoxLayout();
    month_ = new QComboBox(slips);
    // Each item carries its month number as data, which month() reads back: "février" sits at
    // index 1 and carries 2.
    for (int m = 0; m < 12; ++m) month_->addItem(QString::fromUtf8(MONTHS[m]), m + 1);
    year_ = new QSpinBox(slips);
    // The lower bound also lifts the box from its default of 0, so year() is between 1900 and 9999
    // from here on.
    year_->setRange(1900, 9999);
    generate_ = new QPushButton(QStringLiteral("Calculer le mois"), slips);
    post_ = new QPushButton(QStringLiteral("Comptabiliser le mois"), slips);
    pay_ = new QPushButton(QStringLiteral("Payer le mois (521)"), slips);
    print_month_ = new QPushButton(QStringLiteral("Imprimer le mois"), slips);
    for (QPushButton* b : {generate_, post_, pay_, print_month_}) click_on_enter(b);
    period->addWidget(make_label(QStringLiteral("Mois"), "muted", slips));
    period->addWidget(month_);
    period->addWidget(year_);
    period->addStretch(1);
    card_layout(slips)->addLayout(period);
    // The month in one action each.
    auto* month_actions = new QHBoxLayout();
    for (QPushButton* b : {generate_, post_, pay_, print_month_}) month_actions->addWidget(b);
    month_actions->addStretch(1);
    card_layout(slips)->addLayout(month_actions);
    auto* one = new QHBoxLayout();
    print_ = new QPushButton(QStringLiteral("Imprimer le bulletin"), slips);
    delete_payslip_ = new QPushButton(QStringLiteral("Supprimer le bulletin"), slips);
    one->addWidget(print_);
    one->addWidget(delete_payslip_);
    status_ = make_label(QString(), "ok", slips);
    status_->setWordWrap(true);
    one->addWidget(status_, 1);
    card_layout(slips)->addLayout(one);
    payslips_table_ = make_table(slips);
    card_layout(slips)->addWidget(payslips_table_);
    layout->addWidget(slips, 3);

    // Wraps an action method in run_guarded, so each slot below has the same failure handling. The
    // returned lambda copies this and the method pointer, because act itself is gone once the
    // constructor ends.
    const auto act = [this](void (PayrollScreen::*action)()) {
        return [this, action] { run_guarded([&] { (this->*action)(); }); };
    };
    connect(add_, &QPushButton::clicked, this, act(&PayrollScreen::add_employee));
    connect(name_, &QLineEdit::returnPressed, this, act(&PayrollScreen::add_employee));
    connect(salary_, &QLineEdit::returnPressed, this, act(&PayrollScreen::add_employee));
    connect(dependants_, &QLineEdit::returnPressed, this, act(&PayrollScreen::add_employee));
    connect(delete_employee_, &QPushButton::clicked, this, act(&PayrollScreen::delete_employee));
    connect(generate_, &QPushButton::clicked, this, act(&PayrollScreen::generate));
    connect(post_, &QPushButton::clicked, this, act(&PayrollScreen::post));
    connect(pay_, &QPushButton::clicked, this, act(&PayrollScreen::pay));
    connect(print_month_, &QPushButton::clicked, this, act(&PayrollScreen::print_month));
    connect(print_, &QPushButton::clicked, this, act(&PayrollScreen::print_selected));
    connect(delete_payslip_, &QPushButton::clicked, this, act(&PayrollScreen::delete_payslip));
    // Connected last, after the boxes were filled: adding the first month and setting the year
    // range both change the current value, and would otherwise trigger a load during construction.
    connect(month_, &QComboBox::currentIndexChanged, this,
            [this] { run_guarded([&] { load_payslips(); }); });
    connect(year_, &QSpinBox::valueChanged, this,
            [this] { run_guarded([&] { load_payslips(); }); });
}

// A number from 1 to 12, taken from the item's data and not from its index.
int PayrollScreen::month() const {
    return month_->currentData().toInt();
}

int PayrollScreen::year() const {
    return year_->value();
}

void PayrollScreen::refresh() {
    service::LedrinoService& service = shell_.service();
    if (!year_followed_) {
        // The month the book is in, first time round; then the user's choice.
        const domain::Date today = service.today();
        // Setting the boxes would fire their change signals and load the payslips twice before the
        // rest of this method has run. The blockers hold those signals back until the end of this
        // block; load_payslips() is then called once, at the end.
        const QSignalBlocker block_year(year_), block_month(month_);
        year_->setValue(shell_.year());
        // The combo index is one below the month number: in March of the shell's current year, 3 -
        // 1 = 2 selects "mars". When the shell's year is not today's year, the list starts at
        // January.
        month_->setCurrentIndex(shell_.year() == static_cast<int>(today.year())
                                    ? static_cast<int>(unsigned(today.month())) - 1
                                    : 0);
        year_followed_ = true;
    }
    const service::PayrollWords words = payroll_->words();
    // The rates are asked for as of the first day of the chosen month. Dereferencing the date
    // holds because the boxes give only months 1 to 12 and years 1900 to 9999, and day 1 exists in
    // each month.
    const payroll::SocialParams social =
        payroll_->social_params(*domain::make_date(year(), unsigned(month()), 1));
    // All four texts go into a single arg() call, which fills the markers in one pass, so a
    // percent sign inside an inserted text is not taken for a marker.
    subtitle_->setText(
        QStringLiteral("Salariés et bulletins du mois · %1 %2/%3 % · %4")
            .arg(qs(words.social_fund), qs(domain::percent_text(social.cnss_employee)),
                 qs(domain::percent_text(payroll::employer_rate_total(social))), qs(words.ipr)));
    // The columns carry the country's words, which change with the country.
    if (!payslips_ || words_ != qs(words.social_fund + "|" + words.ipr)) {
        // The two words joined by "|" serve as the signature of the current column titles. While
        // it stays the same, the model is kept and only its rows are replaced.
        words_ = qs(words.social_fund + "|" + words.ipr);
        RowsModel* previous = payslips_;
        payslips_ = new RowsModel({{QStringLiteral("Salarié"), CellKind::Text},
                                   {QStringLiteral("Brut"), CellKind::Amount},
                                   {qs(words.social_fund), CellKind::Amount},
                                   {qs(words.ipr), CellKind::Amount},
                                   {QStringLiteral("Net à payer"), CellKind::Amount},
                                   {QStringLiteral("Charges patronales"), CellKind::Amount},
                                   {QStringLiteral("Coût total"), CellKind::Amount},
                                   {QStringLiteral("État"), CellKind::Text}},
                                  this);
        payslips_table_->setModel(payslips_);
        // The old model is released only after the view has switched to the new one, and through
        // the event loop, so the view never holds a deleted model.
        if (previous) previous->deleteLater();
    }

    const Amounts money = amounts();
    std::vector<RowsModel::Row> rows;
    // The employee's id travels as the row key, which delete_employee() reads back from the
    // selected row.
    for (const payroll::Employee& e : payroll_->employees())
        rows.push_back(
            {.cells = {RowsModel::text(qs(e.name)), RowsModel::text(qs(e.poste)),
                       money.cell(e.base_salary), RowsModel::text(QString::number(e.dependents)),
                       RowsModel::text(parts_text(e.parts))},
             .key = QVariant::fromValue<qlonglong>(*e.id)});
    employees_->set_rows(std::move(rows));
    fit_columns(employees_table_, 0);

    // Read again at each refresh, so the buttons follow the rights of whoever is signed in at that
    // moment. Adding, calculating, posting and paying need Post; both deletions need Delete.
    const bool post_right = may(service, domain::Permission::Post);
    const bool delete_right = may(service, domain::Permission::Delete);
    for (QWidget* w : {static_cast<QWidget*>(add_), static_cast<QWidget*>(generate_),
                       static_cast<QWidget*>(post_), static_cast<QWidget*>(pay_)})
        w->setEnabled(post_right);
    delete_employee_->setEnabled(delete_right);
    delete_payslip_->setEnabled(delete_right);
    load_payslips();
}

void PayrollScreen::load_payslips() {
    // A period change can arrive before the first refresh() has made the model; there is nothing
    // to fill yet.
    if (!payslips_) return;
    const Amounts money = amounts();
    std::vector<RowsModel::Row> rows;
    std::int64_t totals[6] = {};
    const auto slips = payroll_->payslips(year(), month());
    // Walks the service's list backwards, so its last payslip becomes the first row.
    for (auto it = slips.rbegin(); it != slips.rend(); ++it) {
        const payroll::Payslip& p = *it;
        // The order must match the six amount columns set up in refresh(), since cells and totals
        // are filled by position. Index 3 is the net: two slips with nets of 300 and 200 leave 500
        // in totals[3], shown under the net column.
        const std::int64_t figures[6] = {
            p.brut, p.cnss_sal, p.ipr, p.net, p.charges_patronales(), p.cout_total()};
        RowsModel::Row row{.cells = {RowsModel::text(qs(p.employee_name))},
                           .key = QVariant::fromValue<qlonglong>(*p.id)};
        for (int i = 0; i < 6; ++i) {
            row.cells.push_back(money.cell(figures[i]));
            totals[i] += figures[i];
        }
        row.cells.push_back(RowsModel::text(qs(payroll::status_label(p.status))));
        // Paid slips are muted, so those still to be handled stand out.
        row.muted = p.status == payroll::PayslipStatus::Paye;
        rows.push_back(std::move(row));
    }
    // An empty month gets no total line. The total row is given no key, and that is how
    // print_selected() and delete_payslip() tell it from a real payslip.
    if (!rows.empty()) {
        RowsModel::Row total{.cells = {RowsModel::text(QStringLiteral("Total"))}, .emphasis = true};
        for (std::int64_t t : totals) total.cells.push_back(money.cell(t));
        // An empty cell for the state column, so the total row has as many cells as the others.
        total.cells.push_back(RowsModel::text(QString()));
        rows.push_back(std::move(total));
    }
    payslips_->set_rows(std::move(rows));
    fit_columns(payslips_table_, 0);
}

void PayrollScreen::say(const QString& text, bool error) {
    show_status(status_, text, error);
}

// Common ending of the actions that alter payroll data. The message survives the reload because
// neither refresh() nor load_payslips() writes to the status label.
void PayrollScreen::changed(const QString& text) {
    say(text, false);
    shell_.refresh_all();
    refresh();
}

void PayrollScreen::add_employee() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("Saisissez le nom du salarié."), true);
        name_->setFocus();
        return;
    }
    const auto salary = typed_amount(utf8(salary_->text()));
    // Text that gives no amount is refused in the same way as zero or a negative amount. The check
    // on salary comes first, because sign() needs a value.
    if (!salary || salary->sign() <= 0) {
        say(QStringLiteral("Salaire de base : un montant positif, par exemple 500000."), true);
        salary_->setFocus();
        return;
    }
    // Left empty: none. A validator would keep Enter from adding while it is empty.
    bool whole = true;
    const QString typed = dependants_->text().trimmed();
    // toInt() clears the flag when the text is not a whole number, so "2,5" is refused although
    // the returned number is 0. An empty field skips the conversion and leaves the flag true,
    // which gives 0 dependants.
    const int dependants = typed.isEmpty() ? 0 : typed.toInt(&whole);
    if (!whole || dependants < 0 || dependants > 99) {
        say(QStringLiteral("Personnes à charge : un nombre entier de 0 à 99."), true);
        dependants_->setFocus();
        return;
    }
    // The amount is converted to minor units here, the form in which the employee's salary is
    // handed to the service.
    const auto e = payroll_->add_employee(
        {.name = utf8(name), .base_salary = domain::to_minor(*salary), .dependents = dependants});
    // The fields are emptied only once the service has returned, so a failure leaves the typed
    // values in place. Focus goes back to the name, ready for the next employee.
    name_->clear();
    salary_->clear();
    dependants_->clear();
    name_->setFocus();
    changed(QStringLiteral("Salarié « %1 » ajouté.").arg(qs(e.name)));
}

void PayrollScreen::delete_employee() {
    const QModelIndex current = employees_table_->currentIndex();
    const RowsModel::Row* row = current.isValid() ? employees_->row_at(current.row()) : nullptr;
    // Covers both an empty selection and an index with no row behind it.
    if (!row) return say(QStringLiteral("Choisissez un salarié dans la liste."), true);
    payroll_->delete_employee(row->key.toLongLong());
    // The message is put together before changed() starts, while the row still exists; the refresh
    // inside it replaces the model's rows.
    changed(QStringLiteral("Salarié « %1 » supprimé avec ses bulletins calculés.")
                .arg(row->cells[0].text));
}

void PayrollScreen::generate() {
    const auto run = payroll_->generate_month(year(), month());
    QString text = QStringLiteral("%1 bulletin(s) calculé(s) pour %2.")
                       .arg(run.done)
                       .arg(qs(payroll::period_label(year(), month())));
    // Skipped slips are mentioned only when there are some: 3 done and 2 skipped adds the second
    // sentence, 5 done and 0 skipped does not.
    if (run.skipped)
        text +=
            QStringLiteral(" %1 déjà comptabilisé(s), laissé(s) tel(s) quel(s).").arg(run.skipped);
    changed(text);
}

void PayrollScreen::post() {
    const auto run = payroll_->post_month(year(), month());
    changed(QStringLiteral("%1 bulletin(s) comptabilisé(s) pour %2.")
                .arg(run.done)
                .arg(qs(payroll::period_label(year(), month()))));
}

void PayrollScreen::pay() {
    // The same constant is used for the payment and for the message, so the account reported is
    // the one passed to the service. The button's label carries the number separately and must be
    // changed along with it.
    const auto run = payroll_->pay_month(year(), month(), TREASURY);
    changed(QStringLiteral("%1 bulletin(s) payé(s) depuis le compte %2.")
                .arg(run.done)
                .arg(qs(TREASURY)));
}

void PayrollScreen::print_month() {
    // Checked before asking for a path, so the user does not choose a file that cannot be written.
    // The month has no HTML fallback here, unlike a single payslip.
    if (!documents::pdf_available())
        return say(QStringLiteral("L'impression du mois demande l'export PDF, indisponible sur ce "
                                  "poste : imprimez les bulletins un à un en HTML."),
                   true);
    // The month is padded to two digits, so March 2025 suggests "bulletins_2025-03.pdf" and the
    // files sort by date.
    const QString suggested = safe_name(
        QStringLiteral("bulletins_%1-%2.pdf").arg(year()).arg(month(), 2, 10, QLatin1Char('0')));
    const QString path = ask_save_path(window(), suggested, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return;
    payroll_->export_month_pdf(year(), month(), std::filesystem::path(utf8(path)));
    say(QStringLiteral("✓ Bulletins du mois écrits : %1").arg(path), false);
}

void PayrollScreen::print_selected() {
    const QModelIndex current = payslips_table_->currentIndex();
    const RowsModel::Row* row = current.isValid() ? payslips_->row_at(current.row()) : nullptr;
    // The Total row can be selected too but has no key, so it is turned away like an empty
    // selection.
    if (!row || !row->key.isValid())
        return say(QStringLiteral("Choisissez un bulletin dans la liste."), true);
    const std::int64_t id = row->key.toLongLong();
    // Asked once and kept, so that the suggested name, the file filter and the export all agree on
    // the format.
    const bool pdf = documents::pdf_available();
    const QString suggested = qs(payroll_->payslip_file_name(id, pdf ? "pdf" : "html"));
    const QString path = ask_save_path(
        window(), suggested, pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("HTML (*.html)"));
    // An empty path means no file was chosen: nothing is written and the status line keeps its
    // earlier text.
    if (path.isEmpty()) return;
    const std::filesystem::path file(utf8(path));
    if (pdf)
        payroll_->export_payslip_pdf(id, file);
    else
        payroll_->export_payslip_html(id, file);
    QString text = QStringLiteral("✓ Bulletin écrit : %1").arg(path);
    if (!pdf) text += QStringLiteral("\nOuvrez puis « Imprimer → PDF ».");
    say(text, false);
}

void PayrollScreen::delete_payslip() {
    const QModelIndex current = payslips_table_->currentIndex();
    const RowsModel::Row* row = current.isValid() ? payslips_->row_at(current.row()) : nullptr;
    // The key check keeps the Total row from reaching the service, where its missing key would be
    // read as id 0.
    if (!row || !row->key.isValid())
        return say(QStringLiteral("Choisissez un bulletin dans la liste."), true);
    payroll_->delete_payslip(row->key.toLongLong());
    // As with employees, the name is read from the row before changed() reloads the table.
    changed(QStringLiteral("Bulletin de %1 supprimé.").arg(row->cells[0].text));
}

}  // namespace ledrino::ui
