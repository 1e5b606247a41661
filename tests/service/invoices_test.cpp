/*
 * Runs the life of an invoice through the service layer: saved as a draft, issued with a number
 * and a sales entry, paid or credited, then acknowledged by a receipt. The fixture opens a book,
 * registers two customers and pins the clock, and its helpers build drafts, issue them and read
 * the customer's ledger lines back. Refusals are compared by their French text, since that text is
 * what the caller gets. To show that an operation is one transaction, some tests install a SQLite
 * trigger that aborts a late update, then count entries to see that the earlier writes were
 * undone. Amounts are integers in minor units, so 100000 is 1 000,00.
 */
#include "service/invoices.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/currencies.hpp"
#include "service/entry_deletion.hpp"
#include "service/ledrino_service.hpp"
#include "service/receipts.hpp"
#include "service/tax_tables.hpp"
#include "service/tiers.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using domain::InvoiceKind;
using domain::InvoiceStatus;
using testing::day;

// Turns an expected failure into a string that can be compared. Only domain::Error is caught, so
// an exception of another type escapes and fails the test. The accepted marker is returned when
// nothing was thrown, and EXPECT_NE against it means "refused, whatever the wording".
std::string refusal(auto&& call) {
    try {
        call();
    } catch (const domain::Error& error) {
        return error.what();
    }
    return "(accepté)";
}

// The price is in minor units and the rate is a fraction, 0.16 for 16 %. The defaults give an
// untaxed sale on account 701, which keeps totals easy to follow in tests that are not about VAT.
domain::InvoiceLine line(std::string description, double quantity, std::int64_t price,
                         double rate = 0, std::string account = "701") {
    domain::InvoiceLine l;
    l.description = std::move(description);
    l.quantity = quantity;
    l.unit_price = price;
    l.tva_rate = rate;
    l.account_code = std::move(account);
    return l;
}

class InvoicesTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // The book must be open before the customers can be added. Their codes are generated by the
    // service and kept, because the tests use them as ledger account codes too. The manual clock
    // makes 2026-03-10 "today" for operations called without a date.
    void SetUp() override {
        open();
        client = Tiers(*service).add_tier({.kind = "client", .name = "Kasongo SARL"}).code;
        other = Tiers(*service).add_tier({.kind = "client", .name = "Mbuyi & Fils"}).code;
        service->set_manual_clock(true, "2026-03-10T09:00:00");
    }

    // A new Invoices object is built for each call, so what one step leaves for the next has to
    // pass through the service and its database.
    Invoices invoices() { return Invoices(*service); }
    Receipts receipts() { return Receipts(*service); }
    data::Database& db() { return service->db(); }
    // Falls back to -1 when the query yields no value, so that case cannot be mistaken for a
    // genuine count of zero.
    std::int64_t count(const std::string& sql) {
        return db().query_value<std::int64_t>(sql).value_or(-1);
    }
    std::string text(const std::string& sql) {
        return db().query_value<std::string>(sql).value_or("<null>");
    }

    // Goes through save_invoice, so the returned invoice carries the id that issuing and deleting
    // need. An empty code stands for the first customer.
    domain::Invoice draft(std::vector<domain::InvoiceLine> lines,
                          const std::string& date = "2026-03-05", const std::string& code = {}) {
        domain::Invoice inv;
        inv.client_code = code.empty() ? client : code;
        inv.inv_date = day(date);
        inv.lines = std::move(lines);
        return invoices().save_invoice(inv);
    }
    // An issued invoice of 1 000,00 without VAT.
    domain::Invoice issued_thousand(const std::string& date = "2026-03-05") {
        return invoices().issue_invoice(*draft({line("Marchandises", 1, 100000)}, date).id);
    }
    // The customer account's lines of entries with that reference: "debit/credit/letter".
    std::vector<std::string> customer_lines(const std::string& reference) {
        std::vector<std::string> out;
        // Payments carry the invoice number as their entry reference, so one reference gathers the
        // sale and its payments. Ordering by line id gives the order of writing, and COALESCE
        // shows an unlettered line as an empty last field.
        data::Statement st = db().prepare(
            "SELECT l.debit, l.credit, COALESCE(l.lettre, '') FROM entry_lines l "
            "JOIN entries e ON e.id = l.entry_id WHERE e.reference = ? AND l.account_code = ? "
            "ORDER BY l.id");
        st.bind_all(reference, client);
        while (st.step())
            out.push_back(std::to_string(st.get_int64(0)) + "/" + std::to_string(st.get_int64(1)) +
                          "/" + st.get_text(2));
        return out;
    }

    std::string client;
    std::string other;
};

