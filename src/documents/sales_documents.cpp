/*
 * Renders invoices and receipts in two forms, an HTML page returned as a string and a PDF written
 * to a byte sink. Each renderer settles the currency, falling back to the company's when the
 * document has none, then writes title, parties, amounts and footer from top to bottom. The
 * helpers that choose the lines return plain text for both forms, and the HTML side escapes it on
 * insertion. The PDF side relies on the moving vertical cursor of PdfDocument, so the order of
 * calls is the layout, and finish() comes last.
 */
#include "documents/sales_documents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "documents/formats.hpp"
#include "documents/html_page.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/report_pdf.hpp"
#include "domain/decimal.hpp"

namespace ledrino::documents {

namespace {

using domain::Invoice;
using domain::Receipt;

// The seller's lines under its name, each only when set.
struct SellerOptions {
    bool email = true;
    // Follows the document's rdc_book flag on invoices; receipts leave it off.
    bool national_id = false;
};

// The email and the national id need both their option and a non-empty value; the other lines need
// just the value, so the list may be empty. The name is left out because callers print it in their
// own style.
std::vector<std::string> seller_lines(const DocumentContext& ctx, SellerOptions options) {
    const CompanyIdentity& c = ctx.company;
    std::vector<std::string> lines;
    if (!c.address.empty()) lines.push_back(c.address);
    if (!c.phone.empty()) lines.push_back("Tél : " + c.phone);
    if (options.email && !c.email.empty()) lines.push_back(c.email);
    if (!c.nif.empty()) lines.push_back(c.tax_id_label + " : " + c.nif);
    if (!c.rccm.empty()) lines.push_back("RCCM : " + c.rccm);
    if (options.national_id && !c.idnat.empty()) lines.push_back("Id. Nat. : " + c.idnat);
    return lines;
}

// Same rule as for the seller, except that identity_lines come ready-made and are copied as they
// stand, without a test for empty ones.
std::vector<std::string> client_lines(const ClientBlock& client) {
    std::vector<std::string> lines;
    if (!client.address.empty()) lines.push_back(client.address);
    if (!client.phone.empty()) lines.push_back("Tél : " + client.phone);
    if (!client.email.empty()) lines.push_back(client.email);
    for (const auto& line : client.identity_lines) lines.push_back(line);
    return lines;
}

// A draft shows no number even if the field holds one.
std::string page_title(const Invoice& inv) {
    const std::string title = domain::invoice_title(inv);
    return inv.is_draft() || inv.number.empty() ? title : title + " " + inv.number;
}

// An empty currency means the company's own, so it never counts as foreign. The codes are compared
// exactly, letter case included.
bool foreign(const Invoice& inv, const DocumentContext& ctx) {
    return !inv.currency.empty() && inv.currency != ctx.currency;
}

// The rate is the worth of one unit of the invoice currency in company currency: at 2800, one unit
// equals 2800 of ctx.currency. Callers test foreign() first, since inv.currency is printed here
// without a fallback.
std::string rate_line(const Invoice& inv, const DocumentContext& ctx) {
    return fmt::format("Taux appliqué : 1 {} = {} {}", inv.currency, plain_number(inv.rate),
                       ctx.currency);
}

// The break goes before each line because the text follows a name already written; an empty list
// adds nothing. Escaping happens here, so callers must hand over raw text.
std::string html_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "<br>" + html_escape(line);
    return out;
}

// Used by both HTML documents. The fixed position of .draft makes browsers repeat the mark on
// printed pages, and pointer-events:none keeps it from catching clicks. In .notes, pre-line
// preserves the line breaks of the notes, which HTML would otherwise fold into spaces.
constexpr std::string_view INVOICE_CSS =
    ".top{display:flex;justify-content:space-between;gap:24px;align-items:flex-start}"
    ".right{text-align:right}"
    ".party{margin:18px 0 14px}"
    ".totals{width:44%;margin:12px 0 0 auto}"
    ".totals td{border-bottom:1px solid #eee}"
    ".notes{font-size:11px;color:#667;white-space:pre-line;margin-top:14px}"
    ".draft{position:fixed;top:38%;left:0;right:0;text-align:center;color:#c0392b;opacity:.16;"
    "transform:rotate(-38deg);pointer-events:none;z-index:0;line-height:1.1}"
    ".draft b{display:block;font-size:92px}"
    ".draft span{font-size:24px;font-weight:bold}"
    ".void{color:#c0392b;font-weight:bold;font-size:16px}"
    ".sign{display:flex;justify-content:space-between;margin-top:40px}"
    "table.kv td:first-child{width:34%;color:#667}";

}  // namespace

