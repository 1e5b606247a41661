/*
 * Checks the tax and payroll returns from the figures in the book to the files handed over and the
 * register that tracks them. Entries or payslips are posted, a return is computed for a period,
 * then it is exported, packaged or filed, and the results are read back through the register, the
 * files and outside programs. The fingerprint of a return links these steps: the package, the
 * register row and the offline receipt all carry it or a part of it. Amounts are integers in
 * hundredths, while the files also give them as decimal text. Python and the Poppler tools must be
 * installed under /usr/bin.
 */
#include "service/declarations.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "reports/statements.hpp"
#include "service/country_setup.hpp"
#include "service/ledrino_service.hpp"
#include "service/payroll.hpp"
#include "support/program_runner.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::credit;
using testing::debit;
using testing::make_entry;

// Reads in binary so that the text compared is byte for byte what was written. A file that cannot
// be opened gives an empty string, not an error.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Rebuilds the fingerprint from the package's files with other tools: the
// JSON file's content, every value the XML carries put over it, written by
// Python's own serialiser (keys sorted, its default separators, UTF-8) and
// hashed by sha256sum. Prints "<hash of the JSON content> <hash with the XML's values>".
constexpr const char* RECOMPUTE = R"PY(
import json, sys, subprocess
import xml.etree.ElementTree as ET
base = sys.argv[1]
content = json.load(open(base + '.json', encoding='utf-8'))['declaration']
def digest(c):
    text = json.dumps(c, sort_keys=True, ensure_ascii=False).encode('utf-8')
    return subprocess.run(['sha256sum'], input=text, capture_output=True).stdout.split()[0].decode()
first = digest(content)
root = ET.parse(base + '.xml').getroot()
content['type'] = root.get('type'); content['periode'] = root.get('periode')
content['intitule'] = root.findtext('Intitule'); content['autorite'] = root.findtext('Autorite')
content['devise'] = root.findtext('Devise'); content['echeance'] = root.findtext('Echeance') or ''
who = root.find('Contribuable')
for key in ['raison_sociale', 'nif', 'rccm', 'idnat', 'adresse']:
    content['contribuable'][key] = who.findtext(key.upper()) or ''
sections = []
for s in root.find('Corps'):
    lines = []
    for l in s:
        m = l.find('Montant')
        lines.append({'code': l.get('code'), 'libelle': l.findtext('Libelle'),
                      'montant': None if m is None else m.text,
                      'centimes': None if m is None else int(m.get('centimes')),
                      'resultat': l.get('resultat') == 'oui'})
    sections.append({'titre': s.get('titre'), 'lignes': lines})
content['sections'] = sections
due = root.find('MontantAPayer')
content['montant_a_payer'] = due.text; content['montant_a_payer_centimes'] = int(due.get('centimes'))
print(first, digest(content), root.findtext('Empreinte'))
)PY";

// Each test gets its own open book with a full company identity; decls() returns a new
// Declarations each time, so what persists between calls is held by the service and the files.
class DeclarationsTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // The company name holds an ampersand, angle brackets, quotes and an accent, so every XML,
    // JSON and PDF made from this book also exercises escaping and UTF-8.
    DeclarationsTest() {
        open();
        service->set_company_identity({{"company", "Bâti & Fils <SARL> \"Kin\""},
                                       {"company_nif", "A1234567Z"},
                                       {"company_rccm", "CD/KIN/RCCM/25-B-001"},
                                       {"company_address", "12, av. du Commerce, Kinshasa"}});
    }

    Declarations decls() { return Declarations(*service); }

    // Takes complete lines, since an entry with VAT needs three of them: net amount, tax and third
    // party. Debits and credits must balance, as in 5 000.00 + 1 000.00 = 6 000.00.
    std::int64_t post(const std::string& date, const std::string& journal,
                      const std::vector<testing::Line>& lines) {
        auto e = make_entry(date, journal, "Opération", lines);
        return service->post(e);
    }
    // February 2025: 1 000.00 deductible. March: 320 000.00 collected, 80 000.00 deductible.
    void vat_book() {
        // February has deductible tax and no sales, so its 1 000.00 cannot be used that month and
        // becomes the credit that the March return must pick up.
        post("2025-02-10", "ACH",
             {debit("601", 5'000'00), debit("4452", 1'000'00), credit("401", 6'000'00)});
        post("2025-03-05", "VTE",
             {debit("411", 2'320'000'00), credit("701", 2'000'000'00), credit("4431", 320'000'00)});
        post("2025-03-06", "ACH",
             {debit("601", 500'000'00), debit("4452", 80'000'00), credit("401", 580'000'00)});
    }

    // Writes the script into the test's folder and runs it on a package. The base is the path
    // without extension, as the script adds .json and .xml itself. A failed run is reported with
    // its error output, but the test goes on.
    std::string python(const std::filesystem::path& base) {
        const auto script = dir.path() / "recompute.py";
        std::ofstream(script) << RECOMPUTE;
        const auto r =
            testing::run_program("/usr/bin/python3", {script.string(), base.string()}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }
};