// Takes one invoice from creation through editing to issue, then checks that each later change is
// refused. The draft of 111 comes to 10 × 1000 + 5000 = 15000 before tax, 2400 of VAT at 16 % and
// 17400 in all.
TEST_F(InvoicesTest, DraftsOnlyAreEditedAndIssuingNumbersAndPosts) {
    // Whatever the caller says, a new invoice is a draft without number.
    domain::Invoice given;
    given.client_code = client;
    given.inv_date = day("2026-03-05");
    given.status = InvoiceStatus::Paid;
    given.number = "FAC-2026-0999";
    given.lines = {line("Ciment", 1.5, 3), line("Sable", 2.5, 1)};
    domain::Invoice saved = invoices().save_invoice(given);
    EXPECT_EQ(saved.status, InvoiceStatus::Draft);
    EXPECT_EQ(saved.number, "");
    EXPECT_EQ(saved.currency, "CDF");
    // Halves go to the even neighbour, line by line. Rounding halves up would give 5 + 3 = 8 here
    // instead of 6.
    EXPECT_EQ(saved.total_ht(), 4 + 2);  // 4.5 → 4 and 2.5 → 2

    saved.lines = {line("Ciment", 10, 1000, 0.16, "701"), line("Pose", 1, 5000, 0.16, "706")};
    // The invoice now has an id, so saving rewrites that draft and replaces its two former lines
    // instead of adding to them.
    saved = invoices().save_invoice(saved);
    ASSERT_EQ(saved.lines.size(), 2u);

    // FAC-2026-0007 is the highest 2026 number; 2025 numbers do not count.
    db().execute(
        "INSERT INTO invoices (number, kind, client_code, inv_date, status) VALUES "
        "('FAC-2026-0007', 'facture', ?1, '2026-01-10', 'emise'),"
        "('FAC-2025-0042', 'facture', ?1, '2025-06-10', 'emise'),"
        "('FAC-2026-0003', 'facture', ?1, '2026-01-03', 'emise')",
        client);
    // Takes the highest number of the invoice's year plus one. The gap from 0004 to 0006 stays
    // open, and 0003 being inserted last makes no difference.
    const domain::Invoice issued = invoices().issue_invoice(*saved.id);
    EXPECT_EQ(issued.number, "FAC-2026-0008");
    EXPECT_EQ(issued.status, InvoiceStatus::Issued);
    ASSERT_TRUE(issued.entry_id);
    const auto entry = service->repo().entry(*issued.entry_id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->journal_code, "VTE");
    EXPECT_EQ(entry->reference, "FAC-2026-0008");
    // One debit for the customer with tax included, one credit for each of the two sales accounts,
    // and a last credit for the VAT of both lines together.
    ASSERT_EQ(entry->lines.size(), 4u);
    EXPECT_EQ(entry->lines[0].account_code(), client);
    EXPECT_EQ(entry->lines[0].debit(), 17400);
    EXPECT_EQ(entry->lines[1].account_code(), "701");
    EXPECT_EQ(entry->lines[2].account_code(), "706");
    EXPECT_EQ(entry->lines[3].credit(), 2400);

    // Read again from the database, to show that the status and the link to the entry were stored
    // and not merely set on the returned object.
    const domain::Invoice stored = *invoices().get_invoice(*saved.id);
    EXPECT_EQ(stored.status, InvoiceStatus::Issued);
    EXPECT_EQ(stored.entry_id, issued.entry_id);

    domain::Invoice edit = stored;
    edit.notes = "changé";
    EXPECT_EQ(refusal([&] { invoices().save_invoice(edit); }),
              "Seuls les brouillons sont modifiables.");
    EXPECT_EQ(refusal([&] { invoices().issue_invoice(*saved.id); }),
              "Cette facture est déjà émise.");
    EXPECT_EQ(refusal([&] { invoices().delete_invoice(*saved.id); }),
              "Seules les factures en brouillon peuvent être supprimées.");
    EXPECT_EQ(refusal([&] { invoices().issue_invoice(9999); }), "Facture introuvable.");
    // The sales entry belongs to the invoice.
    EXPECT_NE(refusal([&] { EntryDeletion(*service).delete_entry(*issued.entry_id); }),
              "(accepté)");

    const domain::Invoice other_draft = draft({line("X", 1, 100)});
    invoices().delete_invoice(*other_draft.id);
    EXPECT_FALSE(invoices().get_invoice(*other_draft.id));
    // The lines must go with their invoice, otherwise orphan rows would remain under the deleted
    // id.
    EXPECT_EQ(count("SELECT count(*) FROM invoice_lines WHERE invoice_id = " +
                    std::to_string(*other_draft.id)),
              0);
}

