/*
 * Checks how certified-invoice references are recorded, replaced, removed and audited for the
 * book's own invoices and for supplier purchases, and how third parties' tax identifiers are
 * stored. A fixture builds a fresh book under a fixed clock before each test, and tests then go
 * through FiscalReferences or Tiers and read the result back from returned objects, the audit log
 * or plain SQL. Direct SQL also plays the part of changes the services did not make, such as a
 * verification verdict or an edited invoice line. Refusals are compared by their exact French
 * text, so rewording a message breaks a test.
 */
#include "service/fiscal_references.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "domain/invoice.hpp"
#include "service/invoices.hpp"
#include "service/ledrino_service.hpp"
#include "service/tiers.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::credit;
using testing::day;
using testing::debit;
using testing::make_entry;

// Runs the callable and turns its outcome into a string, so one EXPECT_EQ covers both whether it
// was refused and why. Only domain::Error and types derived from it are caught; another exception
// leaves the helper and fails the test. The marker for success cannot be mistaken for one of the
// messages expected here.
std::string refusal(auto&& f) {
    try {
        f();
    } catch (const domain::Error& e) {
        return e.what();
    }
    return "<accepted>";
}

// A book of March 2026: a client with two invoices (one issued, one draft), a
// supplier, and purchases with and without deductible VAT.
class FiscalReferencesTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // The order matters. The tiers come first because the invoices and purchases use their codes,
    // and the issued invoice is the first to be issued, which gives it FAC-2026-0001. The clock is
    // fixed before anything is recorded because certificate dates are compared with it.
    void SetUp() override {
        open();
        service->set_manual_clock(true, "2026-03-20T09:00:00");
        client = Tiers(*service).add_tier({.kind = "client", .name = "Kasongo SARL"}).code;
        supplier = Tiers(*service)
                       .add_tier({.kind = "fournisseur",
                                  .name = "Grossiste Lubumbashi",
                                  .tax_id = "A 1234567 B"})
                       .code;
        issued = issue("2026-03-05", 2);
        draft = draft_of("2026-03-06", 1);
        vat_purchase = post_purchase("2026-03-10", 16'000, "FA-778");
        second_purchase = post_purchase("2026-03-12", 8'000, "");
        // Has no line on a 445 account, so there is no deduction to justify and the March annex
        // leaves it out.
        auto plain = make_entry("2026-03-11", "ACH", "Sans TVA",
                                {debit("601", 5'000), credit(supplier, 5'000)});
        plain_purchase = service->post(plain);
    }

    // Saves a one-line invoice at 100'000 a unit without issuing it. A draft takes no number: the
    // fixture's draft lies between two issued invoices, yet the second one still gets
    // FAC-2026-0002.
    std::int64_t draft_of(const std::string& date, double quantity) {
        domain::Invoice inv;
        inv.client_code = client;
        inv.inv_date = day(date);
        domain::InvoiceLine l;
        l.description = "Conseil";
        l.quantity = quantity;
        l.unit_price = 100'000;
        inv.lines = {l};
        return *Invoices(*service).save_invoice(inv).id;
    }
    std::int64_t issue(const std::string& date, double quantity) {
        return *Invoices(*service).issue_invoice(draft_of(date, quantity)).id;
    }
    // Derives a balanced entry from the VAT amount alone, with a base of six times the VAT. For
    // 16'000, it debits 96'000 to 601 and 16'000 to 4452, and credits 112'000 to the supplier. An
    // empty reference makes the audit fall back on the entry id.
    std::int64_t post_purchase(const std::string& date, std::int64_t vat,
                               const std::string& reference) {
        auto e = make_entry(date, "ACH", "Achat marchandises",
                            {debit("601", 6 * vat), debit("4452", vat), credit(supplier, 7 * vat)},
                            reference);
        return service->post(e);
    }

    FiscalReferences refs() { return FiscalReferences(*service); }
    // Gives -1 when the query yields no value, so a missing result cannot pass for an expected
    // count of 0.
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }
    // Returns the details of one exact action, oldest first. The tests compare whole lists, so a
    // surplus or missing audit line fails them too.
    std::vector<std::string> audit(const std::string& action) {
        std::vector<std::string> out;
        data::Statement st =
            service->db().prepare("SELECT detail FROM audit_log WHERE action = ? ORDER BY id");
        st.bind_all(action);
        while (st.step()) out.push_back(st.get_text(0));
        return out;
    }

    std::string client, supplier;
    // Ids returned by the services, filled by SetUp. The invoice ids and the entry ids come from
    // different tables, so an invoice and an entry may carry the same number.
    std::int64_t issued = 0, draft = 0, vat_purchase = 0, second_purchase = 0, plain_purchase = 0;
};

