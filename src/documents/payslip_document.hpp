#pragma once
// The printed payslip, as one self-contained HTML page and as a PDF file, in
// the country's words and the book's currency. Every text from the book (the
// company, the employee) is escaped in HTML and drawn as plain text in the PDF.
#include <string>
#include <string_view>
#include <vector>

#include "documents/csv_writer.hpp"
#include "documents/document_context.hpp"
#include "domain/payroll.hpp"

namespace ledrino::documents {

struct PayslipDocument {
    domain::payroll::Payslip payslip;
    domain::payroll::Employee employee;  // its name is the payslip's, else the id
    std::string social_fund = "CNSS";
    std::string ipr_label = "IPR";
};

// "Bulletin de paie — {employee} — {period}".
std::string payslip_title(const PayslipDocument& doc);

std::string payslip_html(const PayslipDocument& doc, const DocumentContext& ctx);
void write_payslip_pdf(const PayslipDocument& doc, const DocumentContext& ctx,
                       const ByteSink& sink);
// Several payslips in one file, one a page.
void write_payslips_pdf(const std::vector<PayslipDocument>& docs, std::string_view title,
                        const DocumentContext& ctx, const ByteSink& sink);

}  // namespace ledrino::documents