// Issuing is all or nothing: after a refusal the invoice is still a draft, has no number and has
// left no entry in the books.
TEST_F(InvoicesTest, RefusedIssueLeavesNeitherNumberNorEntry) {
    const std::int64_t entries_before = count("SELECT count(*) FROM entries");
    struct Case {
        std::vector<domain::InvoiceLine> lines;
        std::string message;
    };
    // A message that begins with a parenthesis is a marker, not the expected text: for that case
    // the loop only requires some refusal. The other messages are compared word for word.
    const std::vector<Case> cases{
        {{line("Inconnu", 1, 100, 0, "709999")}, "(refus du compte)"},
        {{}, "Facture sans ligne."},
        {{line("Retour", -1, 100)},
         "Ligne 1 « Retour » : quantité négative. Pour annuler une facture, émettez un avoir."},
    };
    for (const auto& c : cases) {
        // Saving accepts an unknown account, an empty invoice and a negative quantity. These
        // checks belong to issuing, so unfinished work can be kept as a draft.
        const domain::Invoice d = draft(c.lines);
        const std::string why = refusal([&] { invoices().issue_invoice(*d.id); });
        if (c.message.starts_with("("))
            EXPECT_NE(why, "(accepté)");
        else
            EXPECT_EQ(why, c.message);
        const domain::Invoice after = *invoices().get_invoice(*d.id);
        EXPECT_EQ(after.status, InvoiceStatus::Draft);
        EXPECT_EQ(after.number, "");
    }
    // A failure after the entry is written (here the invoice row refuses its
    // new state) takes the entry back with it.
    const domain::Invoice d = draft({line("Bon", 1, 100)});
    // The trigger fires when the status is updated, which forces the failure at the invoice row
    // and not in the checks made beforehand.
    db().execute(
        "CREATE TRIGGER refuse_issue BEFORE UPDATE OF status ON invoices "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_NE(refusal([&] { invoices().issue_invoice(*d.id); }), "(accepté)");
    db().execute("DROP TRIGGER refuse_issue");
    // The reference count was taken at the start of the test, so this covers the refusals of the
    // loop as well as the aborted update.
    EXPECT_EQ(count("SELECT count(*) FROM entries"), entries_before);
    EXPECT_EQ(invoices().get_invoice(*d.id)->number, "");
    // The same draft can be issued once the obstacle is gone, and it gets 0001: none of the failed
    // attempts used up a number.
    EXPECT_EQ(invoices().issue_invoice(*d.id).number, "FAC-2026-0001");
}

// Follows an invoice of 1 000,00 through a payment of 400,00, then the remaining 600,00, then the
// deletion of that second payment. Status, balance and letters have to move together at each step.
TEST_F(InvoicesTest, PartPaymentsThenLetteringAndBackToIssuedWhenThePaymentGoes) {
    const domain::Invoice inv = issued_thousand();
    const std::int64_t first = invoices().pay_invoice(*inv.id, "521", day("2026-03-20"), 40000);
    EXPECT_EQ(service->repo().entry(first)->description,
              "Règlement facture FAC-2026-0001 (acompte)");
    // A part payment lowers the balance but leaves the status alone. The invoice becomes Paid only
    // when nothing is left.
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Issued);
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 60000);

    // 700,00 is more than the 600,00 still due. An overpayment is refused outright and not cut
    // down to the balance.
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id, "521", {}, 70000); }),
              "Le règlement (700.00) dépasse le reste dû sur la facture FAC-2026-0001 (600.00 "
              "CDF).");
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id, "521", {}, 0); }),
              "Le montant encaissé doit être positif.");
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id, "701"); }),
              "Le compte « 701 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
              "mobile money).");
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id, "5999"); }),
              "Compte de trésorerie « 5999 » introuvable.");

    // With no amount given, the payment takes whatever is left, here 60000. It is posted to
    // journal BQ although 571 is the account that cash receipts post to CAI.
    const std::int64_t last = invoices().pay_invoice(*inv.id, "571", day("2026-03-25"));
    EXPECT_EQ(service->repo().entry(last)->description, "Règlement facture FAC-2026-0001");
    EXPECT_EQ(service->repo().entry(last)->journal_code, "BQ");
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Paid);
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 0);
    // The letter is put on the sale and both payments together once they cancel out: 100000 −
    // 40000 − 60000 = 0. Until then the lines stay unlettered.
    EXPECT_EQ(customer_lines("FAC-2026-0001"),
              (std::vector<std::string>{"100000/0/A", "0/40000/A", "0/60000/A"}));
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id); }),
              "Seule une facture émise peut être réglée.");

    // Deleting the last payment: issued again, the letters gone.
    EntryDeletion(*service).delete_entry(last);
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Issued);
    // The letter is also removed from the sale and the first payment, because 100000 against 40000
    // no longer balances.
    EXPECT_EQ(customer_lines("FAC-2026-0001"), (std::vector<std::string>{"100000/0/", "0/40000/"}));
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 60000);
}

