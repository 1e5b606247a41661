// The documents of an open book, read back by independent tools: a CSV
// reader, poppler (pdfinfo, pdffonts, pdftotext), openpyxl for workbooks.
#include "service/documents.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "data/atomic_file.hpp"
#include "data/sqlite.hpp"
#include "documents/formats.hpp"
#include "domain/errors.hpp"
#include "importers/csv_reader.hpp"
#include "reports/ledger_reports.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "support/program_runner.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Opened in binary so that the bytes come back unchanged; the CSV test relies on this to see the
// \r\n line ends and the byte order mark. A file that cannot be opened gives an empty string, not
// an error, so a missing export shows up in the checks that follow.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rows a CSV reader finds, without the empty row after the last line end.
std::vector<importers::CsvRow> csv_rows(const std::string& text) {
    auto rows = importers::parse_csv(text, ',');
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// Runs a program from /usr/bin and hands back its exit status, standard output and standard error.
// Callers pass the folder of the file under test as the working directory.
testing::ProgramResult tool(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& cwd) {
    return testing::run_program("/usr/bin/" + program, args, cwd);
}

// A small book with a year of activity: sales to a client named like a
// formula, purchases, a rent paid, an account whose name is a formula.
struct DocBook {
    // Declared before the service because members are destroyed in reverse order: the service goes
    // first, while the directory object that holds its data still exists.
    TempDir dir;
    std::unique_ptr<LedrinoService> service;

    // Posting order matters to the tests: the first entry is expected as ECR-2025-000001, and the
    // certificate test names the rent, posted fourth, as n°4. Five entries of two lines each give
    // ten journal lines.
    DocBook() {
        service = std::make_unique<LedrinoService>(options(dir.path()));
        auto& db = service->db();
        // The insert only adds codes the chart lacks, with a placeholder name; the updates below
        // then set the names whether or not the account already existed.
        for (const char* code : {"4110001", "65899"})
            db.execute("INSERT OR IGNORE INTO accounts (code, name, side) VALUES (?, '-', 'D')",
                       code);
        db.execute("UPDATE accounts SET name = '=2+3 Client' WHERE code = '4110001'");
        db.execute("UPDATE accounts SET name = '=1+1' WHERE code = '65899'");
        db.execute(
            "INSERT INTO tiers (code, kind, name) VALUES ('4110001', 'client', '=2+3 Client')");
        // The name carries <, > and & to exercise the HTML escaping, and the tax number a slash,
        // which must not end up in the FEC file name.
        service->set_company_identity(
            {{"company", "Société <Test> & Fils"}, {"company_nif", "A12/345"}});
        post("2025-01-15", "VTE", "Facture 1 =x", "4110001", "701", 1160000, "FAC-2025-0001");
        post("2025-02-10", "BQ", "Règlement client", "521", "4110001", 1160000, "VIR-1");
        post("2025-03-01", "ACH", "-5 % remise", "601", "401", 250050, "F-77");
        // Together with the two other movements on 521 this makes its balance negative: 11,600.00
        // in, then 1,250,000.00 and 12.34 out, which leaves -1,238,412.34.
        post("2025-03-31", "BQ", "Loyer mars", "622", "521", 125000000, "");
        post("2025-04-01", "OD", "Divers", "65899", "521", 1234, "");
    }

    // Static so that the certificate test can open a copied book under another root with the same
    // folder layout.
    static ServiceOptions options(const fs::path& root) {
        ServiceOptions o;
        o.data_dir = root / "ledrino_data";
        o.machine_dir = root / "machine";
        return o;
    }

    // Books one debit and one credit of the same amount, given in hundredths: 250050 is 2500.50.
    // The parsed date is dereferenced without a check, so it has to be a valid ISO date.
    void post(const char* date, const char* journal, const char* text, const char* debit,
              const char* credit, std::int64_t minor, const char* reference) {
        auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date(date), journal,
                                                        text, debit, credit, minor, reference);
        service->post(entry);
    }

    DocumentService docs() { return DocumentService(*service); }
    // Only forms a path inside the book's temporary directory; nothing is created.
    fs::path file(const std::string& name) const { return dir.path() / name; }
};

