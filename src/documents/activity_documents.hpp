#pragma once
// The activity report (a year against the year before) as a guarded CSV file
// and as a PDF page. Amounts are machine amounts; variation percentages are
// whole, rounded half to even.
#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "reports/activity.hpp"

namespace ledrino::documents {

// "Rubrique", "Exercice {year}", "Exercice {year − 1}", "Variation",
// "Variation %"; the four headline rows, an empty row, "— Détail par groupe —"
// and one row per group.
void write_activity_csv(const reports::ActivityReport& report, const ByteSink& sink);

// "Rapport d'activité", "Exercice {year} vs {year − 1} · en {currency}"; the
// headline table (the result as a total row), then "Détail par groupe".
void write_activity_pdf(const reports::ActivityReport& report, const DocumentContext& ctx,
                        const ByteSink& sink);

}  // namespace ledrino::documents