// Posting the last payment, lettering the account and marking the invoice paid must succeed or
// fail together. A payment kept without its letters would leave the customer account settled but
// still showing open lines.
TEST_F(InvoicesTest, FinalPaymentIsOneTransactionWithItsLettering) {
    const domain::Invoice inv = issued_thousand();
    const std::int64_t entries = count("SELECT count(*) FROM entries");
    db().execute(
        "CREATE TRIGGER refuse_letters BEFORE UPDATE OF lettre ON entry_lines "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // The trigger rejects the letters, a step that is reached only when a payment settles the
    // invoice, hence the full payment with default arguments.
    EXPECT_NE(refusal([&] { invoices().pay_invoice(*inv.id); }), "(accepté)");
    db().execute("DROP TRIGGER refuse_letters");
    EXPECT_EQ(count("SELECT count(*) FROM entries"), entries);
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Issued);
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 100000);
}

// Paying in two equal halves exposes the rounding: each half of 3.86 USD converts to 550121, and
// twice that is 1100242, one unit short of the 1100243 debited. The closing payment therefore
// takes what is left on the account, not its own conversion.
TEST_F(InvoicesTest, ForeignInvoicePaidInTwoPartsClosesTheCustomerAccountExactly) {
    Currencies(*service).set_rate("USD", 2850.37);
    domain::Invoice d;
    d.client_code = client;
    d.inv_date = day("2026-03-05");
    d.currency = "usd";
    d.rate = 2850.37;
    d.lines = {line("Conseil", 1, 333, 0.16)};  // HT 3.33, TVA 0.53, TTC 3.86 USD
    d = invoices().save_invoice(d);
    // The currency was typed in lower case and is normalised on saving.
    EXPECT_EQ(d.currency, "USD");
    const domain::Invoice inv = invoices().issue_invoice(*d.id);
    // 333 × 2850.37 = 949 173.21 → 949 173; 53 × 2850.37 = 151 069.61 → 151 070.
    EXPECT_EQ(customer_lines(inv.number), (std::vector<std::string>{"1100243/0/"}));

    invoices().pay_invoice(*inv.id, "521", {}, 193);  // 550 121.41 → 550 121
    // The balance is kept in the invoice's currency: 386 − 193 = 193 cents, not francs.
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 193);
    invoices().pay_invoice(*inv.id, "521");  // 550 121 converted, 550 122 left: posts 550 122
    EXPECT_EQ(customer_lines(inv.number),
              (std::vector<std::string>{"1100243/0/A", "0/550121/A", "0/550122/A"}));
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Paid);
}

