/*
 * Takes employees through a month's pay: computes payslips, posts them to the journal, pays them
 * and prints them. A payslip goes from Calcule to Comptabilise to Paye, and each step tests the
 * current status; recalculating and deleting are possible only in Calcule. Each change checks a
 * permission, then writes its data and an audit row in one transaction, so that neither is kept
 * without the other. Methods that post entries call mark_chain after the commit. The month methods
 * do the same work in one transaction for the whole month, and skip payslips in the wrong state
 * instead of failing.
 */
#include "service/payroll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "data/payslip_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/treasury_store.hpp"
#include "documents/formats.hpp"
#include "documents/payslip_document.hpp"
#include "domain/errors.hpp"
#include "domain/permission.hpp"
#include "domain/text.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/document_output.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::service {

namespace payroll = domain::payroll;
using domain::ValueError;
using payroll::Employee;
using payroll::Payslip;
using payroll::PayslipStatus;

namespace {

constexpr std::string_view EMPLOYEE_NOT_FOUND = "Salarié introuvable.";
constexpr std::string_view PAYSLIP_NOT_FOUND = "Bulletin introuvable.";
constexpr std::string_view ALREADY_POSTED = "Bulletin déjà comptabilisé.";
constexpr std::string_view ALREADY_PAID = "Bulletin déjà payé.";
constexpr std::string_view POST_FIRST = "Comptabilisez le bulletin avant de le payer.";
// The {} takes the payslip's period. The text goes through fmt::runtime, so a wrong placeholder
// would only show when the message is built.
constexpr std::string_view REGENERATE_POSTED =
    "Bulletin déjà comptabilisé ({}) : il ne peut plus être recalculé. Supprimez d'abord son "
    "écriture de paie pour le recalculer.";

// Has to run before first_day on a year and month given by the caller, because first_day
// dereferences its date without a test.
void check_period(int year, int month) {
    if (year < 1900 || year > 9999)
        throw ValueError(fmt::format("Année invalide : {} (attendu entre 1900 et 9999).", year));
    if (month < 1 || month > 12)
        throw ValueError(fmt::format("Mois invalide : {} (attendu de 1 à 12).", month));
}

// The 1st exists in each month, so only a year or month out of range could leave make_date without
// a value.
domain::Date first_day(int year, int month) {
    return *domain::make_date(year, static_cast<unsigned>(month), 1);
}

// The name the entries carry: the employee's, or its id once it is gone.
std::string who(const Payslip& p) {
    return p.employee_name.empty() ? std::to_string(p.employee_id) : p.employee_name;
}

std::string trimmed_account(std::string_view code) {
    return std::string(domain::trim_view(code));
}

}  // namespace

// ---- employees --------------------------------------------------------------

std::vector<Employee> Payroll::employees() {
    return data::PayslipStore(service_.db()).employees();
}

std::optional<Employee> Payroll::get_employee(std::int64_t id) {
    return data::PayslipStore(service_.db()).employee(id);
}

// Takes a copy, so that the caller gets back the employee as stored: texts trimmed, parts filled
// in and the new id set. The checks come before the transaction, so refused input never opens one.
Employee Payroll::add_employee(Employee e) {
    service_.require(domain::Permission::Post);
    e.name = std::string(domain::trim_view(e.name));
    e.poste = std::string(domain::trim_view(e.poste));
    e.matricule = std::string(domain::trim_view(e.matricule));
    e.cnss_number = std::string(domain::trim_view(e.cnss_number));
    // Tested after trimming, so a name made of spaces is refused too.
    if (e.name.empty()) throw ValueError("Le nom du salarié est obligatoire.");
    if (e.base_salary < 0) throw ValueError("Le salaire de base ne peut pas être négatif.");
    if (e.dependents < 0)
        throw ValueError("Le nombre de personnes à charge ne peut pas être négatif.");
    // isfinite is needed beside the bounds: NaN compares false with both 0 and 100 and would pass
    // them.
    if (!std::isfinite(e.parts) || e.parts < 0 || e.parts > 100)
        throw ValueError("Nombre de parts fiscales invalide (attendu un nombre positif).");
    // Zero stands for "not given" and becomes one part; 0.5 stays 0.5.
    if (e.parts == 0) e.parts = 1.0;
    data::Transaction tx(service_.db());
    e.id = data::PayslipStore(service_.db()).insert_employee(e);
    service_.audit("salarié ajouté", fmt::format("#{} {}", *e.id, e.name));
    tx.commit();
    return e;
}

