// Printed invoices and receipts read back by independent tools: poppler
// (pdfinfo, pdffonts, pdftotext) for the PDF files, libxml2's HTML parser
// (xmllint) for the pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "domain/errors.hpp"
#include "service/currencies.hpp"
#include "service/documents.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"
#include "service/tiers.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using testing::day;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string rather than an
// error, so checks that some text is absent mean something only beside checks that other text is
// present.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program from /usr/bin by its full path, so PATH has no say in which copy is used.
testing::ProgramResult tool(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& cwd) {
    return testing::run_program("/usr/bin/" + program, args, cwd);
}

// Turns the no-break spaces U+00A0 and U+202F into plain ones, so that expected strings such as
// "18 750,00" can be typed with ordinary spaces. They take two and three bytes in UTF-8, hence
// strlen for the length to replace.
std::string plain_spaces(std::string t) {
    for (const char* nbsp : {"\u00A0", "\u202F"})
        for (std::size_t at; (at = t.find(nbsp)) != std::string::npos;)
            t.replace(at, std::strlen(nbsp), " ");
    return t;
}

// With LEDRINO_KEEP_DOCS set, the documents are also copied there to be looked at.
void keep(const fs::path& file) {
    // Copies keep their file name and overwrite each other: a receipt exported twice as recu.pdf
    // leaves just the later, voided one. The folder must already exist, since copy_file throws
    // when it cannot write there.
    if (const char* folder = std::getenv("LEDRINO_KEEP_DOCS"))
        fs::copy_file(file, fs::path(folder) / file.filename(),
                      fs::copy_options::overwrite_existing);
}

std::string pdf_text(const fs::path& pdf) {
    keep(pdf);
    // -layout keeps the columns of the page side by side, and "-" sends the text to standard
    // output, from where it is returned.
    return plain_spaces(tool("pdftotext", {"-layout", pdf.string(), "-"}, pdf.parent_path()).out);
}

// Each test gets a fresh book with one client. The names hold <, >, & and quotes on purpose: a PDF
// must show them as typed, a page must escape them.
class SalesDocumentsTest : public ::testing::Test, public testing::ServiceBook {
protected:
    void SetUp() override {
        open();
        service->set_company_identity({{"company", "Société <b>Test</b> & Fils"},
                                       {"company_nif", "A1234567B"},
                                       {"company_idnat", "01-83-N12345"},
                                       {"company_address", "12, av. du Commerce, Kinshasa"}});
        TierInput input{.kind = "client", .name = "Client <script>alert(1)</script> & Cie"};
        input.address = "Bd du 30 Juin \"Immeuble B\"";
        input.nif = "B7654321C";
        client = Tiers(*service).add_tier(input).code;
        // Freezes the book's date. The receipt test passes no date of its own and expects
        // 2026-03-10 in print.
        service->set_manual_clock(true, "2026-03-10T09:00:00");
    }

    // Saves an invoice of the given number of lines and, if asked, issues it; saving comes first
    // because issuing needs the id that save_invoice returns. An empty currency ends up printed as
    // CDF.
    domain::Invoice invoice(int lines, bool issue, const std::string& currency = {}) {
        domain::Invoice inv;
        inv.client_code = client;
        inv.inv_date = day("2026-03-05");
        inv.due_date = day("2026-04-04");
        inv.currency = currency;
        inv.rate = 2850;
        inv.notes = "Payable à 30 jours.\nMerci <de votre> confiance & fidélité.";
        for (int i = 0; i < lines; ++i) {
            domain::InvoiceLine l;
            l.description =
                i == 0 ? "Ciment <gris> 50 kg & sable" : "Article n°" + std::to_string(i);
            l.quantity = i == 0 ? 1.5 : 2;
            l.unit_price = 1'250'000 + i;
            l.tva_rate = i % 3 == 2 ? 0.08 : 0.16;
            inv.lines.push_back(l);
        }
        inv = Invoices(*service).save_invoice(inv);
        return issue ? Invoices(*service).issue_invoice(*inv.id) : inv;
    }

    fs::path file(const std::string& name) { return dir.path() / name; }
    std::string client;
};

