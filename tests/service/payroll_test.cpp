/*
 * Exercises payroll against a real book opened for each test, from hiring an employee through
 * computing, posting, paying and deleting payslips. A payslip moves one way, from computed to
 * posted to paid, and the tests check both the figures at each step and the refusals met when a
 * step is out of order. Posting and paying write accounting entries, so many checks read the entry
 * lines, the chart of accounts or the audit log straight from the database. Refusals are compared
 * by their exact French message, so rewording one in the service breaks these tests.
 */
#include "service/payroll.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/country_setup.hpp"
#include "service/documents.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace payroll = domain::payroll;
using payroll::Employee;
using payroll::PayslipStatus;
using testing::day;
using Rows = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

// The helpers share the service opened by the base fixture. GoogleTest constructs a new fixture
// for each test, so employees, payslips and row counts do not carry over from one test to the
// next.
class PayrollTest : public ::testing::Test, public testing::ServiceBook {
protected:
    PayrollTest() { open(); }

    // Builds a new object at each call, so whatever a later call sees of an earlier one has come
    // through the service and its database, not through state kept in a Payroll object.
    Payroll payroll() { return Payroll(*service); }

    // Returns the stored id, which the payslip calls take. Amounts are integers in hundredths of
    // the currency unit: 50'000'000 is a salary of 500 000, as the printed payslip at the end of
    // the file shows.
    std::int64_t hire(const std::string& name, std::int64_t base, int dependents = 0,
                      double parts = 1.0) {
        return *payroll()
                    .add_employee({.name = name,
                                   .base_salary = base,
                                   .dependents = dependents,
                                   .parts = parts})
                    .id;
    }

    // Keeps the lines in the order the repository gives them, so comparing with a Rows literal
    // checks the order as well as accounts and amounts. The entry must exist, because the record
    // is dereferenced directly.
    Rows lines_of(std::int64_t entry_id) {
        Rows rows;
        const auto record = service->repo().entry_record(entry_id);
        for (const auto& l : record->lines) rows.emplace_back(l.account, l.debit, l.credit);
        return rows;
    }