TEST(DocumentExports, BalanceCsvRoundTripsThroughACsvReader) {
    DocBook book;
    const auto path = book.docs().export_balance_csv(book.file("balance_2025.csv"), 2025);
    const std::string text = slurp(path);
    // The three bytes are the UTF-8 byte order mark, which spreadsheet programs use to recognise
    // the encoding of accented headings.
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const auto rows = csv_rows(text);
    const auto balance = reports::trial_balance(book.service->db(), reports::Scope(2025));
    ASSERT_EQ(rows.size(), balance.rows.size() + 2);  // header, accounts, totals
    // The first cell is compared with plain "Compte", so the byte order mark must not survive into
    // the parsed rows.
    EXPECT_EQ(rows[0], (importers::CsvRow{"Compte", "Intitulé", "Mvt Débit", "Mvt Crédit",
                                          "Solde Débit", "Solde Crédit"}));
    for (std::size_t i = 0; i < balance.rows.size(); ++i) {
        const auto& r = balance.rows[i];
        const auto& row = rows[i + 1];
        // Rows are matched by position, with an offset of one for the header, so the export must
        // keep the order of trial_balance.
        EXPECT_EQ(row[0], r.code);
        EXPECT_EQ(domain::to_minor(row[2]), r.debit);
        EXPECT_EQ(domain::to_minor(row[3]), r.credit);
        // The balance is split over two columns, so their difference is compared with debit minus
        // credit. For 521 that is 11,600.00 - 1,250,012.34 = -1,238,412.34.
        EXPECT_EQ(domain::to_minor(row[4]) - domain::to_minor(row[5]), r.debit - r.credit);
        // A name that starts with an equals sign gets a leading apostrophe in the CSV, so that a
        // spreadsheet shows it as text and does not calculate it.
        if (r.code == "65899") {
            EXPECT_EQ(row[1], "'=1+1");
        }
        if (r.code == "4110001") {
            EXPECT_EQ(row[1], "'=2+3 Client");
        }
    }
    const auto& totals = rows[balance.rows.size() + 1];
    EXPECT_EQ(totals[1], "TOTAUX");
    EXPECT_EQ(domain::to_minor(totals[2]), balance.total_debit());
}

TEST(DocumentExports, JournalAndLedgerCsv) {
    DocBook book;
    const auto journal = csv_rows(slurp(book.docs().export_journal_csv(book.file("j.csv"), 2025)));
    // One header and two lines for each of the five entries.
    ASSERT_EQ(journal.size(), 1 + 10);
    EXPECT_EQ(journal[0][0], "N°");
    EXPECT_EQ(journal[1][0], "ECR-2025-000001");
    // The equals sign is not the first character here, so the label stays as it was typed.
    EXPECT_EQ(journal[1][5], "Facture 1 =x");
    // Rows 1 to 4 hold the first two entries, so row 5 is the debit line of the third. Its label
    // starts with a minus sign and is therefore quoted like a formula.
    EXPECT_EQ(journal[5][5], "'-5 % remise");
    EXPECT_EQ(journal[5][6], "2500.50");
    // One journal, one month.
    const auto bank =
        csv_rows(slurp(book.docs().export_journal_csv(book.file("bq.csv"), 2025, "BQ", 3)));
    // The bank journal has two entries, but only the rent falls in March, hence two lines under
    // the header.
    EXPECT_EQ(bank.size(), 1 + 2);

    const auto ledger =
        csv_rows(slurp(book.docs().export_grand_livre_csv("521", book.file("gl.csv"), 2025)));
    ASSERT_EQ(ledger.size(), 1 + 3);
    EXPECT_EQ(ledger[0],
              (importers::CsvRow{"Date", "Journal", "Libellé", "Débit", "Crédit", "Solde"}));
    EXPECT_EQ(ledger[3][5], "-1238412.34");  // running balance stays a number
    // Account 999 is not used by the fixture; asking for its ledger must raise a ValueError.
    EXPECT_THROW(book.docs().export_grand_livre_csv("999", book.file("x.csv"), 2025),
                 domain::ValueError);
}

