/*
 * Posts entries into a fresh book in a temporary folder, ties them to invoices, payslips,
 * depreciation or closures by plain SQL, then asks EntryDeletion to remove them. A deletion either
 * goes through and puts the owning document back one state, or is refused with a French sentence
 * naming that document. The tests compare these sentences word for word and read the tables
 * afterwards through the fixture's SQL helpers. The service, its database and its repository work
 * on the same book, so the SQL set-up is visible to the deletion at once. Several tests also
 * verify the hash chain over the entries that remain.
 */
#include "service/entry_deletion.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/entry_links.hpp"
#include "data/invoice_store.hpp"
#include "domain/errors.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using domain::ValueError;
using ledrino::testing::make_entry;
using ledrino::testing::purchase;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder, book and
// service, and ids or audit rows never leak from one test to the next.
class EntryDeletionTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration: dir, service, db, repo. options()
    // reads dir, and the two references come from service, so changing that order would use
    // members not yet built.
    EntryDeletionTest() : service(options()), db(service.db()), repo(service.repo()) {}

    // Book and machine folders sit side by side under the temporary folder, so both go by the
    // fixture's own path and not by the settings of the workstation running the tests.
    ServiceOptions options() const {
        ServiceOptions o;
        o.data_dir = dir.path() / "ledrino_data";
        o.machine_dir = dir.path() / "machine";
        o.front_end = FrontEnd::CommandLine;
        return o;
    }

    // Goes straight to the repository, not through the service's own rules. The entry is taken by
    // value, so the caller can pass a temporary and gets back the id alone.
    std::int64_t post(domain::JournalEntry e) { return repo.post(e); }
    // Builds a new EntryDeletion for each call: two deletions in one test share only what the
    // service and the book hold.
    void remove(std::int64_t id) { EntryDeletion(service).delete_entry(id); }
    // The refusal, or "<deleted>".
    std::string refusal_of(std::int64_t id) {
        // This really attempts the deletion, so "<deleted>" means that the entry is gone, not
        // merely that it could go. Only a ValueError becomes text; an exception of an unrelated
        // type leaves the helper and fails the test.
        try {
            remove(id);
        } catch (const ValueError& e) {
            return e.what();
        }
        return "<deleted>";
    }

    std::string id_text(std::int64_t id) { return std::to_string(id); }
    bool exists(std::int64_t id) {
        return count("SELECT COUNT(*) FROM entries WHERE id = " + id_text(id)) == 1;
    }
    std::int64_t count(const std::string& sql) {
        // COUNT(*) is never negative, so -1 cannot be mistaken for a real count when the query
        // gives no value.
        return db.query_value<std::int64_t>(sql).value_or(-1);
    }
    std::string text(const std::string& sql) {
        // The marker keeps a query without a value apart from one that returns an empty text.
        return db.query_value<std::string>(sql).value_or("<null>");
    }
    static domain::User user(const std::string& name, const std::string& role) {
        domain::User u;
        u.username = name;
        u.role = role;
        return u;
    }
    std::int64_t deletions_audited() {
        // The action is matched by its exact French label, accent included; a new wording in the
        // audit log would make this count zero.
        return count("SELECT COUNT(*) FROM audit_log WHERE action = 'suppression écriture'");
    }

    // Declared first so that it outlives the service, whose book lies in this folder.
    ledrino::testing::TempDir dir;
    LedrinoService service;
    data::Database& db;
    data::Repository& repo;
};