// NaN and the infinities have no decimal form, so they become "0" before the conversion is tried.
std::string plain_number(double value) {
    if (!std::isfinite(value)) return "0";
    return domain::Decimal::from_double(value).normalized().to_string();
}

// ---------------------------------------------------------------------------
// Invoice

std::string invoice_html(const InvoiceDocument& doc, const DocumentContext& ctx) {
    const Invoice& inv = doc.invoice;
    const std::string& cur = inv.currency.empty() ? ctx.currency : inv.currency;
    std::string html = html_begin(page_title(inv), "12mm", INVOICE_CSS);
    if (inv.is_draft())
        html +=
            "<div class=\"draft\" aria-hidden=\"true\"><b>BROUILLON</b>"
            "<span>NON FISCAL — SANS VALEUR DE FACTURE</span></div>\n";

    html += "<div class=\"top\">\n<div>";
    html += fmt::format("<strong>{}</strong>", html_escape(ctx.company.name));
    html += html_lines(seller_lines(ctx, {.email = true, .national_id = doc.rdc_book}));
    html += "</div>\n<div class=\"right\">";
    html += fmt::format("<h1>{}</h1>", html_escape(domain::invoice_title(inv)));
    html += fmt::format("<p><b>{}</b>", inv.is_draft() || inv.number.empty()
                                            ? std::string("Brouillon non numéroté")
                                            : html_escape(inv.number));
    html += fmt::format("<br>Date : {}", domain::iso_date(inv.inv_date));
    if (inv.due_date) html += fmt::format("<br>Échéance : {}", domain::iso_date(*inv.due_date));
    html += fmt::format("<br>Montants en {}", html_escape(cur));
    if (foreign(inv, ctx)) html += "<br>" + html_escape(rate_line(inv, ctx));
    html += "</p></div>\n</div>\n";

    html += "<div class=\"party\"><span class=\"muted\">Doit :</span><br>";
    html += fmt::format("<strong>{}</strong>", html_escape(doc.client.name));
    html += html_lines(client_lines(doc.client));
    html += "</div>\n";

    html +=
        "<table>\n<thead><tr><th>Désignation</th><th class=\"num\">Qté</th>"
        "<th class=\"num\">P.U. HT</th><th class=\"num\">TVA</th>"
        "<th class=\"num\">Montant HT</th></tr></thead>\n<tbody>\n";
    for (const auto& line : inv.lines)
        html += fmt::format(
            "<tr><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
            "<td class=\"num\">{}%</td><td class=\"num\">{}</td></tr>\n",
            html_escape(line.description), plain_number(line.quantity),
            amt_fr(line.unit_price, cur), pct_fr(line.tva_rate), amt_fr(line.ht(), cur));
    html += "</tbody>\n</table>\n";

    html += "<table class=\"totals\">\n";
    html += fmt::format("<tr><td>Total HT</td><td class=\"num\">{}</td></tr>\n",
                        amt_fr(inv.total_ht(), cur));
    // One row per entry of the breakdown, so an invoice with several rates shows its VAT split by
    // rate.
    for (const auto& [rate, tva] : inv.tva_breakdown())
        html += fmt::format("<tr><td>TVA {}%</td><td class=\"num\">{}</td></tr>\n", pct_fr(rate),
                            amt_fr(tva, cur));
    html += fmt::format(
        "<tr class=\"total\"><td>Total TTC</td><td class=\"num\">{} {}</td></tr>\n</table>\n",
        amt_fr(inv.total_ttc(), cur), html_escape(cur));
    if (!inv.notes.empty())
        html += fmt::format("<p class=\"notes\">{}</p>\n", html_escape(inv.notes));
    html += html_end(ctx, "Facture générée par");
    return html;
}

