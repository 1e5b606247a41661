#pragma once
// The budget against actuals of a year as a guarded CSV file, a printable
// HTML page and a PDF document. Rates are shown with no decimals, rounded
// half to even from the exact quotient.
#include <string>

#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "domain/budget.hpp"

namespace ledrino::documents {

// "Section", "Compte", "Intitulé", "Budget", "Réalisé", "Écart", "Taux %"; the
// products, then the charges; then "Total produits", "Total charges",
// "Résultat prévu" and "Résultat réalisé". Machine amounts.
void write_budget_csv(const domain::Budget& budget, const ByteSink& sink);

// The whole page. Machine amounts; a difference green when favourable, red
// when not, uncoloured when 0.
std::string budget_html(const domain::Budget& budget, const DocumentContext& ctx);

void write_budget_pdf(const domain::Budget& budget, const DocumentContext& ctx,
                      const ByteSink& sink);

}  // namespace ledrino::documents
