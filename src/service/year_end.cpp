/*
 * Closes and reopens a fiscal year, allocates its result and pays dividends. Closing derives two
 * entries from one reading of the year's trial balance, a closing entry and a carry-forward dated
 * the next 1 January, then records their ids with the result and seals the year; allocation and
 * reopening both start from that record. Each operation that writes requires the Close permission,
 * then runs its guards and its writes inside one transaction, so a refusal leaves nothing half
 * done. Years close oldest first and reopen newest first. Amounts are integers in minor units.
 */
#include "service/year_end.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/account_store.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "data/treasury_store.hpp"
#include "domain/entry_kinds.hpp"
#include "domain/errors.hpp"
#include "domain/integrity.hpp"
#include "domain/money.hpp"
#include "domain/permission.hpp"
#include "reports/ledger_reports.hpp"
#include "service/backups.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/service_clock.hpp"

namespace ledrino::service {
namespace {

using domain::ValueError;

// The separator is added only once `out` holds text: {"120", "131"} gives "120, 131", and an empty
// list gives "".
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string join(const std::vector<int>& years) {
    std::vector<std::string> items;
    for (int y : years) items.push_back(std::to_string(y));
    return join(items);
}

// "AAAA-MM-JJ" as "JJ/MM/AAAA"; anything else as stored.
std::string french_date(const std::string& iso) {
    // Only the length is tested, not the dashes: "2024-03-05" gives "05/03/2024", and a shorter or
    // longer text comes back untouched.
    if (iso.size() != 10) return iso;
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

domain::Date first_of_january(int year) {
    return domain::Date{std::chrono::year{year}, std::chrono::January, std::chrono::day{1}};
}

domain::Date last_of_december(int year) {
    return domain::Date{std::chrono::year{year}, std::chrono::December, std::chrono::day{31}};
}

bool has_account(data::Database& db, std::string_view code) {
    return data::AccountStore(db).name(code).has_value();
}

// Refusals that need nothing but the year and what is closed.
void check_reopen_order(int year, const std::set<int>& closed) {
    // reopen_exercice reads the closure record without testing it, and relies on this refusal to
    // do so.
    if (!closed.contains(year))
        throw ValueError(fmt::format("L'exercice {} n'est pas clôturé.", year));
    // A later closed year opened with balances carried from this one, so reopening this one first
    // would leave that year resting on figures that can still change.
    const std::vector<int> later = domain::closed_years_after(year, closed);
    if (!later.empty())
        throw ValueError(fmt::format(
            "L'exercice {} est clôturé et repose sur celui-ci : rouvrez d'abord, du plus récent "
            "au plus ancien, l'exercice {}.",
            later.front(), join(later)));
}

// Signature of the year's trial balance once its closing entry is posted: the
// balance read before the closing plus that entry's lines, so that sealing
// does not read the year's lines a second time. Accounts keep their place in
// the balance even when the closing brings them to zero, as a fresh read does.
std::string closed_balance_signature(const std::vector<domain::AccountTotals>& totals,
                                     const std::optional<domain::JournalEntry>& closing) {
    // Balances are debit minus credit, so a credit balance is negative. An account with 1000 in
    // credit stands at -1000, and a closing line that debits it by 1000 brings it to 0 while its
    // row stays. An account found only in the closing entry gets its row here, starting from 0.
    // The map also hands the rows over in code order.
    std::map<std::string, std::int64_t> balances;
    for (const auto& row : totals) balances[row.code] += row.debit - row.credit;
    if (closing)
        for (const auto& line : closing->lines)
            balances[std::string(line.account_code())] += line.debit() - line.credit();
    std::vector<domain::BalanceRow> rows;
    rows.reserve(balances.size());
    for (auto& [code, balance] : balances) rows.push_back({code, balance});
    return domain::tb_signature(std::move(rows));
}

}  // namespace

// The choice depends on whether accounts 120 and 131 exist at the time of the call, so the answer
// can change when the chart of accounts does.
const domain::PlanCodes& YearEnd::plan_codes() {
    data::Database& db = service_.db();
    return domain::resolve_plan_codes(has_account(db, "120"), has_account(db, "131"));
}

bool YearEnd::is_closed(int year) {
    return data::ClosureStore(service_.db()).closed(year);
}

std::optional<data::ClosureRecord> YearEnd::closure(int year) {
    return data::ClosureStore(service_.db()).get(year);
}

std::set<int> YearEnd::closed_years() {
    return data::ClosureStore(service_.db()).closed_years();
}

std::vector<data::ClosureRecord> YearEnd::list_closures() {
    return data::ClosureStore(service_.db()).list();
}

// The trial balance is read once, before anything is posted, and feeds the checks, both entries
// and the seal's signature. Any step added between that reading and the seal that changes the
// year's lines would make the signature disagree with the book.
CloseSummary YearEnd::close_exercice(int year) {
    service_.require(domain::Permission::Close);
    data::Database& db = service_.db();
    data::Repository& repo = service_.repo();
    data::ClosureStore closures(db);

    // Everything from the guards to the seal sees one state of the book and
    // lands at once: a failure or a kill at any point leaves the year open,
    // with no entry, number, closure or seal of it written.
    data::Transaction tx(db);
    if (closures.closed(year))
        throw ValueError(fmt::format("L'exercice {} est déjà clôturé.", year));
    for (const auto& opening : repo.book_openings()) {
        if (!domain::is_book_opening(opening.journal, opening.reference)) continue;
        // Years are compared as four-digit text, where text order is number order. With a book
        // opened on 2024-01-01, closing 2024 passes ("2024" <= "2024") and closing 2023 is
        // refused.
        if (opening.date.substr(0, 4) <= fmt::format("{:04d}", year)) continue;
        throw ValueError(fmt::format(
            "Le livre s'ouvre le {} (écriture {}) : l'exercice {} est antérieur et ne se clôture "
            "pas.",
            french_date(opening.date),
            opening.number.empty() ? std::to_string(opening.id) : opening.number, year));
    }
    // Looks at the years present in the book and at those already closed; the first closing of a
    // book passes when no earlier year is open.
    if (const auto earlier = domain::open_year_before(year, repo.years(), closures.closed_years()))
        throw ValueError(fmt::format(
            "Clôturez d'abord l'exercice {0} : les à-nouveaux de {1} ne reprennent que le bilan de "
            "l'exercice clôturé ; {1} partirait sans les soldes de {0}.",
            *earlier, year));

    const reports::TrialBalance balance = reports::trial_balance(db, reports::Scope(year));
    // A year without rows skips this test. Both entries are optional further down, so a year can
    // be closed with nothing posted.
    if (!balance.rows.empty() && !balance.is_balanced())
        throw ValueError("La balance de l'exercice n'est pas équilibrée — clôture impossible.");
    std::vector<domain::AccountTotals> totals;
    totals.reserve(balance.rows.size());
    for (const auto& row : balance.rows) totals.push_back({row.code, row.debit, row.credit});
    // Refused before the backup and the first post: the balance of such an account would otherwise
    // be missing from the next year's opening.
    if (const auto stray = domain::unclosable_accounts(totals); !stray.empty())
        throw ValueError(fmt::format(
            "Ces comptes ne sont ni soldés ni reportés par la clôture : {}. Soldez-les avant de "
            "clôturer.",
            join(stray)));

    const domain::PlanCodes& codes = plan_codes();
    std::vector<domain::AccountTotals> pnl;
    for (const auto& row : totals)
        if (domain::is_compte_de_gestion(row.code)) pnl.push_back(row);
    // Only the income and expense accounts go in. The entry may be absent, but `resultat` is used
    // in either case.
    domain::ClosingEntry closing = domain::determination_resultat(
        last_of_december(year), pnl, codes.result_profit, codes.result_loss);
    // `totals` predates the closing entry and so lacks the result it books; that is why the result
    // is passed separately, with the two accounts that can carry it.
    std::optional<domain::JournalEntry> carry =
        domain::build_anouveaux(first_of_january(year + 1),
                                domain::balances_to_carry(totals, closing.resultat,
                                                          codes.result_profit, codes.result_loss));

    CloseSummary summary;
    summary.year = year;
    summary.resultat = closing.resultat;
    // Taken after every guard and before the first post: a refused closing makes no backup, and
    // the copy shows the year as it was before closing.
    summary.backup = Backups(service_, service_.options().device_clock).backup();

    if (closing.entry)
        summary.cloture_id = repo.post(*closing.entry, domain::Permission::Close, true, true);
    if (carry) {
        summary.anouveaux_id = repo.post(*carry, domain::Permission::Close, true, true);
        summary.reported_accounts = static_cast<int>(carry->lines.size());
    }
    // Either id may be empty. reopen_exercice deletes the entries named here, and affect_resultat
    // looks up the result account through the closing entry's id.
    closures.record(year, closing.resultat, summary.cloture_id, summary.anouveaux_id);
    // The carry-forward is left out of the signature because it is dated in the following year.
    summary.seal = seal_year(service_, year, closed_balance_signature(totals, closing.entry));
    tx.commit();
    // Comes after the commit, so a closing that fails marks nothing, and is skipped when no entry
    // was posted.
    if (summary.cloture_id || summary.anouveaux_id) service_.mark_chain();
    return summary;
}

void YearEnd::reopen_exercice(int year) {
    service_.require(domain::Permission::Close);
    data::Database& db = service_.db();
    data::ClosureStore closures(db);

    data::Transaction tx(db);
    check_reopen_order(year, closures.closed_years());
    // A copy taken before the record is removed: the entry ids and the seal quoted in the audit
    // line are read from it afterwards.
    const data::ClosureRecord closure = *closures.get(year);
    // Only the entries that exist are collected: a year closed with both entries but not yet
    // allocated gives two ids, and one closed without entries gives none.
    std::vector<std::int64_t> ids;
    for (const auto& id :
         {closure.affectation_entry_id, closure.cloture_entry_id, closure.anouveaux_entry_id})
        if (id) ids.push_back(*id);
    // The chain is checked before the rewrite: a break made outside the
    // application is written to the audit log, not covered silently.
    service_.repo().delete_entries(ids, true);
    closures.remove(year);
    service_.audit("réouverture exercice", closure.seal_hash.empty()
                                               ? fmt::format("exercice {} · sans sceau", year)
                                               : fmt::format("exercice {} · sceau {}… retiré", year,
                                                             closure.seal_hash.substr(0, 16)));
    tx.commit();
}

// Zero stands for three cases: the year is not closed, its result is already allocated, or the
// result is nil. Otherwise a profit is positive and a loss negative.
std::int64_t YearEnd::resultat_to_affect(int year) {
    const auto closure = data::ClosureStore(service_.db()).get(year);
    if (!closure || closure->affectation_entry_id) return 0;
    return closure->resultat;
}

// Also false for a year that is not closed.
bool YearEnd::is_affected(int year) {
    const auto closure = data::ClosureStore(service_.db()).get(year);
    return closure && closure->affectation_entry_id;
}

AffectSummary YearEnd::affect_resultat(int year, const std::vector<AllocationRequest>& allocations,
                                       std::optional<domain::Date> entry_date) {
    service_.require(domain::Permission::Close);
    data::Database& db = service_.db();
    data::ClosureStore closures(db);

    data::Transaction tx(db);
    const auto closure = closures.get(year);
    if (!closure) throw ValueError(fmt::format("Clôturez d'abord l'exercice {}.", year));
    if (closure->affectation_entry_id)
        throw ValueError(fmt::format("Le résultat {} est déjà affecté.", year));
    if (closure->resultat == 0) throw ValueError("Résultat nul : rien à affecter.");

    std::vector<domain::Allocation> minor;
    minor.reserve(allocations.size());
    for (const auto& a : allocations) minor.push_back({a.account, domain::to_minor(a.amount)});
    for (const auto& a : minor)
        if (!has_account(db, a.account))
            throw ValueError(fmt::format("Compte d'affectation inconnu : {}", a.account));

    std::optional<std::string> result_account;
    // The account the closing entry really used comes first. The plan codes depend on the accounts
    // that exist today, and one created since the closing could point to another account than the
    // one holding the result.
    if (closure->cloture_entry_id)
        result_account = closures.first_class1_account(*closure->cloture_entry_id);
    if (!result_account) {
        const domain::PlanCodes& codes = plan_codes();
        // A nil result was refused above, so anything not positive is a loss.
        result_account =
            std::string(closure->resultat > 0 ? codes.result_profit : codes.result_loss);
    }
    // Both account parameters receive the same code, since the profit or loss choice is already
    // made. Without a date, the allocation of 2024 is dated 2025-01-01.
    domain::JournalEntry entry =
        domain::affectation_resultat(entry_date.value_or(first_of_january(year + 1)),
                                     closure->resultat, minor, *result_account, *result_account);
    const std::int64_t id = service_.repo().post(entry, domain::Permission::Post);
    // This id is what refuses a second allocation and what lets reopen_exercice delete the entry.
    closures.set_affectation(year, id);
    tx.commit();
    service_.mark_chain();
    return {year, closure->resultat, id, static_cast<int>(allocations.size())};
}

// `compte` is a prefix, so sub-accounts count too. pay_dividendes reads the same figure again
// inside its own transaction.
std::int64_t YearEnd::dividendes_a_payer(std::string_view compte) {
    return data::ClosureStore(service_.db()).credit_balance_of_prefix(compte);
}

// `compte_dividendes` serves twice: as a prefix when the debt is measured, and as the full account
// code in the payment entry.
DividendPayment YearEnd::pay_dividendes(const domain::Decimal& montant,
                                        std::string_view compte_tresorerie,
                                        std::string_view compte_dividendes,
                                        std::optional<domain::Date> entry_date,
                                        std::string_view reference) {
    service_.require(domain::Permission::Close);
    data::Database& db = service_.db();

    data::Transaction tx(db);
    data::TreasuryStore(db).require_treasury(compte_tresorerie);
    // Read inside the transaction, so the ceiling is tested against the same book the payment is
    // posted to.
    const std::int64_t owed = data::ClosureStore(db).credit_balance_of_prefix(compte_dividendes);
    if (owed <= 0) throw ValueError("Aucun dividende à payer.");
    const std::int64_t amount = domain::to_minor(montant);
    if (amount <= 0) throw ValueError("Montant invalide.");
    // Partial payments are accepted: with 150000 owed, paying 50000 returns 100000 as the
    // remainder, while 150001 is refused.
    if (amount > owed)
        throw ValueError(fmt::format("Montant supérieur au solde dû ({} {}).",
                                     domain::from_minor(owed).to_string(), service_.currency()));
    // The computer's own calendar date, not the book's clock.
    const domain::Date date =
        entry_date.value_or(ServiceClock(ClockSettings{}, service_.options().device_clock).today());
    domain::JournalEntry entry = domain::JournalEntry::simple_minor(
        date, std::string(domain::DIVIDENDS_JOURNAL), std::string(domain::DIVIDENDS_DESCRIPTION),
        std::string(compte_dividendes), std::string(compte_tresorerie), amount,
        std::string(reference));
    const std::int64_t id = service_.repo().post(entry, domain::Permission::Close);
    tx.commit();
    service_.mark_chain();
    // The remainder is computed from the balance read before the payment, not read again.
    return {id, amount, owed - amount};
}

}  // namespace ledrino::service