TEST(DocumentExports, FecFileNameAndBalancedColumns) {
    DocBook book;
    const std::string name = book.docs().fec_file_name(2025);
    // The name is built from the tax number without its slash, A12/345 becoming A12345, followed
    // by the year.
    EXPECT_EQ(name, "A12345_FEC_2025.txt");
    const std::string text = slurp(book.docs().export_fec(book.file(name), 2025));
    std::int64_t debit = 0, credit = 0;
    importers::for_each_csv_row(text, '\t', [&](const importers::CsvRow& row) {
        // Skips the header and rows too short to have the debit and credit columns, which are at
        // indexes 11 and 12.
        if (row.size() < 13 || row[0] == "JournalCode") return;
        // This format writes decimal commas, so they are turned into points before to_minor reads
        // the amount.
        auto cents = [](std::string s) {
            std::replace(s.begin(), s.end(), ',', '.');
            return domain::to_minor(s);
        };
        debit += cents(row[11]);
        credit += cents(row[12]);
    });
    EXPECT_EQ(debit, credit);
    // Equal sums alone would also hold for an empty file, so the total is pinned too: 11,600.00
    // twice, 2,500.50, 1,250,000.00 and 12.34 make 1,275,712.84.
    EXPECT_EQ(debit, 1160000 * 2 + 250050 + 125000000 + 1234);
}

// The texts pdftotext reads, with every kind of space made plain.
std::string pdf_text(const fs::path& pdf) {
    // The dash sends the text to standard output, and -layout keeps the cells of a table row on
    // one line. The no-break spaces used to group digits are then replaced, which lets tests
    // search for figures such as "1 275 712,84" with ordinary spaces.
    auto r = tool("pdftotext", {"-layout", pdf.string(), "-"}, pdf.parent_path());
    std::string t = r.out;
    for (const char* nbsp : {"\u00A0", "\u202F"})
        for (std::size_t at; (at = t.find(nbsp)) != std::string::npos;)
            t.replace(at, std::strlen(nbsp), " ");
    return t;
}

// Checks shared by the PDF exports: title, author, A4 page and fonts. The title is pasted into a
// regular expression, so characters with a special meaning there would need escaping. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expect_shared_pdf_look(const fs::path& pdf, const std::string& title) {
    const auto info = tool("pdfinfo", {pdf.string()}, pdf.parent_path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Title: +" + title + "\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Author: +Ledrino [0-9.]+\n"))) << info.out;
    EXPECT_TRUE(
        std::regex_search(info.out, std::regex("Page size: +595.276 x 841.89 pts \\(A4\\)")))
        << info.out;
    const auto fonts = tool("pdffonts", {pdf.string()}, pdf.parent_path());
    std::istringstream lines(fonts.out);
    std::string line;
    int listed = 0;
    // The first two lines of pdffonts output are the column headings and a rule of dashes; fonts
    // start on the third.
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        ++listed;
        // name type encoding emb sub uni ...: embedded and subset, never a base-14 font.
        EXPECT_TRUE(std::regex_search(line, std::regex(" yes +yes +yes +"))) << line;
        EXPECT_EQ(line.find("Helvetica"), std::string::npos) << line;
    }
    // Without this count, a document with no listed font would pass, since the loop body would
    // never run.
    EXPECT_GT(listed, 0);
}

