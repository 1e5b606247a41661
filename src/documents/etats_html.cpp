/*
 * Builds the printable statements page as one string, appended in reading order: income table,
 * balance sheet, cash-flow table, between html_begin and html_end. Amounts are integers in minor
 * units and reach the page through amount_cell, which prints them with amt. Labels, names and
 * codes taken from the data are escaped when inserted, while the fixed French headings go in as
 * written. Each section closes the tables and divs it opens before the next one starts.
 */
#include "documents/etats_html.hpp"

#include <fmt/format.h>

#include "documents/formats.hpp"
#include "documents/html_page.hpp"

namespace ledrino::documents {

namespace {

std::string amount_cell(std::int64_t minor) {
    return fmt::format("<td class=\"num\">{}</td>", amt(minor));
}

// Writes one half of the balance sheet: the grand total first, then each group with its own total
// and its indented accounts. `masses` must yield non-null pointers, since they are dereferenced
// directly, and `name` goes in unescaped, so pass a fixed label.
void side(std::string& html, std::string_view name, std::int64_t total, const auto& masses) {
    html += "<table>\n";
    html += fmt::format("<tr class=\"total\"><td>{}</td>{}</tr>\n", name, amount_cell(total));
    for (const reports::Masse* masse : masses) {
        html += fmt::format("<tr class=\"band\"><td>{}</td>{}</tr>\n", html_escape(masse->label),
                            amount_cell(masse->total()));
        for (const auto& l : masse->lines)
            html += fmt::format("<tr><td style=\"padding-left:18px\">{} — {}</td>{}</tr>\n",
                                html_escape(l.code), html_escape(l.name), amount_cell(l.amount));
    }
    html += "</table>\n";
}

}  // namespace

std::string etats_sysco_html(const reports::FinancialStatements& st, std::string_view period,
                             const DocumentContext& ctx) {
    const std::string& company = ctx.company.name;
    // The title is passed raw because html_begin escapes it; escaping it here too would turn "&"
    // into "&amp;amp;".
    std::string html =
        html_begin(fmt::format("États financiers SYSCOHADA {} — {}", period, company), "10mm",
                   ".cols{display:flex;gap:24px;align-items:flex-start}.cols>div{flex:1}");
    html +=
        fmt::format("<h1>{}</h1>\n", html_escape(company.empty() ? "États financiers" : company));
    html += fmt::format("<p class=\"muted\">États financiers SYSCOHADA · {} · Montants en {}</p>\n",
                        html_escape(period), html_escape(ctx.currency));

    html += "<h2>Compte de résultat — Soldes Intermédiaires de Gestion</h2>\n<table>\n";
    for (const auto& line : st.sig.lines())
        html += fmt::format("<tr{}><td>{}</td>{}</tr>\n", line.is_balance ? " class=\"band\"" : "",
                            html_escape(line.label), amount_cell(line.amount));
    html += "</table>\n";

    // The two inner divs sit side by side through the .cols rules given to html_begin above.
    html += "<h2>Bilan</h2>\n<div class=\"cols\"><div>\n";
    side(html, "ACTIF", st.bilan.total_actif(), st.bilan.actif_masses());
    html += "</div><div>\n";
    side(html, "PASSIF", st.bilan.total_passif(), st.bilan.passif_masses());
    html += "</div></div>\n";

    const auto& cf = st.cash_flow;
    html += "<h2>Tableau des Flux de Trésorerie</h2>\n<table>\n";
    auto flow = [&](std::string_view label, std::int64_t amount) {
        // Emphasis depends on how the label begins: "Trésorerie à la clôture" is shown as a band,
        // "Flux de trésorerie…" is not. Rewording a label can therefore change its style.
        const bool strong = label.starts_with("Variation") || label.starts_with("Trésorerie");
        html += fmt::format("<tr{}><td>{}</td>{}</tr>\n", strong ? " class=\"band\"" : "", label,
                            amount_cell(amount));
    };
    flow("Trésorerie à l'ouverture", cf.opening);
    flow("Flux de trésorerie des activités opérationnelles", cf.operating);
    flow("Flux de trésorerie des activités d'investissement", cf.investing);
    flow("Flux de trésorerie des activités de financement", cf.financing);
    // The exchange row appears only when there is an effect to show, negative ones included.
    if (cf.fx != 0) flow("Incidence des variations de change", cf.fx);
    flow("Variation de trésorerie de la période", cf.variation());
    flow("Trésorerie à la clôture", cf.closing());
    html += "</table>\n";
    html += html_end(ctx);
    return html;
}

}  // namespace ledrino::documents