    // Gives -1 when the query yields no value, which a COUNT can never return, so such a failure
    // cannot pass for an expected 0.
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }

    // Runs `action` and gives its refusal's message ("" when it did not refuse).
    template <class F>
    std::string refusal(F&& action) {
        // Only ValueError is turned into text; an exception of an unrelated type leaves the helper
        // and fails the test. Denied rights are therefore checked with EXPECT_THROW instead. Since
        // "" means no refusal, comparing with a non-empty message also proves that the action
        // threw.
        try {
            action();
        } catch (const domain::ValueError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(PayrollTest, EmployeesByNameAndTheirChecks) {
    // Zola is hired first so that the list below, with Kabila in front, shows sorting by name and
    // not by insertion.
    hire("Zola", 10'000'000);
    // Two inputs are normalised instead of refused: the spaces around the name are trimmed, and 0
    // parts becomes 1.0. A negative number of parts is refused further down.
    const auto kabila = payroll().add_employee(
        {.name = "  Kabila ", .poste = "Comptable", .base_salary = 5'000'000, .parts = 0});
    EXPECT_EQ(kabila.name, "Kabila");
    EXPECT_EQ(kabila.parts, 1.0);
    const auto list = payroll().employees();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Kabila");
    EXPECT_EQ(list[0].poste, "Comptable");
    EXPECT_EQ(list[1].name, "Zola");

    // Each row has one wrong value, so its message identifies the check that fired. The name made
    // of spaces counts as empty.
    const std::vector<std::pair<Employee, std::string>> refused = {
        {{.name = "  "}, "Le nom du salarié est obligatoire."},
        {{.name = "A", .base_salary = -1}, "Le salaire de base ne peut pas être négatif."},
        {{.name = "A", .dependents = -2},
         "Le nombre de personnes à charge ne peut pas être négatif."},
        {{.name = "A", .parts = -1},
         "Nombre de parts fiscales invalide (attendu un nombre positif)."},
    };
    for (const auto& [employee, message] : refused)
        EXPECT_EQ(refusal([&] { payroll().add_employee(employee); }), message);
    // Still two employees and two audit rows after four refusals: a refused employee is neither
    // stored nor logged.
    EXPECT_EQ(payroll().employees().size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'salarié ajouté'"), 2);
}

TEST_F(PayrollTest, RegeneratingReplacesTheFiguresUntilPosted) {
    const std::int64_t id = hire("Kabila", 10'000'000, 2);
    const auto first = payroll().generate_payslip(id, 2025, 3);
    // The two dependants lower the tax by 4 %: the same salary without any gives 975'840 in the
    // older numbering test, and 975'840 × 0.96 = 936'806 once rounded.
    EXPECT_EQ(first.ipr, 936'806);
    const auto second = payroll().generate_payslip(id, 2025, 3, 40'000'000);
    // The same employee and month keep the same payslip row, so an id held by a caller stays valid
    // when the figures are recomputed.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.primes, 40'000'000);
    EXPECT_EQ(second.brut, 50'000'000);
    // Gross is 10'000'000 + 40'000'000. Taking off the 5 % contribution (2'500'000) and the tax
    // (14'400'000) leaves 33'100'000.
    EXPECT_EQ(second.net, 33'100'000);
    EXPECT_EQ(second.employee_name, "Kabila");
    ASSERT_EQ(payroll().payslips(2025, 3).size(), 1u);
    EXPECT_EQ(payroll().payslips(2025, 3)[0].net, 33'100'000);

    EXPECT_EQ(refusal([&] { payroll().generate_payslip(999, 2025, 3); }), "Salarié introuvable.");
    EXPECT_EQ(refusal([&] { payroll().generate_payslip(id, 2025, 13); }),
              "Mois invalide : 13 (attendu de 1 à 12).");

    payroll().post_payslip(*second.id);
    // Asks for a bonus of 0 so that an overwrite would show: the stored bonus must still be
    // 40'000'000 after the refusal.
    const std::string refused = refusal([&] { payroll().generate_payslip(id, 2025, 3, 0); });
    EXPECT_TRUE(refused.starts_with("Bulletin déjà comptabilisé (2025-03)")) << refused;
    EXPECT_EQ(payroll().get_payslip(*second.id)->primes, 40'000'000);
}

TEST_F(PayrollTest, PostedEntryBalancesOnThePayrollAccounts) {
    const std::int64_t id = hire("Kabila", 50'000'000, 2);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    const std::int64_t entry = payroll().post_payslip(*slip.id);
    // Debits are the gross plus the employer's charges, 50'000'000 + 8'100'000 = 58'100'000.
    // Credits are 33'100'000 + 9'000'000 + 14'400'000 + 1'600'000, the same total. Account 431
    // groups the employee's 2'500'000 with the employer's 6'500'000, while 433 takes the remaining
    // 1'600'000 of the charges.
    EXPECT_EQ(lines_of(entry), (Rows{{"661", 50'000'000, 0},
                                     {"664", 8'100'000, 0},
                                     {"422", 0, 33'100'000},
                                     {"431", 0, 9'000'000},
                                     {"447", 0, 14'400'000},
                                     {"433", 0, 1'600'000}}));
    const auto record = service->repo().entry_record(entry);
    // The entry is dated on the last day of the payslip's month, and its reference is built from
    // the same year and month.
    EXPECT_EQ(record->date, "2025-03-31");
    EXPECT_EQ(record->journal, "OD");
    EXPECT_EQ(record->reference, "PAIE-2025-03");
    const auto posted = *payroll().get_payslip(*slip.id);
    EXPECT_EQ(posted.status, PayslipStatus::Comptabilise);
    EXPECT_EQ(posted.entry_id, entry);
    EXPECT_EQ(refusal([&] { payroll().post_payslip(*slip.id); }), "Bulletin déjà comptabilisé.");
    EXPECT_EQ(refusal([&] { payroll().post_payslip(4242); }), "Bulletin introuvable.");
    EXPECT_EQ(refusal([&] { payroll().delete_payslip(*slip.id); }),
              "Bulletin comptabilisé : suppression impossible.");
    // Deleting the employee is blocked as well, since a posted payslip must survive along with the
    // entry it points to.
    EXPECT_EQ(refusal([&] { payroll().delete_employee(id); }),
              "Salarié avec bulletins comptabilisés : suppression impossible.");
}

TEST_F(PayrollTest, PaymentFromATreasuryAccountOnly) {
    const std::int64_t id = hire("Kabila", 10'000'000);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    EXPECT_EQ(refusal([&] { payroll().pay_payslip(*slip.id); }),
              "Comptabilisez le bulletin avant de le payer.");
    payroll().post_payslip(*slip.id);
    // Counted after posting, so the comparison below concerns only the two refused payments.
    const std::int64_t entries = count("SELECT COUNT(*) FROM entries");
    EXPECT_EQ(refusal([&] { payroll().pay_payslip(*slip.id, "701"); }),
              "Le compte « 701 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
              "mobile money).");
    // 5999 passes the class 5 check by its first digit, then fails because no such account exists;
    // 701 is stopped at the first check.
    EXPECT_EQ(refusal([&] { payroll().pay_payslip(*slip.id, "5999"); }),
              "Compte de trésorerie « 5999 » introuvable.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries);

    const std::int64_t paid = payroll().pay_payslip(*slip.id, "571", day("2025-04-02"));
    // The payment debits 422 by the net that posting had credited there, which clears the debt to
    // the employee. The entry takes the payment date in April, while its description keeps the
    // payslip's month, March.
    EXPECT_EQ(lines_of(paid), (Rows{{"422", slip.net, 0}, {"571", 0, slip.net}}));
    const auto record = service->repo().entry_record(paid);
    EXPECT_EQ(record->journal, "BQ");
    EXPECT_EQ(record->date, "2025-04-02");
    EXPECT_EQ(record->description, "Paiement salaire Kabila 2025-03");
    const auto p = *payroll().get_payslip(*slip.id);
    EXPECT_EQ(p.status, PayslipStatus::Paye);
    EXPECT_EQ(p.paid_entry_id, paid);
    EXPECT_EQ(refusal([&] { payroll().pay_payslip(*slip.id); }), "Bulletin déjà payé.");
}

TEST_F(PayrollTest, PostedOnTheOlderNumberingIsPaidFrom421) {
    // The book on the older numbering: 120 present, 131 absent.
    service->db().exec(
        "INSERT OR IGNORE INTO accounts (code, name, side) VALUES "
        "('120', 'Résultat', 'C'), ('421', 'Personnel', 'C'), "
        "('442', 'État IPR', 'C'), ('438', 'Autres organismes', 'C')");
    service->db().exec("DELETE FROM accounts WHERE code = '131'");
    const std::int64_t id = hire("Kabila", 10'000'000);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    const std::int64_t entry = payroll().post_payslip(*slip.id);
    // Same structure as on the current numbering, with 421, 442 and 438 in place of 422, 447 and
    // 433. Both sides total 11'620'000, and the net is 10'000'000 − 500'000 − 975'840 = 8'524'160.
    EXPECT_EQ(lines_of(entry), (Rows{{"661", 10'000'000, 0},
                                     {"664", 1'620'000, 0},
                                     {"421", 0, 8'524'160},
                                     {"431", 0, 1'800'000},
                                     {"442", 0, 975'840},
                                     {"438", 0, 320'000}}));
    // The book then moves to the current numbering: the payment still clears 421.
    service->db().exec("INSERT INTO accounts (code, name, side) VALUES ('131', 'Résultat', 'C')");
    const std::int64_t paid = payroll().pay_payslip(*slip.id);
    // Were the account chosen from the chart as it stands at payment time, 422 would be debited
    // and the debt on 421 would stay open. With no account given, the payment leaves from 521.
    EXPECT_EQ(lines_of(paid), (Rows{{"421", slip.net, 0}, {"521", 0, slip.net}}));
}

TEST_F(PayrollTest, PostingIntoAClosedYearWritesNothing) {
    const std::int64_t id = hire("Kabila", 10'000'000);
    const auto slip = payroll().generate_payslip(id, 2024, 12);
    hire("Zola", 20'000'000);
    payroll().generate_month(2024, 12);
    // The year is closed only once both payslips exist, so the refusals below come from posting
    // and not from generation.
    service->db().exec("INSERT INTO closures (year) VALUES (2024)");
    const std::int64_t entries = count("SELECT COUNT(*) FROM entries");
    const std::int64_t audits = count("SELECT COUNT(*) FROM audit_log");
    const std::string message =
        "L'exercice 2024 est clôturé : rouvrez-le pour y enregistrer une écriture.";
    EXPECT_EQ(refusal([&] { payroll().post_payslip(*slip.id); }), message);
    // A closed year makes the whole monthly run throw; it is not reported as skipped payslips.
    EXPECT_EQ(refusal([&] { payroll().post_month(2024, 12); }), message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audits);
    // Checks that no payslip was left half posted: neither a changed status nor a link to an entry
    // remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payslips WHERE status <> 'calcule' OR entry_id IS NOT "
                    "NULL"),
              0);
}

TEST_F(PayrollTest, AWholeMonthGeneratedPostedAndPaid) {
    const std::int64_t a = hire("Amani", 30'000'000, 1);
    hire("Bisimwa", 50'000'000, 2);
    hire("Chance", 10'000'000);
    payroll().generate_payslip(a, 2025, 3, 5'000'000);  // Amani's bonus is kept
    // Amani's existing payslip is recomputed and counted in the 3, and the size check shows that
    // no second one was added for her.
    auto run = payroll().generate_month(2025, 3);
    EXPECT_EQ(run.done, 3);
    EXPECT_EQ(payroll().payslips(2025, 3).size(), 3u);

    run = payroll().post_month(2025, 3);
    EXPECT_EQ(run.done, 3);
    EXPECT_EQ(run.skipped, 0);
    for (const auto& p : payroll().payslips(2025, 3)) {
        EXPECT_EQ(p.status, PayslipStatus::Comptabilise) << p.employee_name;
        const auto record = service->repo().entry_record(*p.entry_id);
        std::int64_t debit = 0, credit = 0;
        for (const auto& l : record->lines) debit += l.debit, credit += l.credit;
        EXPECT_EQ(debit, credit);
        // The debit side equals the employer's total cost. For Bisimwa, whose salary and
        // dependants match the single posting test, that is 50'000'000 + 8'100'000 = 58'100'000.
        EXPECT_EQ(debit, p.cout_total());
        EXPECT_EQ(record->description, "Paie " + p.employee_name + " 2025-03");
        if (p.employee_id == a) {
            EXPECT_EQ(p.primes, 5'000'000);
        }
    }
    // Posted payslips are left alone by a new generation.
    run = payroll().generate_month(2025, 3);
    EXPECT_EQ(run.done, 0);
    EXPECT_EQ(run.skipped, 3);

    run = payroll().pay_month(2025, 3, "521", day("2025-04-01"));
    EXPECT_EQ(run.done, 3);
    std::int64_t net = 0;
    for (const auto& p : payroll().payslips(2025, 3)) {
        EXPECT_EQ(p.status, PayslipStatus::Paye);
        net += p.net;
    }
    // Posting credits 422 with each net and paying debits it again, so a zero balance means that
    // nobody is left unpaid or paid twice.
    EXPECT_EQ(count("SELECT SUM(debit) - SUM(credit) FROM entry_lines WHERE account_code = '422'"),
              0);
    EXPECT_EQ(count("SELECT SUM(credit) FROM entry_lines WHERE account_code = '521'"), net);
    // A second run finds nothing to pay and reports 0, whereas paying a single payslip again is
    // refused with a message.
    EXPECT_EQ(payroll().pay_month(2025, 3).done, 0);
    EXPECT_TRUE(service->repo().verify_chain().ok);
}

TEST_F(PayrollTest, DeletingAnEmployeeTakesItsComputedPayslips) {
    const std::int64_t id = hire("Kabila", 10'000'000);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    payroll().generate_payslip(id, 2025, 4);
    // March is deleted on its own, which leaves April's payslip to disappear with the employee.
    payroll().delete_payslip(*slip.id);
    EXPECT_FALSE(payroll().get_payslip(*slip.id));
    payroll().delete_employee(id);
    EXPECT_TRUE(payroll().employees().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM payslips"), 0);
    EXPECT_EQ(refusal([&] { payroll().delete_employee(id); }), "Salarié introuvable.");
}

TEST_F(PayrollTest, RightsOfEachOperation) {
    const std::int64_t id = hire("Kabila", 10'000'000);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    // The employee and payslip are created before the switch to the read-only role, which could
    // not create them. The user is set on the service, so the next payroll() call works under the
    // new role.
    service->set_current_user(
        domain::User{.id = domain::UserId(1), .username = "lea", .display_name = {}, .role = "lecture"});
    EXPECT_THROW(payroll().add_employee({.name = "X"}), domain::PermissionError);
    EXPECT_THROW(payroll().generate_payslip(id, 2025, 3), domain::PermissionError);
    EXPECT_THROW(payroll().post_payslip(*slip.id), domain::PermissionError);
    EXPECT_THROW(payroll().generate_month(2025, 3), domain::PermissionError);
    EXPECT_THROW(payroll().delete_payslip(*slip.id), domain::PermissionError);
    EXPECT_EQ(payroll().payslips().size(), 1u);  // reading needs no right
    // Data entry may post but not delete; payroll may do both.
    service->set_current_user(
        domain::User{.id = domain::UserId(2), .username = "sam", .display_name = {}, .role = "saisie"});
    payroll().generate_payslip(id, 2025, 3);
    // This refusal must leave the payslip in place, because the next user deletes it and the audit
    // row must carry that user's name.
    EXPECT_THROW(payroll().delete_payslip(*slip.id), domain::PermissionError);
    service->set_current_user(
        domain::User{.id = domain::UserId(3), .username = "pat", .display_name = {}, .role = "paie"});
    payroll().delete_payslip(*slip.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulletin supprimé' AND "
                    "username = 'pat'"),
              1);
}

// Returns the raw bytes, or an empty string when the file cannot be opened, in which case the
// searches for expected text fail.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(PayrollTest, CoteDIvoireWordsRatesAndPrintedPayslip) {
    // Comes before the payslip is generated, because the country decides the rates as well as the
    // words.
    CountrySetup(*service).choose_country("CIV");
    EXPECT_EQ(payroll().words().social_fund, "CNPS");
    EXPECT_EQ(payroll().words().ipr, "ITS");
    const std::int64_t id = hire("Koné <Awa>", 50'000'000, 3, 2.5);
    const auto slip = payroll().generate_payslip(id, 2025, 3);
    // CNPS 6,3 % of the gross; employer 7,7 % plus the two branches on 75 000.
    EXPECT_EQ(slip.cnss_sal, 3'150'000);
    // 7,7 % of 50'000'000 is 3'850'000; the two branches add 581'250 on their base of 7'500'000.
    EXPECT_EQ(slip.cnss_pat, 4'431'250);
    EXPECT_EQ(slip.inpp + slip.onem, 0);
    // ITS on 2 400 000 a part: 240 000 × 2.5 a year.
    EXPECT_EQ(slip.ipr, 5'000'000);
    const std::int64_t entry = payroll().post_payslip(*slip.id);
    Rows rows = lines_of(entry);
    EXPECT_EQ(rows.size(), 5u);  // no line for the levies

    const auto html_path = dir.path() / payroll().payslip_file_name(*slip.id);
    // The space, "<" and ">" each become "_" while the accented letter stays. The double
    // underscore before the date is the replaced ">" followed by the separator.
    EXPECT_EQ(html_path.filename(), "bulletin_Koné__Awa__2025-03.html");
    payroll().export_payslip_html(*slip.id, dir.path() / "bulletin.html");
    const std::string html = read(dir.path() / "bulletin.html");
    for (const char* text :
         {"<title>Bulletin de paie — Koné &lt;Awa&gt; — mars 2025</title>",
          "<b>Koné &lt;Awa&gt;</b> — Salarié · 3 personne(s) à charge · 2,5 part(s) fiscale(s)",
          "CNPS (retenue salariale)", "<td>ITS</td>", "CNPS patronale", "NET À PAYER",
          "Coût total employeur", "Bulletin généré par Ledrino"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    // Rows with a zero amount are left out, here the levies and the bonus. A raw "<Awa>" would
    // mean that the name reached the page without escaping.
    for (const char* absent : {"INPP", "ONEM", "Primes / indemnités", "<Awa>"})
        EXPECT_EQ(html.find(absent), std::string::npos) << absent;

    // Skipping returns from the test at this point, so checks that do not need a PDF writer have
    // to stay above this line.
    if (!DocumentService::pdf_available()) GTEST_SKIP() << "no PDF writer";
    payroll().export_payslip_pdf(*slip.id, dir.path() / "bulletin.pdf");
    EXPECT_TRUE(read(dir.path() / "bulletin.pdf").starts_with("%PDF-"));
    // Read back by an independent tool.
    std::string text =
        testing::run_program("/usr/bin/pdftotext",
                             {"-layout", (dir.path() / "bulletin.pdf").string(), "-"}, dir.path())
            .out;
    // Non-breaking spaces become plain ones so that amounts such as "418 500" can be found. The
    // loop ends because the replacement never contains the sequence searched for.
    for (const char* nbsp : {"\u00A0", "\u202F"})
        for (std::size_t at; (at = text.find(nbsp)) != std::string::npos;)
            text.replace(at, std::string_view(nbsp).size(), " ");
    // The net is 50'000'000 − 3'150'000 − 5'000'000 = 41'850'000, printed as 418 500. The total
    // cost, 54'431'250, is 544 312.50 and prints rounded up to 544 313.
    for (const char* line :
         {"BULLETIN DE PAIE", "Période : mars 2025", "Koné <Awa>", "CNPS (retenue salariale)",
          "31 500", "418 500 XOF", "Coût total employeur", "544 313 XOF"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(PayrollTest, SimulationUsesTheTablesInForce) {
    // Needs no stored employee: salary, dependants and date are passed in, the year and month come
    // from the date, and no payslip row is written.
    const auto p = payroll().simulate(150'000'000, 2, day("2025-06-15"));
    EXPECT_EQ(p.brut, 150'000'000);
    EXPECT_EQ(p.cnss_sal, 7'500'000);
    EXPECT_EQ(p.year, 2025);
    EXPECT_EQ(p.month, 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payslips"), 0);
}

}  // namespace
}  // namespace ledrino::service