TEST(DocumentPdf, ReportsHaveTheirTitlesFontsAndFigures) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    DocBook book;
    auto docs = book.docs();
    const auto balance = docs.export_balance_pdf(book.file("balance.pdf"), 2025);
    expect_shared_pdf_look(balance, "Balance");
    const std::string text = pdf_text(balance);
    EXPECT_NE(text.find("Société <Test> & Fils"), std::string::npos);
    EXPECT_NE(text.find("Balance générale · Exercice 2025 · en CDF"), std::string::npos);
    EXPECT_NE(text.find("1 275 712,84"), std::string::npos) << text;  // total of the movements
    // In the PDF the name appears without needing the apostrophe that the CSV adds.
    EXPECT_NE(text.find("=1+1"), std::string::npos);

    const auto etats = docs.export_etats_pdf(book.file("etats.pdf"), 2025);
    expect_shared_pdf_look(etats, "États financiers");
    const std::string etats_text = pdf_text(etats);
    for (const char* part : {"Soldes intermédiaires de gestion", "ACTIF", "PASSIF",
                             "Trésorerie à la clôture", "RÉSULTAT NET DE L'EXERCICE"})
        EXPECT_NE(etats_text.find(part), std::string::npos) << part;

    const auto journal = docs.export_journal_pdf(book.file("journal.pdf"), 2025);
    expect_shared_pdf_look(journal, "Journal");
    EXPECT_NE(pdf_text(journal).find("31/03/2025"), std::string::npos);

    const auto ledger = docs.export_grand_livre_pdf("521", book.file("gl.pdf"), 2025);
    expect_shared_pdf_look(ledger, "Grand livre");
    const std::string ledger_text = pdf_text(ledger);
    EXPECT_NE(ledger_text.find("-1 238 412,34"), std::string::npos) << ledger_text;
}

TEST(DocumentPdf, LongTablesRepeatTheirHeaderOnEveryPage) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    DocBook book;
    // 150 entries add 300 lines to the fixture's ten, enough to spread the journal over at least
    // four pages.
    for (int i = 0; i < 150; ++i)
        book.post("2025-05-02", "CAI", "Vente comptoir", "571", "701", 1000 + i, "");
    const auto pdf = book.docs().export_journal_pdf(book.file("long.pdf"), 2025);
    const auto info = tool("pdfinfo", {pdf.string()}, pdf.parent_path());
    const std::regex pages_re("Pages: +([0-9]+)");
    std::smatch m;
    // The match refers to characters inside info.out, so info has to stay alive until the page
    // count is converted.
    ASSERT_TRUE(std::regex_search(info.out, m, pages_re));
    const int pages = std::stoi(m[1]);
    EXPECT_GE(pages, 4);
    // Each page is extracted separately with equal first and last page numbers; a search through
    // the whole text could not tell which page lacks its header.
    for (int p = 1; p <= pages; ++p) {
        const auto page =
            tool("pdftotext", {"-f", std::to_string(p), "-l", std::to_string(p), pdf.string(), "-"},
                 pdf.parent_path());
        EXPECT_NE(page.out.find("N° écriture"), std::string::npos) << "page " << p;
        EXPECT_NE(page.out.find("Page " + std::to_string(p)), std::string::npos) << "page " << p;
    }
}

TEST(DocumentXlsx, AmountsAreNumbersThatSumToTheTotalsAndFormulasStayText) {
    DocBook book;
    const auto path = book.docs().export_balance_xlsx(book.file("balance.xlsx"), 2025);
    // unzip -t checks the archive's structure and checksums, so a damaged container is reported
    // before openpyxl tries to read it.
    ASSERT_EQ(tool("unzip", {"-tq", path.string()}, path.parent_path()).status, 0);
    const fs::path script = book.file("read.py");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python starts. It prints the two heading cells, the freeze position, four pairs
    // of sum and total, the formula-like name with its cell type, and a number format. Sums are
    // rounded to two decimals because floating-point addition may leave tiny remainders. The lines
    // are read back below in that same order.
    std::ofstream(script) << R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Balance"]
print(ws["A1"].value)
print(ws["A2"].value)
print(ws.freeze_panes)
rows = list(ws.iter_rows(min_row=5, values_only=True))
body, total = rows[:-1], rows[-1]
for col in range(2, 6):
    assert all(isinstance(r[col], (int, float)) for r in rows), col
    print(round(sum(r[col] for r in body), 2), round(total[col], 2))
print([r[1] for r in body if r[0] == "65899"][0], ws.cell(row=5 + [r[0] for r in body].index("65899"), column=2).data_type)
print(ws["C5"].number_format)
)";
    const auto r =
        testing::run_program("/usr/bin/python3", {script.string(), path.string()}, book.dir.path());
    // Tested before the exit status, because a missing module also makes the script fail and
    // should skip the test, not break it.
    if (r.err.find("No module named 'openpyxl'") != std::string::npos) GTEST_SKIP() << "openpyxl";
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "Balance des comptes");
    std::getline(out, line);
    EXPECT_EQ(line, "Société <Test> & Fils  ·  exercice 2025");
    std::getline(out, line);
    // Freezing at A5 keeps rows 1 to 4 in view; the script reads the accounts from row 5 for the
    // same reason.
    EXPECT_EQ(line, "A5");
    // One line for each amount column, the sum of the account rows and then the total row's
    // figure; both must print the same.
    for (int col = 0; col < 4; ++col) {
        std::getline(out, line);
        const auto space = line.find(' ');
        EXPECT_EQ(line.substr(0, space), line.substr(space + 1)) << line;
    }
    std::getline(out, line);
    // The "s" is openpyxl's type for a string cell; a formula would give "f". The cell type
    // protects the name here, so no apostrophe is added to it.
    EXPECT_EQ(line, "=1+1 s");
    std::getline(out, line);
    EXPECT_EQ(line, "#,##0.00");
}

