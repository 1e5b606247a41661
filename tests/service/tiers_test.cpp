/*
 * Checks customer and supplier cards together with the ledger accounts behind them. Creating a
 * tier makes an account and a card under one code, and the balances, lettering and schedule are
 * then worked out from the entry lines on that account. The helpers post balanced entries through
 * the service, while cases that posting would not produce are inserted by SQL. Letters already
 * given and codes already taken decide the next ones, so the order of calls in a test fixes the
 * values it expects.
 */
#include "service/tiers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/ledrino_service.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::day;

// Catches the base domain::Error, so refusals of different types can be compared by message alone.
// A call that goes through gives "(accepté)", which matches no expected text.
std::string refusal(auto&& call) {
    try {
        call();
    } catch (const domain::Error& error) {
        return error.what();
    }
    return "(accepté)";
}

class TiersTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // Opens the book before each test body, so codes start again at 0001 and letters at A.
    void SetUp() override { open(); }

    Tiers tiers() { return Tiers(*service); }
    data::Database& db() { return service->db(); }
    std::int64_t count(const std::string& sql) {
        // A query without a value gives -1, so it cannot pass for an empty table.
        return db().query_value<std::int64_t>(sql).value_or(-1);
    }

    // Leaving out terms passes an empty optional on, which lets the service put in its default of
    // 30 days.
    domain::Tier add(const std::string& kind, const std::string& name,
                     std::optional<std::int64_t> terms = {}) {
        TierInput input{.kind = kind, .name = name};
        input.payment_terms = terms;
        return tiers().add_tier(input);
    }

    // A posted entry: the tier's account against `other`; returns the tier's line id.
    std::int64_t posted(const std::string& date, const std::string& account, std::int64_t dr,
                        std::int64_t cr, const std::string& other = "701") {
        // A debit goes to the sales journal and a credit to the bank one. The second line swaps
        // the two amounts, so the entry balances: 1000 on the debit of the tier meets 1000 on the
        // credit of 701.
        auto entry = testing::make_entry(date, dr ? "VTE" : "BQ", "Opération",
                                         {{account, dr, cr, {}}, {other, cr, dr, {}}});
        const std::int64_t entry_id = service->post(entry);
        // Finds the tier's line by entry and account, so `other` must differ from `account` or the
        // row would be ambiguous. value() throws if no line was written.
        return db()
            .query_value<std::int64_t>(
                "SELECT id FROM entry_lines WHERE entry_id = ? AND account_code = ?", entry_id,
                account)
            .value();
    }

    // Tells a line without a letter, which gives an empty text, from a line that does not exist,
    // which gives "<absent>".
    std::string letter_of(std::int64_t line) {
        return db()
            .query_value<std::string>("SELECT coalesce(lettre, '') FROM entry_lines WHERE id = ?",
                                      line)
            .value_or("<absent>");
    }
};

TEST_F(TiersTest, CreatesAccountAndCardWithCodes) {
    const domain::Tier client = add("client", "  Kasongo SARL  ");
    // The code is the collective account followed by four digits, and clients and suppliers are
    // numbered apart, so the first supplier below is also 0001.
    EXPECT_EQ(client.code, "4110001");
    EXPECT_EQ(client.name, "Kasongo SARL");
    EXPECT_EQ(client.payment_terms, 30);
    EXPECT_EQ(add("fournisseur", "Sodeico", 45).code, "4010001");
    EXPECT_EQ(add("client", "Deuxième").code, "4110002");
    // The account behind the card takes its normal side from the kind: D for a client, C for a
    // supplier.
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE code = '4110001' AND side = 'D'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE code = '4010001' AND side = 'C'"), 1);

    // A chart with 4010009 and a lettered code 401A: the next supplier is 4010010.
    db().execute(
        "INSERT INTO accounts (code, name, side) VALUES ('4010009', 'X', 'C'),"
        " ('401A', 'Y', 'C'), ('401%5', 'Z', 'C')");
    // The next code follows the highest numeric one, 4010009, and does not fill the gap after
    // 4010001. Codes with a letter or a sign are skipped, not read as numbers.
    EXPECT_EQ(add("fournisseur", "Suivant").code, "4010010");

    const std::optional<domain::Tier> read = tiers().get_tier("4010001");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payment_terms, 45);
    EXPECT_EQ(read->kind, domain::TierKind::Fournisseur);
    EXPECT_EQ(tiers().payment_terms_for("4010001"), 45);
    // 701 is an account without a tier card, so there are no terms to return, which is different
    // from terms of 0 days.
    EXPECT_EQ(tiers().payment_terms_for("701"), std::nullopt);

    // One audit entry for each of the four tiers created; the accounts inserted by SQL leave none.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'création tiers'"), 4);
}