// The payment has no row pointing to its id. What ties it to the invoice here is its reference,
// its bank journal, the client account and the shared letter.
TEST_F(EntryDeletionTest, InvoicePaymentIsUnletteredAndTheInvoiceIssuedAgain) {
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('4110001', 'Client A', 'D')");
    const auto sale = post(make_entry(
        "2025-03-01", "VTE", "Facture FAC-2025-0001",
        {{"4110001", 116000, 0}, {"701", 0, 100000}, {"4431", 0, 16000}}, "FAC-2025-0001"));
    // Same client but another letter: it shows that unlettering stops at the letter of the deleted
    // payment.
    const auto other =
        post(make_entry("2025-03-02", "VTE", "Autre", {{"4110001", 500, 0}, {"701", 0, 500}}));
    const auto payment =
        post(make_entry("2025-03-25", "BQ", "Règlement FAC-2025-0001",
                        {{"521", 116000, 0}, {"4110001", 0, 116000}}, "FAC-2025-0001"));
    db.execute(
        "INSERT INTO invoices (id, number, kind, client_code, inv_date, status, entry_id) "
        "VALUES (1, 'FAC-2025-0001', 'facture', '4110001', '2025-03-01', 'payee', ?)",
        sale);
    // Letter A joins 116000 debit on the sale with 116000 credit on the payment, a balanced group
    // that loses its meaning once the payment goes.
    db.execute(
        "UPDATE entry_lines SET lettre = 'A' WHERE account_code = '4110001' AND entry_id IN (?, ?)",
        sale, payment);
    db.execute(
        "UPDATE entry_lines SET lettre = 'B' WHERE account_code = '4110001' AND entry_id = ?",
        other);

    data::InvoiceStore invoices(db);
    // value() throws if no invoice is found, which ends the test before the fields below are read.
    const auto found = invoices.payment_invoice_of(payment).value();
    EXPECT_EQ(found.invoice_id, 1);
    EXPECT_EQ(found.client_account, "4110001");
    EXPECT_EQ(found.status, "payee");
    EXPECT_EQ(found.letters, (std::set<std::string>{"A"}));
    EXPECT_FALSE(invoices.payment_invoice_of(sale).has_value());  // journal VTE

    // The invoice's own entry belongs to it.
    EXPECT_EQ(refusal_of(sale),
              "Cette écriture est liée à la facture FAC-2025-0001 : annulez ce document (avoir, "
              "annulation du reçu, etc.) plutôt que de supprimer l'écriture.");

    remove(payment);
    EXPECT_FALSE(exists(payment));
    // The sale's client line survives but must lose letter A; COALESCE turns the NULL into "-" so
    // that it can be compared.
    EXPECT_EQ(text("SELECT COALESCE(lettre, '-') FROM entry_lines WHERE entry_id = " +
                   id_text(sale) + " AND account_code = '4110001'"),
              "-");
    EXPECT_EQ(text("SELECT lettre FROM entry_lines WHERE entry_id = " + id_text(other) +
                   " AND account_code = '4110001'"),
              "B");
    // With its payment gone the invoice falls back from "payee" to "emise".
    EXPECT_EQ(text("SELECT status FROM invoices WHERE id = 1"), "emise");
    // Nobody is signed in here, so the audit row bears the name "système". The refused attempt on
    // the sale left no row of its own.
    EXPECT_EQ(text("SELECT username || '|' || action || '|' || detail FROM audit_log "
                   "WHERE action = 'suppression écriture'"),
              "système|suppression écriture|n°" + id_text(payment));
    EXPECT_TRUE(repo.verify_chain().ok);
}

// One payslip owns two entries, and they come off in the reverse order of posting: payment first,
// then the payroll entry. Each step moves the status back by one, "payee" to "comptabilise" to
// "calcule".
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

    // The payslip still has a paid_entry_id, so removing the payroll entry now would leave a
    // payment for a salary that was never booked.
    EXPECT_EQ(refusal_of(posting),
              "Cette écriture est liée à un bulletin de paie déjà payé (2025-03) — supprimez "
              "d'abord son paiement.");
    EXPECT_TRUE(exists(posting));

    remove(paid);
    // Only the payment link is cleared; entry_id still points to the payroll entry, which can now
    // be deleted in its turn.
    EXPECT_EQ(text("SELECT status || '|' || entry_id || '|' || COALESCE(paid_entry_id, '-') "
                   "FROM payslips"),
              "comptabilise|" + id_text(posting) + "|-");
    remove(posting);
    EXPECT_EQ(text("SELECT status || '|' || COALESCE(entry_id, '-') FROM payslips"), "calcule|-");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

// The yearly charge is 800000 over 5 years, that is 160000, posted once and recorded in dotations
// with the entry's id.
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
    EXPECT_EQ(refusal_of(dot),
              "Cette écriture est liée aux dotations d'une immobilisation déjà cédée (Camion) — "
              "annulez d'abord la cession.");
    // Taking the disposal away again makes the same entry deletable, so the refusal above came
    // from the disposal and nothing else.
    db.execute("UPDATE assets SET disposal_date = NULL, disposal_price = NULL");

    remove(dot);
    // The dotations row must go with its entry, or the year would still count as depreciated
    // without any posting behind it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations"), 0);
}

// Runs one table of owners through both entry_owner, which gives the phrase, and delete_entry,
// which builds the full refusal around it.
TEST_F(EntryDeletionTest, OwnersNameTheirDocument) {
    // An owner is found either through a row that setup inserts or through the reference alone, so
    // each owned case fills one of the two and leaves the other empty.
    struct Case {
        std::string setup;  // ? is the entry id
        std::string reference;
        std::string phrase;
    };
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('4110001', 'Client A', 'D')");
    // The second receipt is linked by void_entry_id instead of entry_id, so a cancelling entry is
    // protected as well. The last case has neither row nor reference and therefore no owner.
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
        const auto id = repo.post(e, domain::Permission::Post, /*reserved=*/true);
        if (!c.setup.empty()) db.execute(c.setup, id);
        const auto owner = data::entry_owner(db, id);
        // An entry without owner gives nullopt, which value_or turns into the empty phrase of the
        // last case.
        EXPECT_EQ(owner.value_or(""), c.phrase) << c.setup << c.reference;
        if (c.phrase.empty()) continue;
        // A phrase containing a dash already says what to do and only gets a full stop, as with
        // "CESSION-4". The others, such as "à la facture FAC-2025-0007", get the general advice to
        // cancel the document.
        const std::string expected =
            c.phrase.find(" — ") != std::string::npos
                ? "Cette écriture est liée " + c.phrase + "."
                : "Cette écriture est liée " + c.phrase +
                      " : annulez ce document (avoir, annulation du reçu, etc.) plutôt que de "
                      "supprimer l'écriture.";
        EXPECT_EQ(refusal_of(id), expected);
        EXPECT_TRUE(exists(id));
    }
}