TEST(DocumentXlsx, StatementsLedgerAndJournalWorkbooksOpen) {
    DocBook book;
    auto docs = book.docs();
    // All three workbooks are written while the list is built, before the first pass of the loop.
    // The statements also receive a scope for 2024, a year in which the fixture posts nothing.
    for (const auto& path :
         {docs.export_etats_xlsx(book.file("etats.xlsx"), 2025, reports::Scope(2024)),
          docs.export_grand_livre_xlsx("521", book.file("gl.xlsx"), 2025),
          docs.export_journal_xlsx(book.file("journal.xlsx"), 2025)}) {
        const auto r = tool("unzip", {"-tq", path.string()}, path.parent_path());
        EXPECT_EQ(r.status, 0) << path << r.out;
        const auto sheets = tool("unzip", {"-l", path.string()}, path.parent_path());
        EXPECT_NE(sheets.out.find("xl/worksheets/sheet1.xml"), std::string::npos);
    }
}

TEST(DocumentHtml, StatementsPageIsSelfContainedAndEscaped) {
    DocBook book;
    const std::string html = slurp(book.docs().export_etats_sysco_html(book.file("e.html"), 2025));
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"fr\">"));
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // The escaped form must be present and the raw tag absent; checking only one would miss a page
    // that prints the name both ways.
    EXPECT_NE(html.find("Société &lt;Test&gt; &amp; Fils"), std::string::npos);
    EXPECT_EQ(html.find("<Test>"), std::string::npos);
    // With no src or href attribute, the page does not load images, scripts or style sheets
    // through them and can be kept as a single file.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
    EXPECT_NE(html.find("États financiers SYSCOHADA · Exercice 2025 · Montants en CDF"),
              std::string::npos);
    EXPECT_NE(html.find("Trésorerie à la clôture"), std::string::npos);
}