namespace {

// The seller and the customer side by side.
void parties(PdfDocument& doc, const std::string& left_title, const std::vector<std::string>& left,
             const std::string& right_title, const std::vector<std::string>& right) {
    const double top = doc.y();
    // Two halves with a gap of 12: for a content width of 480, half is 234, the right block starts
    // 246 from the left edge and ends at 480.
    const double half = doc.content_width() / 2 - 6;
    const Font heading{.size = 9.5, .bold = true, .color = palette::HEADING};
    const Font body{.size = 9.5};
    const auto block = [&](double x, const std::string& title,
                           const std::vector<std::string>& lines) {
        // Goes back to the shared top, since drawing the left block has moved the cursor down.
        doc.set_y(top);
        doc.paragraph(title, heading, Align::Left, 0, x, half);
        for (const auto& line : lines) doc.paragraph(line, body, Align::Left, 13, x, half);
        return doc.y();
    };
    const double bottom_left = block(doc.left(), left_title, left);
    const double bottom_right = block(doc.left() + half + 12, right_title, right);
    // y grows downwards, so the larger value is the end of the longer block and what follows
    // clears both.
    doc.set_y(std::max(bottom_left, bottom_right));
}

}  // namespace

void write_invoice_pdf(const InvoiceDocument& d, const DocumentContext& ctx, const ByteSink& sink) {
    const Invoice& inv = d.invoice;
    const std::string& cur = inv.currency.empty() ? ctx.currency : inv.currency;
    const std::string title = domain::invoice_title(inv);
    PdfDocument doc(sink, PdfOptions{.title = inv.is_draft() ? title : title + " " + inv.number,
                                     .author = ctx.author()});
    if (inv.is_draft()) {
        // Registered before anything is drawn, so that the first page gets the mark too. It is
        // added as a page ends, after the content, and the low opacity of 0.16 keeps that content
        // readable. The lambda captures nothing, so it holds no reference to this function's
        // locals.
        doc.on_page_end([](PdfDocument& page) {
            constexpr double ANGLE = 38;
            const Color red{0.82, 0.18, 0.18};
            const double cx = page.page_width() / 2;
            const double cy = page.page_height() / 2;
            const double rad = ANGLE * M_PI / 180;
            page.mark_at(cx, cy, ANGLE, "BROUILLON", Font{.size = 64, .bold = true, .color = red},
                         0.16);
            // The second line sits 40 from the first, at a right angle to the slanted text. At 38
            // degrees that is 40 · sin = 24.6 to the right and 40 · cos = 31.5 down; a purely
            // vertical shift would leave the two lines off centre from each other.
            page.mark_at(cx + 40 * std::sin(rad), cy + 40 * std::cos(rad), ANGLE,
                         "NON FISCAL — SANS VALEUR DE FACTURE", Font{.size = 22, .color = red},
                         0.16);
        });
    }
    doc.paragraph(title, Font{.size = 17, .bold = true, .color = palette::ACCENT});
    doc.space(2);
    std::string sub =
        inv.is_draft() || inv.number.empty()
            ? std::string("Brouillon non numéroté — ce document n'est pas une facture")
            : "N° " + inv.number;
    sub += " · " + domain::iso_date(inv.inv_date);
    if (inv.due_date) sub += " · échéance " + domain::iso_date(*inv.due_date);
    sub += " · en " + cur;
    doc.paragraph(sub, Font{.size = 9, .color = palette::MUTED});
    if (foreign(inv, ctx))
        doc.paragraph(rate_line(inv, ctx), Font{.size = 9, .color = palette::MUTED});
    doc.space(12);

    // The name goes first, as seller_lines leaves it out. The temporary vector lives until its
    // loop ends, so its strings can be moved out.
    std::vector<std::string> seller{ctx.company.name};
    for (auto& line : seller_lines(ctx, {.email = true, .national_id = d.rdc_book}))
        seller.push_back(std::move(line));
    std::vector<std::string> client{d.client.name};
    for (auto& line : client_lines(d.client)) client.push_back(std::move(line));
    parties(doc, "Émetteur", seller, "Doit", client);
    doc.space(12);

    PdfTable lines(
        doc, {{78}, {16, Align::Right}, {26, Align::Right}, {18, Align::Right}, {30, Align::Right}},
        {"Désignation", "Qté", "P.U. HT", "TVA", "Montant HT"});
    // The description is clipped at 46 for the table, so a long one is complete only in the HTML
    // form.
    for (const auto& line : inv.lines)
        lines.row({clip(line.description, 46), plain_number(line.quantity),
                   amt_pdf(line.unit_price, cur), pct_fr(line.tva_rate) + "%",
                   amt_pdf(line.ht(), cur)});
    doc.space(8);

    // Lines up the right edges of both tables. The line table is 78 + 16 + 26 + 18 + 30 = 168 mm
    // wide and the totals 45 + 33 = 78 mm, so the totals start 90 mm in. A change to the totals'
    // widths has to be repeated in the 78 here.
    const double totals_x = doc.left() + lines.width() - 78 * MM;
    PdfTable totals(doc, {{45}, {33, Align::Right}}, {}, totals_x, 9);
    totals.row({"Total HT", amt_pdf(inv.total_ht(), cur)});
    for (const auto& [rate, tva] : inv.tva_breakdown())
        totals.row({"TVA " + pct_fr(rate) + "%", amt_pdf(tva, cur)});
    totals.row({"Total TTC (" + cur + ")", amt_pdf(inv.total_ttc(), cur)}, RowKind::Total);

    if (!inv.notes.empty()) {
        doc.space(12);
        doc.paragraph(inv.notes, Font{.size = 9, .color = palette::MUTED});
    }
    report_footer(doc, ctx, 16);
    doc.finish();
}