// Each input breaks one rule, and the messages are compared in full because the user sees them.
TEST_F(TiersTest, RefusalsWriteNothing) {
    const std::int64_t accounts = count("SELECT count(*) FROM accounts");
    const std::vector<std::pair<TierInput, std::string>> cases = {
        {{.kind = "inconnu", .name = "X"}, "Type de tiers : client | fournisseur"},
        {{.kind = "client", .name = "   "}, "Saisissez un nom."},
        {{.kind = "client", .name = "X", .customer_type = "martien"},
         "Type de client « martien » inconnu."},
        {{.kind = "client", .name = "X", .payment_terms = -3},
         "Délai de paiement invalide : -3 jours. Indiquez un nombre entre 0 et 3650."},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(refusal([&] { tiers().add_tier(input); }), message);
    // Checks run before the first write, so a refusal leaves no account without a card.
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), accounts);
    EXPECT_EQ(count("SELECT count(*) FROM tiers"), 0);
}

TEST_F(TiersTest, DirectoryTermsAndDeletion) {
    const domain::Tier a = add("client", "Alpha");
    const domain::Tier b = add("client", "Beta");
    const domain::Tier s = add("fournisseur", "Sigma");
    posted("2025-01-10", a.code, 1000, 0);
    posted("2025-01-12", a.code, 0, 400, "521");
    // A carry-forward entry repeats history: left out of the balance.
    db().execute(
        "INSERT INTO entries (entry_date, journal_code, description, reference)"
        " VALUES ('2026-01-01', 'AN', 'Report', 'A-NOUVEAU')");
    // The line has no counterpart, which direct SQL allows. Here last_insert_rowid() is the id of
    // the entry inserted just before, so nothing may be inserted between the two statements.
    db().execute(
        "INSERT INTO entry_lines (entry_id, account_code, debit, credit) VALUES"
        " (last_insert_rowid(), ?, 600, 0)",
        a.code);

    const auto all = tiers().directory();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].tier.code, a.code);
    // 1000 - 400 = 600. Counting the carry-forward as well would give 1200.
    EXPECT_EQ(all[0].balance, 600);
    EXPECT_EQ(all[1].balance, 0);
    EXPECT_EQ(all[2].tier.code, s.code);  // by kind, then code
    EXPECT_EQ(tiers().directory(domain::TierKind::Fournisseur).size(), 1U);

    tiers().set_payment_terms(b.code, 60);
    EXPECT_EQ(tiers().get_tier(b.code)->payment_terms, 60);
    tiers().set_payment_terms("701", 10);  // not a tier: nothing happens
    // One entry, for the change on Beta: the call on 701 leaves no trace in the audit log.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'délai de paiement'"), 1);

    // A tier with entry lines has to stay, as deleting it would leave the ledger pointing to
    // nothing. An unknown code gets its own message.
    EXPECT_EQ(refusal([&] { tiers().delete_tier(a.code); }),
              "Ce tiers a des mouvements comptables et ne peut être supprimé.");
    EXPECT_EQ(refusal([&] { tiers().delete_tier("4119999"); }), "Tiers 4119999 introuvable.");
    tiers().delete_tier(b.code);
    EXPECT_FALSE(tiers().get_tier(b.code));
    // Deletion takes the account along with the card, the reverse of creation.
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE code = '" + b.code + "'"), 0);
    // Still referred to by another record: nothing deleted.
    db().execute("INSERT INTO budget_lines (account_code, year, amount) VALUES (?, 2025, 1)",
                 s.code);
    // Sigma has no entry line, so the movement check lets it pass, and it is the budget row that
    // blocks the deletion. The card must still be there afterwards, which shows that nothing was
    // half deleted.
    EXPECT_NE(refusal([&] { tiers().delete_tier(s.code); }).find("encore utilisé"),
              std::string::npos);
    EXPECT_TRUE(tiers().get_tier(s.code));

    const auto accounts = tiers().tiers_accounts("411");
    // Beta's account is gone and Sigma's lies under 401, so Alpha's is what remains under 411. Its
    // balance leaves out the carry-forward too.
    ASSERT_EQ(accounts.size(), 1U);
    EXPECT_EQ(accounts[0].code, a.code);
    EXPECT_EQ(accounts[0].solde(), 600);
}

