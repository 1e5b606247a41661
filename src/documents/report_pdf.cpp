/*
 * Lays out the accounting reports as PDF documents. Each writer opens a document on the sink,
 * prints the shared header, feeds rows to one or more tables, then adds the footer and finishes
 * the file. All of them move the document's single vertical position, so the order of calls is the
 * order on the page; the balance sheet alone rewinds it, to set two tables side by side. The
 * journal and the ledger draw their rows inside the report callback and add up their totals on the
 * way.
 */
#include "documents/report_pdf.hpp"

#include <fmt/format.h>

#include "documents/formats.hpp"

namespace ledrino::documents {

namespace {

// No year gives an empty string, which leaves the wording of that case to `exercice_label`.
std::string year_text(std::optional<int> year) {
    return year ? std::to_string(*year) : std::string();
}

std::string subtitle(std::optional<int> year, const DocumentContext& ctx) {
    return fmt::format("{} · en {}", exercice_label(year_text(year)), ctx.currency);
}

// Empty for zero, as the journals show their one-sided lines.
std::string amount_or_blank(std::int64_t minor, const DocumentContext& ctx) {
    return minor == 0 ? std::string() : amt_pdf(minor, ctx.currency);
}

// Journals and ledgers: entry numbers and dates fit their narrow columns.
constexpr double DENSE = 7.5;

PdfOptions options(std::string title, const DocumentContext& ctx) {
    return PdfOptions{.title = std::move(title), .author = ctx.author()};
}

}  // namespace

// Reorders by position: "2024-03-09" becomes "09/03/2024". Text of any length other than 10, the
// empty string included, comes back unchanged, which also keeps the `substr` offsets in range.
std::string french_date(std::string_view iso) {
    if (iso.size() != 10) return std::string(iso);
    return fmt::format("{}/{}/{}", iso.substr(8, 2), iso.substr(5, 2), iso.substr(0, 4));
}

void report_header(PdfDocument& doc, const DocumentContext& ctx, std::string_view title,
                   std::string_view sub) {
    // Without a company name the title takes the large line and the subtitle stands alone below,
    // so the title isn't printed twice.
    const bool has_company = !ctx.company.name.empty();
    doc.paragraph(has_company ? ctx.company.name : std::string(title),
                  Font{.size = 19, .bold = true, .color = palette::ACCENT});
    doc.space(2);
    doc.paragraph(has_company ? fmt::format("{} · {}", title, sub) : std::string(sub),
                  Font{.size = 9, .color = palette::MUTED});
    doc.space(8);
}

void report_footer(PdfDocument& doc, const DocumentContext& ctx, double space_before) {
    doc.space(space_before);
    doc.paragraph(ctx.generated_line(), Font{.size = 9, .color = palette::MUTED});
}

void section_heading(PdfDocument& doc, std::string_view text) {
    doc.space(14);
    // Asked after the gap, so the 60 points are counted from where the heading will stand. They
    // cover the heading, the 4 points below it and the start of what follows.
    doc.ensure(60);  // never a heading alone at the foot of a page
    doc.paragraph(text, Font{.size = 12, .bold = true, .color = palette::HEADING});
    doc.space(4);
}

void write_balance_pdf(const reports::TrialBalance& balance, std::optional<int> year,
                       const DocumentContext& ctx, const ByteSink& sink) {
    PdfDocument doc(sink, options("Balance", ctx));
    report_header(doc, ctx, "Balance générale", subtitle(year, ctx));
    // The widths add up to 173 mm (18 + 55 + 4 × 25), within the 180 mm that A4 leaves between two
    // 15 mm margins. A wider column has to stay inside those 7 spare millimetres.
    PdfTable table(doc,
                   {{18},
                    {55},
                    {25, Align::Right},
                    {25, Align::Right},
                    {25, Align::Right},
                    {25, Align::Right}},
                   {"Compte", "Intitulé", "Mvt Débit", "Mvt Crédit", "Solde D", "Solde C"});
    const auto& c = ctx.currency;
    for (const auto& r : balance.rows)
        table.row({r.code, clip(r.name, 40), amt_pdf(r.debit, c), amt_pdf(r.credit, c),
                   amt_pdf(r.solde_debiteur(), c), amt_pdf(r.solde_crediteur(), c)});
    // The totals are asked of the balance itself, not summed from the rows above.
    table.row(
        {"", "TOTAUX", amt_pdf(balance.total_debit(), c), amt_pdf(balance.total_credit(), c),
         amt_pdf(balance.total_solde_debiteur(), c), amt_pdf(balance.total_solde_crediteur(), c)},
        RowKind::Total);
    report_footer(doc, ctx);
    doc.finish();
}

namespace {

// One side of the balance sheet: its total, then each mass and its accounts.
void bilan_side(PdfTable& table, std::string_view side, std::int64_t total, const auto& masses,
                const DocumentContext& ctx) {
    table.row({std::string(side), amt_pdf(total, ctx.currency)}, RowKind::Heading);
    for (const reports::Masse* masse : masses) {
        table.row({masse->label, amt_pdf(masse->total(), ctx.currency)}, RowKind::Band);
        for (const auto& line : masse->lines)
            table.row({fmt::format("   {} — {}", line.code, clip(line.name, 32)),
                       amt_pdf(line.amount, ctx.currency)});
    }
}

// Counts the rows `bilan_side` draws: one for the side's total, then one per mass plus its
// accounts. Two masses of 3 and 2 accounts give 1 + 4 + 3 = 8. The two functions must change
// together, since the choice of layout rests on this number.
std::size_t bilan_rows(const auto& masses) {
    std::size_t n = 1;
    for (const reports::Masse* masse : masses) n += 1 + masse->lines.size();
    return n;
}

}  // namespace

void write_etats_pdf(const reports::FinancialStatements& st, std::optional<int> year,
                     const DocumentContext& ctx, const ByteSink& sink) {
    PdfDocument doc(sink, options("États financiers", ctx));
    report_header(doc, ctx, "États financiers SYSCOHADA", subtitle(year, ctx));
    const auto& c = ctx.currency;

    section_heading(doc, "Compte de résultat — Soldes intermédiaires de gestion");
    {
        PdfTable table(doc, {{130}, {40, Align::Right}});
        // Intermediate balances get the bold, ruled style of a total; the lines between them stay
        // plain.
        for (const auto& line : st.sig.lines())
            table.row({std::string(line.label), amt_pdf(line.amount, c)},
                      line.is_balance ? RowKind::Total : RowKind::Normal);
    }

    section_heading(doc, "Bilan");
    {
        const auto actif = st.bilan.actif_masses();
        const auto passif = st.bilan.passif_masses();
        const std::vector<TableColumn> columns{{58}, {27, Align::Right}};
        // Taken before either side is drawn, so the right-hand table can start at the same height
        // as the left.
        const double top = doc.y();
        // Side by side when both sides fit on the page; else one after the other.
        const double row = PdfTable(doc, columns, {}, doc.left()).row_height() + 0.4;
        // The longer side decides: with 12 and 20 rows, room for 20 is needed.
        const double need =
            row * static_cast<double>(std::max(bilan_rows(actif), bilan_rows(passif)));
        // Rewinding with `set_y` works only within the current page, so this layout requires both
        // sides to end on the page where they start.
        if (need <= doc.remaining()) {
            double bottom = 0;
            {
                PdfTable left(doc, columns, {}, doc.left());
                bilan_side(left, "ACTIF", st.bilan.total_actif(), actif, ctx);
                // Kept before the rewind, which would otherwise lose where the left side ended.
                bottom = doc.y();
            }
            doc.set_y(top);
            {
                // The left table is 85 mm wide (58 + 27), so an offset of 93 mm leaves an 8 mm
                // gutter. The right one then ends at 178 mm, inside the 180 mm of content.
                PdfTable right(doc, columns, {}, doc.left() + 93 * MM);
                bilan_side(right, "PASSIF", st.bilan.total_passif(), passif, ctx);
                bottom = std::max(bottom, doc.y());
            }
            // Continues below the longer side. With a longer ACTIF, staying at the end of PASSIF
            // would print the next section over it.
            doc.set_y(bottom);
        } else {
            // One after the other, each side can use nearly the full width (170 mm) and run over
            // several pages.
            const std::vector<TableColumn> wide{{130}, {40, Align::Right}};
            PdfTable left(doc, wide);
            bilan_side(left, "ACTIF", st.bilan.total_actif(), actif, ctx);
            doc.space(10);
            PdfTable right(doc, wide);
            bilan_side(right, "PASSIF", st.bilan.total_passif(), passif, ctx);
        }
    }

    section_heading(doc, "Tableau des flux de trésorerie");
    {
        const auto& cf = st.cash_flow;
        PdfTable table(doc, {{130}, {40, Align::Right}});
        table.row({"Trésorerie à l'ouverture", amt_pdf(cf.opening, c)});
        table.row({"Flux des activités opérationnelles", amt_pdf(cf.operating, c)});
        table.row({"Flux des activités d'investissement", amt_pdf(cf.investing, c)});
        table.row({"Flux des activités de financement", amt_pdf(cf.financing, c)});
        // The exchange effect appears only when there is one; the other flows are printed even at
        // zero.
        if (cf.fx != 0) table.row({"Incidence des variations de change", amt_pdf(cf.fx, c)});
        table.row({"Variation de trésorerie", amt_pdf(cf.variation(), c)}, RowKind::Total);
        table.row({"Trésorerie à la clôture", amt_pdf(cf.closing(), c)}, RowKind::Total);
    }
    report_footer(doc, ctx);
    doc.finish();
}

std::int64_t write_journal_pdf(data::Database& db, std::optional<int> year,
                               const DocumentContext& ctx, const ByteSink& sink) {
    PdfDocument doc(sink, options("Journal", ctx));
    report_header(doc, ctx, "Journal général", subtitle(year, ctx));
    // These widths add up to exactly 180 mm, the whole content width, so widening one column means
    // narrowing another.
    PdfTable table(
        doc, {{25}, {17}, {10}, {23}, {42}, {15}, {24, Align::Right}, {24, Align::Right}},
        {"N° écriture", "Date", "Jnl", "Pièce", "Libellé", "Compte", "Débit", "Crédit"}, -1, DENSE);
    std::int64_t debit = 0, credit = 0, count = 0;
    // One vector serves every row. The callback must therefore assign all eight cells each time,
    // or a row would show text left from the previous one.
    std::vector<std::string> cells(8);
    reports::journal_general(
        db, reports::Scope(year), std::nullopt, std::nullopt, [&](const reports::JournalRow& r) {
            cells[0] = r.entry_number.empty() ? std::to_string(r.entry_id) : r.entry_number;
            cells[1] = french_date(r.entry_date);
            cells[2] = r.journal_code;
            cells[3] = clip(r.reference, 14);
            cells[4] = clip(r.description, 26);
            cells[5] = r.account_code;
            cells[6] = amount_or_blank(r.debit, ctx);
            cells[7] = amount_or_blank(r.credit, ctx);
            table.row(cells);
            // Sums are kept in minor units and formatted once at the end, so clipping and blanked
            // zeros in the cells don't affect them.
            debit += r.debit;
            credit += r.credit;
            ++count;
            return true;
        });
    // Totals go through `amt_pdf`, not `amount_or_blank`: a zero total is formatted like any other
    // amount.
    table.row(
        {"", "", "", "", "TOTAUX", "", amt_pdf(debit, ctx.currency), amt_pdf(credit, ctx.currency)},
        RowKind::Total);
    report_footer(doc, ctx);
    doc.finish();
    return count;
}

std::int64_t write_grand_livre_pdf(data::Database& db, std::string_view code, std::string_view name,
                                   std::optional<int> year, const DocumentContext& ctx,
                                   const ByteSink& sink) {
    PdfDocument doc(sink, options("Grand livre", ctx));
    report_header(doc, ctx, fmt::format("Grand livre — {} {}", code, name), subtitle(year, ctx));
    // Again exactly 180 mm in all; the account has no column because the page title already names
    // it.
    PdfTable table(
        doc, {{25}, {17}, {10}, {52}, {25, Align::Right}, {25, Align::Right}, {26, Align::Right}},
        {"N° écriture", "Date", "Jnl", "Libellé", "Débit", "Crédit", "Solde"}, -1, DENSE);
    std::int64_t debit = 0, credit = 0, count = 0;
    std::vector<std::string> cells(7);
    reports::grand_livre(db, code, reports::Scope(year), false, [&](const reports::LedgerLine& l) {
        cells[0] = l.entry_number.empty() ? std::to_string(l.entry_id) : l.entry_number;
        cells[1] = french_date(l.entry_date);
        cells[2] = l.journal_code;
        cells[3] = clip(l.description, 34);
        cells[4] = amount_or_blank(l.debit, ctx);
        cells[5] = amount_or_blank(l.credit, ctx);
        // Unlike debit and credit, the balance is filled in even at zero, since an account that
        // returns to nil is information.
        cells[6] = amt_pdf(l.running, ctx.currency);
        table.row(cells);
        debit += l.debit;
        credit += l.credit;
        ++count;
        return true;
    });
    // The closing balance is debits less credits over the listed lines: 500 and 180 give 320, and
    // a negative result means credits prevail.
    table.row({"", "", "", "TOTAUX", amt_pdf(debit, ctx.currency), amt_pdf(credit, ctx.currency),
               amt_pdf(debit - credit, ctx.currency)},
              RowKind::Total);
    report_footer(doc, ctx);
    // Comes after the footer, because it closes the last page and writes the trailer.
    doc.finish();
    return count;
}

}  // namespace ledrino::documents