void Payroll::delete_employee(std::int64_t id) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    // Read before the deletion, because the audit row needs the name afterwards.
    const auto employee = store.employee(id);
    if (!employee) throw ValueError(std::string(EMPLOYEE_NOT_FOUND));
    // Posted payslips have entries in the journal, so their employee has to stay. The test and the
    // deletion share one transaction.
    if (store.has_posted_payslips(id))
        throw ValueError("Salarié avec bulletins comptabilisés : suppression impossible.");
    store.delete_employee(id);
    service_.audit("salarié supprimé", fmt::format("#{} {}", id, employee->name));
    tx.commit();
}

// ---- computation ------------------------------------------------------------

payroll::SocialParams Payroll::social_params(domain::Date when) {
    return payroll::social_params(TaxTables(service_).tax_params("social", when));
}

domain::IprScale Payroll::ipr_scale(domain::Date when) {
    return domain::ipr_scale(TaxTables(service_).tax_params("ipr", when));
}

// Both names come from the country's labels instead of being fixed here, so the printed payslip
// uses the words of the book's country.
PayrollWords Payroll::words() {
    const seed::FiscalLabels& labels = CountrySetup(service_).fiscal_labels();
    return {std::string(labels.social_fund), std::string(labels.ipr)};
}

// Both tables are read for the first day of the month: a payslip for March 2024 uses what holds on
// 2024-03-01, even when it is computed in June. The period must already be valid; this method does
// not check it.
Payslip Payroll::compute(const Employee& employee, int year, int month, std::int64_t primes) {
    const domain::Date from = first_day(year, month);
    return payroll::compute_payslip(employee, year, month, primes, social_params(from),
                                    ipr_scale(from));
}

// Stores nothing and asks for no permission: the employee exists only in memory and goes through
// the same computation as a real payslip. Only the year and month of `when` count, so 2024-03-20
// gives the result of March 2024.
Payslip Payroll::simulate(std::int64_t base_minor, int dependents,
                          std::optional<domain::Date> when) {
    if (base_minor < 0) throw ValueError("Le salaire ne peut pas être négatif.");
    const domain::Date day = when.value_or(service_.today());
    Employee e{.name = "Simulation", .base_salary = base_minor, .dependents = dependents};
    return compute(e, static_cast<int>(day.year()), static_cast<int>(unsigned(day.month())), 0);
}

// ---- payslips ------------------------------------------------------------------

Payslip Payroll::generate_payslip(std::int64_t employee_id, int year, int month,
                                  std::int64_t primes) {
    service_.require(domain::Permission::Post);
    check_period(year, month);
    if (primes < 0) throw ValueError("Les primes ne peuvent pas être négatives.");
    // Opened before the reads, so that the status tested below and the saved figures belong to the
    // same transaction.
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    const auto employee = store.employee(employee_id);
    if (!employee) throw ValueError(std::string(EMPLOYEE_NOT_FOUND));
    // A posted payslip's figures must keep matching its entry.
    if (const auto existing = store.payslip_for(employee_id, year, month);
        existing && existing->status != PayslipStatus::Calcule)
        throw ValueError(fmt::format(fmt::runtime(REGENERATE_POSTED), existing->period()));
    const Payslip computed = compute(*employee, year, month, primes);
    const std::int64_t id = store.save_payslip(computed);
    service_.audit("bulletin calculé",
                   fmt::format("#{} {} {}", id, employee->name, computed.period()));
    // Read back so that the caller gets the payslip as stored, with its id, which the computed one
    // lacks. This happens before the commit, inside the same transaction.
    Payslip stored = *store.payslip(id);
    tx.commit();
    return stored;
}

std::vector<Payslip> Payroll::payslips(std::optional<int> year, std::optional<int> month) {
    return data::PayslipStore(service_.db()).payslips(year, month);
}

std::optional<Payslip> Payroll::get_payslip(std::int64_t id) {
    return data::PayslipStore(service_.db()).payslip(id);
}