// Follows one certificate through refusal, recording, replacement and removal. An invoice holds at
// most one, and a replacement takes nothing over from the previous record.
TEST_F(FiscalReferencesTest, InvoiceElementsOnIssuedInvoicesOnlyAndReplacedWhole) {
    EXPECT_EQ(
        refusal([&] { refs().record_invoice_certificate(draft, "DEF01", "C1", "05/03/2026"); }),
        "Enregistrez les données du dispositif après l'émission de la facture : un brouillon "
        "n'est pas une facture.");
    EXPECT_EQ(refusal([&] { refs().record_invoice_certificate(999, "DEF01", "C1", "05/03/2026"); }),
              "Facture introuvable.");
    // Both refusals, for the draft and for the unknown id, must leave no row behind.
    EXPECT_EQ(count("SELECT count(*) FROM fiscal_certificates"), 0);

    refs().record_invoice_certificate(issued, "DEF01", "C1", "05/03/2026 14:05", "qr-1");
    // Plants a verdict on the first certificate. Without it, the later check for non_verifiee
    // would also pass if the replacement kept the old state.
    service->db().execute(
        "UPDATE fiscal_certificates SET verified_state = 'refusee' WHERE document_id = ?", issued);
    const auto second =
        refs().record_invoice_certificate(issued, "DEF02", "C2", "2026-03-05T14:06:33", "", "note");
    EXPECT_EQ(count("SELECT count(*) FROM fiscal_certificates"), 1);
    EXPECT_EQ(second.def_nid, "DEF02");
    // Input comes in two forms, day first with slashes or ISO with a T. The stored form is ISO
    // with a space between date and time.
    EXPECT_EQ(second.certified_at, "2026-03-05 14:06:33");
    // The second call passes an empty payload, and the qr-1 of the first must not survive it.
    EXPECT_EQ(second.qr_payload, "");
    EXPECT_EQ(second.verified_state, "non_verifiee");
    EXPECT_EQ(second.document_number, "FAC-2026-0001");
    EXPECT_EQ(second.request_digest.size(), 64u);
    // The table keeps one row, but the audit keeps both recordings, and the second line names the
    // elements it replaced.
    EXPECT_EQ(audit("facture normalisée"),
              (std::vector<std::string>{
                  "FAC-2026-0001 : NID DEF01 · code C1",
                  "FAC-2026-0001 : NID DEF02 · code C2 (remplace NID DEF01 · code C1)"}));

    // A reason made only of whitespace counts as missing.
    EXPECT_EQ(refusal([&] { refs().remove_invoice_certificate(issued, " \n "); }),
              "Indiquez la raison du retrait (saisie à une mauvaise facture, par exemple).");
    refs().remove_invoice_certificate(issued, "mauvaise\tfacture");
    EXPECT_FALSE(refs().invoice_certificate(issued));
    EXPECT_EQ(refusal([&] { refs().remove_invoice_certificate(issued, "encore"); }),
              "Aucune facture normalisée enregistrée pour cette facture.");
    // The tab typed in the reason comes out as a space, which keeps the audit detail on one line.
    EXPECT_EQ(audit("facture normalisée retirée"),
              std::vector<std::string>{"FAC-2026-0001 : NID DEF02 — mauvaise facture"});
}

// The clock stands at 20 March, 09:00. A time 48 hours and one minute ahead is refused, while one
// 11 hours ahead is accepted, so the check leaves some margin instead of comparing strictly with
// the current time.
TEST_F(FiscalReferencesTest, TheDateIsReadAgainstTheBookClock) {
    EXPECT_EQ(
        refusal([&] { refs().record_invoice_certificate(issued, "D", "C", "22/03/2026 09:01"); }),
        "La date de la facture normalisée est dans le futur.");
    EXPECT_EQ(
        refusal([&] { refs().record_invoice_certificate(issued, "D", "C", "20/03/2026 20:00"); }),
        "<accepted>");
}