// ---------------------------------------------------------------------------
// Receipt

namespace {

// A pair for the details table, held as raw text that the HTML side has still to escape.
struct ReceiptRow {
    std::string label;
    std::string value;
};

// Chooses the rows once for both forms; the caller passes amt_fr or amt_pdf as amount, so only the
// number format differs. Without tax, motif or linked invoice there are two rows, amount and
// payment mode. With tax, the first label becomes "Montant TTC" and two more rows show the HT and
// TVA parts.
std::vector<ReceiptRow> receipt_rows(const Receipt& r, const std::string& cur,
                                     std::string (*amount)(std::int64_t, std::string_view)) {
    std::vector<ReceiptRow> rows;
    const bool vat = r.tva_minor != 0;
    rows.push_back({vat ? "Montant TTC" : "Montant", amount(r.amount_minor, cur) + " " + cur});
    if (vat) {
        rows.push_back({"dont HT", amount(r.ht_minor(), cur) + " " + cur});
        rows.push_back(
            {"dont TVA (" + pct_fr(r.tva_rate) + "%)", amount(r.tva_minor, cur) + " " + cur});
    }
    if (!r.motif.empty()) rows.push_back({"Motif", r.motif});
    rows.push_back({"Mode de paiement", r.mode.empty() ? std::string("—") : r.mode});
    // Needs both the kind and a number: a receipt of another kind omits the row even when
    // invoice_number is filled in.
    if (r.kind == domain::ReceiptKind::Quittance && !r.invoice_number.empty())
        rows.push_back({"En règlement de", "Facture " + r.invoice_number});
    return rows;
}

std::string receipt_currency(const Receipt& r, const DocumentContext& ctx) {
    return r.currency.empty() ? ctx.currency : r.currency;
}

}  // namespace

