/*
 * Lays out a payslip twice, as an HTML string and as PDF pages, from the same intermediate rows.
 * The helpers at the top turn the payslip and the employee into labelled amounts and short texts;
 * payslip_html and draw_payslip then only place them, each with its own money format. Net pay and
 * total employer cost are not among those rows: both renderers add them last, followed by the
 * currency. The two PDF entry points share draw_payslip, which draws on the current page and
 * leaves page breaks between payslips and the end of the file to its callers.
 */
#include "documents/payslip_document.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include <vector>

#include "documents/formats.hpp"
#include "documents/html_page.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/report_pdf.hpp"
#include "domain/decimal.hpp"

namespace ledrino::documents {

namespace {

using domain::payroll::Payslip;

// Placed in the HTML without escaping, so its wording must stay free of markup characters.
constexpr std::string_view NOTICE =
    "Retenues calculées avec des barèmes indicatifs, non vérifiés par un professionnel du pays : "
    "à valider avant tout usage officiel.";

// "2", "2,5": the parts with a decimal comma and no superfluous zeros.
std::string parts_text(double parts) {
    // Going through a decimal gives the digits without trailing zeros: 2.5 becomes "2.5", then
    // "2,5" once the point is replaced.
    std::string text = domain::Decimal::from_double(parts).normalized().to_string();
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

std::string period(const Payslip& p) {
    return domain::payroll::period_label(p.year, p.month);
}

// The muted identity line under the company: "NIF : …" and "RCCM : …" when set.
std::string identity_line(const DocumentContext& ctx) {
    // The parts are collected before being joined, so the separator appears only when both are
    // set. With neither, the result is empty and the callers leave the line out.
    std::vector<std::string> parts;
    if (!ctx.company.nif.empty())
        parts.push_back(ctx.company.tax_id_label + " : " + ctx.company.nif);
    if (!ctx.company.rccm.empty()) parts.push_back("RCCM : " + ctx.company.rccm);
    return fmt::format("{}", fmt::join(parts, " · "));
}

// What follows the employee's name on its line.
std::string employee_details(const PayslipDocument& doc) {
    // The text opens with " — " because the HTML puts it right after the name. The PDF gives it a
    // line of its own and cuts that prefix by length, so the two places must change together.
    const auto& e = doc.employee;
    std::string text = " — " + (e.poste.empty() ? std::string("Salarié") : e.poste);
    if (!e.matricule.empty()) text += " · Matricule " + e.matricule;
    if (!e.cnss_number.empty()) text += " · " + doc.social_fund + " " + e.cnss_number;
    text += fmt::format(" · {} personne(s) à charge", e.dependents);
    // Tax parts are shown only when they say something: 0 and 1 are left out, 2.5 gives "2,5
    // part(s) fiscale(s)".
    if (e.parts > 0 && e.parts != 1.0) text += " · " + parts_text(e.parts) + " part(s) fiscale(s)";
    return text;
}

// Tells which of the two amount columns a row fills; the renderers leave the other one blank.
enum class Column { Gain, Retenue };
// One line of the pay table. The amount is still in minor units, since each renderer formats it in
// its own way; `bold` marks a subtotal.
struct PayRow {
    std::string label;
    std::int64_t amount;
    Column column;
    bool bold = false;
};

// Gives both renderers the same rows in the same order. Bonuses are dropped when zero, but the two
// deductions stay even at zero, so a reader sees that nothing was withheld.
std::vector<PayRow> pay_rows(const PayslipDocument& doc) {
    const Payslip& p = doc.payslip;
    std::vector<PayRow> rows{{"Salaire de base", p.base, Column::Gain}};
    if (p.primes != 0) rows.push_back({"Primes / indemnités", p.primes, Column::Gain});
    rows.push_back({"Salaire brut", p.brut, Column::Gain, true});
    rows.push_back({doc.social_fund + " (retenue salariale)", p.cnss_sal, Column::Retenue});
    rows.push_back({doc.ipr_label, p.ipr, Column::Retenue});
    return rows;
}

struct ChargeRow {
    std::string label;
    std::int64_t amount;
};

// The employer's side, kept apart from the pay table because it does not come off the employee's
// pay. The fund's row is always there; the other two appear only with an amount.
std::vector<ChargeRow> charge_rows(const PayslipDocument& doc) {
    const Payslip& p = doc.payslip;
    std::vector<ChargeRow> rows{{doc.social_fund + " patronale", p.cnss_pat}};
    if (p.inpp != 0) rows.push_back({"INPP", p.inpp});
    if (p.onem != 0) rows.push_back({"ONEM", p.onem});
    return rows;
}

// Handed to html_begin as extra CSS, which is not escaped: only fixed text belongs here, nothing
// taken from the book.
constexpr std::string_view PAYSLIP_CSS =
    ".top{display:flex;justify-content:space-between;gap:24px;align-items:flex-start}"
    ".right{text-align:right}"
    ".who{margin:18px 0 14px}"
    "tr.net td{background:#eef2fe;font-weight:bold}"
    "table.charges{width:60%;margin-top:18px}"
    ".notice{font-size:11px;color:#667;margin-top:18px}";

}  // namespace

// Serves as the title of the HTML page and of a single payslip's PDF. It is returned raw:
// html_begin does the escaping.
std::string payslip_title(const PayslipDocument& doc) {
    return fmt::format("Bulletin de paie — {} — {}", doc.employee.name, period(doc.payslip));
}

std::string payslip_html(const PayslipDocument& doc, const DocumentContext& ctx) {
    const Payslip& p = doc.payslip;
    const auto money = [&](std::int64_t minor) { return amt_fr(minor, ctx.currency); };
    std::string html = html_begin(payslip_title(doc), "12mm", PAYSLIP_CSS);
    html += "<div class=\"top\">\n<div>";
    // Without a company name the heading falls back to the document's own title, so the page never
    // opens on an empty heading.
    html += fmt::format(
        "<h1>{}</h1>",
        html_escape(ctx.company.name.empty() ? std::string("Bulletin de paie") : ctx.company.name));
    if (const std::string identity = identity_line(ctx); !identity.empty())
        html += fmt::format("<div class=\"muted\">{}</div>", html_escape(identity));
    html += "</div>\n<div class=\"right\">";
    html += fmt::format("<b>BULLETIN DE PAIE</b><br>Période : {}", html_escape(period(p)));
    html += "</div>\n</div>\n";
    // The details bring their own leading dash, hence no space between the two placeholders.
    html += fmt::format("<p class=\"who\"><b>{}</b>{}</p>\n", html_escape(doc.employee.name),
                        html_escape(employee_details(doc)));

    html +=
        "<table>\n<tr><th>Rubrique</th><th class=\"num\">Gains</th>"
        "<th class=\"num\">Retenues</th></tr>\n";
    for (const PayRow& row : pay_rows(doc)) {
        const std::string amount = money(row.amount);
        // Both amount cells are written for each row, one of them empty, to keep the columns
        // aligned.
        html += fmt::format(
            "<tr{}><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td></tr>\n",
            row.bold ? " class=\"total\"" : "", html_escape(row.label),
            row.column == Column::Gain ? amount : "", row.column == Column::Retenue ? amount : "");
    }
    // The net amount stands in the deductions column and, like the total cost below, is one of the
    // two amounts that name the currency.
    html += fmt::format(
        "<tr class=\"net\"><td>NET À PAYER</td><td></td><td class=\"num\">{} {}</td></tr>\n",
        money(p.net), html_escape(ctx.currency));
    html += "</table>\n";

    html +=
        "<table class=\"charges\">\n<tr><th>Charges patronales (employeur)</th>"
        "<th class=\"num\">Montant</th></tr>\n";
    for (const ChargeRow& row : charge_rows(doc))
        html += fmt::format("<tr><td>{}</td><td class=\"num\">{}</td></tr>\n",
                            html_escape(row.label), money(row.amount));
    html += fmt::format(
        "<tr class=\"total\"><td>Coût total employeur</td><td class=\"num\">{} {}</td></tr>\n",
        money(p.cout_total()), html_escape(ctx.currency));
    html += "</table>\n";
    html += fmt::format("<p class=\"notice\">{}</p>\n", NOTICE);
    html += html_end(ctx, "Bulletin généré par");
    return html;
}

namespace {

// One payslip from the top of the current page.
void draw_payslip(PdfDocument& pdf, const PayslipDocument& doc, const DocumentContext& ctx) {
    const Payslip& p = doc.payslip;
    const auto money = [&](std::int64_t minor) { return amt_pdf(minor, ctx.currency); };
    // The company on the left and the title block on the right both start from this height, each
    // in its own half of the width.
    const double top = pdf.y();
    const double half = pdf.content_width() / 2;
    pdf.paragraph(ctx.company.name.empty() ? std::string("Bulletin de paie") : ctx.company.name,
                  Font{.size = 17, .bold = true, .color = palette::ACCENT}, Align::Left, 0, -1,
                  half);
    // The -1 keeps the default left margin while the width is limited to the left half.
    if (const std::string identity = identity_line(ctx); !identity.empty())
        pdf.paragraph(identity, Font{.size = 9, .color = palette::MUTED}, Align::Left, 0, -1, half);
    const double left_bottom = pdf.y();
    // text_at does not move the vertical position, so the right block can be drawn after the left
    // one at the remembered height.
    pdf.text_at(pdf.left() + half, top, half, "BULLETIN DE PAIE", Font{.size = 12, .bold = true},
                Align::Right);
    pdf.text_at(pdf.left() + half, top + 16, half, "Période : " + period(p), Font{.size = 9.5},
                Align::Right);
    // The right block takes about 30 points. A left side that ends at top + 20 still continues
    // from top + 30, while one ending at top + 45, with a wrapped name, pushes the rest down.
    pdf.set_y(std::max(left_bottom, top + 30));
    pdf.space(10);
    pdf.paragraph(doc.employee.name, Font{.size = 11, .bold = true});
    // Drops the leading dash meant for the HTML line. The length is counted in bytes, 5 here,
    // since the dash alone takes three in UTF-8.
    pdf.paragraph(employee_details(doc).substr(std::string_view(" — ").size()),
                  Font{.size = 9.5, .color = palette::MUTED});
    pdf.space(10);

    PdfTable pay(pdf, {{90}, {45, Align::Right}, {45, Align::Right}},
                 {"Rubrique", "Gains", "Retenues"}, -1, 9.5);
    for (const PayRow& row : pay_rows(doc)) {
        const std::string amount = money(row.amount);
        pay.row({row.label, row.column == Column::Gain ? amount : "",
                 row.column == Column::Retenue ? amount : ""},
                row.bold ? RowKind::Total : RowKind::Normal);
    }
    // The net line uses the Band style, which sets it apart from the gross subtotal drawn as
    // Total.
    pay.row({"NET À PAYER", "", money(p.net) + " " + ctx.currency}, RowKind::Band);
    pdf.space(14);

    PdfTable charges(pdf, {{90}, {45, Align::Right}}, {"Charges patronales (employeur)", "Montant"},
                     -1, 9.5);
    for (const ChargeRow& row : charge_rows(doc)) charges.row({row.label, money(row.amount)});
    charges.row({"Coût total employeur", money(p.cout_total()) + " " + ctx.currency},
                RowKind::Total);
    pdf.space(14);
    pdf.paragraph(NOTICE, Font{.size = 8.5, .color = palette::MUTED});
    pdf.space(8);
    pdf.paragraph("Bulletin généré par " + ctx.author() + " · " + ctx.today,
                  Font{.size = 9, .color = palette::MUTED});
}

}  // namespace

void write_payslip_pdf(const PayslipDocument& doc, const DocumentContext& ctx,
                       const ByteSink& sink) {
    // The document is built, drawn and finished in one go; finish must come last, as it ends the
    // page and writes the end of the file.
    PdfDocument pdf(sink, PdfOptions{.title = payslip_title(doc), .author = ctx.author()});
    draw_payslip(pdf, doc, ctx);
    pdf.finish();
}

void write_payslips_pdf(const std::vector<PayslipDocument>& docs, std::string_view title,
                        const DocumentContext& ctx, const ByteSink& sink) {
    PdfDocument pdf(sink, PdfOptions{.title = std::string(title), .author = ctx.author()});
    for (std::size_t i = 0; i < docs.size(); ++i) {
        // The break comes before each payslip but the first, because finish already ends the last
        // page; breaking after each one would leave a blank page at the end.
        if (i > 0) pdf.new_page();
        draw_payslip(pdf, docs[i], ctx);
    }
    pdf.finish();
}

}  // namespace ledrino::documents