TEST_F(DeclarationsTest, VatReturnCarriesTheMonthsFiguresAndTheChainedCredit) {
    vat_book();
    // The kind is given in lower case with spaces around it, and must come back as "TVA".
    const auto d = decls().declaration(" tva ", 2025, 3);
    EXPECT_EQ(d.kind, "TVA");
    EXPECT_EQ(d.period, "2025-03");
    // The return for March falls due on the 15th of the following month.
    EXPECT_EQ(d.meta_text("echeance"), "2025-04-15");
    EXPECT_EQ(d.field("TVA-10")->amount, 320'000'00);
    EXPECT_EQ(d.field("TVA-20")->amount, 80'000'00);
    // This line holds February's unused credit, which shows that the return looks at earlier
    // months and not just at its own entries.
    EXPECT_EQ(d.field("TVA-21")->amount, 1'000'00);
    // 320 000 − 80 000 − 1 000 = 239 000.00 to pay.
    EXPECT_EQ(d.field("TVA-31")->amount, 23'900'000);
    EXPECT_EQ(d.amount_due, 23'900'000);
    EXPECT_EQ(d.contribuable.at("raison_sociale"), "Bâti & Fils <SARL> \"Kin\"");
    EXPECT_EQ(d.meta_text("country"), "RDC");

    // Catches ValueError alone, so an error of any other type fails the test instead of being
    // compared as a message.
    const auto refusal = [&](auto&& f) -> std::string {
        try {
            f();
        } catch (const domain::ValueError& e) {
            return e.what();
        }
        return "<accepted>";
    };
    EXPECT_EQ(refusal([&] { decls().declaration("tva", 2025); }),
              "La déclaration TVA est mensuelle : précisez le mois.");
    EXPECT_EQ(refusal([&] { decls().declaration("isf", 2025, 3); }),
              "Type de déclaration inconnu : ISF");
    // Only the first four letters are compared, which leaves the rest of the wording free to
    // change.
    EXPECT_EQ(refusal([&] { decls().declaration("ipr", 2025, 13); }).substr(0, 4), "Mois");
}

// The expected totals are summed from the stored payslips rather than worked out from rates, so
// the test follows a change of rates and checks only that the returns add up the right slips.
TEST_F(DeclarationsTest, PayrollReturnsAddUpTheMonthsPayslips) {
    Payroll payroll(*service);
    const auto a = payroll.add_employee({.name = "Amani", .base_salary = 300'000'00});
    const auto b =
        payroll.add_employee({.name = "Bisimwa", .base_salary = 150'000'00, .dependents = 2});
    // The last argument is a bonus of 20 000.00. It enters the gross pay, and so both returns.
    payroll.generate_payslip(*a.id, 2025, 3, 20'000'00);
    payroll.generate_payslip(*b.id, 2025, 3);
    payroll.generate_payslip(*a.id, 2025, 4);  // another month stays out
    std::int64_t brut = 0, ipr = 0, sal = 0, pat = 0, inpp = 0, onem = 0;
    for (const auto& p : payroll.payslips(2025, 3)) {
        brut += p.brut;
        ipr += p.ipr;
        sal += p.cnss_sal;
        pat += p.cnss_pat;
        inpp += p.inpp;
        onem += p.onem;
    }
    // Checked first and fatally: a wrong gross total would mean that the payslips are not those
    // expected, and the comparisons below would prove little.
    ASSERT_EQ(brut, 470'000'00);  // 300 000 + 20 000 of bonus + 150 000
    const auto i = decls().declaration("ipr", 2025, 3);
    // Even a headcount is stored in hundredths like the amounts, so two employees read as 200.
    EXPECT_EQ(i.field("IPR-01")->amount, 200);
    EXPECT_EQ(i.field("IPR-10")->amount, brut);
    EXPECT_EQ(i.field("IPR-20")->amount, ipr);
    EXPECT_EQ(i.amount_due, ipr);
    // Without this, a return of zero against payslips of zero would pass the two checks above.
    EXPECT_GT(ipr, 0);
    const auto c = decls().declaration("CNSS", 2025, 3);
    EXPECT_EQ(c.field("CNSS-10")->amount, brut);
    EXPECT_EQ(c.field("CNSS-20")->amount, sal);
    EXPECT_EQ(c.field("CNSS-21")->amount, pat);
    EXPECT_EQ(c.field("CNSS-30")->amount, sal + pat + inpp + onem);
    EXPECT_EQ(c.amount_due, sal + pat + inpp + onem);
    EXPECT_EQ(c.meta_text("regime"), "Régime général");
}