std::string receipt_html(const ReceiptDocument& doc, const DocumentContext& ctx) {
    const Receipt& r = doc.receipt;
    const std::string cur = receipt_currency(r, ctx);
    std::string html = html_begin(r.title() + " " + r.number, "12mm", INVOICE_CSS);
    html += "<div class=\"top\">\n<div>";
    html += fmt::format("<strong>{}</strong>", html_escape(ctx.company.name));
    html += html_lines(seller_lines(ctx, {.email = false, .national_id = false}));
    html += "</div>\n<div class=\"right\">";
    html += fmt::format("<h1>{}</h1><p><b>{}</b><br>Date : {}<br>Montants en {}</p>",
                        html_escape(r.title()), html_escape(r.number), domain::iso_date(r.rec_date),
                        html_escape(cur));
    html += "</div>\n</div>\n";
    // The mark is added and nothing is taken away: number, amounts and signature line are still
    // printed.
    if (r.is_void()) html += "<p class=\"void\">*** ANNULÉ / SANS VALEUR ***</p>\n";
    html += fmt::format("<p class=\"party\">Reçu de : <strong>{}</strong></p>\n",
                        html_escape(r.payer.empty() ? std::string("—") : r.payer));
    html += "<table class=\"kv\">\n";
    for (const auto& row : receipt_rows(r, cur, &amt_fr))
        html += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", html_escape(row.label),
                            html_escape(row.value));
    html += "</table>\n";
    // The words come ready-made in the document and are not derived here from amount_minor, so
    // whoever fills it must keep the two in step.
    html += fmt::format("<p>Arrêté le présent reçu à la somme de : <strong>{}</strong>.</p>\n",
                        html_escape(doc.amount_words));
    html += fmt::format(
        "<div class=\"sign\"><span>Fait le {}</span><span>Cachet &amp; signature</span></div>\n",
        domain::iso_date(r.rec_date));
    html += html_end(ctx, "Reçu généré par");
    return html;
}

void write_receipt_pdf(const ReceiptDocument& d, const DocumentContext& ctx, const ByteSink& sink) {
    const Receipt& r = d.receipt;
    const std::string cur = receipt_currency(r, ctx);
    PdfDocument doc(sink, PdfOptions{.title = r.title() + " " + r.number, .author = ctx.author()});
    doc.paragraph(r.title(), Font{.size = 17, .bold = true, .color = palette::ACCENT});
    doc.space(2);
    doc.paragraph(fmt::format("N° {} · {} · en {}", r.number, domain::iso_date(r.rec_date), cur),
                  Font{.size = 9, .color = palette::MUTED});
    if (r.is_void()) {
        doc.space(6);
        doc.paragraph("*** ANNULÉ / SANS VALEUR ***",
                      Font{.size = 12, .bold = true, .color = palette::UNFAVOURABLE});
    }
    doc.space(12);
    doc.paragraph("Émetteur", Font{.size = 9.5, .bold = true, .color = palette::HEADING});
    doc.paragraph(ctx.company.name, Font{.size = 9.5});
    for (const auto& line : seller_lines(ctx, {.email = false, .national_id = false}))
        doc.paragraph(line, Font{.size = 9.5});
    doc.space(10);
    doc.paragraph("Reçu de : " + (r.payer.empty() ? std::string("—") : r.payer),
                  Font{.size = 10.5, .bold = true});
    doc.space(8);
    // No header labels, and 45 + 123 = 168 mm, the same width as the invoice's line table.
    PdfTable table(doc, {{45}, {123}}, {}, -1, 9.5);
    for (const auto& row : receipt_rows(r, cur, &amt_pdf)) table.row({row.label, row.value});
    doc.space(12);
    doc.paragraph("Arrêté le présent reçu à la somme de :", Font{.size = 9.5});
    doc.paragraph(d.amount_words + ".", Font{.size = 10.5, .bold = true});
    doc.space(28);
    // Saved so that both texts share one line, the first starting at the left edge and the second
    // ending at the table's right edge. The cursor is then set 14 below that line, whatever
    // text_at did to it.
    const double y = doc.y();
    const double half = table.width() / 2;
    doc.text_at(doc.left(), y, half, "Fait le " + domain::iso_date(r.rec_date), Font{.size = 9.5});
    doc.text_at(doc.left() + half, y, half, "Cachet & signature", Font{.size = 9.5}, Align::Right);
    doc.set_y(y + 14);
    report_footer(doc, ctx, 16);
    doc.finish();
}

}  // namespace ledrino::documents
