/*
 * Checks monthly VAT and yearly profit tax against entries posted in a real book. The fixture
 * opens a book for each test, its helpers post sales, purchases and free entries, and the tests
 * compare what TaxSettlement reads back: the figures, the settlement entries it posts, its
 * refusals and its two lists. Amounts are whole hundredths, so 10'000 stands for 100.00. A month
 * inherits the VAT credit of the months before it, and a posted settlement changes what later
 * calls accept, so the order of steps inside a test matters.
 */
#include "service/tax_settlement.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"
#include "service/tax_tables.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::credit;
using testing::debit;
using testing::make_entry;
using Lines = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

// GoogleTest builds a new fixture object for each test, so entries, references and credits from
// one test cannot reach another.
class TaxSettlementTest : public ::testing::Test, public testing::ServiceBook {
protected:
    TaxSettlementTest() { open(); }

    // Built anew on each call from the current service, so nothing keeps hold of the old one when
    // a test calls open() a second time.
    TaxSettlement tax() { return TaxSettlement(*service); }

    // Returns the id of the new entry, which tests use to find that entry again in the lists and
    // records.
    std::int64_t post(const std::string& date, const std::string& journal,
                      const std::vector<testing::Line>& lines, const std::string& reference = {},
                      const std::string& description = "Opération") {
        auto e = make_entry(date, journal, description, lines, reference);
        // The openings' references are the closing's and the balance import's own.
        return service->post(e, reference == "BILAN-INITIAL" || reference == "A-NOUVEAU");
    }
    // Net 5× the VAT, VAT collected on 4431.
    void sale(const std::string& date, std::int64_t vat) {
        // The entry balances because 6 = 5 + 1: for a VAT of 50'000, account 411 takes 300'000 and
        // 701 takes 250'000. That is a 20 % rate, not the 16 % of a new book, so the declarations
        // must come from the amounts posted and not from a rate.
        post(date, "VTE", {debit("411", 6 * vat), credit("701", 5 * vat), credit("4431", vat)});
    }
    // VAT deductible on 4452, from the supplier account given.
    std::int64_t purchase(const std::string& date, std::int64_t vat,
                          const std::string& supplier = "401") {
        // The mirror of sale: a VAT of 20'000 gives 100'000 of charges and 120'000 owed to the
        // supplier. Passing a sub-account as supplier lets a test check which supplier is found
        // for the VAT line.
        return post(date, "ACH",
                    {debit("601", 5 * vat), debit("4452", vat), credit(supplier, 6 * vat)}, {},
                    "Achat " + date);
    }

    // Keeps the lines in the order of the record, so the expected lists check line order as well
    // as amounts. The entry must exist, as the record is dereferenced directly.
    Lines lines_of(std::int64_t entry_id) {
        Lines rows;
        const auto record = service->repo().entry_record(entry_id);
        for (const auto& l : record->lines) rows.emplace_back(l.account, l.debit, l.credit);
        return rows;
    }
    std::int64_t count(const std::string& sql) {
        // A query that gives no value yields -1, which cannot be mistaken for a true count of 0.
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }
    // Turns a refusal into its message so that the exact wording can be compared. An exception
    // that is not a ValueError passes through and fails the test, and a call that succeeds gives a
    // text no expected message equals.
    template <class F>
    std::string refusal(F&& f) {
        try {
            f();
        } catch (const domain::ValueError& e) {
            return e.what();
        }
        return "<accepted>";
    }
};