std::int64_t Payroll::post_payslip(std::int64_t id) {
    service_.require(domain::Permission::Post);
    // The entry and the payslip's new state together, or neither.
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    const auto p = store.payslip(id);
    if (!p) throw ValueError(std::string(PAYSLIP_NOT_FOUND));
    // A paid payslip stops here too, with the same message, since it was posted before.
    if (p->status != PayslipStatus::Calcule) throw ValueError(std::string(ALREADY_POSTED));
    domain::JournalEntry entry = payroll::payroll_entry(*p, who(*p), store.plan_codes());
    // Posting also fills in the entry's number, which the audit text below needs.
    const std::int64_t entry_id = service_.repo().post(entry, domain::Permission::Post);
    // The entry id is kept with the payslip: pay_payslip later uses it to find the account that
    // the net is owed on.
    store.set_posted(id, entry_id);
    service_.audit("bulletin comptabilisé",
                   fmt::format("#{} {} {} · écriture {}", id, who(*p), p->period(), entry.number));
    tx.commit();
    // Called only after the commit has succeeded; an exception on the way leaves the method before
    // this point.
    service_.mark_chain();
    return entry_id;
}

namespace {

// The treasury account a net is paid from: in the chart, of class 5.
std::string treasury_account(data::Database& db, std::string_view tresorerie) {
    std::string code = trimmed_account(tresorerie);
    // A blank account means "521". The default goes through the same check as a given code, so it
    // is refused as well if the chart does not have it as a treasury account.
    if (code.empty()) code = "521";
    data::TreasuryStore(db).require_treasury(code);
    return code;
}

}  // namespace

std::int64_t Payroll::pay_payslip(std::int64_t id, std::string_view tresorerie,
                                  std::optional<domain::Date> payment_date) {
    service_.require(domain::Permission::Post);
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    const auto p = store.payslip(id);
    if (!p) throw ValueError(std::string(PAYSLIP_NOT_FOUND));
    // Two tests rather than one, so that the user learns whether the payslip still has to be
    // posted or has been paid already.
    if (p->status == PayslipStatus::Calcule) throw ValueError(std::string(POST_FIRST));
    if (p->status == PayslipStatus::Paye) throw ValueError(std::string(ALREADY_PAID));
    const std::string treasury = treasury_account(service_.db(), tresorerie);
    // Looked up from the posted entry and the net instead of being assumed, so that the payment
    // settles the account this entry used.
    const std::string due = store.personnel_due_account(p->entry_id, p->net);
    domain::JournalEntry entry =
        payroll::payment_entry(*p, who(*p), due, treasury, payment_date.value_or(service_.today()));
    const std::int64_t entry_id = service_.repo().post(entry, domain::Permission::Post);
    store.set_paid(id, entry_id);
    service_.audit("bulletin payé", fmt::format("#{} {} {} · {} · écriture {}", id, who(*p),
                                                p->period(), treasury, entry.number));
    tx.commit();
    service_.mark_chain();
    return entry_id;
}

void Payroll::delete_payslip(std::int64_t id) {
    service_.require(domain::Permission::Delete);
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    const auto p = store.payslip(id);
    if (!p) throw ValueError(std::string(PAYSLIP_NOT_FOUND));
    // Once posted, a payslip is the source of a journal entry and can no longer be removed here; a
    // paid one is refused by the same test.
    if (p->status != PayslipStatus::Calcule)
        throw ValueError("Bulletin comptabilisé : suppression impossible.");
    store.delete_payslip(id);
    service_.audit("bulletin supprimé", fmt::format("#{} {} {}", id, who(*p), p->period()));
    tx.commit();
}

// ---- the whole month -------------------------------------------------------------