// Covers credit notes made from an invoice and those typed by hand. In both cases the notes issued
// against an invoice may not exceed its total, and they must concern the same customer.
TEST_F(InvoicesTest, CreditNotesCancelWithinTheInvoiceAndTheSameCustomer) {
    const domain::Invoice inv = issued_thousand();
    // Copies the whole invoice into a credit note and issues it at once. The note takes its number
    // from its own AV series and is dated today, 2026-03-10, not the invoice's 2026-03-05.
    const domain::Invoice note = invoices().create_avoir(*inv.id);
    EXPECT_EQ(note.number, "AV-2026-0001");
    EXPECT_EQ(note.kind, InvoiceKind::Avoir);
    EXPECT_EQ(note.notes, "Avoir sur FAC-2026-0001");
    EXPECT_EQ(domain::iso_date(note.inv_date), "2026-03-10");
    const auto entry = service->repo().entry(*note.entry_id);
    EXPECT_EQ(entry->lines[0].credit(), 100000);
    EXPECT_EQ(entry->lines[0].account_code(), client);
    EXPECT_EQ(invoices().credited_total(*inv.id), 100000);
    EXPECT_EQ(invoices().invoice_balance(*inv.id), 0);
    // Nothing is left to collect, yet the status stays Issued: a credit note cancels the debt
    // without being a payment.
    EXPECT_EQ(invoices().get_invoice(*inv.id)->status, InvoiceStatus::Issued);

    EXPECT_EQ(refusal([&] { invoices().create_avoir(*inv.id); }),
              "La facture FAC-2026-0001 est déjà entièrement avoirée (1,000.00 CDF).");
    EXPECT_EQ(refusal([&] { invoices().create_avoir(*note.id); }),
              "Un avoir se rapporte à une facture, pas à un autre avoir.");
    // The invoice is still Issued, so the refusal comes from its zero balance, with another
    // message than the one given for an invoice already paid.
    EXPECT_EQ(refusal([&] { invoices().pay_invoice(*inv.id); }),
              "La facture FAC-2026-0001 ne présente plus de reste à encaisser (avoirs et "
              "règlements déjà imputés).");
    const domain::Invoice open = draft({line("Y", 1, 100)});
    EXPECT_EQ(refusal([&] { invoices().create_avoir(*open.id); }),
              "Cette facture n'est pas encore émise : modifiez-la plutôt que d'émettre un avoir.");

    // A credit note typed by hand: another customer, then too much.
    const domain::Invoice second = issued_thousand();
    domain::Invoice manual;
    manual.kind = InvoiceKind::Avoir;
    manual.client_code = other;
    manual.inv_date = day("2026-03-06");
    manual.origin_invoice_id = second.id;
    manual.lines = {line("Retour", 1, 30000)};
    // Saving does not compare the customers. The mismatch is found on issue, after which the draft
    // can still be corrected and saved again.
    manual = invoices().save_invoice(manual);
    EXPECT_EQ(refusal([&] { invoices().issue_invoice(*manual.id); }),
              "L'avoir ne porte pas sur le même client que la facture FAC-2026-0002.");
    manual.client_code = client;
    manual = invoices().save_invoice(manual);
    invoices().issue_invoice(*manual.id);
    // Without its id the same object is saved as a new invoice. Keeping the id would mean editing
    // the note just issued, which is refused.
    manual.id.reset();
    manual.lines = {line("Retour", 1, 80000)};
    manual = invoices().save_invoice(manual);
    // The notes add up: 300,00 already issued plus 800,00 makes 1 100,00, above the 1 000,00
    // invoiced.
    EXPECT_EQ(refusal([&] { invoices().issue_invoice(*manual.id); }),
              "Cet avoir dépasse la facture FAC-2026-0002 : 1,100.00 pour un TTC de 1,000.00 CDF "
              "(dont 300.00 déjà avoirés).");
    // create_avoir copies the whole invoice: refused at issue, left as a draft.
    const std::int64_t drafts = count("SELECT count(*) FROM invoices WHERE status = 'brouillon'");
    EXPECT_NE(refusal([&] { invoices().create_avoir(*second.id); }), "(accepté)");
    // The copy is saved before it is issued and is not undone by the refusal, so exactly one more
    // draft remains for the user to correct.
    EXPECT_EQ(count("SELECT count(*) FROM invoices WHERE status = 'brouillon'"), drafts + 1);
    manual.origin_invoice_id = 4242;
    // A missing origin invoice is refused on saving already, unlike the customer and amount
    // checks, which wait until issue.
    EXPECT_EQ(refusal([&] { invoices().save_invoice(manual); }),
              "Facture d'origine n°4242 introuvable.");
}

TEST_F(InvoicesTest, DuplicatesAndListing) {
    const domain::Invoice a = issued_thousand();
    domain::Invoice b = draft({line("Marchandises", 1, 100000)});
    // The draft is stored with the same customer, total and date as the first invoice, yet only
    // the other one is reported: an invoice is not its own duplicate.
    const auto found = invoices().invoice_duplicates(b);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].other.id, *a.id);
    EXPECT_EQ(found[0].reason, "même client, montant et date");
    // From here the draft is changed in memory only. An equal number is enough to match even
    // though the dates now differ; with the number cleared as well, nothing matches.
    b.number = a.number;
    b.inv_date = day("2026-04-01");
    ASSERT_EQ(invoices().invoice_duplicates(b).size(), 1u);
    EXPECT_EQ(invoices().invoice_duplicates(b)[0].reason, "même numéro");
    b.number.clear();
    EXPECT_TRUE(invoices().invoice_duplicates(b).empty());

    draft({line("Plus tard", 2, 500, 0.16)}, "2026-04-02", other);
    const auto all = invoices().invoices();
    ASSERT_EQ(all.size(), 3u);
    // The latest date comes first. The draft's new April date was never saved, so it is still
    // listed under 2026-03-05. The total is 2 × 500 plus 16 %, which makes 1160.
    EXPECT_EQ(all[0].client_name, "Mbuyi & Fils");
    EXPECT_EQ(all[0].total_ttc, 1160);
    EXPECT_EQ(all[1].id, *b.id);  // same date: highest id first
    EXPECT_EQ(invoices().invoices(InvoiceStatus::Issued).size(), 1u);
}