TEST_F(TiersTest, Lettering) {
    const domain::Tier a = add("client", "Alpha");
    const domain::Tier b = add("client", "Beta");
    const std::int64_t sale = posted("2025-01-10", a.code, 1000, 0);
    const std::int64_t pay600 = posted("2025-01-11", a.code, 0, 600, "521");
    const std::int64_t pay300 = posted("2025-01-12", a.code, 0, 300, "521");
    const std::int64_t pay400 = posted("2025-01-13", a.code, 0, 400, "521");
    const std::int64_t other = posted("2025-01-13", b.code, 0, 400, "521");
    // 1000 against 600 + 300: short by 100.
    const std::vector<std::int64_t> unbalanced{sale, pay600, pay300};
    // Balances at 1000 = 600 + 400, but the last line belongs to Beta, so the refusal has to come
    // from the account check and not from the total.
    const std::vector<std::int64_t> foreign{sale, pay600, other};
    const std::vector<std::int64_t> absent{sale, pay600, 999999};

    EXPECT_EQ(refusal([&] { tiers().lettrer(a.code, unbalanced); }),
              "Le lettrage doit équilibrer (Σdébit = Σcrédit).");
    EXPECT_NE(
        refusal([&] { tiers().lettrer(a.code, foreign); }).find("n'est pas une ligne du compte"),
        std::string::npos);
    EXPECT_EQ(refusal([&] { tiers().lettrer(a.code, absent); }), "Ligne 999999 introuvable.");
    // A refused group leaves no line lettered, including the valid lines named in it.
    EXPECT_EQ(count("SELECT count(*) FROM entry_lines WHERE lettre <> ''"), 0);

    const std::vector<std::int64_t> pair{sale, pay600, pay400};
    // 1000 = 600 + 400: one sale settled by two payments shares a single letter.
    EXPECT_EQ(tiers().lettrer(a.code, pair), "A");
    EXPECT_EQ(letter_of(sale), "A");
    EXPECT_EQ(letter_of(pay400), "A");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'lettrage'"), 1);
    const std::int64_t sale2 = posted("2025-02-01", a.code, 300, 0);
    const std::vector<std::int64_t> second{sale2, pay300};
    // 300 = 300 makes a second group, which takes the next letter in use on this account.
    EXPECT_EQ(tiers().lettrer(a.code, second), "B");

    // Clearing one line of a group leaves the others lettered; the schedule sees it again.
    const std::vector<std::int64_t> one{pay300};
    tiers().delettrer(one);
    EXPECT_EQ(letter_of(pay300), "");
    EXPECT_EQ(letter_of(sale2), "B");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'délettrage'"), 1);

    // After Z comes AA, on this account only.
    db().execute("UPDATE entry_lines SET lettre = 'Z' WHERE id = ?", sale2);
    const std::vector<std::int64_t> third{sale2, pay300};
    // One of the lines already carries Z and is accepted again. The new letter is worked out from
    // the highest in use, Z, and then replaces it.
    EXPECT_EQ(tiers().lettrer(a.code, third), "AA");
    const std::int64_t sale_b = posted("2025-02-01", b.code, 400, 0);
    const std::vector<std::int64_t> on_b{sale_b, other};
    // Each account has its own series: Alpha is at AA while Beta starts at A.
    EXPECT_EQ(tiers().lettrer(b.code, on_b), "A");

    // Open items list every line of the account, lettered or not.
    const auto items = tiers().open_items(a.code);
    // Three payments and two sales on Alpha, listed from the earliest. Beta's two lines are not
    // among them.
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[0].line_id, sale);
    EXPECT_EQ(items[0].lettre, "A");
}