TEST(DocumentCertificate, SealedYearIsConformAndATamperedCopyIsNot) {
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    DocBook book;
    // The inner try checks the message, then throws again so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        try {
            book.docs().export_integrity_certificate(2025, book.file("c.pdf"));
        } catch (const domain::ValueError& e) {
            EXPECT_STREQ(e.what(), "L'exercice 2025 n'est pas scellé.");
            throw;
        },
        domain::ValueError);
    // The refusal has to come before any output, so the path must still be free.
    EXPECT_FALSE(fs::exists(book.file("c.pdf")));
    // The closure is recorded directly in the table, with a result of zero, before the year is
    // sealed.
    book.service->db().execute("INSERT INTO closures (year, resultat) VALUES (2025, 0)");
    seal_year(*book.service, 2025);
    const auto cert = book.docs().export_integrity_certificate(2025, book.file("c.pdf"));
    expect_shared_pdf_look(cert, "Certificat inaltérabilité 2025");
    const std::string text = pdf_text(cert);
    EXPECT_NE(text.find("INTÉGRITÉ CONFIRMÉE"), std::string::npos) << text;
    EXPECT_NE(text.find("conforme"), std::string::npos);
    EXPECT_NE(text.find("intacte"), std::string::npos);
    EXPECT_NE(text.find("A12/345"), std::string::npos);
    // The service is closed before its data folder is copied, so the copy is not taken from a
    // database still in use. From here on only the book's directory is used.
    book.service->close();

    // A copy of the book with one label changed outside the program.
    TempDir copy;
    fs::copy(book.dir.path() / "ledrino_data", copy.path() / "ledrino_data",
             fs::copy_options::recursive);
    {
        // The inner block closes this connection before a service opens the same database file.
        data::Database db(copy.path() / "ledrino_data" / "ledrino.db");
        // The change goes straight to the table, past the service, so the seal made earlier no
        // longer agrees with the rent entry.
        db.execute("UPDATE entry_lines SET label = 'Loyer avril' WHERE label = 'Loyer mars'");
    }
    // Only ledrino_data was copied; the machine folder under the new root does not come from the
    // first book.
    LedrinoService tampered(DocBook::options(copy.path()));
    // An altered book does not make the export fail: a certificate is still produced, and it
    // states the alteration and the entry where the chain breaks.
    const auto bad =
        DocumentService(tampered).export_integrity_certificate(2025, copy.path() / "c.pdf");
    const std::string bad_text = pdf_text(bad);
    EXPECT_NE(bad_text.find("ALTÉRATION DÉTECTÉE"), std::string::npos) << bad_text;
    EXPECT_NE(bad_text.find("rompue à l'écriture n°4"), std::string::npos);
    EXPECT_EQ(bad_text.find("INTÉGRITÉ CONFIRMÉE"), std::string::npos);
}

// A write that fails half-way (here: the file size limit, as a full disk
// would) leaves the previous file and no temporary file behind.
TEST(DocumentExports, FailedWriteLeavesThePreviousFile) {
    DocBook book;
    // 400 entries give 800 more lines. Their number, date and label alone take about 39 bytes a
    // line, some 31 KB, well over the 16 KiB limit set below.
    for (int i = 0; i < 400; ++i)
        book.post("2025-06-01", "CAI", "Vente comptoir", "571", "701", 500 + i, "");
    const fs::path target = book.file("journal.csv");
    std::ofstream(target) << "ancien";
    const fs::path pdf_target = book.file("journal.pdf");
    std::ofstream(pdf_target) << "ancien";

    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Once
    // ignored, the write fails with an error the export can report, so this must come before the
    // limit is lowered.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered; the hard one stays as it was, so the old value can be
    // restored without privileges.
    small.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // Messages are kept and checked only after the limit is restored, because the limit applies to
    // the whole process, including any file the test output goes to. If nothing is thrown they
    // stay empty and the comparison fails.
    std::string csv_error, pdf_error;
    try {
        book.docs().export_journal_csv(target, 2025);
    } catch (const data::FileWriteError& e) {
        csv_error = e.what();
    }
    try {
        if (DocumentService::pdf_available()) book.docs().export_journal_pdf(pdf_target, 2025);
    } catch (const data::FileWriteError& e) {
        pdf_error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(csv_error, "Impossible d'écrire « journal.csv » : fichier trop volumineux.");
    EXPECT_EQ(slurp(target), "ancien");
    if (DocumentService::pdf_available()) {
        EXPECT_EQ(pdf_error, "Impossible d'écrire « journal.pdf » : fichier trop volumineux.");
        EXPECT_EQ(slurp(pdf_target), "ancien");
    }
    // Temporary files are recognised by a leading dot; the directory's top level, where both
    // targets are, must hold none.
    for (const auto& entry : fs::directory_iterator(book.dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // A folder that does not exist: a French sentence, nothing written.
    try {
        book.docs().export_balance_csv(book.file("absent/balance.csv"), 2025);
        // Reached only if the export returned normally, which would otherwise pass unnoticed since
        // the message is checked in the handler.
        ADD_FAILURE() << "accepted";
    } catch (const data::FileWriteError& e) {
        EXPECT_STREQ(e.what(), "Impossible d'écrire « balance.csv » : dossier introuvable.");
    }
    // The book's own database is never an export target.
    EXPECT_THROW(book.docs().export_fec(book.service->database_path(), 2025), domain::ValueError);
}

}  // namespace
}  // namespace ledrino::service