MonthRun Payroll::generate_month(int year, int month) {
    service_.require(domain::Permission::Post);
    check_period(year, month);
    const domain::Date from = first_day(year, month);
    // Read once for the whole month and passed to each computation. They are the same tables, at
    // the same date, as compute() uses, so a single payslip and a month run give the same figures.
    const payroll::SocialParams social = social_params(from);
    const domain::IprScale scale = ipr_scale(from);
    MonthRun run;
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    std::map<std::int64_t, Payslip> existing;
    // Indexed by employee, so that the loop below finds an earlier payslip without a query for
    // each person.
    for (Payslip& p : store.payslips(year, month)) existing.emplace(p.employee_id, std::move(p));
    for (const Employee& e : store.employees()) {
        std::int64_t primes = 0;
        if (const auto found = existing.find(*e.id); found != existing.end()) {
            // The figures of a posted or paid payslip must keep matching its entry, so it is
            // counted as skipped and left as it is.
            if (found->second.status != PayslipStatus::Calcule) {
                ++run.skipped;
                continue;
            }
            // Bonuses entered earlier through generate_payslip survive the month run: with 50000
            // on the old payslip, the new one is computed with 50000 again. An employee without a
            // payslip starts at 0.
            primes = found->second.primes;
        }
        store.save_payslip(payroll::compute_payslip(e, year, month, primes, social, scale));
        ++run.done;
    }
    service_.audit("paie du mois calculée",
                   fmt::format("{:04}-{:02} · {} bulletin(s)", year, month, run.done));
    tx.commit();
    return run;
}

MonthRun Payroll::post_month(int year, int month) {
    service_.require(domain::Permission::Post);
    check_period(year, month);
    MonthRun run;
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    // Fetched once and used for all entries of the month.
    const domain::PlanCodes& codes = store.plan_codes();
    // Two parallel lists: entries[i] is always the entry of payslip ids[i]. Whatever reorders one
    // must reorder the other.
    std::vector<std::int64_t> ids;
    std::vector<domain::JournalEntry> entries;
    for (const Payslip& p : store.payslips(year, month)) {
        if (p.status != PayslipStatus::Calcule) {
            ++run.skipped;
            continue;
        }
        entries.push_back(payroll::payroll_entry(p, who(p), codes));
        ids.push_back(*p.id);
    }
    // Oldest payslip first: the entry numbers follow the payslips.
    std::reverse(entries.begin(), entries.end());
    // Reversed like the entries, so the pairs stay together: payslips 9, 8, 7 become 7, 8, 9 in
    // both lists.
    std::reverse(ids.begin(), ids.end());
    // The entries go in as one batch within the transaction: if one is refused, the exception
    // leaves before the commit and no payslip of the month is marked as posted. An empty month
    // skips the call.
    if (!entries.empty()) service_.repo().post_batch(entries, domain::Permission::Post);
    // The batch has set the id of each entry by now, and it is stored with the matching payslip.
    for (std::size_t i = 0; i < ids.size(); ++i) store.set_posted(ids[i], *entries[i].id);
    run.done = static_cast<int>(ids.size());
    service_.audit("paie du mois comptabilisée",
                   fmt::format("{:04}-{:02} · {} bulletin(s)", year, month, run.done));
    tx.commit();
    // With nothing posted there are no new entries to mark, although the audit row is written all
    // the same.
    if (run.done) service_.mark_chain();
    return run;
}

MonthRun Payroll::pay_month(int year, int month, std::string_view tresorerie,
                            std::optional<domain::Date> payment_date) {
    service_.require(domain::Permission::Post);
    check_period(year, month);
    MonthRun run;
    data::Transaction tx(service_.db());
    data::PayslipStore store(service_.db());
    // Checked once, before the loop, so a wrong account is refused even when no payslip is left to
    // pay.
    const std::string treasury = treasury_account(service_.db(), tresorerie);
    // One date for the whole run: the entries cannot fall on two days if the run passes midnight.
    const domain::Date date = payment_date.value_or(service_.today());
    std::vector<std::int64_t> ids;
    std::vector<domain::JournalEntry> entries;
    for (const Payslip& p : store.payslips(year, month)) {
        // Payslips not yet posted and those already paid are both skipped and counted, where
        // pay_payslip would throw. Running the month a second time therefore pays nobody twice.
        if (p.status != PayslipStatus::Comptabilise) {
            ++run.skipped;
            continue;
        }
        // The account owed is looked up for each payslip, as their entries may differ; the
        // treasury account and the date are shared.
        entries.push_back(payroll::payment_entry(
            p, who(p), store.personnel_due_account(p.entry_id, p.net), treasury, date));
        ids.push_back(*p.id);
    }
    // Both lists are turned round together, as in post_month, so that entries[i] still pays ids[i]
    // below.
    std::reverse(entries.begin(), entries.end());
    std::reverse(ids.begin(), ids.end());
    if (!entries.empty()) service_.repo().post_batch(entries, domain::Permission::Post);
    for (std::size_t i = 0; i < ids.size(); ++i) store.set_paid(ids[i], *entries[i].id);
    run.done = static_cast<int>(ids.size());
    service_.audit("paie du mois payée", fmt::format("{:04}-{:02} · {} bulletin(s) · {}", year,
                                                     month, run.done, treasury));
    tx.commit();
    if (run.done) service_.mark_chain();
    return run;
}