TEST_F(TiersTest, CarryForwardAndRevaluationLinesAreNotLettered) {
    const domain::Tier a = add("client", "Alpha");
    const std::int64_t sale = posted("2025-01-10", a.code, 500, 0);
    // Runs the same check for two kinds of system entry, recognised by their reference.
    for (const auto& [journal, reference] : std::vector<std::pair<std::string, std::string>>{
             {"AN", "A-NOUVEAU"}, {"OD", "REEVAL-2025"}}) {
        db().execute(
            "INSERT INTO entries (entry_date, journal_code, description, reference)"
            " VALUES ('2025-12-31', ?, 'Système', ?)",
            journal, reference);
        // A credit of 500 matches the sale, so the pair would balance and the refusal can come
        // only from the kind of entry.
        db().execute(
            "INSERT INTO entry_lines (entry_id, account_code, debit, credit) VALUES"
            " (last_insert_rowid(), ?, 0, 500)",
            a.code);
        // Read after the second insert, so this is the id of the line and not of the entry.
        const std::int64_t line = db().last_insert_rowid();
        const std::vector<std::int64_t> ids{sale, line};
        EXPECT_NE(refusal([&] { tiers().lettrer(a.code, ids); }).find("ne se lettre pas"),
                  std::string::npos)
            << reference;
        EXPECT_EQ(letter_of(line), "");
    }
    // Both system lines are missing from the open items too, so the user is not offered lines that
    // lettering would refuse.
    EXPECT_EQ(tiers().open_items(a.code).size(), 1U);
}

TEST_F(TiersTest, ScheduleThroughTheService) {
    const domain::Tier a = add("client", "Alpha");
    auto invoice = testing::make_entry("2025-01-10", "VTE", "Facture",
                                       {{a.code, 1000, 0, {}}, {"701", 0, 1000, {}}});
    // The due date is set apart from the entry date, 31 days later, so the checks below can tell
    // which of the two is used.
    invoice.due_date = day("2025-02-10");
    service->post(invoice);
    const auto items = tiers().echeancier(day("2025-02-11"));
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].name, "Alpha");
    // Days are counted towards the due date: negative once it has passed, so -1 is one day late.
    EXPECT_EQ(items[0].days, -1);
    EXPECT_EQ(tiers().overdue_clients(day("2025-02-11")).size(), 1U);
    // On the due date itself the invoice is not yet overdue.
    EXPECT_EQ(tiers().overdue_clients(day("2025-02-10")).size(), 0U);
    // The age runs from the entry date: 21 days to the end of January, 28 in February and 1 in
    // March. From the due date it would be 19.
    EXPECT_EQ(tiers().aged_balance(a.code, day("2025-03-01"))[1].amount, 1000);  // 50 days
}

TEST_F(TiersTest, QueuedCreationRoundTrip) {
    TierInput input{.kind = "fournisseur", .name = "Queued"};
    input.payment_terms = 15;
    // Spaces at both ends and a tab inside, to show that the stored number comes out as "A 1".
    input.nif = " A\t1 ";
    input.vat_registered = true;
    // Writes the input to its queued form and replays it at once. A field forgotten on either side
    // would come back with its default, hence the values chosen here that differ from it.
    const std::string written = replay_add_tier(*service, tier_queue_form(input));
    EXPECT_EQ(written, "tiers 4010001 « Queued »");
    const auto tier = tiers().get_tier("4010001");
    ASSERT_TRUE(tier);
    EXPECT_EQ(tier->payment_terms, 15);
    EXPECT_EQ(tier->nif, "A 1");
    EXPECT_TRUE(tier->vat_registered);
    // Holding the lock (no single-writer mode): submitting creates at once.
    const SubmitTierResult now = tiers().submit_tier({.kind = "client", .name = "Direct"});
    // The result holds either a queued request or a finished tier. Here the tier is present and
    // already has its code.
    EXPECT_FALSE(now.queued);
    ASSERT_TRUE(now.tier);
    EXPECT_EQ(now.tier->code, "4110001");
}

}  // namespace
}  // namespace ledrino::service
