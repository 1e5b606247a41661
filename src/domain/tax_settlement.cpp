/*
 * Works out the VAT credit carried from month to month and builds the journal entries that settle
 * a month's VAT and a year's profit tax. chained_credit runs the earlier months through
 * credit_after, and its result is meant for tva_settlement_entry. ibp_figures gets its amounts
 * from ibp_due, and the larger one is what ibp_provision_entry posts. The entries are validated
 * and returned, not stored. The reference of an entry and the one quoted in the "already posted"
 * message come from the same function, so they agree.
 */
#include "domain/tax_settlement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "domain/errors.hpp"
#include "domain/tax.hpp"

namespace ledrino::domain::settlement {

namespace {

constexpr std::string_view SETTLEMENT_JOURNAL = "OD";

// The calendar type resolves the month's length, leap years included: February 2028 ends on the
// 29th. The month must be 1 to 12.
Date last_day(int year, int month) {
    using namespace std::chrono;
    // The parameters hide the chrono names `year` and `month`, hence the full qualification.
    return Date(year_month_day_last(::std::chrono::year(year), month_day_last(::std::chrono::month(
                                                                   static_cast<unsigned>(month)))));
}

// Strictly earlier, so a month is not before itself. chained_credit uses it both as its filter and
// as its sort order, and std::sort needs that strictness.
bool before(const MonthVat& m, int year, int month) {
    return m.year < year || (m.year == year && m.month < month);
}

}  // namespace

// The year limits also keep month_text at four digits, so references have a fixed width.
void check_period(int year, int month) {
    if (year < 1 || year > 9999) throw ValueError(fmt::format("Exercice invalide : {}.", year));
    if (month < 1 || month > 12)
        throw ValueError(fmt::format("Mois invalide : {}. Indiquez un mois de 1 à 12.", month));
}

// With 100 carried in, 300 collected and 250 deductible, 50 is left. With 500 collected, 150 is
// payable and the credit is 0, as an amount owed is not carried on.
std::int64_t credit_after(std::int64_t credit_in, std::int64_t collectee, std::int64_t deductible) {
    return std::max<std::int64_t>(-(collectee - deductible - credit_in), 0);
}

std::int64_t chained_credit(const std::vector<MonthVat>& months, int year, int month) {
    std::vector<MonthVat> earlier;
    for (const MonthVat& m : months)
        if (before(m, year, month)) earlier.push_back(m);
    // Order matters because credit_after stops at 0. A month with 100 collected followed by one
    // with 100 deductible leaves 100; the reverse order leaves 0. The input may come unsorted and
    // is not changed.
    std::sort(earlier.begin(), earlier.end(),
              [](const MonthVat& a, const MonthVat& b) { return before(a, b.year, b.month); });
    std::int64_t credit = 0;
    for (const MonthVat& m : earlier) credit = credit_after(credit, m.collectee, m.deductible);
    return credit;
}

std::string month_text(int year, int month) {
    return fmt::format("{:04}-{:02}", year, month);
}

std::string tva_reference(int year, int month) {
    return "TVA-" + month_text(year, month);
}

std::string tva_already_posted(int year, int month) {
    return fmt::format("La TVA {} est déjà comptabilisée ({}).", month_text(year, month),
                       tva_reference(year, month));
}

JournalEntry tva_settlement_entry(int year, int month, std::int64_t collectee,
                                  std::int64_t deductible, std::int64_t chained_credit,
                                  std::int64_t balance_4449) {
    check_period(year, month);
    // Only a month with both figures at zero is refused. Equal non-zero figures still give an
    // entry, with two lines and no balance line.
    if (collectee == 0 && deductible == 0)
        throw ValueError("Aucune TVA à déclarer pour cette période.");
    const std::string label = "Déclaration TVA " + month_text(year, month);
    JournalEntry e;
    e.entry_date = last_day(year, month);
    e.journal_code = std::string(SETTLEMENT_JOURNAL);
    e.description = label;
    e.reference = tva_reference(year, month);
    // The month's VAT accounts are emptied into the balance due or the credit.
    if (collectee > 0) e.lines.emplace_back("4431", label, collectee, 0);
    // A negative figure changes side, so no line carries a negative amount.
    if (collectee < 0) e.lines.emplace_back("4431", label, 0, -collectee);
    if (deductible > 0) e.lines.emplace_back("4452", label, 0, deductible);
    if (deductible < 0) e.lines.emplace_back("4452", label, -deductible, 0);
    const std::int64_t net = collectee - deductible;
    if (net > 0) {
        // The credit used cannot exceed the net, the carried credit or what the accounts hold, and
        // a negative input counts as 0. For 1000 collected, 600 deductible, 150 carried and a
        // balance of 200, net is 400 and 150 is used. The 1000 debit then matches credits of 600,
        // 150 and 250.
        const std::int64_t used = std::min({net, std::max<std::int64_t>(chained_credit, 0),
                                            std::max<std::int64_t>(balance_4449, 0)});
        if (used > 0) e.lines.emplace_back("4449", label + " (crédit reporté imputé)", 0, used);
        // Left out when the credit covers the whole net, which avoids a zero line.
        if (net - used > 0) e.lines.emplace_back("4441", label, 0, net - used);
    } else if (net < 0) {
        // Only the month's own excess is added here; the carried credit is already on the account.
        // 300 collected against 500 deductible debits 200.
        e.lines.emplace_back("4449", label, -net, 0);
    }
    e.validate();
    return e;
}

Ibp ibp_figures(std::int64_t resultat_avant_impot, std::int64_t chiffre_affaires,
                std::int64_t reintegrations, std::int64_t deductions, const Decimal& rate,
                const Decimal& min_rate) {
    Ibp f;
    f.resultat_avant_impot = resultat_avant_impot;
    f.chiffre_affaires = chiffre_affaires;
    f.reintegrations = reintegrations;
    f.deductions = deductions;
    f.rate = rate;
    f.min_rate = min_rate;
    // resultat_fiscal reads the fields set above, so they must be filled first. A result of
    // 1000000 with 200000 added back and 50000 deducted is 1150000, or 345000 at 0.30. A turnover
    // of 40000000 at 0.01 gives 400000, which is due.
    const IbpDue due = ibp_due(f.resultat_fiscal(), chiffre_affaires, rate, min_rate);
    f.theorique = due.theorique;
    f.minimum = due.minimum;
    f.du = due.du;
    return f;
}

std::string ibp_reference(std::string_view label, int year) {
    return fmt::format("{}-{}", label, year);
}

std::string ibp_already_posted(std::string_view label, int year) {
    const std::string reference = ibp_reference(label, year);
    return fmt::format(
        "La provision {} {} est déjà comptabilisée ({}). Supprimez-la avant d'en passer une "
        "autre : un second clic doublait la charge d'impôt.",
        label, year, reference);
}

// A zero or negative amount is refused before anything is built. The two lines carry the same
// amount on opposite sides, so the entry balances.
JournalEntry ibp_provision_entry(std::string_view label, int year, std::int64_t du) {
    if (du <= 0) throw ValueError(fmt::format("{} nul — rien à provisionner.", label));
    const std::string description = fmt::format("Provision {} {}", label, year);
    JournalEntry e;
    e.entry_date = last_day(year, 12);
    e.journal_code = std::string(SETTLEMENT_JOURNAL);
    e.description = description;
    e.reference = ibp_reference(label, year);
    e.lines.emplace_back("891", description, du, 0);
    e.lines.emplace_back("441", description, 0, du);
    e.validate();
    return e;
}

}  // namespace ledrino::domain::settlement
