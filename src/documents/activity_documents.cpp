/*
 * Writes an activity report as CSV or PDF, in both cases the headline lines first and the groups
 * after them. A line becomes five cells through csv_row or pdf_row, in the order of the header
 * cells, so a new column has to be added to the headers, to both row functions and to the PDF
 * widths. Output goes to the caller's sink, and the PDF is complete only after finish().
 */
#include "documents/activity_documents.hpp"

#include <fmt/format.h>

#include "documents/formats.hpp"
#include "documents/pdf_writer.hpp"
#include "documents/report_pdf.hpp"

namespace ledrino::documents {

namespace {

// Gives the bare number. The PDF row adds its own percent sign, while the CSV leaves it to the
// column title so that the cell stays numeric.
std::string whole_pct(const reports::ActivityLine& line) {
    return line.variation_pct(0).to_string();
}

std::vector<std::string> csv_row(const reports::ActivityLine& line) {
    return {line.label, amt(line.current), amt(line.previous), amt(line.variation()),
            whole_pct(line)};
}

std::vector<std::string> pdf_row(const reports::ActivityLine& line, std::string_view currency) {
    return {line.label, amt_pdf(line.current, currency), amt_pdf(line.previous, currency),
            amt_pdf(line.variation(), currency), whole_pct(line) + "%"};
}

}  // namespace

void write_activity_csv(const reports::ActivityReport& report, const ByteSink& sink) {
    CsvWriter csv(sink);
    csv.write_row(std::vector<std::string>{"Rubrique", fmt::format("Exercice {}", report.year),
                                           fmt::format("Exercice {}", report.year - 1), "Variation",
                                           "Variation %"});
    for (const auto* line : report.headline()) csv.write_row(csv_row(*line));
    csv.write_row(std::vector<std::string>{});
    csv.write_row({"— Détail par groupe —"});
    for (const auto& line : report.groups) csv.write_row(csv_row(line));
}

void write_activity_pdf(const reports::ActivityReport& report, const DocumentContext& ctx,
                        const ByteSink& sink) {
    PdfDocument doc(sink, PdfOptions{.title = "Rapport d'activité", .author = ctx.author()});
    report_header(
        doc, ctx, "Rapport d'activité",
        fmt::format("Exercice {} vs {} · en {}", report.year, report.year - 1, ctx.currency));
    // Both tables use these widths, 70 + 3 × 28 + 16 = 170 in all, so their columns line up down
    // the page.
    const std::vector<TableColumn> columns{
        {70}, {28, Align::Right}, {28, Align::Right}, {28, Align::Right}, {16, Align::Right}};
    const std::vector<std::string> header{"Rubrique", std::to_string(report.year),
                                          std::to_string(report.year - 1), "Variation", "%"};
    {
        PdfTable table(doc, columns, header);
        // The result line is recognised by its address, not its content. This relies on headline()
        // returning pointers to the report's own members; pointers to copies would not match, and
        // the row would lose its total style.
        for (const auto* line : report.headline())
            table.row(pdf_row(*line, ctx.currency),
                      line == &report.resultat ? RowKind::Total : RowKind::Normal);
    }
    section_heading(doc, "Détail par groupe");
    {
        PdfTable table(doc, columns, header);
        for (const auto& line : report.groups) table.row(pdf_row(line, ctx.currency));
    }
    report_footer(doc, ctx);
    doc.finish();
}

}  // namespace ledrino::documents