// The closing entry is blocked twice, by its closure and by the closed year. The closure must be
// named first, because its message tells the user how to undo it.
TEST_F(EntryDeletionTest, ClosingEntriesNameTheirClosureBeforeTheClosedYear) {
    const auto ordinary = post(purchase("2024-05-01"));
    const auto closing = post(
        make_entry("2024-12-31", "OD", "Clôture", {{"701", 100, 0}, {"131", 0, 100}}, "CLOTURE"));
    // This row is what closes 2024, so it is inserted after both entries of that year are posted.
    db.execute("INSERT INTO closures (year, cloture_entry_id) VALUES (2024, ?)", closing);

    EXPECT_EQ(refusal_of(closing),
              "Cette écriture est liée à la clôture de l'exercice 2024 — réouvrez l'exercice "
              "(Outils → Clôture) pour la défaire.");
    EXPECT_EQ(refusal_of(ordinary),
              "L'exercice 2024 est clôturé : rouvrez-le pour supprimer cette écriture.");
    // An unknown id is a refusal with its own sentence, not a silent success.
    EXPECT_EQ(refusal_of(999), "Écriture n°999 introuvable.");
    // Three refusals so far and no audit row: the log records deletions that happened, not
    // attempts.
    EXPECT_EQ(deletions_audited(), 0);

    // Reopening work deletes inside a closed year on purpose.
    repo.delete_entry(ordinary, /*allow_closed=*/true);
    EXPECT_FALSE(exists(ordinary));
    // The deleted entry was posted first, so the chain has to hold for the closing entry that
    // followed it.
    EXPECT_TRUE(repo.verify_chain().ok);
}

// Makes the last write of a deletion fail and checks that the entry, its lines, the payslip and
// the hashes are all as before.
TEST_F(EntryDeletionTest, DeletionIsOneUnitOfWork) {
    db.execute("INSERT INTO employees (id, name) VALUES (1, 'Ana')");
    post(purchase("2025-01-01"));
    const auto paid = post(
        make_entry("2025-04-02", "BQ", "Paiement salaire", {{"422", 1000, 0}, {"521", 0, 1000}}));
    post(purchase("2025-05-01"));
    db.execute(
        "INSERT INTO payslips (employee_id, year, month, base, brut, cnss_sal, ipr, net, "
        "cnss_pat, inpp, onem, status, paid_entry_id) "
        "VALUES (1, 2025, 3, 1000, 1000, 0, 0, 1000, 0, 0, 0, 'payee', ?)",
        paid);
    // All the hashes in one string: if any of them were rewritten and not rolled back, the
    // comparison further down would show it.
    const std::string chain_before = text("SELECT group_concat(chain_hash) FROM entries");
    // The last step, the audit row, fails: nothing of the deletion may remain.
    db.exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON audit_log "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    // The trigger's failure must come out as a DatabaseError and not be swallowed or reported as
    // success.
    EXPECT_THROW(remove(paid), data::DatabaseError);
    EXPECT_TRUE(exists(paid));
    // The payment has two lines and the two purchases hold the other four.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 6);
    EXPECT_EQ(text("SELECT status FROM payslips"), "payee");
    EXPECT_EQ(text("SELECT group_concat(chain_hash) FROM entries"), chain_before);
    // A transaction left open would swallow the next writes and block the second attempt.
    EXPECT_FALSE(db.in_transaction());

    // The trigger lives in SQLite's temp schema, hence the prefix. The same deletion then
    // succeeds, so the failed one left nothing in its way.
    db.exec("DROP TRIGGER temp.refuse");
    remove(paid);
    EXPECT_FALSE(exists(paid));
    // The payment stood between two purchases, so the chain must verify across the gap it leaves.
    EXPECT_TRUE(repo.verify_chain().ok);
}

// The other tests delete with nobody signed in. Once a user is set, the role decides: "saisie" is
// refused by PermissionError before anything changes, and "admin" may delete.
TEST_F(EntryDeletionTest, SignedInUserNeedsTheDeleteRight) {
    const auto id = post(purchase("2025-01-01"));
    service.set_current_user(user("sam", "saisie"));
    EXPECT_THROW(remove(id), domain::PermissionError);
    EXPECT_TRUE(exists(id));
    service.set_current_user(user("admin", "admin"));
    remove(id);
    // The audit row carries the signed-in name. One user was refused and one succeeded, so a
    // single row is expected.
    EXPECT_EQ(text("SELECT username FROM audit_log WHERE action = 'suppression écriture'"),
              "admin");
}

}  // namespace
}  // namespace ledrino::service
