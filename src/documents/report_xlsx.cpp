/*
 * Builds accounting reports as Excel workbooks in memory and returns their bytes. Each report
 * reads its figures for a scope from the reports layer, writes them to sheets as rows whose cells
 * follow the declared column order, and ends with finish(). The balance and the statements can
 * also take an earlier scope; its figures are first gathered in a map, then joined row by row to
 * give comparison and variation columns. The ledger and the journal write their rows from a
 * callback instead, as the query delivers them.
 */
#include "documents/report_xlsx.hpp"

#include <fmt/format.h>

#include <map>

#include "documents/xlsx_writer.hpp"
#include "reports/ledger_reports.hpp"

namespace ledrino::documents {

// Joins first and trims afterwards, so an empty part needs no case of its own. With no company and
// the period "2024", the first pass removes the two leading spaces and the dot, the second removes
// the spaces behind it, and the third changes nothing and ends the loop.
std::string xlsx_subtitle(std::string_view company, std::string_view period) {
    std::string out = fmt::format("{}  ·  {}", company, period);
    auto junk = [](char c) { return c == ' ' || c == '.'; };
    // A lone middle dot at either end goes with the spaces around it.
    const std::string_view dot = "·";
    // The middle dot takes two bytes in UTF-8, so junk, which sees one char, can't test for it.
    // Removing it may expose more spaces, hence the repeat.
    auto strip = [&] {
        bool changed = true;
        while (changed) {
            changed = false;
            while (!out.empty() && junk(out.front())) out.erase(0, 1), changed = true;
            while (!out.empty() && junk(out.back())) out.pop_back(), changed = true;
            if (out.starts_with(dot)) out.erase(0, dot.size()), changed = true;
            if (out.ends_with(dot)) out.erase(out.size() - dot.size()), changed = true;
        }
    };
    strip();
    return out;
}

std::string balance_xlsx(data::Database& db, const reports::Scope& scope,
                         const std::optional<reports::Scope>& prior, const DocumentContext& ctx) {
    const auto balance = reports::trial_balance(db, scope);
    std::vector<XlsxColumn> columns{{"Code", 12},           {"Compte", 42},
                                    {"Débit", 16},          {"Crédit", 16},
                                    {"Solde débiteur", 16}, {"Solde créditeur", 16}};
    // Earlier net per account code, debit minus credit: a credit balance is negative here, while
    // the current balance is split over two columns.
    std::map<std::string, std::int64_t> prior_net;
    if (prior) {
        // These headings and the two cells pushed in the row loop hang on the same test of prior,
        // which keeps columns and cells aligned.
        columns.push_back({"Solde " + prior->title(), 16});
        columns.push_back({"Variation", 16});
        for (const auto& r : reports::trial_balance(db, *prior).rows)
            prior_net[r.code] = r.debit - r.credit;
    }
    XlsxWorkbook book("Balance des comptes", ctx.author());
    auto& sheet = book.add_sheet("Balance", "Balance des comptes",
                                 xlsx_subtitle(ctx.company.name, scope.title()), columns);
    for (const auto& r : balance.rows) {
        std::vector<XlsxCell> cells{xtext(r.code),
                                    xtext(r.name),
                                    xamount(r.debit),
                                    xamount(r.credit),
                                    xamount(r.solde_debiteur()),
                                    xamount(r.solde_crediteur())};
        if (prior) {
            // An account without a row in the prior scope counts as 0. With debit 500, credit 200
            // and an earlier net of 100, the added cells are 100 and 500 - 200 - 100 = 200.
            const auto it = prior_net.find(r.code);
            const std::int64_t before = it == prior_net.end() ? 0 : it->second;
            cells.push_back(xamount(before));
            cells.push_back(xamount(r.debit - r.credit - before));
        }
        sheet.row(cells);
    }
    sheet.row({xtext(""), xtext("TOTAUX"), xamount(balance.total_debit()),
               xamount(balance.total_credit()), xamount(balance.total_solde_debiteur()),
               xamount(balance.total_solde_crediteur())},
              true);
    return book.finish();
}

std::string etats_xlsx(data::Database& db, const reports::Scope& scope,
                       const std::optional<reports::Scope>& previous, const DocumentContext& ctx) {
    const auto st = reports::financial_statements(db, scope);
    const std::string& company = ctx.company.name;
    XlsxWorkbook book("États financiers", ctx.author());

    std::vector<XlsxColumn> sig_columns{{"Solde intermédiaire de gestion", 52}, {"Montant", 18}};
    // The label is what ties a line to its counterpart in the other period. The keys are views,
    // not copies, so the label text must outlive the temporary result of reports::sig below, as
    // string literals do.
    std::map<std::string_view, std::int64_t> before;
    if (previous) {
        sig_columns.push_back({previous->title(), 18});
        sig_columns.push_back({"Variation", 18});
        for (const auto& line : reports::sig(db, *previous).lines())
            before[line.label] = line.amount;
    }
    auto& sig =
        book.add_sheet("Compte de résultat",
                       (company.empty() ? std::string("Compte de résultat") : company) + " — SIG",
                       scope.title(), sig_columns);
    for (const auto& line : st.sig.lines()) {
        std::vector<XlsxCell> cells{xtext(std::string(line.label)), xamount(line.amount)};
        if (previous) {
            const auto it = before.find(line.label);
            const std::int64_t prev = it == before.end() ? 0 : it->second;
            cells.push_back(xamount(prev));
            cells.push_back(xamount(line.amount - prev));
        }
        // Balance lines get the same flag as the total rows of the other sheets.
        sig.row(cells, line.is_balance);
    }

    auto& bilan = book.add_sheet("Bilan", company.empty() ? std::string("Bilan") : company,
                                 scope.title(), {{"Poste", 30}, {"Compte", 40}, {"Montant", 18}});
    // Writes one half of the balance sheet in three levels: the side with its grand total, each
    // mass with its own total, then that mass's accounts, whose text moves to the second column. A
    // blank row closes the half.
    auto side = [&](std::string_view name, std::int64_t total, const auto& masses) {
        bilan.row({xtext(std::string(name)), xtext(""), xamount(total)}, true);
        for (const reports::Masse* masse : masses) {
            bilan.row({xtext(masse->label), xtext(""), xamount(masse->total())}, true);
            for (const auto& l : masse->lines)
                bilan.row(
                    {xtext(""), xtext(fmt::format("{} — {}", l.code, l.name)), xamount(l.amount)});
        }
        bilan.empty_row();
    };
    side("ACTIF", st.bilan.total_actif(), st.bilan.actif_masses());
    side("PASSIF", st.bilan.total_passif(), st.bilan.passif_masses());

    auto& flows = book.add_sheet("Flux de trésorerie",
                                 company.empty() ? std::string("Flux de trésorerie") : company,
                                 scope.title(), {{"Flux", 46}, {"Montant", 18}});
    const auto& cf = st.cash_flow;
    flows.row({xtext("Trésorerie à l'ouverture"), xamount(cf.opening)}, true);
    flows.row({xtext("Flux des activités opérationnelles"), xamount(cf.operating)});
    flows.row({xtext("Flux des activités d'investissement"), xamount(cf.investing)});
    flows.row({xtext("Flux des activités de financement"), xamount(cf.financing)});
    // Shown only when non-zero, so the sheet has six rows without it and seven with it.
    if (cf.fx != 0) flows.row({xtext("Incidence des variations de change"), xamount(cf.fx)});
    flows.row({xtext("Variation de trésorerie"), xamount(cf.variation())}, true);
    flows.row({xtext("Trésorerie à la clôture"), xamount(cf.closing())}, true);
    return book.finish();
}

std::string grand_livre_xlsx(data::Database& db, std::string_view code, std::string_view name,
                             const reports::Scope& scope, const DocumentContext& ctx) {
    XlsxWorkbook book("Grand Livre", ctx.author());
    auto& sheet = book.add_sheet("Grand Livre", fmt::format("Grand Livre — {} {}", code, name),
                                 xlsx_subtitle(ctx.company.name, scope.title()),
                                 {{"N° écriture", 17},
                                  {"Date", 12},
                                  {"Journal", 10},
                                  {"Libellé", 46},
                                  {"Débit", 16},
                                  {"Crédit", 16},
                                  {"Solde", 16}});
    // The balance column is read from l.running and not summed here, so the rows must keep the
    // order in which grand_livre delivers them. An entry without a number is shown by its id.
    reports::grand_livre(db, code, scope, false, [&](const reports::LedgerLine& l) {
        sheet.row({xtext(l.entry_number.empty() ? std::to_string(l.entry_id) : l.entry_number),
                   xtext(l.entry_date), xtext(l.journal_code), xtext(l.description),
                   xamount(l.debit), xamount(l.credit), xamount(l.running)});
        return true;
    });
    return book.finish();
}

std::string journal_xlsx(data::Database& db, const reports::Scope& scope,
                         const DocumentContext& ctx) {
    XlsxWorkbook book("Journal général", ctx.author());
    auto& sheet =
        book.add_sheet("Journal", "Journal général", xlsx_subtitle(ctx.company.name, scope.title()),
                       {{"N° écriture", 17},
                        {"Date", 12},
                        {"Journal", 9},
                        {"Pièce", 14},
                        {"Libellé", 46},
                        {"Compte", 12},
                        {"Débit", 16},
                        {"Crédit", 16}});
    // The totals build up as the rows stream past, since the journal isn't held as a list here.
    // The callback updates both by reference, so the TOTAUX row has to wait until journal_general
    // has returned.
    std::int64_t debit = 0, credit = 0;
    reports::journal_general(
        db, scope, std::nullopt, std::nullopt, [&](const reports::JournalRow& r) {
            sheet.row({xtext(r.entry_number.empty() ? std::to_string(r.entry_id) : r.entry_number),
                       xtext(r.entry_date), xtext(r.journal_code), xtext(r.reference),
                       xtext(r.description), xtext(r.account_code), xamount(r.debit),
                       xamount(r.credit)});
            debit += r.debit;
            credit += r.credit;
            return true;
        });
    // Empty cells hold the places of the columns without a total, so that the sums fall under
    // Débit and Crédit, the seventh and eighth columns.
    sheet.row({xtext(""), xtext(""), xtext(""), xtext(""), xtext("TOTAUX"), xtext(""),
               xamount(debit), xamount(credit)},
              true);
    return book.finish();
}

}  // namespace ledrino::documents
