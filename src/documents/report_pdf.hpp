#pragma once
// The accounting reports as PDF: trial balance, SYSCOHADA statements, general
// journal and an account's general ledger, in the shared look (report header,
// tables with repeated headers, footer, page numbers).
#include <optional>
#include <string>
#include <string_view>

#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "documents/pdf_writer.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/statements.hpp"

namespace ledrino::data {
class Database;
}

namespace ledrino::documents {

// The company name (or the title) large, "{title} · {subtitle}" muted under it.
void report_header(PdfDocument& doc, const DocumentContext& ctx, std::string_view title,
                   std::string_view subtitle);
// "Généré par Ledrino {version} · {today}".
void report_footer(PdfDocument& doc, const DocumentContext& ctx, double space_before = 10);
// A section heading: 12 pt, heading colour, 14 pt before and 4 pt after.
void section_heading(PdfDocument& doc, std::string_view text);

// JJ/MM/AAAA from AAAA-MM-JJ.
std::string french_date(std::string_view iso);

void write_balance_pdf(const reports::TrialBalance& balance, std::optional<int> year,
                       const DocumentContext& ctx, const ByteSink& sink);

void write_etats_pdf(const reports::FinancialStatements& statements, std::optional<int> year,
                     const DocumentContext& ctx, const ByteSink& sink);

// Streams the lines: memory does not grow with the journal.
std::int64_t write_journal_pdf(data::Database& db, std::optional<int> year,
                               const DocumentContext& ctx, const ByteSink& sink);

std::int64_t write_grand_livre_pdf(data::Database& db, std::string_view code, std::string_view name,
                                   std::optional<int> year, const DocumentContext& ctx,
                                   const ByteSink& sink);

}  // namespace ledrino::documents
