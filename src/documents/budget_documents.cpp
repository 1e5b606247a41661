/*
 * Renders a year's budget against its actuals as CSV, HTML or PDF. sections() first arranges the
 * budget as two blocks, income then expenses, and the three writers walk that same list, so order,
 * labels and totals agree between the formats. A difference is actual minus budget on both sides;
 * the side matters only to the colour, which favourable() decides. The sections borrow their rows
 * from the Budget, which must stay alive and unchanged while a document is written.
 */
#include "documents/budget_documents.hpp"

#include <fmt/format.h>

#include "documents/formats.hpp"
#include "documents/html_page.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/report_pdf.hpp"

namespace ledrino::documents {

namespace {

// Returns the digits alone; the HTML and PDF rows append the percent sign, and the CSV has it in
// the column title.
std::string whole_rate(const domain::BudgetRow& row) {
    return row.taux(0).to_string();
}

// A non-zero difference is favourable for income above its budget and for an
// expense below it.
bool favourable(bool product, std::int64_t ecart) {
    // With a budget of 1000 and an actual of 1200 the difference is 200: good for income, bad for
    // an expense. Zero gives false on both sides, so callers test for zero before asking.
    return product ? ecart > 0 : ecart < 0;
}

struct Section {
    const char* name;   // "Produits" / "Charges"
    const char* total;  // "Total produits" / "Total charges"
    bool product;
    // Borrowed from the Budget given to sections(), not a copy; it dangles once that Budget is
    // gone.
    const std::vector<domain::BudgetRow>* rows;
    std::int64_t budget, actual;
};

std::vector<Section> sections(const domain::Budget& b) {
    return {{"Produits", "Total produits", true, &b.produits, b.total_produits_budget(),
             b.total_produits_actual()},
            {"Charges", "Total charges", false, &b.charges, b.total_charges_budget(),
             b.total_charges_actual()}};
}

}  // namespace

void write_budget_csv(const domain::Budget& budget, const ByteSink& sink) {
    // Kept in a variable because the list is walked twice: the detail rows of both sections come
    // first, and the totals follow together.
    const auto parts = sections(budget);
    CsvWriter csv(sink);
    csv.write_row({"Section", "Compte", "Intitulé", "Budget", "Réalisé", "Écart", "Taux %"});
    for (const Section& s : parts)
        for (const domain::BudgetRow& r : *s.rows)
            csv.write_row({s.name, r.code, r.name, amt(r.budget), amt(r.actual), amt(r.ecart()),
                           whole_rate(r)});
    // The totals leave the first two cells empty so that the label falls under the account name
    // and the amounts under their own columns. The difference is taken from the totals: a budget
    // of 5000 and an actual of 4600 give -400. The rate cell stays empty.
    for (const Section& s : parts)
        csv.write_row(
            {"", "", s.total, amt(s.budget), amt(s.actual), amt(s.actual - s.budget), ""});
    // The result rows are padded to seven cells like the header, so the file keeps the same number
    // of columns throughout.
    csv.write_row({"", "", "Résultat prévu", amt(budget.resultat_prevu()), "", "", ""});
    csv.write_row({"", "", "Résultat réalisé", amt(budget.resultat_realise()), "", "", ""});
}

std::string budget_html(const domain::Budget& budget, const DocumentContext& ctx) {
    const std::string& company = ctx.company.name;
    std::string html = html_begin(fmt::format("Budget prévisionnel {} — {}", budget.year, company),
                                  "12mm", ".good{color:#0a8f5b}.bad{color:#c0392b}");
    // Without a company name the document's own title takes the heading, so the page does not open
    // with an empty one.
    html += fmt::format("<h1>{}</h1>\n",
                        html_escape(company.empty() ? "Budget prévisionnel" : company));
    html +=
        fmt::format("<p class=\"muted\">Budget prévisionnel · Exercice {} · Montants en {}</p>\n",
                    budget.year, html_escape(ctx.currency));
    html +=
        "<table>\n<tr><th>Compte</th><th class=\"num\">Budget</th><th class=\"num\">Réalisé</th>"
        "<th class=\"num\">Écart</th><th class=\"num\">Taux</th></tr>\n";
    for (const Section& s : sections(budget)) {
        html += fmt::format("<tr class=\"band\"><td colspan=\"5\">{}</td></tr>\n", s.name);
        for (const domain::BudgetRow& r : *s.rows) {
            const std::int64_t ecart = r.ecart();
            // The leading space matters: the text is appended to the class "num", giving "num
            // good" or "num bad". A zero difference appends nothing.
            const char* tone = ecart == 0 ? "" : favourable(s.product, ecart) ? " good" : " bad";
            // Codes and names are texts of the book and are escaped; the amounts and the class
            // names are produced here and need no escaping.
            html += fmt::format(
                "<tr><td>{} — {}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
                "<td class=\"num{}\">{}</td><td class=\"num\">{}%</td></tr>\n",
                html_escape(r.code), html_escape(r.name), amt(r.budget), amt(r.actual), tone,
                amt(ecart), whole_rate(r));
        }
        html += fmt::format(
            "<tr class=\"total\"><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
            "<td class=\"num\">{}</td><td></td></tr>\n",
            s.total, amt(s.budget), amt(s.actual), amt(s.actual - s.budget));
    }
    html += "</table>\n";
    const std::int64_t planned = budget.resultat_prevu();
    const std::int64_t actual = budget.resultat_realise();
    // The wide space U+3000 is not collapsed by HTML as ordinary spaces are, so the gap between
    // the two results stays. A result exactly equal to the plan counts as good.
    html += fmt::format(
        "<p><strong>Résultat prévu : {} {}</strong>\u3000<strong class=\"{}\">· Résultat réalisé : "
        "{} {}</strong></p>\n",
        amt(planned), html_escape(ctx.currency), actual >= planned ? "good" : "bad", amt(actual),
        html_escape(ctx.currency));
    html += html_end(ctx);
    return html;
}

// Unlike the CSV, one table carries both sections, each as a band row, its accounts and its total.
// The result line below it takes its colour from the same comparison as the HTML page.
void write_budget_pdf(const domain::Budget& budget, const DocumentContext& ctx,
                      const ByteSink& sink) {
    PdfDocument doc(sink, PdfOptions{.title = "Budget prévisionnel", .author = ctx.author()});
    report_header(doc, ctx, "Budget prévisionnel",
                  fmt::format("Exercice {} · en {}", budget.year, ctx.currency));
    PdfTable table(
        doc, {{78}, {26, Align::Right}, {26, Align::Right}, {24, Align::Right}, {16, Align::Right}},
        {"Compte", "Budget", "Réalisé", "Écart", "Taux"});
    const std::string& c = ctx.currency;
    for (const Section& s : sections(budget)) {
        table.row({s.product ? "PRODUITS" : "CHARGES", "", "", "", ""}, RowKind::Band);
        for (const domain::BudgetRow& r : *s.rows) {
            const std::int64_t ecart = r.ecart();
            // Left empty for a zero difference, so that cell is passed without a colour, like its
            // neighbours.
            std::optional<Color> tone;
            if (ecart != 0)
                tone = favourable(s.product, ecart) ? palette::FAVOURABLE : palette::UNFAVOURABLE;
            // This row uses the TableCell form because one cell needs its own colour; the band and
            // total rows pass plain strings. The name is clipped to 34 so that it fits beside the
            // code in the first column.
            table.row(std::vector<TableCell>{
                {fmt::format("{} — {}", r.code, clip(r.name, 34)), std::nullopt},
                {amt_pdf(r.budget, c), std::nullopt},
                {amt_pdf(r.actual, c), std::nullopt},
                {amt_pdf(ecart, c), tone},
                {whole_rate(r) + "%", std::nullopt}});
        }
        table.row({s.total, amt_pdf(s.budget, c), amt_pdf(s.actual, c),
                   amt_pdf(s.actual - s.budget, c), ""},
                  RowKind::Total);
    }
    const std::int64_t planned = budget.resultat_prevu();
    const std::int64_t actual = budget.resultat_realise();
    doc.space(12);
    doc.paragraph(fmt::format("Résultat prévu : {} {} · Résultat réalisé : {} {}",
                              amt_pdf(planned, c), c, amt_pdf(actual, c), c),
                  Font{.size = 12,
                       .bold = true,
                       .color = actual >= planned ? palette::FAVOURABLE : palette::UNFAVOURABLE});
    report_footer(doc, ctx);
    doc.finish();
}

}  // namespace ledrino::documents