// Takes two deductions through the states of the annex: unjustified, justified, refused, and
// unjustified again after a removal. The three refusals at the start leave nothing attached, which
// the first annex depends on.
TEST_F(FiscalReferencesTest, PurchaseReferencesAndTheDeductionsAnnex) {
    EXPECT_EQ(refusal([&] {
                  refs().record_purchase_reference(plain_purchase, "A1234567B", "N", "C",
                                                   "11/03/2026");
              }),
              "Cette écriture ne porte pas de TVA déductible (compte 445) : il n'y a rien à "
              "justifier.");
    EXPECT_EQ(refusal([&] {
                  refs().record_purchase_reference(999, "A1234567B", "N", "C", "11/03/2026");
              }),
              "Écriture introuvable.");
    EXPECT_EQ(refusal([&] {
                  refs().record_purchase_reference(vat_purchase, "  ", "N", "C", "10/03/2026");
              }),
              "NIF du fournisseur obligatoire : l'administration le rapproche de la facture.");

    // Nothing attached: every deduction is at risk.
    service::DeductionAnnex annex = refs().tva_deduction_annex(2026, 3);
    ASSERT_EQ(annex.lines.size(), 2u);
    // 16'000 from the first purchase plus 8'000 from the second.
    EXPECT_EQ(annex.at_risk(), 24'000);
    EXPECT_EQ(annex.lines[0].status_label, "Sans facture normalisée — risque de rejet");
    EXPECT_EQ(annex.lines[0].supplier_nif, "A 1234567 B");  // the supplier's free text

    refs().record_purchase_reference(vat_purchase, "B7654321C", "DEF9", "X1", "10/03/2026 10:00");
    refs().record_purchase_reference(second_purchase, "B7654321C", "DEF9", "X2", "12/03/2026");
    // Recording again for the same entry replaces X2 with X3, so the annex still counts this
    // purchase once.
    refs().record_purchase_reference(second_purchase, "B7654321C", "DEF9", "X3", "12/03/2026");
    // Set after the last recording, because a new recording on an invoice puts the state back to
    // non_verifiee. The filter on document_id alone is enough here, since this test records no
    // invoice certificate.
    service->db().execute(
        "UPDATE fiscal_certificates SET verified_state = 'refusee' WHERE document_id = ?",
        second_purchase);
    annex = refs().tva_deduction_annex(2026, 3);
    EXPECT_EQ(annex.justified, 16'000);
    EXPECT_EQ(annex.unjustified, 0);
    EXPECT_EQ(annex.refused, 8'000);
    // The amount at risk is unjustified plus refused, 0 + 8'000. The deductible total still counts
    // all the VAT, 16'000 + 8'000 = 24'000, whatever its status.
    EXPECT_EQ(annex.at_risk(), 8'000);
    EXPECT_EQ(annex.deductible(), 24'000);
    EXPECT_EQ(annex.lines[0].status, domain::fiscal::DeductionStatus::Justifiee);
    EXPECT_EQ(annex.lines[0].def_nid, "DEF9");
    // The NIF recorded with the reference now takes precedence over the free text of the
    // supplier's file.
    EXPECT_EQ(annex.lines[0].supplier_nif, "B7654321C");
    EXPECT_EQ(annex.lines[1].status_label, "Facture refusée par la vérification");
    EXPECT_EQ(audit("facture normalisée fournisseur"),
              (std::vector<std::string>{
                  "FA-778 : NIF B7654321C · NID DEF9 · code X1",
                  fmt::format("écriture {} : NIF B7654321C · NID DEF9 · code X2", second_purchase),
                  fmt::format("écriture {} : NIF B7654321C · NID DEF9 · code X3 (remplace une "
                              "saisie précédente)",
                              second_purchase)}));

    EXPECT_EQ(refusal([&] { refs().remove_purchase_reference(vat_purchase, ""); }),
              "Indiquez la raison du retrait.");
    refs().remove_purchase_reference(vat_purchase, "doublon");
    EXPECT_EQ(refusal([&] { refs().remove_purchase_reference(vat_purchase, "doublon"); }),
              "Aucune facture normalisée de fournisseur rattachée à cette écriture.");
    // Removing the reference does not touch the entry: its VAT stays in the annex and goes back to
    // unjustified.
    EXPECT_EQ(refs().tva_deduction_annex(2026, 3).unjustified, 16'000);
}

// Covers the list of invoices still to be certified in a month, then the comparison of certified
// invoices with what the book holds now.
TEST_F(FiscalReferencesTest, MonthlyControlAndChangesMadeOutsideTheProgram) {
    const std::int64_t second = issue("2026-03-07", 1);
    // An April invoice, which the March list must leave out, as it does the fixture's draft.
    issue("2026-04-02", 1);
    auto numbers = [&] {
        std::vector<std::string> out;
        for (const auto& inv : refs().uncertified_invoices(2026, 3)) out.push_back(inv.number);
        return out;
    };
    EXPECT_EQ(numbers(), (std::vector<std::string>{"FAC-2026-0001", "FAC-2026-0002"}));
    refs().record_invoice_certificate(issued, "DEF01", "C1", "05/03/2026");
    refs().record_invoice_certificate(second, "DEF01", "C2", "07/03/2026");
    EXPECT_TRUE(numbers().empty());
    EXPECT_TRUE(refs().verify_fiscal_references().empty());

    // The quantity changed in the file behind the program's back; the other
    // invoice disappears.
    service->db().execute("UPDATE invoice_lines SET quantity = 3 WHERE invoice_id = ?", issued);
    // The lines go before their invoice so that none is left pointing to a missing one.
    service->db().execute("DELETE FROM invoice_lines WHERE invoice_id = ?", second);
    service->db().execute("DELETE FROM invoices WHERE id = ?", second);
    const auto problems = refs().verify_fiscal_references();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].number, "FAC-2026-0001");
    EXPECT_EQ(problems[0].problem, "facture modifiée depuis l'enregistrement");
    // The invoice row is gone, yet its number is still reported, so it cannot be read from the
    // invoices table at this point.
    EXPECT_EQ(problems[1].number, "FAC-2026-0002");
    EXPECT_EQ(problems[1].problem, "facture disparue");
}

// Each gap is a pair of setting key and French label. The first half compares labels, the second
// keys, and both fix the order of the list.
TEST_F(FiscalReferencesTest, SellerIdentityGapsAndTaxGroups) {
    std::vector<std::string> labels;
    for (const auto& [key, label] : refs().fiscal_identity_gaps()) labels.push_back(label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"raison sociale", "NIF", "RCCM", "Id. Nat.", "adresse"}));
    service->set_company_identity({{"company", "Ma Société SARL"},
                                   {"company_nif", "A1234567B"},
                                   {"company_address", "Av. du Commerce 12, Kinshasa"}});
    labels.clear();
    for (const auto& [key, label] : refs().fiscal_identity_gaps()) labels.push_back(key);
    // The company key stays in the list although a name was just set, so giving this name is not
    // enough to close that gap. The NIF and the address do drop out.
    EXPECT_EQ(labels, (std::vector<std::string>{"company", "company_rccm", "company_idnat"}));

    EXPECT_FALSE(refs().fiscal_tax_group(0.16, "taxable", day("2026-03-01")));
    // No group exists until this row is inserted. Its effective date precedes 1 March 2026, so it
    // applies to the lookups below.
    service->db().execute(
        "INSERT INTO fiscal_tax_groups (country, effective_date, group_code, label, rate)"
        " VALUES ('RDC', '2025-12-01', 'B', 'TVA 16 %', 0.16)");
    EXPECT_EQ(refs().fiscal_tax_group(0.16, "taxable", day("2026-03-01"))->group_code, "B");
    // Rate and date match the row, but the treatment does not: a matching rate alone does not
    // select a group.
    EXPECT_FALSE(refs().fiscal_tax_group(0.16, "export", day("2026-03-01")));
}

// Two cases are told apart: CIV has a regime that is not active, GNQ has none and gives a null
// pointer. Each refuses a recording with its own message.
TEST_F(FiscalReferencesTest, ABookOfAnotherCountryIsLeftAlone) {
    service->config().set("country", "CIV");
    EXPECT_FALSE(refs().fiscal_applies());
    ASSERT_NE(refs().fiscal_regime(), nullptr);
    EXPECT_FALSE(refs().fiscal_regime()->active());
    EXPECT_TRUE(refs().fiscal_identity_gaps().empty());
    EXPECT_TRUE(refs().uncertified_invoices(2026, 3).empty());
    EXPECT_EQ(refusal([&] { refs().record_invoice_certificate(issued, "D", "C", "05/03/2026"); }),
              domain::fiscal::coming_soon(*refs().fiscal_regime()));
    service->config().set("country", "GNQ");
    EXPECT_EQ(refs().fiscal_regime(), nullptr);
    EXPECT_EQ(refusal([&] {
                  refs().record_purchase_reference(vat_purchase, "A1", "D", "C", "10/03/2026");
              }),
              "Le pays de ce livre n'a pas de facture normalisée à enregistrer.");
    EXPECT_EQ(count("SELECT count(*) FROM fiscal_certificates"), 0);
    // The trailing wildcard also takes in the actions for supplier references and removals, so no
    // refused attempt may leave a trace under one of them.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'facture normalisée%'"), 0);
}

// The lecture role may not record, and saisie may record but not remove.
TEST_F(FiscalReferencesTest, RightsComeFirst) {
    service->set_current_user(
        domain::User{.id = domain::UserId(7), .username = "awa", .role = "lecture"});
    EXPECT_NE(refusal([&] { refs().record_invoice_certificate(issued, "D", "C", "05/03/2026"); }),
              "<accepted>");
    service->set_current_user(
        domain::User{.id = domain::UserId(8), .username = "bola", .role = "saisie"});
    refs().record_invoice_certificate(issued, "D", "C", "05/03/2026");
    EXPECT_EQ(refs().invoice_certificate(issued)->created_by, "bola");
    EXPECT_THROW(refs().remove_invoice_certificate(issued, "erreur"), domain::PermissionError);
    // The refused removal must leave the certificate in place.
    EXPECT_TRUE(refs().invoice_certificate(issued));
}

// ---- the fiscal identity of third parties --------------------------------------------

TEST_F(FiscalReferencesTest, TierIdentityIsUpdatedFieldByField) {
    // Fields left out of an update keep their stored value. The second call gives only the RCCM,
    // and the NIF, customer type and VAT flag of the first remain. Surrounding whitespace is
    // trimmed from the NIF.
    Tiers tiers(*service);
    tiers.update_tier_identity(
        client, {.nif = " A1234567B\t", .customer_type = "assujetti_tva", .vat_registered = true});
    const domain::Tier t = tiers.update_tier_identity(client, {.rccm = "CD/KIN/RCCM/14-B-1234"});
    EXPECT_EQ(t.nif, "A1234567B");
    EXPECT_EQ(t.rccm, "CD/KIN/RCCM/14-B-1234");
    EXPECT_EQ(t.customer_type, "assujetti_tva");
    EXPECT_TRUE(t.vat_registered);
    // Overlong free text is cut, not refused: 200 characters become 120.
    EXPECT_EQ(tiers.update_tier_identity(client, {.tax_id = std::string(200, 'x')}).tax_id.size(),
              120u);
    // Index 1 is the second update, the one that added the RCCM. The line shows the whole identity
    // after the change, with a dash for the Id. Nat. not yet given.
    EXPECT_EQ(audit("identité fiscale du tiers")[1],
              client +
                  " : NIF A1234567B · RCCM CD/KIN/RCCM/14-B-1234 · Id. Nat. — · "
                  "assujetti_tva · TVA oui");
    EXPECT_EQ(refusal([&] { tiers.update_tier_identity("4119999", {.nif = "X"}); }),
              "Tiers 4119999 introuvable.");
    EXPECT_EQ(refusal([&] { tiers.update_tier_identity(client, {.customer_type = "banque"}); }),
              "Type de client « banque » inconnu.");
}

// The argument of split_tax_ids chooses between proposing (false) and writing (true). Text with no
// recognised identifier and tiers whose NIF is already filled are passed over.
TEST_F(FiscalReferencesTest, FreeTextIdentifiersAreSplitOnRequest) {
    Tiers tiers(*service);
    tiers.add_tier({.kind = "client", .name = "Sans forme", .tax_id = "Contribuable ordinaire"});
    const std::string both = tiers
                                 .add_tier({.kind = "client",
                                            .name = "Deux champs",
                                            .tax_id = "NIF : X; RCCM : CD/KIN/RCCM/14-B-1234"})
                                 .code;
    tiers.add_tier(
        {.kind = "client", .name = "Déjà réparti", .tax_id = "A7654321Z", .nif = "A7654321Z"});

    const auto proposals = tiers.split_tax_ids(false);
    ASSERT_EQ(proposals.size(), 2u);  // the supplier and "Deux champs"
    EXPECT_EQ(proposals[0].code, supplier);
    // The spaces inside the free text "A 1234567 B" are removed in the proposed NIF.
    EXPECT_EQ(proposals[0].nif, "A1234567B");
    EXPECT_EQ(proposals[1].rccm, "CD/KIN/RCCM/14-B-1234");
    EXPECT_TRUE(tiers.get_tier(both)->nif.empty());  // a proposal changes nothing
    EXPECT_TRUE(audit("identité fiscale des tiers").empty());

    tiers.split_tax_ids(true);
    // The label in front decides here: X follows "NIF :" and is taken as it is, whatever its
    // shape.
    EXPECT_EQ(tiers.get_tier(both)->nif, "X");
    EXPECT_EQ(tiers.get_tier(supplier)->nif, "A1234567B");
    EXPECT_EQ(tiers.get_tier(supplier)->tax_id, "A 1234567 B");  // the free text is kept
    EXPECT_EQ(audit("identité fiscale des tiers"),
              std::vector<std::string>{"2 tiers répartis depuis l'ancien champ libre"});
    // A second run finds nothing left to split and adds no audit line, so it can be repeated.
    EXPECT_TRUE(tiers.split_tax_ids(true).empty());
    EXPECT_EQ(audit("identité fiscale des tiers").size(), 1u);
}

}  // namespace
}  // namespace ledrino::service