// Outside the default country the return is only a summary: not official, without a due date, and
// headed differently. The same facts are followed through the object, the JSON, the XML and the
// PDF.
TEST_F(DeclarationsTest, AnotherCountrysReturnIsAnIndicativeSummary) {
    CountrySetup(*service).choose_country("CIV");
    const auto d = decls().declaration("IBP", 2025);
    EXPECT_FALSE(d.official());
    EXPECT_EQ(d.meta.count("echeance"), 0u);
    const auto package = decls().declaration_package(d, dir.path());
    // ordered_json keeps the keys in the order of the file. The plain json type sorts them, and
    // begin() would then say nothing about which key was written first.
    const auto json = nlohmann::ordered_json::parse(slurp(package.dir / "IBP_2025.json"));
    const auto& content = json["declaration"];
    // The country comes first in a summary's content, then the usual keys.
    EXPECT_EQ(content.begin().key(), "pays");
    EXPECT_EQ(content["officiel"], false);
    // The missing due date is an empty string in the JSON but no element at all in the XML. The
    // recomputing script reads an absent element as an empty string, which brings the two forms
    // back together.
    EXPECT_EQ(content["echeance"], "");
    EXPECT_EQ(content["sections"][1]["lignes"][3]["code"], "IS-30");
    const std::string xml = slurp(package.dir / "IBP_2025.xml");
    EXPECT_EQ(xml.find("<Echeance>"), std::string::npos);
    // The "-" sends the extracted text to standard output, where run_program collects it.
    const auto text = testing::run_program(
        "/usr/bin/pdftotext", {(package.dir / "IBP_2025.pdf").string(), "-"}, dir.path());
    EXPECT_NE(text.out.find("RÉCAPITULATIF DE DÉCLARATION · CÔTE D'IVOIRE"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Récapitulatif indicatif."), std::string::npos);
}

// Compares the return with the financial statements computed directly from the same database, so
// the test needs no expected figures of its own.
TEST_F(DeclarationsTest, LiasseIsTheYearsStatements) {
    vat_book();
    // Adds cash and capital to the VAT entries, giving the balance sheet, the equity and the cash
    // flow lines something to show.
    post("2025-04-01", "BQ", {debit("521", 1'000'000'00), credit("101", 1'000'000'00)});
    const auto d = decls().declaration("LIASSE", 2025);
    const auto fs = reports::financial_statements(service->db(), reports::Scope(2025));
    EXPECT_EQ(d.field("BL-TAC")->amount, fs.bilan.total_actif());
    EXPECT_EQ(d.field("BL-TPA")->amount, fs.bilan.total_passif());
    EXPECT_EQ(d.field("BL-CP")->amount, fs.bilan.capitaux_propres.total());
    const auto sig = fs.sig.lines();
    // The CR codes follow the zero-based position in the list of result lines, so CR-25 is element
    // 25. Inserting a line before it would shift both the code and this index.
    EXPECT_EQ(d.field("CR-25")->label, sig[25].label);
    EXPECT_EQ(d.field("CR-25")->amount, sig[25].amount);
    EXPECT_EQ(d.field("TFT-50")->amount, fs.cash_flow.closing());
    // field() gives a null pointer for a line that the return leaves out. That is why the other
    // checks may dereference its result only for codes known to be present.
    EXPECT_EQ(d.field("TFT-35"), nullptr);  // no exchange difference this year
    EXPECT_EQ(d.amount_due, 0);
    // A yearly return falls due in the year after the one it covers.
    EXPECT_EQ(d.meta_text("echeance"), "2026-04-30");
}

// Follows one return through its states: packaged, filed offline, packaged again, then recorded as
// filed by hand. Throughout, the register must hold a single row for it, and the later package
// must not turn a filed row back into a generated one.
TEST_F(DeclarationsTest, RegisterGoesFromGeneratedToFiledAndStaysFiled) {
    vat_book();
    const auto d = decls().declaration("TVA", 2025, 3);
    const auto out = dir.path() / "depots";
    const auto package = decls().declaration_package(d, out);
    auto rows = decls().declarations_register();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "generated");
    EXPECT_EQ(rows[0].content_hash, package.hash);
    EXPECT_EQ(rows[0].filed_at, "");

    const auto filed = decls().submit_declaration(d, out);
    EXPECT_EQ(filed.receipt.channel, "offline");
    // The offline reference ends with the first ten characters of the package hash in upper case,
    // so a receipt can be matched with the files it stands for.
    std::string upper = package.hash.substr(0, 10);
    // The inner cast is required by toupper, whose behaviour is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(filed.receipt.reference, "LDX-TVA-2025-03-" + upper);
    EXPECT_EQ(filed.receipt.detail, (out / "teledeclaration_TVA_2025-03").string());
    rows = decls().declarations_register("tva");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "filed");
    EXPECT_EQ(rows[0].reference, filed.receipt.reference);
    EXPECT_EQ(rows[0].channel, "offline");
    // 19 characters is the length of a date and time down to the second, as in
    // 2025-04-02T09:00:00.
    EXPECT_EQ(rows[0].filed_at.size(), 19u);

    // A new package of a filed return leaves its row as it is; a later filing
    // made outside the program replaces the details.
    decls().declaration_package(d, out);
    EXPECT_EQ(decls().declarations_register()[0], rows[0]);
    // A filing recorded by hand brings its own amount and reference but no package, so the stored
    // hash is cleared rather than left describing other content.
    decls().record_filing("TVA", "2025-03", 123, "DGI-ACK-77");
    rows = decls().declarations_register();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reference, "DGI-ACK-77");
    EXPECT_EQ(rows[0].amount_due, 123);
    EXPECT_EQ(rows[0].content_hash, "");

    // Newest period first, then kind.
    decls().declaration_package(decls().declaration("LIASSE", 2025), out);
    decls().declaration_package(decls().declaration("CNSS", 2025, 3), out);
    std::vector<std::string> order;
    for (const auto& r : decls().declarations_register()) order.push_back(r.kind + " " + r.period);
    // Periods compare as text, and "2025-03" sorts after "2025", so with the newest first the
    // months of a year come before its yearly return. CNSS precedes TVA within the same month.
    EXPECT_EQ(order, (std::vector<std::string>{"CNSS 2025-03", "TVA 2025-03", "LIASSE 2025"}));
    // The four are the first TVA package, the repeated one, LIASSE and CNSS. The offline filing
    // also leaves files but is logged only under its own action.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'télédéclaration générée'"), 4);
    // The pattern asks for the offline channel and a generated reference, so the filing recorded
    // by hand is not counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'télédéclaration déposée'"
                    " AND detail LIKE 'TVA 2025-03 · offline · LDX-TVA-2025-03-%'"),
              1);
    // The database itself keeps one row per return and period.
    EXPECT_THROW(service->db().execute("INSERT INTO declarations (kind, period) VALUES (?, ?)",
                                       std::string("TVA"), std::string("2025-03")),
                 data::DatabaseError);
}