// An invoice is turned into a JSON form, replayed through the service and compared with the
// original, including the VAT nature and the account of each line.
TEST_F(InvoicesTest, QueuedInvoiceIsReplayedAsADraftWithItsNumber) {
    domain::Invoice inv;
    inv.client_code = client;
    inv.inv_date = day("2026-03-05");
    inv.due_date = day("2026-04-04");
    inv.notes = "Livraison « urgente »";
    domain::InvoiceLine l = line("Export", 2, 150, 0);
    l.tva_nature = "export";
    inv.lines = {l, line("Transport", 1, 99, 0.16, "706")};
    const nlohmann::ordered_json form = invoice_queue_form(inv);
    EXPECT_EQ(form["status"], "DRAFT");
    // Only the first 21 characters are compared, the length of "facture " and the number, so the
    // rest of the message is free to change.
    EXPECT_EQ(replay_save_invoice(*service, form).substr(0, 21), "facture FAC-2026-0001");
    const domain::Invoice replayed = invoices().invoices().front().id
                                         ? *invoices().get_invoice(invoices().invoices()[0].id)
                                         : domain::Invoice{};
    EXPECT_EQ(replayed.status, InvoiceStatus::Draft);
    // A draft saved in the ordinary way has no number. A replayed one gets its number at once,
    // while remaining a draft that can still be edited.
    EXPECT_EQ(replayed.number, "FAC-2026-0001");
    EXPECT_EQ(replayed.notes, inv.notes);
    EXPECT_EQ(replayed.due_date, inv.due_date);
    ASSERT_EQ(replayed.lines.size(), 2u);
    EXPECT_EQ(replayed.lines[0].tva_nature, "export");
    EXPECT_EQ(replayed.lines[1].account_code, "706");
    EXPECT_EQ(replayed.total_ttc(), inv.total_ttc());
    // Issuing keeps the number given at replay.
    EXPECT_EQ(invoices().issue_invoice(*replayed.id).number, "FAC-2026-0001");
    // Replaying the same form again creates another invoice with the next number: the form itself
    // does not prevent a second copy.
    EXPECT_EQ(replay_save_invoice(*service, form).substr(0, 21), "facture FAC-2026-0002");
}

// ---------------------------------------------------------------------------
// Receipts

class ReceiptsTest : public InvoicesTest {};

