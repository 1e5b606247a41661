/*
 * Checks what happens when a user asks to delete a journal entry: either the request is refused
 * with a message naming what holds the entry, or the entry goes and its traces elsewhere are
 * undone. The tests post entries through the fixture, tie them to invoices, payslips, assets or
 * closures with direct SQL, and read the tables back after the call. refusal_of turns a refusal
 * into text that can be compared, so a test can walk through a forced order, such as payment
 * before posting.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/errors.hpp"
#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using testing::make_entry;
using testing::purchase;
using testing::StoreTest;

using domain::ValueError;

// Gives the refusal text, or a marker when nothing was refused; in that case the entry is really
// gone, which later steps of a test would feel. An exception of another type passes through and
// fails the test.
std::string refusal_of(Repository& repo, std::int64_t id) {
    try {
        repo.delete_entry_at_user_request(id);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<deleted>";
}

class EntryDeletionTest : public StoreTest {
protected:
    std::string id_text(std::int64_t id) { return std::to_string(id); }
    bool exists(std::int64_t id) {
        return count("SELECT COUNT(*) FROM entries WHERE id = " + id_text(id)) == 1;
    }
};

TEST_F(EntryDeletionTest, InvoicePaymentIsUnletteredAndTheInvoiceIssuedAgain) {
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('4110001', 'Client A', 'D')");
    const auto sale = post(make_entry(
        "2025-03-01", "VTE", "Facture FAC-2025-0001",
        {{"4110001", 116000, 0}, {"701", 0, 100000}, {"4431", 0, 16000}}, "FAC-2025-0001"));
    // A bystander on the same client account: its letter B must outlive the deletion that clears
    // letter A.
    const auto other =
        post(make_entry("2025-03-02", "VTE", "Autre", {{"4110001", 500, 0}, {"701", 0, 500}}));
    const auto payment =
        post(make_entry("2025-03-25", "BQ", "Règlement FAC-2025-0001",
                        {{"521", 116000, 0}, {"4110001", 0, 116000}}, "FAC-2025-0001"));
    db.execute(
        "INSERT INTO invoices (id, number, kind, client_code, inv_date, status, entry_id) "
        "VALUES (1, 'FAC-2025-0001', 'facture', '4110001', '2025-03-01', 'payee', ?)",
        sale);
    db.execute(
        "UPDATE entry_lines SET lettre = 'A' WHERE account_code = '4110001' AND entry_id IN (?, ?)",
        sale, payment);
    db.execute(
        "UPDATE entry_lines SET lettre = 'B' WHERE account_code = '4110001' AND entry_id = ?",
        other);

    // The invoice row points only at the sale's entry; the payment shares with it the reference,
    // the client account and the letter. The sale has the same reference, yet does not count as a
    // payment.
    const auto found = repo.payment_invoice_of(payment).value();
    EXPECT_EQ(found.invoice_id, 1);
    EXPECT_EQ(found.client_account, "4110001");
    EXPECT_EQ(found.status, "payee");
    EXPECT_EQ(found.letters, (std::set<std::string>{"A"}));
    EXPECT_FALSE(repo.payment_invoice_of(sale).has_value());  // journal VTE

    // The invoice's own entry belongs to it.
    EXPECT_EQ(refusal_of(repo, sale),
              "Cette écriture est liée à la facture FAC-2025-0001 : annulez ce document (avoir, "
              "annulation du reçu, etc.) plutôt que de supprimer l'écriture.");

    // Takes the letter off the sale's line as well, since a letter left on one side would claim a
    // match that no longer exists, and puts the invoice back from payee to emise.
    repo.delete_entry_at_user_request(payment);
    EXPECT_FALSE(exists(payment));
    EXPECT_EQ(text("SELECT COALESCE(lettre, '-') FROM entry_lines WHERE entry_id = " +
                   id_text(sale) + " AND account_code = '4110001'"),
              "-");
    EXPECT_EQ(text("SELECT lettre FROM entry_lines WHERE entry_id = " + id_text(other) +
                   " AND account_code = '4110001'"),
              "B");
    EXPECT_EQ(text("SELECT status FROM invoices WHERE id = 1"), "emise");
    // Nobody is signed in, so the audit row is written under the name système.
    EXPECT_EQ(text("SELECT username || '|' || action || '|' || detail FROM audit_log"),
              "système|suppression écriture|n°" + id_text(payment));
    EXPECT_TRUE(repo.verify_chain().ok);
}

// A payslip holds two entries, its posting and its payment, and they come off in the reverse order
// of their making: payee, then comptabilise, then calcule.
TEST_F(EntryDeletionTest, PayslipEntriesComeOffInOrder) {
    db.execute("INSERT INTO employees (id, name) VALUES (1, 'Ana')");
    const auto posting = post(make_entry("2025-03-31", "OD", "Paie mars",
                                         {{"661", 1000, 0}, {"422", 0, 1000}}, "PAIE-2025-03"));
    const auto paid = post(
        make_entry("2025-04-02", "BQ", "Paiement salaire", {{"422", 1000, 0}, {"521", 0, 1000}}));
    db.execute(
        "INSERT INTO payslips (id, employee_id, year, month, base, brut, cnss_sal, ipr, net, "
        "cnss_pat, inpp, onem, status, entry_id, paid_entry_id) "
        "VALUES (1, 1, 2025, 3, 1000, 1000, 0, 0, 1000, 0, 0, 0, 'payee', ?, ?)",
        posting, paid);

    EXPECT_EQ(refusal_of(repo, posting),
              "Cette écriture est liée à un bulletin de paie déjà payé (2025-03) — supprimez "
              "d'abord son paiement.");
    EXPECT_TRUE(exists(posting));

    repo.delete_entry_at_user_request(paid);
    // COALESCE matters here: joining a NULL with || makes the whole string NULL.
    EXPECT_EQ(text("SELECT status || '|' || entry_id || '|' || COALESCE(paid_entry_id, '-') "
                   "FROM payslips"),
              "comptabilise|" + id_text(posting) + "|-");
    repo.delete_entry_at_user_request(posting);
    EXPECT_EQ(text("SELECT status || '|' || COALESCE(entry_id, '-') FROM payslips"), "calcule|-");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// The yearly charge is the cost over its duration: 800000 over 5 years is 160000. Deleting the
// entry also removes its dotations row, so no charge without an entry stays behind; once the asset
// is disposed of, the deletion is refused.
TEST_F(EntryDeletionTest, DepreciationOfAHeldAssetIsForgotten) {
    db.execute(
        "INSERT INTO assets (id, name, category_account, acquisition_date, cost, duration_years, "
        "amort_account) VALUES (1, 'Camion', '245', '2025-01-03', 800000, 5, '2845')");
    const auto dot = post(make_entry("2025-12-31", "OD", "Dotations 2025",
                                     {{"681", 160000, 0}, {"2845", 0, 160000}}, "AMORT-2025"));
    db.execute(
        "INSERT INTO dotations (asset_id, year, amount, entry_id) VALUES (1, 2025, 160000, ?)",
        dot);

    // Once the asset is disposed of, its depreciation is part of the disposal.
    db.execute("UPDATE assets SET disposal_date = '2025-12-31', disposal_price = 0");
    EXPECT_EQ(refusal_of(repo, dot),
              "Cette écriture est liée aux dotations d'une immobilisation déjà cédée (Camion) — "
              "annulez d'abord la cession.");
    db.execute("UPDATE assets SET disposal_date = NULL, disposal_price = NULL");

    repo.delete_entry_at_user_request(dot);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations"), 0);
}

TEST_F(EntryDeletionTest, OwnersNameTheirDocument) {
    // With an empty setup no row is linked: the reference alone names the owner, and the last case
    // has neither, so its entry is free.
    struct Case {
        std::string setup;  // ? is the entry id
        std::string reference;
        std::string phrase;
    };
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('4110001', 'Client A', 'D')");
    const std::vector<Case> cases = {
        {"INSERT INTO invoices (number, client_code, inv_date, entry_id) "
         "VALUES ('FAC-2025-0007', '4110001', '2025-01-01', ?)",
         "", "à la facture FAC-2025-0007"},
        {"INSERT INTO receipts (number, rec_date, entry_id) VALUES ('REC-2025-0001', '2025-01-01', "
         "?)",
         "", "au reçu REC-2025-0001"},
        {"INSERT INTO receipts (number, rec_date, status, void_entry_id) "
         "VALUES ('REC-2025-0002', '2025-01-01', 'annule', ?)",
         "", "au reçu REC-2025-0002"},
        {"INSERT INTO guichet_operations (number, preset_id, op_date, kind, amount_minor, "
         "entry_id) "
         "VALUES ('GCH-2025-0001', (SELECT MIN(id) FROM guichet_presets), '2025-01-01', 'vente', "
         "100, ?)",
         "", "à l'opération de guichet GCH-2025-0001"},
        {"", "CESSION-4",
         "à la cession d'une immobilisation — utilisez « Annuler la cession » (Immobilisations)"},
        {"", "REEVAL-2025",
         "à la réévaluation des devises — utilisez « Annuler la réévaluation » (Clôture)"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto e =
            make_entry("2025-06-01", "OD", "x", {{"571", 100, 0}, {"701", 0, 100}}, c.reference);
        // REEVAL-2025 in journal OD is a reserved reference, which post refuses unless told that
        // the owning feature is calling.
        const auto id = repo.post(e, "post", /*reserved=*/true);
        if (!c.setup.empty()) db.execute(c.setup, id);
        const auto owner = repo.entry_owner(id);
        EXPECT_EQ(owner.value_or(""), c.phrase) << c.setup << c.reference;
        // A free entry would simply be deleted, so there is no refusal to compare.
        if (c.phrase.empty()) continue;
        // A phrase with a dash already says what to do and only gets a full stop; the others get
        // the general advice. Thus CESSION-4 keeps its own instruction, while FAC-2025-0007 is
        // followed by the advice to cancel the document.
        const std::string expected =
            c.phrase.find(" — ") != std::string::npos
                ? "Cette écriture est liée " + c.phrase + "."
                : "Cette écriture est liée " + c.phrase +
                      " : annulez ce document (avoir, annulation du reçu, etc.) plutôt que de "
                      "supprimer l'écriture.";
        EXPECT_EQ(refusal_of(repo, id), expected);
        EXPECT_TRUE(exists(id));
    }
}