// The credit is recomputed along the chain of months, with no settlement posted: 4'000 from
// November, less 1'000 in December, plus 10'000 in January, less 2'000 in February, leaves 11'000.
TEST_F(TaxSettlementTest, CreditIsCarriedFromMonthToMonthAndIntoTheNextYear) {
    purchase("2025-11-20", 4'000);   // November 2025: credit 4 000
    sale("2025-12-05", 1'000);       // December uses 1 000 of it
    purchase("2026-01-10", 10'000);  // January: 100.00 deductible, nothing collected
    sale("2026-02-10", 2'000);

    // November itself is never asked for: December has to find its 4'000 by looking at the earlier
    // entries.
    const auto dec = tax().tva_declaration(2025, 12);
    EXPECT_EQ(dec.credit_anterieur, 4'000);
    EXPECT_EQ(dec.credit_reportable(), 3'000);
    // December's credit is what January starts with.
    const auto jan = tax().tva_declaration(2026, 1);
    // The braces hold year, month, VAT collected, VAT deductible and earlier credit, in that
    // order. The 3'000 crosses the year end although no closing was run.
    EXPECT_EQ(jan, (domain::settlement::TvaDeclaration{2026, 1, 0, 10'000, 3'000}));
    EXPECT_EQ(jan.credit_reportable(), 13'000);
    const auto feb = tax().tva_declaration(2026, 2);
    // 2'000 collected against 13'000 carried leaves nothing to pay and 11'000 to carry on.
    EXPECT_EQ(feb, (domain::settlement::TvaDeclaration{2026, 2, 2'000, 0, 13'000}));
    EXPECT_EQ(feb.a_payer(), 0);
    EXPECT_EQ(feb.credit_reportable(), 11'000);
    // A month without movement carries the credit unchanged.
    EXPECT_EQ(tax().tva_declaration(2026, 7).credit_reportable(), 11'000);
    // A credit given by the caller replaces the chain.
    EXPECT_EQ(tax().tva_declaration(2026, 2, 0).a_payer(), 2'000);
    // Month 13 is refused with an error and does not roll over into January of the next year.
    EXPECT_THROW(tax().tva_declaration(2026, 13), domain::ValueError);
}

TEST_F(TaxSettlementTest, OpeningsAndCarryForwardsAreNotTheMonthsVat) {
    // Both opening entries move 4431 or 4452 in January, the very accounts a declaration reads. If
    // they counted, January would show 7'500 collected and 10'000 deductible where 500 and 0 are
    // expected.
    post("2026-01-01", "AN",
         {debit("521", 100'000), debit("4452", 7'000), credit("101", 100'000),
          credit("4431", 7'000)},
         "BILAN-INITIAL");
    post("2026-01-01", "AN", {debit("4452", 3'000), credit("101", 3'000)}, "A-NOUVEAU");
    sale("2026-01-20", 500);
    EXPECT_EQ(tax().tva_declaration(2026, 1),
              (domain::settlement::TvaDeclaration{2026, 1, 500, 0, 0}));
}

TEST_F(TaxSettlementTest, SettlementPostsOnceAndLeavesTheMonthsFiguresAlone) {
    sale("2026-03-05", 50'000);
    purchase("2026-03-18", 20'000);
    // Taken before the settlement is posted, to be compared with the same call made afterwards.
    const auto before = tax().tva_declaration(2026, 3);

    const std::int64_t id = tax().post_tva_declaration(2026, 3);
    // The entry clears both VAT accounts and puts the difference on 4441: 50'000 - 20'000 = 30'000
    // to pay.
    EXPECT_EQ(lines_of(id), (Lines{{"4431", 50'000, 0}, {"4452", 0, 20'000}, {"4441", 0, 30'000}}));
    const auto record = service->repo().entry_record(id);
    // The entry is dated on the last day of the month, so it falls inside the period it settles.
    EXPECT_EQ(record->date, "2026-03-31");
    EXPECT_EQ(record->reference, "TVA-2026-03");
    // The settlement debits 4431 and credits 4452 within March. It has to be left out of the
    // month's figures, or they would fall to zero once it is posted.
    EXPECT_EQ(tax().tva_declaration(2026, 3), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'déclaration TVA'"), 1);

    EXPECT_EQ(refusal([&] { tax().post_tva_declaration(2026, 3); }),
              "La TVA 2026-03 est déjà comptabilisée (TVA-2026-03).");
    // April has no movement and March left no credit, so there is nothing to post. This is a
    // different refusal from the duplicate one above.
    EXPECT_EQ(refusal([&] { tax().post_tva_declaration(2026, 4); }),
              "Aucune TVA à déclarer pour cette période.");
    // Neither refused call left an entry behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE reference LIKE 'TVA-%'"), 1);
}

TEST_F(TaxSettlementTest, CarriedCreditUsedIsCappedByWhatIsLeftOn4449) {
    purchase("2026-01-10", 50'000);  // 500.00 of credit
    const std::int64_t jan = tax().post_tva_declaration(2026, 1);
    // With nothing collected, the whole deductible amount moves from 4452 to 4449, where the
    // credit waits for later months.
    EXPECT_EQ(lines_of(jan), (Lines{{"4452", 0, 50'000}, {"4449", 50'000, 0}}));
    // 300.00 of the credit refunded by the State: 200.00 left on 4449.
    post("2026-01-25", "BQ", {debit("521", 30'000), credit("4449", 30'000)});
    sale("2026-02-10", 30'000);  // net 300.00, chained credit 500.00

    // Two limits meet here. The chain of declarations still says 50'000, as the refund does not
    // touch the VAT accounts, but 4449 holds 50'000 - 30'000 = 20'000. The settlement uses the
    // smaller sum, so 30'000 - 20'000 = 10'000 stays payable on 4441.
    const std::int64_t feb = tax().post_tva_declaration(2026, 2);
    EXPECT_EQ(lines_of(feb),
              (Lines{{"4431", 30'000, 0}, {"4449", 0, 20'000}, {"4441", 0, 10'000}}));
    // The second line is the one on 4449, and its label says that carried credit was used.
    EXPECT_EQ(service->repo().entry_record(feb)->lines[1].label,
              "Déclaration TVA 2026-02 (crédit reporté imputé)");
}

TEST_F(TaxSettlementTest, ProfitTaxUsesTheResultBeforeTaxAndTheYearsParameters) {
    // Turnover 10 000 000.00 (701 and 706), charges 9 000 000.00, a sales return on 701.
    post("2026-04-01", "VTE", {debit("411", 800'000'000), credit("701", 800'000'000)});
    // 706 counts as turnover beside 701, and the debit of the sales return reduces it: 800 + 250 -
    // 50 = 1'000 million hundredths.
    post("2026-05-01", "VTE", {debit("411", 250'000'000), credit("706", 250'000'000)});
    post("2026-05-02", "VTE", {debit("701", 50'000'000), credit("411", 50'000'000)});
    post("2026-06-01", "ACH", {debit("601", 900'000'000), credit("401", 900'000'000)});
    // A later year and another tax key change nothing for 2026.
    post("2027-02-01", "VTE", {debit("411", 1'000), credit("701", 1'000)});

    auto f = tax().ibp(2026);
    // 1'000 million of turnover less 900 million of charges gives 100 million. At 30 % that is 30
    // million, above the 1 % turnover minimum of 10 million, so the higher figure is due.
    EXPECT_EQ(f.resultat_avant_impot, 100'000'000);
    EXPECT_EQ(f.chiffre_affaires, 1'000'000'000);
    EXPECT_EQ(f.theorique, 30'000'000);
    EXPECT_EQ(f.minimum, 10'000'000);
    EXPECT_EQ(f.du, 30'000'000);
    // The first amount is added to the result and the second taken off: 100 + 20 - 5 = 115
    // million, and 30 % of it is 34.5 million.
    f = tax().ibp(2026, 20'000'000, 5'000'000);
    EXPECT_EQ(f.resultat_fiscal(), 115'000'000);
    EXPECT_EQ(f.du, 34'500'000);

    // A version that starts in July applies to the whole result of 2026, while the one starting on
    // 1 January 2027 does not. Neither gives a minimum rate, so 1 % still holds.
    TaxTables(*service).add_tax_version("ibp", "2026-07-01", {{"rate", 0.25}}, "test");
    TaxTables(*service).add_tax_version("ibp", "2027-01-01", {{"rate", 0.40}}, "test");
    f = tax().ibp(2026);
    // Decimal(25, 2) is 25 with two decimals, that is 0.25. Comparing decimals keeps the check
    // exact.
    EXPECT_EQ(f.rate, domain::Decimal(25, 2));
    EXPECT_EQ(f.min_rate, domain::Decimal(1, 2));
    EXPECT_EQ(f.du, 25'000'000);

    const std::int64_t id = tax().post_ibp(2026);
    EXPECT_EQ(lines_of(id), (Lines{{"891", 25'000'000, 0}, {"441", 0, 25'000'000}}));
    EXPECT_EQ(service->repo().entry_record(id)->reference, "IBP-2026");
    // The provision is a tax charge: the result before tax does not move.
    EXPECT_EQ(tax().ibp(2026).du, 25'000'000);
    EXPECT_EQ(refusal([&] { tax().post_ibp(2026); }),
              "La provision IBP 2026 est déjà comptabilisée (IBP-2026). Supprimez-la avant d'en "
              "passer une autre : un second clic doublait la charge d'impôt.");
    // 2025 has neither turnover nor charges, so both the tax on profit and the minimum are zero
    // and no entry is made.
    EXPECT_EQ(refusal([&] { tax().post_ibp(2025); }), "IBP nul — rien à provisionner.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE journal_code = 'OD'"), 1);
}

// The tax on a loss is floored at zero instead of going negative, which leaves 1 % of the
// 100'000'000 turnover, or 1'000'000, as the amount due.
TEST_F(TaxSettlementTest, LossStillOwesTheTurnoverMinimum) {
    post("2026-04-01", "VTE", {debit("411", 100'000'000), credit("701", 100'000'000)});
    post("2026-06-01", "ACH", {debit("601", 300'000'000), credit("401", 300'000'000)});
    const auto f = tax().ibp(2026);
    EXPECT_EQ(f.resultat_fiscal(), -200'000'000);
    EXPECT_EQ(f.theorique, 0);
    EXPECT_EQ(f.du, 1'000'000);
    EXPECT_EQ(lines_of(tax().post_ibp(2026)),
              (Lines{{"891", 1'000'000, 0}, {"441", 0, 1'000'000}}));
}

TEST_F(TaxSettlementTest, ReaderCannotPostEitherEntry) {
    // Posted before the reader is set. It gives March some VAT and the year a profit of 250'000,
    // so neither refusal below can come from an empty amount.
    sale("2026-03-05", 50'000);
    open(FrontEnd::Desktop);
    service->set_current_user(
        domain::User{.id = {}, .username = "lea", .display_name = {}, .role = "lecture"});
    EXPECT_THROW(tax().post_tva_declaration(2026, 3), domain::PermissionError);
    EXPECT_THROW(tax().post_ibp(2026), domain::PermissionError);
    // Reading the figures stays open to the reader role; the right is checked when posting.
    EXPECT_EQ(tax().tva_declaration(2026, 3).collectee, 50'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE journal_code = 'OD'"), 0);
}

TEST_F(TaxSettlementTest, DeductionLinesNameTheSupplier) {
    data::Database& db = service->db();
    // Alpha has a name and two tax numbers on its card, while Beta's name and first number are
    // empty. Together they show which value is preferred and what replaces a blank one.
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('401001', 'Fourn. Alpha', 'C')");
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('401002', 'Fourn. Beta', 'C')");
    db.execute(
        "INSERT INTO tiers (code, kind, name, nif, tax_id) VALUES"
        " ('401001', 'fournisseur', 'Alpha SARL', 'A123', 'T9'),"
        " ('401002', 'fournisseur', '', '', 'T456')");
    const std::int64_t alpha = purchase("2026-03-20", 1'000, "401001");
    const std::int64_t beta = purchase("2026-03-02", 2'000, "401002");
    const std::int64_t plain = purchase("2026-03-20", 3'000);
    const std::int64_t no_supplier =
        post("2026-03-25", "CAI", {debit("4452", 400), credit("571", 400)}, "R-9", "Ticket");
    post("2026-03-26", "OD", {debit("4452", 100), credit("4452", 100)});  // nets to zero
    purchase("2026-04-01", 5'000, "401001");                              // next month

    // Rows come by entry date. Alpha and the plain purchase share 20 March and keep the order in
    // which they were posted.
    const auto rows = tax().tva_deduction_lines(2026, 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].entry_id, beta);
    // Beta's blank card name falls back to the account title, and its blank nif to tax_id.
    EXPECT_EQ(
        std::tie(rows[0].supplier_code, rows[0].supplier, rows[0].supplier_nif),
        std::make_tuple(std::string("401002"), std::string("Fourn. Beta"), std::string("T456")));
    EXPECT_EQ(rows[1].entry_id, alpha);
    // Where both are filled in, the card name wins over the account title 'Fourn. Alpha' and nif
    // wins over tax_id 'T9'.
    EXPECT_EQ(std::tie(rows[1].supplier, rows[1].supplier_nif, rows[1].deductible),
              std::make_tuple(std::string("Alpha SARL"), std::string("A123"), std::int64_t{1'000}));
    EXPECT_EQ(rows[2].entry_id, plain);
    // 401 has no tiers card, so the account title serves as the name and the number stays empty.
    EXPECT_EQ(std::tie(rows[2].supplier_code, rows[2].supplier, rows[2].supplier_nif),
              std::make_tuple(std::string("401"), std::string("Fournisseurs"), std::string()));
    EXPECT_EQ(rows[3].entry_id, no_supplier);
    // The VAT was paid from 571, which is no supplier account. The line is still listed, with an
    // empty supplier code.
    EXPECT_EQ(std::tie(rows[3].reference, rows[3].label, rows[3].journal, rows[3].supplier_code),
              std::make_tuple(std::string("R-9"), std::string("Ticket"), std::string("CAI"),
                              std::string()));
}

TEST_F(TaxSettlementTest, InvoicesWithoutCertificateOfTheMonth) {
    data::Database& db = service->db();
    db.execute("INSERT INTO tiers (code, kind, name) VALUES ('411', 'client', 'Client Gamma')");
    const auto invoice = [&](const char* number, const char* date, const char* status) {
        db.execute(
            "INSERT INTO invoices (number, client_code, inv_date, status) VALUES (?, '411', ?, ?)",
            std::string(number), std::string(date), std::string(status));
        // Has to be read straight after the insert, before another insert on this connection
        // replaces it.
        return db.last_insert_rowid();
    };
    // Inserted before the earlier invoice on purpose, so that the expected order cannot be mere
    // insertion order.
    const std::int64_t paid = invoice("F-2", "2026-03-28", "payee");
    const std::int64_t issued = invoice("F-1", "2026-03-03", "emise");
    // A draft needs no certificate, so it must be missing from the list.
    invoice("F-0", "2026-03-04", "brouillon");
    const std::int64_t certified = invoice("F-3", "2026-03-10", "emise");
    invoice("F-4", "2026-04-01", "emise");
    db.execute(
        "INSERT INTO fiscal_certificates (document_kind, document_id, def_nid, def_code,"
        " certified_at) VALUES ('invoice', ?, 'NID', 'CODE', '2026-03-10 10:00:00')",
        certified);

    const auto rows = tax().invoices_without_certificate(2026, 3);
    // Out of five invoices the draft, the certified one and the April one drop out, which leaves
    // F-1 and F-2. A paid invoice still counts as lacking its certificate.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, issued);
    EXPECT_EQ(rows[0].number, "F-1");
    EXPECT_EQ(rows[0].client, "Client Gamma");
    EXPECT_EQ(rows[1].id, paid);
    EXPECT_EQ(rows[1].status, "payee");
}

}  // namespace
}  // namespace ledrino::service