// ---- printed payslip --------------------------------------------------------------

namespace {

documents::PayslipDocument payslip_document(Payroll& payroll, std::int64_t id) {
    const auto p = payroll.get_payslip(id);
    if (!p) throw ValueError(std::string(PAYSLIP_NOT_FOUND));
    documents::PayslipDocument doc;
    doc.payslip = *p;
    // The employee may have been deleted since; the document then keeps the default employee
    // details and prints from the payslip alone.
    if (const auto e = payroll.get_employee(p->employee_id)) doc.employee = *e;
    // Set after the copy, so that the printed name is the one the journal entries carry, or the id
    // when the payslip has no name.
    doc.employee.name = who(*p);
    const PayrollWords words = payroll.words();
    doc.social_fund = words.social_fund;
    doc.ipr_label = words.ipr;
    return doc;
}

}  // namespace

std::filesystem::path Payroll::export_payslip_html(std::int64_t id,
                                                   const std::filesystem::path& path) {
    DocumentService documents(service_);
    // Tested before the payslip is read and rendered, so a refused path costs no work.
    documents.check_target(path);
    const auto doc = payslip_document(*this, id);
    // The whole page is built before write_streamed starts, so an error while rendering comes
    // before any writing.
    const std::string html = documents::payslip_html(doc, documents.context());
    return write_streamed(path, [&](const auto& sink) { sink(html); });
}

std::filesystem::path Payroll::export_payslip_pdf(std::int64_t id,
                                                  const std::filesystem::path& path) {
    require_pdf();
    DocumentService documents(service_);
    documents.check_target(path);
    const auto doc = payslip_document(*this, id);
    const auto ctx = documents.context();
    // Unlike the HTML, the PDF is produced while the file is being written, piece by piece through
    // the sink. An error in the drawing code therefore arises inside write_streamed.
    return write_streamed(path,
                          [&](const auto& sink) { documents::write_payslip_pdf(doc, ctx, sink); });
}

std::filesystem::path Payroll::export_month_pdf(int year, int month,
                                                const std::filesystem::path& path) {
    require_pdf();
    check_period(year, month);
    DocumentService documents(service_);
    documents.check_target(path);
    const auto slips = payslips(year, month);
    // A month without payslips is an error rather than an empty PDF.
    if (slips.empty())
        throw ValueError(
            fmt::format("Aucun bulletin pour {}.", payroll::period_label(year, month)));
    std::vector<documents::PayslipDocument> docs;
    // Walked backwards for the same order as in post_month, oldest payslip first, so the pages
    // follow the entry numbers of a month posted in one run.
    for (auto it = slips.rbegin(); it != slips.rend(); ++it)
        docs.push_back(payslip_document(*this, *it->id));
    const auto ctx = documents.context();
    const std::string title =
        fmt::format("Bulletins de paie — {}", payroll::period_label(year, month));
    return write_streamed(
        path, [&](const auto& sink) { documents::write_payslips_pdf(docs, title, ctx, sink); });
}

std::string Payroll::payslip_file_name(std::int64_t id, std::string_view extension) {
    const auto p = get_payslip(id);
    if (!p) throw ValueError(std::string(PAYSLIP_NOT_FOUND));
    std::string name = who(*p);
    // Spaces become "_" before the name goes into the pattern, so "Chef Atelier" enters it as
    // "Chef_Atelier"; safe_file_name then handles the complete name.
    for (char& c : name)
        if (c == ' ') c = '_';
    // The pattern supplies the dot, so the extension is passed without one: "pdf", not ".pdf".
    return documents::safe_file_name(
        fmt::format("bulletin_{}_{}.{}", name, p->period(), extension));
}

}  // namespace ledrino::service