// Compares the program's fingerprint with one computed by Python and sha256sum, which share none
// of its code. A change to key order, separators, escaping or a field name on either side breaks
// the match.
TEST_F(DeclarationsTest, FingerprintIsRecomputedFromThePackageByOtherTools) {
    vat_book();
    const auto d = decls().declaration("TVA", 2025, 3);
    const auto package = decls().declaration_package(d, dir.path());
    const auto base = package.dir / "TVA_2025-03";
    for (const char* name : {"TVA_2025-03.xml", "TVA_2025-03.json", "manifest.json"})
        EXPECT_TRUE(std::filesystem::exists(package.dir / name)) << name;

    // The script prints three words: the hash of the JSON content, the hash after the XML's values
    // are put over it, and the fingerprint written in the XML. All three must agree with the
    // package.
    std::istringstream first(python(base));
    std::string from_json, from_xml, printed;
    first >> from_json >> from_xml >> printed;
    EXPECT_EQ(from_json, package.hash);
    EXPECT_EQ(from_xml, package.hash);
    EXPECT_EQ(printed, package.hash);
    EXPECT_EQ(decls().declarations_register()[0].content_hash, package.hash);
    const auto manifest = nlohmann::json::parse(slurp(package.dir / "manifest.json"));
    EXPECT_EQ(manifest["empreinte_sha256"], package.hash);
    EXPECT_EQ(manifest["contribuable"], "Bâti & Fils <SARL> \"Kin\"");

    // The company's name went through the XML writer's escaping, not around it.
    const std::string xml = slurp(base.string() + ".xml");
    EXPECT_NE(xml.find("Bâti &amp; Fils &lt;SARL&gt;"), std::string::npos);
    // One digit of an amount changed in the XML: its values no longer give the fingerprint.
    const std::string amount = "<Montant centimes=\"32000000\">320000.00</Montant>";
    const auto at = xml.find(amount);
    // Fatal, because the position is used below to index the string.
    ASSERT_NE(at, std::string::npos) << xml;
    std::string altered = xml;
    // The searched text includes the decimal point, so it matches the element's text and not the
    // centimes attribute: 320000.00 becomes 420000.00 while centimes stays at 32000000. The
    // decimal text alone is therefore enough to change the fingerprint.
    altered[at + amount.find("320000.00")] = '4';
    std::ofstream(base.string() + ".xml", std::ios::binary) << altered;
    // The JSON file was left alone and must still give the original hash, so the mismatch that
    // follows can only come from the altered XML.
    std::istringstream second(python(base));
    second >> from_json >> from_xml;
    EXPECT_EQ(from_json, package.hash);
    EXPECT_NE(from_xml, package.hash);
}