// The title is put into a regular expression as it is, so it must not contain characters special
// to one. The newline after it makes the match run to the end of the line.
void expect_pdf_look(const fs::path& pdf, const std::string& title) {
    const auto info = tool("pdfinfo", {pdf.string()}, pdf.parent_path());
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Title: +" + title + "\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Author: +Ledrino [0-9.]+\n"))) << info.out;
    const auto fonts = tool("pdffonts", {pdf.string()}, pdf.parent_path());
    std::istringstream lines(fonts.out);
    std::string line;
    // pdffonts prints a heading and a row of dashes first; both are skipped so that just fonts are
    // counted.
    std::getline(lines, line);
    std::getline(lines, line);
    int listed = 0;
    while (std::getline(lines, line)) {
        ++listed;
        // The three columns say that the font is embedded, is a subset and has a map to Unicode.
        // Without that map the text may not be extracted correctly.
        EXPECT_TRUE(std::regex_search(line, std::regex(" yes +yes +yes +"))) << line;
    }
    // Without this count, a PDF listing no fonts would pass the loop unchecked.
    EXPECT_GT(listed, 0);
}

// libxml2's HTML parser says nothing about a well-formed page.
void expect_parses(const fs::path& html) {
    keep(html);
    // The exit status alone is not enough, as the parser can recover from bad markup and still
    // succeed; its error output must be empty too.
    const auto parsed = tool("xmllint", {"--html", "--noout", html.string()}, html.parent_path());
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.err, "") << html;
}

TEST_F(SalesDocumentsTest, IssuedInvoiceAsPdfAndHtml) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    // Three lines are the fewest that bring in both VAT rates looked for below.
    const domain::Invoice inv = invoice(3, true);
    const fs::path pdf = Invoices(*service).export_invoice_pdf(*inv.id, file("facture.pdf"));
    expect_pdf_look(pdf, "FACTURE FAC-2026-0001");
    const std::string text = pdf_text(pdf);
    for (const char* part :
         {"FACTURE", "N° FAC-2026-0001 · 2026-03-05 · échéance 2026-04-04 · en CDF", "Émetteur",
          "Société <b>Test</b> & Fils", "Id. Nat. : 01-83-N12345", "Doit",
          "Client <script>alert(1)</script> & Cie", "NIF : B7654321C",
          "Ciment <gris> 50 kg & sable", "18 750,00", "Total HT", "TVA 8%", "TVA 16%",
          "Total TTC (CDF)", "Merci <de votre> confiance & fidélité."})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("BROUILLON"), std::string::npos);
    // Renders page 1 at a low 40 dpi merely to see that a second poppler tool can draw it; the
    // image itself is not examined.
    EXPECT_EQ(tool("pdftoppm",
                   {"-r", "40", "-f", "1", "-l", "1", "-png", pdf.string(), file("page").string()},
                   dir.path())
                  .status,
              0);

    const fs::path html = Invoices(*service).export_invoice_html(*inv.id, file("facture.html"));
    expect_parses(html);
    const std::string page = slurp(html);
    EXPECT_NE(page.find("<title>FACTURE FAC-2026-0001</title>"), std::string::npos);
    EXPECT_NE(page.find("Société &lt;b&gt;Test&lt;/b&gt; &amp; Fils"), std::string::npos);
    EXPECT_NE(page.find("Client &lt;script&gt;alert(1)&lt;/script&gt; &amp; Cie"),
              std::string::npos);
    EXPECT_NE(page.find("Bd du 30 Juin &quot;Immeuble B&quot;"), std::string::npos);
    // The client's name contains a script tag, so this fails if the name is written unescaped. It
    // also means that the page brings no script of its own.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>Test"), std::string::npos);
    EXPECT_EQ(page.find("class=\"draft\""), std::string::npos);
    EXPECT_NE(page.find("Facture générée par Ledrino"), std::string::npos);
    // The invoice does carry a rate of 2850, but it is in CDF, so no rate line is expected.
    EXPECT_EQ(page.find("Taux appliqué"), std::string::npos);
    // No src attribute at all: the page does not pull in images or other files that way, and can
    // be sent on its own.
    EXPECT_EQ(page.find("src="), std::string::npos);
}

