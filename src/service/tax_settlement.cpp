/*
 * Computes a month's VAT figures and a year's profit tax, and turns either into a journal entry.
 * The helpers build text date bounds and read the monthly movements, from which both the VAT
 * declaration and its posting take their figures; the profit-tax posting likewise starts from the
 * method that computes the tax. Both postings check the right, open a transaction, compute, refuse
 * an empty result or a period already posted, then write the entry and its audit row, commit and
 * mark the chain. The two invoice lists are plain reads between the same month bounds.
 */
#include "service/tax_settlement.hpp"

#include <fmt/format.h>

#include <string>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/permission.hpp"
#include "domain/tax.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/statements.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"

namespace ledrino::service {

namespace settlement = domain::settlement;

namespace {

std::string first_day(int year, int month) {
    return settlement::month_text(year, month) + "-01";
}
// Dates are compared as text: the 31st bounds every month.
std::string last_day(int year, int month) {
    // For February 2024 this gives 2024-02-31, which is no real date but sorts after 2024-02-29
    // and before 2024-03-01.
    return settlement::month_text(year, month) + "-31";
}

// The month's own movement and the credit carried into it, from one read of
// every month up to it.
struct MonthFigures {
    settlement::MonthVat month;
    // Stays 0 when month_figures was called without `chain`, so 0 alone does not prove that
    // nothing was carried in.
    std::int64_t chained_credit = 0;
};

MonthFigures month_figures(data::Database& db, int year, int month, bool chain) {
    data::TaxSettlementStore store(db);
    // The credit carried into a month depends on the months before it, so chaining reads from the
    // lowest possible date; otherwise the one month is enough.
    const auto months = store.month_vat(chain ? std::string("0000-01-01") : first_day(year, month),
                                        last_day(year, month));
    // A month without a row in the result keeps these zeros: tva_declaration returns them, while
    // post_tva_declaration refuses them.
    MonthFigures out{{year, month, 0, 0}, 0};
    for (const auto& m : months)
        if (m.year == year && m.month == month) out.month = m;
    if (chain) out.chained_credit = settlement::chained_credit(months, year, month);
    return out;
}

}  // namespace

settlement::TvaDeclaration TaxSettlement::tva_declaration(
    int year, int month, std::optional<std::int64_t> credit_anterieur) {
    settlement::check_period(year, month);
    data::Transaction read(service_.db(), data::TransactionMode::Deferred);
    // The test is on presence, not value: a credit of 0 given by the caller counts as given and
    // skips the read of earlier months.
    const MonthFigures f = month_figures(service_.db(), year, month, !credit_anterieur);
    read.commit();
    return {year, month, f.month.collectee, f.month.deductible,
            credit_anterieur ? *credit_anterieur : f.chained_credit};
}

std::int64_t TaxSettlement::post_tva_declaration(int year, int month) {
    settlement::check_period(year, month);
    service_.require(domain::Permission::Post);
    data::Database& db = service_.db();
    data::Transaction tx(db);
    // Read inside the posting's own transaction, so the figures, the duplicate check and the entry
    // rest on the same state of the book.
    const MonthFigures f = month_figures(db, year, month, true);
    // The carried credit is not considered here: a month with a credit carried in but no movement
    // of its own has nothing to settle.
    if (f.month.collectee == 0 && f.month.deductible == 0)
        throw domain::ValueError("Aucune TVA à déclarer pour cette période.");
    data::TaxSettlementStore store(db);
    if (store.reference_taken(settlement::tva_reference(year, month)))
        throw domain::ValueError(settlement::tva_already_posted(year, month));
    domain::JournalEntry entry =
        settlement::tva_settlement_entry(year, month, f.month.collectee, f.month.deductible,
                                         f.chained_credit, store.carried_credit_balance());
    entry.currency = service_.currency();
    const std::int64_t id = service_.repo().post(entry, domain::Permission::Post);
    service_.audit("déclaration TVA",
                   fmt::format("{} — collectée {}, déductible {} — écriture n°{}",
                               settlement::month_text(year, month), f.month.collectee,
                               f.month.deductible, id));
    // A throw before this point skips the commit, so the entry and its audit row are kept together
    // or not at all. The chain is marked afterwards, for an entry that is really stored.
    tx.commit();
    service_.mark_chain();
    return id;
}

settlement::Ibp TaxSettlement::ibp(int year, std::int64_t reintegrations, std::int64_t deductions) {
    // The period check is shared with the monthly methods; December is passed so that the year
    // alone is tested.
    settlement::check_period(year, 12);
    const nlohmann::json params =
        TaxTables(service_).tax_params("ibp", domain::make_date(year, 12, 31));
    // Rates are fractions, given as an integer and a number of decimals: 30 with 2 decimals is
    // 0.30, and the minimum rate below falls back to 0.01.
    const domain::Decimal rate =
        domain::param_decimal(params, "rate").value_or(domain::Decimal(30, 2));
    const domain::Decimal min_rate =
        domain::param_decimal(params, "min_rate").value_or(domain::Decimal(1, 2));
    // The statements and the turnover from the same pre-closing balance.
    const reports::TrialBalance tb = reports::trial_balance(service_.db(), year, true);
    const reports::SIG sig = reports::sig_from_buckets(reports::sig_buckets_from_rows(tb.rows));
    // Credit less debit, so a debit on a 70 account lowers the turnover: 1000 credited and 200
    // debited count as 800.
    std::int64_t turnover = 0;
    for (const auto& row : tb.rows)
        if (row.code.starts_with("70")) turnover += row.credit - row.debit;
    return settlement::ibp_figures(sig.resultat_avant_impot(), turnover, reintegrations, deductions,
                                   rate, min_rate);
}

std::int64_t TaxSettlement::post_ibp(int year, std::int64_t reintegrations,
                                     std::int64_t deductions) {
    service_.require(domain::Permission::Post);
    const std::string label(CountrySetup(service_).fiscal_labels().ibp);
    data::Database& db = service_.db();
    data::Transaction tx(db);
    const settlement::Ibp figures = ibp(year, reintegrations, deductions);
    if (figures.du <= 0)
        throw domain::ValueError(fmt::format("{} nul — rien à provisionner.", label));
    // The label is part of the reference, so the duplicate check recognises a provision posted
    // under the same label and year.
    if (data::TaxSettlementStore(db).reference_taken(settlement::ibp_reference(label, year)))
        throw domain::ValueError(settlement::ibp_already_posted(label, year));
    domain::JournalEntry entry = settlement::ibp_provision_entry(label, year, figures.du);
    entry.currency = service_.currency();
    const std::int64_t id = service_.repo().post(entry, domain::Permission::Post);
    service_.audit(
        "provision " + label,
        fmt::format("{} — résultat fiscal {}, CA {}, dû {} — écriture n°{}", year,
                    figures.resultat_fiscal(), figures.chiffre_affaires, figures.du, id));
    tx.commit();
    service_.mark_chain();
    return id;
}

std::vector<data::TvaDeductionLine> TaxSettlement::tva_deduction_lines(int year, int month) {
    settlement::check_period(year, month);
    return data::TaxSettlementStore(service_.db())
        .deduction_lines(first_day(year, month), last_day(year, month));
}

std::vector<data::UncertifiedInvoice> TaxSettlement::invoices_without_certificate(int year,
                                                                                  int month) {
    settlement::check_period(year, month);
    return data::TaxSettlementStore(service_.db())
        .invoices_without_certificate(first_day(year, month), last_day(year, month));
}

}  // namespace ledrino::service