// The same return is packaged under two clock settings a week apart, in separate folders so that
// the second package does not overwrite the first.
TEST_F(DeclarationsTest, FingerprintDoesNotDependOnTheDayOfGeneration) {
    vat_book();
    service->set_manual_clock(true, "2025-04-02T09:00:00");
    const auto d1 = decls().declaration("TVA", 2025, 3);
    const auto p1 = decls().declaration_package(d1, dir.path() / "a");
    const std::string json1 = slurp(p1.dir / "TVA_2025-03.json");
    service->set_manual_clock(true, "2025-04-09T17:30:00");
    const auto p2 =
        decls().declaration_package(decls().declaration("TVA", 2025, 3), dir.path() / "b");
    EXPECT_EQ(p1.hash, p2.hash);
    // The files themselves must differ. This proves that the generation time really is written,
    // and that equal hashes come from keeping it out of the hashed content.
    EXPECT_NE(json1, slurp(p2.dir / "TVA_2025-03.json"));
    EXPECT_NE(json1.find("\"genere_le\": \"2025-04-02T09:00:00\""), std::string::npos);
}

TEST_F(DeclarationsTest, RenderingsAndTheirFormats) {
    vat_book();
    const auto d = decls().declaration("TVA", 2025, 3);
    // An unknown format throws, whereas the upper-case "PDF" just below is accepted, so the format
    // is matched without regard to case.
    EXPECT_THROW(decls().export_declaration(d, dir.path() / "x.txt", "txt"), domain::ValueError);
    const auto pdf = decls().export_declaration(d, dir.path() / "tva.pdf", "PDF");
    // The -layout option keeps the columns of the page, so labels and amounts come out as they are
    // placed in the PDF.
    const auto text =
        testing::run_program("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"}, dir.path());
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* expected :
         {"RÉPUBLIQUE DÉMOCRATIQUE DU CONGO", "Déclaration de la Taxe sur la Valeur Ajoutée",
          "Échéance : 2025-04-15", "TVA-31", "239 000,00", "MONTANT À PAYER", "Bâti & Fils <SARL>",
          "Empreinte SHA-256 : "})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    const auto info = testing::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir.path());
    EXPECT_NE(info.out.find("TVA 2025-03"), std::string::npos) << info.out;
    const auto json = decls().export_declaration(d, dir.path() / "tva.json", "json");
    const auto parsed = nlohmann::json::parse(slurp(json));
    // Third section, second line: the tax to pay. In the JSON the decimal text uses a point and no
    // grouping, while the PDF shows the same amount as 239 000,00.
    EXPECT_EQ(parsed["declaration"]["sections"][2]["lignes"][1]["montant"], "239000.00");
    EXPECT_EQ(parsed["declaration"]["montant_a_payer_centimes"], 23'900'000);
}