TEST_F(SalesDocumentsTest, DraftCarriesItsMarkOnEveryPageAndNoNumber) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    Currencies(*service).set_rate("USD", 2850);
    // 120 lines are enough to spill over onto a second page, which the checks on each page depend
    // on.
    const domain::Invoice inv = invoice(120, false, "USD");
    const fs::path pdf = Invoices(*service).export_invoice_pdf(*inv.id, file("brouillon.pdf"));
    expect_pdf_look(pdf, "BROUILLON DE FACTURE");
    const auto info = tool("pdfinfo", {pdf.string()}, pdf.parent_path());
    std::smatch m;
    // The match m points into info.out, so info has to stay alive while m is read. ASSERT stops
    // the test before stoi could be given an empty match.
    ASSERT_TRUE(std::regex_search(info.out, m, std::regex("Pages: +([0-9]+)")));
    const int pages = std::stoi(m[1]);
    EXPECT_GE(pages, 2);
    for (int p = 1; p <= pages; ++p) {
        // Extracts one page at a time, as a search of the whole text could not tell which page
        // lacks the mark.
        const std::string one = plain_spaces(
            tool("pdftotext",
                 {"-raw", "-f", std::to_string(p), "-l", std::to_string(p), pdf.string(), "-"},
                 pdf.parent_path())
                .out);
        // The rotated mark comes out as a line of its own.
        EXPECT_NE(one.find("\nBROUILLON\n"), std::string::npos) << "page " << p;
        // The lines' header opens every page the table reaches.
        if (p < pages) EXPECT_NE(one.find("Désignation"), std::string::npos) << "page " << p;
    }
    const std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("Brouillon non numéroté — ce document n'est pas une facture"),
              std::string::npos);
    EXPECT_NE(text.find("Taux appliqué : 1 USD = 2850 CDF"), std::string::npos);

    const std::string page = slurp(Invoices(*service).export_invoice_html(*inv.id, file("b.html")));
    expect_parses(file("b.html"));
    EXPECT_NE(page.find("<title>BROUILLON DE FACTURE</title>"), std::string::npos);
    EXPECT_NE(page.find("class=\"draft\""), std::string::npos);
    EXPECT_NE(page.find("Brouillon non numéroté"), std::string::npos);
    EXPECT_NE(page.find("Taux appliqué : 1 USD = 2850 CDF"), std::string::npos);
}

TEST_F(SalesDocumentsTest, ReceiptWithItsAmountInWords) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    Receipts receipts(*service);
    // 6 670 000 minor units are 66 700,00 CDF with tax included: 57 500 plus 16% (9 200) makes 66
    // 700, and the amount in words below spells the same total.
    const domain::Receipt r = receipts.create_cash_receipt({.payer = "Jean <Kabila> & Fils",
                                                            .amount_minor = 6'670'000,
                                                            .account = "571",
                                                            .counterpart = "701",
                                                            .motif = "Vente au comptant",
                                                            .tva_rate = 0.16});
    const fs::path pdf = receipts.export_receipt_pdf(*r.id, file("recu.pdf"));
    expect_pdf_look(pdf, "REÇU DE CAISSE REC-2026-0001");
    std::string text = pdf_text(pdf);
    for (const char* part :
         {"REÇU DE CAISSE", "N° REC-2026-0001 · 2026-03-10 · en CDF",
          "Reçu de : Jean <Kabila> & Fils", "Montant TTC", "66 700,00 CDF", "dont TVA (16%)",
          "Vente au comptant", "Espèces", "Soixante-six mille sept cents francs congolais.",
          "Cachet & signature"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("ANNULÉ"), std::string::npos);

    // Voiding does not block printing: the same receipt is exported again to the same path, and
    // must now carry the cancelled mark that was absent before.
    receipts.void_receipt(*r.id);
    text = pdf_text(receipts.export_receipt_pdf(*r.id, file("recu.pdf")));
    EXPECT_NE(text.find("*** ANNULÉ / SANS VALEUR ***"), std::string::npos);
    const std::string page = slurp(receipts.export_receipt_html(*r.id, file("recu.html")));
    expect_parses(file("recu.html"));
    EXPECT_NE(page.find("Jean &lt;Kabila&gt; &amp; Fils"), std::string::npos);
    EXPECT_NE(page.find("*** ANNULÉ / SANS VALEUR ***"), std::string::npos);
    EXPECT_NE(page.find("Reçu généré par Ledrino"), std::string::npos);

    // A book's own file is never a target; an absent receipt is said.
    EXPECT_THROW(receipts.export_receipt_html(*r.id, service->database_path()), domain::ValueError);
    EXPECT_THROW(receipts.export_receipt_html(999, file("x.html")), domain::ValueError);
    // The refusal comes before any output, so no empty file is left behind.
    EXPECT_FALSE(fs::exists(file("x.html")));
}

}  // namespace
}  // namespace ledrino::service