TEST_F(ReceiptsTest, CashReceiptPostsOnTheTreasuryWithItsVatSplit) {
    const domain::Receipt cash = receipts().create_cash_receipt({.payer = " Client comptoir ",
                                                                 .amount_minor = 1'160'000,
                                                                 .account = "571",
                                                                 .counterpart = "701",
                                                                 .tva_rate = 0.16});
    EXPECT_EQ(cash.number, "REC-2026-0001");
    // Spaces around the payer's name are trimmed before it is stored and used in the entry label.
    EXPECT_EQ(cash.payer, "Client comptoir");
    EXPECT_EQ(cash.tva_minor, 160'000);
    EXPECT_EQ(domain::iso_date(cash.rec_date), "2026-03-10");
    const auto entry = service->repo().entry(*cash.entry_id);
    // The journal follows the treasury account: CAI for 571 here, BQ for 521 in the next receipt.
    EXPECT_EQ(entry->journal_code, "CAI");
    EXPECT_EQ(entry->reference, "REC-2026-0001");
    ASSERT_EQ(entry->lines.size(), 3u);
    EXPECT_EQ(entry->lines[0],
              domain::EntryLine("571", "Encaissement Client comptoir", 1'160'000, 0));
    EXPECT_EQ(entry->lines[1].credit(), 1'000'000);
    EXPECT_EQ(entry->lines[2], domain::EntryLine("4431", "TVA collectée", 0, 160'000));

    const domain::Receipt bank = receipts().create_cash_receipt({.payer = "X",
                                                                 .amount_minor = 1'160'000,
                                                                 .account = "521",
                                                                 .counterpart = "701",
                                                                 .tva_rate = 0.16,
                                                                 .date = day("2025-12-31")});
    // The year in the number comes from the receipt's date, and each year has its own sequence, so
    // this one starts at 0001 while 2026 continues with 0002.
    EXPECT_EQ(bank.number, "REC-2025-0001");
    EXPECT_EQ(service->repo().entry(*bank.entry_id)->journal_code, "BQ");

    Currencies(*service).set_rate("USD", 2850);
    const domain::Receipt usd = receipts().create_cash_receipt({.payer = "Y",
                                                                .amount_minor = 10'000,
                                                                .account = "521",
                                                                .counterpart = "701",
                                                                .currency = "USD",
                                                                .tva_rate = 0.16});
    EXPECT_EQ(usd.tva_minor, 1379);  // 100 USD: HT 86.21, TVA 13.79
    const auto converted = service->repo().entry(*usd.entry_id);
    // The split is made again on the converted total: 10 000 × 2850 = 28 500 000, divided by 1.16
    // gives 24 568 966 and leaves 3 931 034. Converting the dollar split instead would give 24 569
    // 850 and 3 930 150.
    EXPECT_EQ(converted->lines[1].credit(), 24'568'966);
    EXPECT_EQ(converted->lines[2].credit(), 3'931'034);
    EXPECT_EQ(usd.number, "REC-2026-0002");

    // The checks, in order.
    struct Case {
        CashReceiptInput input;
        std::string message;
    };
    // The first three inputs are wrong in more than one field, so the message tells which check
    // comes first: amount, then treasury account, then counterpart.
    const std::vector<Case> cases{
        {{.payer = "Z", .amount_minor = 0, .account = "nope", .counterpart = "nope"},
         "Le montant du reçu doit être positif."},
        {{.payer = "Z", .amount_minor = 5, .account = "5999", .counterpart = "nope"},
         "Compte de trésorerie « 5999 » introuvable."},
        {{.payer = "Z", .amount_minor = 5, .account = "701", .counterpart = "nope"},
         "Le compte « 701 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, mobile "
         "money) : un reçu de caisse encaisse sur la trésorerie."},
        {{.payer = "Z", .amount_minor = 5, .account = "571", .counterpart = "7999"},
         "Compte de contrepartie « 7999 » introuvable."},
        {{.payer = "Z", .amount_minor = 5, .account = "571", .counterpart = "571"},
         "La contrepartie doit différer du compte de trésorerie."},
        {{.payer = "Z",
          .amount_minor = 5,
          .account = "571",
          .counterpart = "701",
          .currency = "ZZZ"},
         "Devise inconnue : ZZZ. Ajoutez-la avec son taux (Outils → Devises) avant de "
         "comptabiliser une opération dans cette devise."},
    };
    const std::int64_t stored = count("SELECT count(*) FROM receipts");
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { receipts().create_cash_receipt(c.input); }), c.message);
    // A refused input must leave no receipt row behind.
    EXPECT_EQ(count("SELECT count(*) FROM receipts"), stored);
}

// A receipt is undone by a reversing entry, not by deletion. Neither the original entry nor the
// reversal can be deleted on its own, as that would leave the receipt disagreeing with the books.
TEST_F(ReceiptsTest, CancellingReversesOnceAndTheEntriesBelongToTheReceipt) {
    const domain::Receipt cash = receipts().create_cash_receipt({.payer = "A",
                                                                 .amount_minor = 1'160'000,
                                                                 .account = "571",
                                                                 .counterpart = "701",
                                                                 .tva_rate = 0.16});
    EXPECT_NE(refusal([&] { EntryDeletion(*service).delete_entry(*cash.entry_id); }), "(accepté)");
    const domain::Receipt cancelled = receipts().void_receipt(*cash.id);
    EXPECT_TRUE(cancelled.is_void());
    ASSERT_TRUE(cancelled.void_entry_id);
    const auto reversal = service->repo().entry(*cancelled.void_entry_id);
    EXPECT_EQ(reversal->description, "Annulation reçu REC-2026-0001");
    EXPECT_EQ(reversal->journal_code, "CAI");
    ASSERT_EQ(reversal->lines.size(), 3u);
    // The reversal keeps the order of the lines, swaps debit and credit, and replaces each label
    // with the cancellation text.
    EXPECT_EQ(reversal->lines[0],
              domain::EntryLine("571", "Annulation reçu REC-2026-0001", 0, 1'160'000));
    EXPECT_EQ(reversal->lines[2].debit(), 160'000);
    EXPECT_EQ(refusal([&] { receipts().void_receipt(*cash.id); }),
              "Le reçu REC-2026-0001 est déjà annulé.");
    EXPECT_EQ(refusal([&] { receipts().void_receipt(999); }), "Reçu introuvable.");
    EXPECT_NE(refusal([&] { EntryDeletion(*service).delete_entry(*cancelled.void_entry_id); }),
              "(accepté)");
    // Cancelled receipts stay listed and keep their number.
    const domain::Receipt next = receipts().create_cash_receipt(
        {.payer = "B", .amount_minor = 100, .account = "571", .counterpart = "701"});
    EXPECT_EQ(next.number, "REC-2026-0002");
    EXPECT_EQ(receipts().receipts().size(), 2u);
    // The newest receipt is listed first. The cancelled one still counts, so its number is not
    // given out again.
    EXPECT_EQ(receipts().receipts()[0].number, "REC-2026-0002");

    // A failure after the reversal is written takes it back.
    const std::int64_t entries = count("SELECT count(*) FROM entries");
    db().execute(
        "CREATE TRIGGER refuse_void BEFORE UPDATE OF status ON receipts "
        "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    // The trigger blocks the change of status, so the reversal must be undone too; otherwise the
    // books would cancel a receipt that is still valid.
    EXPECT_NE(refusal([&] { receipts().void_receipt(*next.id); }), "(accepté)");
    EXPECT_EQ(count("SELECT count(*) FROM entries"), entries);
}

// A quittance acknowledges a payment already in the books, so it creates no entry of its own and
// can be issued only once the invoice is paid.
TEST_F(ReceiptsTest, AcknowledgementOfAPaidInvoiceOnceWithTheInvoiceYear) {
    const domain::Invoice inv = issued_thousand("2025-11-20");
    EXPECT_EQ(inv.number, "FAC-2025-0001");
    EXPECT_EQ(refusal([&] { receipts().issue_quittance(*inv.id); }),
              "La quittance ne s'émet que pour une facture réglée.");
    EXPECT_EQ(refusal([&] { receipts().issue_quittance(4242); }), "Facture introuvable.");
    const std::int64_t payment = invoices().pay_invoice(*inv.id, "521", day("2026-01-15"));
    const domain::Receipt q = receipts().issue_quittance(*inv.id, "Virement");
    // The number takes the invoice's year, 2025, although the payment and the date of the
    // quittance itself both fall in 2026.
    EXPECT_EQ(q.number, "REC-2025-0001");
    EXPECT_EQ(domain::iso_date(q.rec_date), "2026-03-10");
    EXPECT_EQ(q.title(), "QUITTANCE DE PAIEMENT");
    EXPECT_EQ(q.payer, "Kasongo SARL");
    EXPECT_EQ(q.amount_minor, 100000);
    EXPECT_EQ(q.motif, "Règlement de la facture FAC-2025-0001");
    // Points to the payment's entry. Posting another would count the same money twice.
    EXPECT_EQ(q.entry_id, payment);
    const std::int64_t entries = count("SELECT count(*) FROM entries");
    // Asking again returns the valid quittance already issued, so repeating the request is
    // harmless.
    EXPECT_EQ(receipts().issue_quittance(*inv.id).id, q.id);
    EXPECT_EQ(count("SELECT count(*) FROM receipts"), 1);
    // Cancelled: only marked, and a new one may be issued.
    const domain::Receipt cancelled = receipts().void_receipt(*q.id);
    // With no entry of its own there is nothing to reverse, and the payment stays in the books.
    EXPECT_FALSE(cancelled.void_entry_id);
    EXPECT_EQ(count("SELECT count(*) FROM entries"), entries);
    // The cancelled quittance no longer blocks a new one, but its number stays taken, so the next
    // is 0002.
    EXPECT_EQ(receipts().issue_quittance(*inv.id).number, "REC-2025-0002");
    EXPECT_EQ(receipts().receipt_amount_words(0), "Zéro franc congolais");
}

// The rate depends on the date asked for, not on the latest version entered. The new rate applies
// from its first day: 30 June still gives 16 % and 1 July gives 18 %.
TEST_F(InvoicesTest, ProposedVatRateIsTheRateInForceOnTheInvoiceDate) {
    EXPECT_DOUBLE_EQ(invoices().proposed_tva_rate(day("2026-03-01")), 0.16);
    ASSERT_TRUE(TaxTables(*service).add_tax_version("tva", "2026-07-01", {{"rate", 0.18}}, "test"));
    EXPECT_DOUBLE_EQ(invoices().proposed_tva_rate(day("2026-06-30")), 0.16);
    EXPECT_DOUBLE_EQ(invoices().proposed_tva_rate(day("2026-07-01")), 0.18);
    EXPECT_DOUBLE_EQ(invoices().proposed_tva_rate(), 0.16);  // today, 2026-03-10
}

}  // namespace
}  // namespace ledrino::service