TEST_F(EntryDeletionTest, ClosingEntriesNameTheirClosureBeforeTheClosedYear) {
    // Both entries are posted before the closure row exists, because posting into a closed year is
    // refused.
    const auto ordinary = post(purchase("2024-05-01"));
    const auto closing = post(
        make_entry("2024-12-31", "OD", "Clôture", {{"701", 100, 0}, {"131", 0, 100}}, "CLOTURE"));
    db.execute("INSERT INTO closures (year, cloture_entry_id) VALUES (2024, ?)", closing);

    // This entry lies in the closed year too, so two refusals apply; the one naming its closure
    // must win.
    EXPECT_EQ(refusal_of(repo, closing),
              "Cette écriture est liée à la clôture de l'exercice 2024 — réouvrez l'exercice "
              "(Outils → Clôture) pour la défaire.");
    EXPECT_EQ(refusal_of(repo, ordinary),
              "L'exercice 2024 est clôturé : rouvrez-le pour supprimer cette écriture.");
    EXPECT_EQ(refusal_of(repo, 999), "Écriture n°999 introuvable.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);

    // Reopening work deletes inside a closed year on purpose.
    repo.delete_entry(ordinary, /*allow_closed=*/true);
    EXPECT_FALSE(exists(ordinary));
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(EntryDeletionTest, DeletionIsOneUnitOfWork) {
    db.execute("INSERT INTO employees (id, name) VALUES (1, 'Ana')");
    post(purchase("2025-01-01"));
    // Placed between two other entries, so deleting it also forces the hash of the later one to be
    // rebuilt.
    const auto paid = post(
        make_entry("2025-04-02", "BQ", "Paiement salaire", {{"422", 1000, 0}, {"521", 0, 1000}}));
    post(purchase("2025-05-01"));
    db.execute(
        "INSERT INTO payslips (employee_id, year, month, base, brut, cnss_sal, ipr, net, "
        "cnss_pat, inpp, onem, status, paid_entry_id) "
        "VALUES (1, 2025, 3, 1000, 1000, 0, 0, 1000, 0, 0, 0, 'payee', ?)",
        paid);
    // A snapshot of the chain, to show that the failed deletion leaves the hashes as they were.
    const std::string chain_before = text("SELECT group_concat(chain_hash) FROM entries");
    // The last step, the audit row, fails: nothing of the deletion may remain.
    db.exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON audit_log "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    EXPECT_THROW(repo.delete_entry_at_user_request(paid), DatabaseError);
    EXPECT_TRUE(exists(paid));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 6);
    EXPECT_EQ(text("SELECT status FROM payslips"), "payee");
    EXPECT_EQ(text("SELECT group_concat(chain_hash) FROM entries"), chain_before);
    // A transaction left open by the exception would drag later writes into it.
    EXPECT_FALSE(db.in_transaction());

    db.exec("DROP TRIGGER temp.refuse");
    // The same call succeeds once the trigger is gone, so the failure left nothing that blocks a
    // retry.
    repo.delete_entry_at_user_request(paid);
    EXPECT_FALSE(exists(paid));
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(EntryDeletionTest, SignedInUserNeedsTheDeleteRight) {
    const auto id = post(purchase("2025-01-01"));
    // The right to post does not include the right to delete. In the tests above nobody is signed
    // in, and no right is asked.
    repo.set_actor(Actor{"saisie", {"post"}});
    EXPECT_THROW(repo.delete_entry_at_user_request(id), domain::PermissionError);
    EXPECT_TRUE(exists(id));
    repo.set_actor(Actor{"admin", {"post", "delete"}});
    repo.delete_entry_at_user_request(id);
    EXPECT_EQ(text("SELECT username FROM audit_log WHERE action = 'suppression écriture'"),
              "admin");
}

}  // namespace
}  // namespace ledrino::data::test