// Walks through the settings of online filing: a plain http address is refused when it is set, and
// again when it reaches the settings file by another way. No server is needed, since both
// submissions stop with an error.
TEST_F(DeclarationsTest, OnlineFilingRefusesAPlainEndpointBeforeAnyConnection) {
    vat_book();
    EXPECT_THROW(decls().set_online_filing(true, "http://dgi.example/depot", "secret"),
                 domain::ValueError);
    decls().set_online_filing(true, "https://dgi.example/depot", "jeton-1");
    EXPECT_TRUE(decls().online_filing().token_saved);
    // The token stays out of the book's settings.
    EXPECT_EQ(slurp(config_file()).find("jeton-1"), std::string::npos);
    // A settings file pointed at another address does not take the token with it.
    service->config().set("dgi_endpoint", "https://ailleurs.example/");
    EXPECT_FALSE(decls().online_filing().token_saved);
    try {
        decls().submit_declaration(decls().declaration("TVA", 2025, 3), dir.path());
        FAIL() << "filed";
    } catch (const domain::ValueError& e) {
        // The message has to name the new address, so that the user can see where the return was
        // about to be sent.
        EXPECT_NE(std::string(e.what()).find("ailleurs.example"), std::string::npos);
    }
    service->config().set("dgi_endpoint", "HTTP://dgi.example/depot");
    EXPECT_THROW(decls().submit_declaration(decls().declaration("TVA", 2025, 3), dir.path()),
                 domain::ValueError);
    // None of the refused submissions may leave a row behind, not even one marked as generated.
    EXPECT_TRUE(decls().declarations_register().empty());
}

// A register written before one row per return and period was enforced keeps,
// for each, its filed row (else its newest) when the book is opened.
TEST(DeclarationRegisterUpgrade, DuplicateRowsAreFoldedKeepingTheFiledOne) {
    testing::ServiceBook book;
    book.open();
    // The service is closed before the file is opened directly, so the two connections do not
    // compete for the same database.
    book.service->close();
    {
        data::Database db(book.data_dir() / "ledrino.db");
        // The unique index has to go first, or the duplicate rows below would be rejected.
        db.exec("DROP INDEX ux_declarations_period");
        db.exec(
            "INSERT INTO declarations (kind, period, status, reference) VALUES"
            " ('TVA', '2025-03', 'generated', NULL), ('TVA', '2025-03', 'filed', 'DGI-1'),"
            " ('TVA', '2025-03', 'generated', NULL), ('IBP', '2024', 'generated', 'a'),"
            " ('IBP', '2024', 'generated', 'b'), ('CNSS', '2025-01', 'filed', 'c')");
    }
    // Opening the book again runs the upgrade, which must fold the duplicates before it can put
    // the unique index back.
    book.open();
    std::vector<std::string> rows;
    for (const auto& r : Declarations(*book.service).declarations_register())
        rows.push_back(r.kind + " " + r.period + " " + r.status + " " + r.reference);
    // TVA keeps its filed row although a generated one was inserted after it. IBP has no filed row
    // and keeps the later "b", and the single CNSS row is untouched.
    EXPECT_EQ(rows, (std::vector<std::string>{"TVA 2025-03 filed DGI-1", "CNSS 2025-01 filed c",
                                              "IBP 2024 generated b"}));
    // Fails only if the index is in force again, so the upgrade did more than clean up the rows.
    EXPECT_THROW(
        book.service->db().exec("INSERT INTO declarations (kind, period) VALUES ('IBP', '2024')"),
        data::DatabaseError);
}

}  // namespace
}  // namespace ledrino::service
