/*
 * Pins down what storing an entry does to the book and how stored entries are read back. A post
 * normalises the currency, goes through checks in a fixed order, takes a number from the counter
 * of the entry's year and writes the entry, its lines and, for a signed-in user, an audit row, all
 * as one unit. The tests compare exact messages and then look at the tables, so a refusal must
 * also leave no row and no used number. The later tests build small books whose amounts differ
 * enough to tell which entries a reading included.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/payslip_store.hpp"
#include "data/treasury_store.hpp"
#include "domain/errors.hpp"
#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using testing::day;
using testing::make_entry;
using testing::purchase;
using testing::StoreTest;

using domain::PermissionError;
using domain::UnbalancedEntryError;
using domain::ValueError;

// Error is the type a refusal must have: only it and types derived from it are caught, and any
// other exception fails the test. The marker returned without an exception matches no expected
// message, so a missing refusal shows up as a difference.
template <class Error, class F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

using EntryStoreTest = StoreTest;

// post takes the entry by reference and completes it: afterwards the caller's own object holds the
// id, the number and the cleaned currency.
TEST_F(EntryStoreTest, EmptyCurrencyIsStoredAsTheCentralOne) {
    auto e = purchase("2025-02-03");
    e.currency = "  ";
    const auto id = repo.post(e);
    EXPECT_EQ(e.currency, "CDF");
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.number, "ECR-2025-000001");
    EXPECT_EQ(text("SELECT currency FROM entries"), "CDF");

    auto usd = purchase("2025-02-03");
    usd.currency = " usd";
    usd.rate = 2850;
    repo.post(usd);
    EXPECT_EQ(usd.currency, "USD");
}

// Several cases break two rules at once, and the message tells which check ran first. The second
// one has an unknown account and also 100 against 90: the balance refusal, with amounts shown as
// 1.00 and 0.90, must win.
TEST_F(EntryStoreTest, ChecksComeInOrderAndStoreNothing) {
    db.execute("INSERT INTO closures (year) VALUES (2024)");
    struct Case {
        const char* name;
        domain::JournalEntry entry;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"closed year before balance",
         make_entry("2024-05-02", "OD", "x", {{"601", 100, 0}, {"401", 0, 90}}),
         "L'exercice 2024 est clôturé : rouvrez-le pour y enregistrer une écriture."},
        {"balance before unknown account",
         make_entry("2025-05-02", "OD", "x", {{"999999", 100, 0}, {"401", 0, 90}}),
         "Entry does not balance: debit 1.00 ≠ credit 0.90."},
        {"unknown currency before accounts",
         make_entry("2025-05-02", "OD", "x", {{"999999", 100, 0}, {"401", 0, 100}}, "", "xyz"),
         "Devise inconnue : XYZ. Ajoutez-la avec son taux (Outils → Devises) avant de "
         "comptabiliser une opération dans cette devise."},
        {"unknown account",
         make_entry("2025-05-02", "OD", "x", {{"601", 100, 0}, {"999999", 0, 100}}),
         "Unknown account '999999'."},
        {"revaluation reference, any case",
         make_entry("2025-05-02", "OD", "x", {{"601", 100, 0}, {"401", 0, 100}}, "reeval-2025"),
         "La référence « REEVAL-… » est réservée à la réévaluation des devises : "
         "choisissez-en une autre."},
    };
    for (const auto& c : cases) {
        auto e = c.entry;
        EXPECT_EQ(message_of<ValueError>([&] { repo.post(e); }), c.message) << c.name;
        EXPECT_FALSE(e.id.has_value()) << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 0);
    // A refused entry must not use up a number, or the yearly series would skip one for nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_sequences"), 0);
    // The balance refusal is the domain's own kind.
    auto unbalanced = cases[1].entry;
    // message_of caught this same refusal as a ValueError, so UnbalancedEntryError has to stay
    // derived from it for both checks to hold.
    EXPECT_THROW(repo.post(unbalanced), UnbalancedEntryError);
}

// A reference is reserved only together with its journal: reeval-2025 is refused in OD and
// accepted in BQ, BILAN-INITIAL is refused in AN and accepted in OD. Letter case makes no
// difference to the refusal.
TEST_F(EntryStoreTest, ReservedReferencesNeedTheOwningFeature) {
    const std::string opening =
        "Cette référence est réservée au bilan initial et aux reprises de balance (Clôture → « "
        "Bilan initial & reprise de balance… ») : choisissez-en une autre.";
    const std::string reeval =
        "La référence « REEVAL-… » est réservée à la réévaluation des devises : choisissez-en "
        "une autre.";
    struct Case {
        std::string journal, reference, refusal;  // empty refusal: accepted
    };
    const std::vector<Case> cases = {
        {"OD", "reeval-2025", reeval},
        {"BQ", "reeval-2025", ""},
        {"AN", "BILAN-INITIAL", opening},
        {"AN", "bilan-initial", opening},
        {"AN", "REPRISE-2025-01-01", opening},
        {"OD", "bal-521-2025-01-01", opening},
        {"AN", "A-NOUVEAU", ""},
        {"OD", "BILAN-INITIAL", ""},
        {"AN", "BAL-521", ""},
        {"OD", "CLOTURE", ""},
    };
    for (const auto& c : cases) {
        auto e = make_entry("2025-01-01", c.journal, "x", {{"521", 500, 0}, {"101", 0, 500}},
                            c.reference);
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(repo.post(e)) << c.journal << " " << c.reference;
        } else {
            EXPECT_EQ(message_of<ValueError>([&] { repo.post(e); }), c.refusal)
                << c.journal << " " << c.reference;
            // The owning feature may post it.
            EXPECT_NO_THROW(repo.post(e, domain::Permission::Post, /*reserved=*/true))
                << c.reference;
        }
    }
}

// The counter does not step back when the last entry is deleted: 3 is gone, yet the next number is
// 4. The year comes from the entry date, not from the order of posting, so an entry of 2024 posted
// later starts its own series at 1.
TEST_F(EntryStoreTest, NumbersAreNeverReusedAndFollowTheEntryYear) {
    post(purchase("2025-01-10"));
    post(purchase("2025-01-11"));
    const auto third = post(purchase("2025-01-12"));
    EXPECT_EQ(text("SELECT entry_number FROM entries WHERE id = " + std::to_string(third)),
              "ECR-2025-000003");
    repo.delete_entry(third);

    auto next = purchase("2025-01-13");
    repo.post(next);
    EXPECT_EQ(next.number, "ECR-2025-000004");

    auto older = purchase("2024-12-31");
    repo.post(older);
    EXPECT_EQ(older.number, "ECR-2024-000001");
    auto again = purchase("2025-06-01");
    repo.post(again);
    EXPECT_EQ(again.number, "ECR-2025-000005");
    EXPECT_EQ(count("SELECT last FROM entry_sequences WHERE year = 2025"), 5);
    EXPECT_EQ(count("SELECT last FROM entry_sequences WHERE year = 2024"), 1);
}

TEST_F(EntryStoreTest, NumberingSurvivesALostCounter) {
    post(purchase("2025-01-10"));
    post(purchase("2025-01-11"));
    // A counter lowered outside the application: the stored numbers still win.
    db.execute("DELETE FROM entry_sequences");
    auto e = purchase("2025-01-12");
    repo.post(e);
    EXPECT_EQ(e.number, "ECR-2025-000003");
    // Beyond six digits text order is not number order: a collision makes the
    // store look for the true maximum.
    db.execute("UPDATE entries SET entry_number = 'ECR-2025-1000000' WHERE id = 1");
    // As text 999999 sorts after 1000001, since 9 is greater than 1.
    db.execute("UPDATE entries SET entry_number = 'ECR-2025-999999' WHERE id = 2");
    db.execute("UPDATE entries SET entry_number = 'ECR-2025-1000001' WHERE id = 3");
    // The counter now proposes 999999, which row 2 holds, and one past the greatest text would be
    // 1000000, which row 1 holds. Only the numeric maximum, 1000001, leads to the free number
    // 1000002.
    db.execute("UPDATE entry_sequences SET last = 999998");
    auto big = purchase("2025-01-13");
    repo.post(big);
    EXPECT_EQ(big.number, "ECR-2025-1000002");
}

TEST_F(EntryStoreTest, InactiveAccountOnlyForSystemPostings) {
    db.execute("UPDATE accounts SET active = 0 WHERE code = '601'");
    auto e = purchase("2025-03-01");
    EXPECT_EQ(message_of<ValueError>([&] { repo.post(e); }),
              "Le compte 601 est désactivé : réactivez-le (Plan comptable) ou choisissez un autre "
              "compte.");
    // The same entry goes through as a system posting, and the single stored row shows that the
    // refused attempt left nothing.
    EXPECT_NO_THROW(repo.post(e, domain::Permission::Post, false, /*system=*/true));
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 1);
}

TEST_F(EntryStoreTest, SignedInUserNeedsThePermissionAndIsAudited) {
    // lea holds Guichet but not Post. The permission checked is the one the caller names, Post by
    // default, so the same entry is refused first and accepted once the call asks for Guichet.
    repo.set_actor(Actor{"lea", {domain::Permission::Guichet}});
    auto e = make_entry("2025-03-01", "CAI", "Vente guichet", {{"571", 2000, 0}, {"701", 0, 2000}});
    EXPECT_EQ(message_of<PermissionError>([&] { repo.post(e); }),
              "Rôle en lecture seule : enregistrement non autorisé.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);

    const auto id = repo.post(e, domain::Permission::Guichet);
    EXPECT_EQ(text("SELECT created_by FROM entries"), "lea");
    EXPECT_EQ(text("SELECT created_at FROM entries"), "2025-03-01T10:20:30");
    EXPECT_EQ(text("SELECT username || '|' || action || '|' || detail FROM audit_log"),
              "lea|écriture|CAI · Vente guichet (n°" + std::to_string(id) + ")");

    // A replayed write keeps its author and its own recording time.
    repo.set_author_override("marc");
    auto queued = purchase("2025-03-02");
    queued.created_at = "2025-02-28T08:00:00";
    // The override takes the place of the signed-in name in created_by, although lea is still the
    // actor.
    const auto qid = repo.post(queued, domain::Permission::Guichet);
    EXPECT_EQ(text("SELECT created_by || ' ' || created_at FROM entries WHERE id = " +
                   std::to_string(qid)),
              "marc 2025-02-28T08:00:00");

    // Nobody signed in: no check, no audit row, no author.
    repo.set_author_override(std::nullopt);
    repo.set_actor(std::nullopt);
    const auto cli = post(purchase("2025-03-03"));
    EXPECT_EQ(text("SELECT COALESCE(created_by, '<null>') FROM entries WHERE id = " +
                   std::to_string(cli)),
              "<null>");
    // Two rows for the two posts stored while lea was signed in; the refused one and the last one
    // add none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
}

TEST_F(EntryStoreTest, AFailedWriteLeavesNothing) {
    // The trigger lets the first line in and aborts on the one labelled boom, so the write fails
    // halfway and there is something to undo.
    db.exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON entry_lines WHEN NEW.label = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    post(purchase("2025-01-01"));
    auto e = make_entry("2025-01-02", "OD", "x", {{"601", 100, 0}, {"401", 0, 100, "boom"}});
    EXPECT_THROW(repo.post(e), DatabaseError);
    EXPECT_FALSE(e.id.has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_lines"), 2);
    // The counter went back with the rest: the failed entry's number is free again.
    EXPECT_EQ(count("SELECT last FROM entry_sequences WHERE year = 2025"), 1);
    EXPECT_FALSE(db.in_transaction());

    // Inside a caller's transaction the posting is a savepoint: the caller decides.
    {
        // The inner post succeeds on its own, yet its entry goes when the outer transaction rolls
        // back, so post must not commit a transaction it did not open.
        Transaction outer(db);
        post(purchase("2025-01-03"));
        outer.rollback();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(EntryStoreTest, UnknownCostCentreIsRefusedInFrench) {
    auto e = purchase("2025-01-01");
    e.cost_center_id = 42;
    EXPECT_EQ(message_of<ValueError>([&] { repo.post(e); }), "Centre de coûts inconnu (n°42).");
    db.execute("INSERT INTO cost_centers (id, code, name) VALUES (42, 'PROD', 'Production')");
    EXPECT_NO_THROW(repo.post(e));
}

// Posted out of date order: the result is b (20 January), d (1 February), then a and c, which
// share 5 March and are ranked by id.
TEST_F(EntryStoreTest, EntriesOfAYearComeByDateThenIdWithTheirLines) {
    const auto a =
        post(make_entry("2025-03-05", "OD", "Trois lignes",
                        {{"622", 300, 0, "loyer"}, {"521", 0, 200}, {"571", 0, 100}}, "P-1"));
    const auto b = post(purchase("2025-01-20"));
    post(purchase("2024-12-31"));
    const auto c = post(purchase("2025-03-05"));
    auto usd =
        make_entry("2025-02-01", "BQ", "USD", {{"521", 285000, 0}, {"701", 0, 285000}}, "", "USD");
    usd.rate = 2850;
    usd.due_date = day("2025-03-01");
    const auto d = repo.post(usd);

    const auto list = repo.entries(2025);
    ASSERT_EQ(list.size(), 4u);
    std::vector<std::int64_t> ids;
    for (const auto& e : list) ids.push_back(*e.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{b, d, a, c}));
    const auto& first = list[2];
    EXPECT_EQ(domain::iso_date(first.entry_date), "2025-03-05");
    EXPECT_EQ(first.reference, "P-1");
    EXPECT_EQ(first.number, "ECR-2025-000001");
    ASSERT_EQ(first.lines.size(), 3u);
    // Lines keep the order in which they were given, not the order of accounts.
    EXPECT_EQ(first.lines[0], domain::EntryLine("622", "loyer", 300, 0));
    EXPECT_EQ(first.lines[2], domain::EntryLine("571", "", 0, 100));
    EXPECT_DOUBLE_EQ(list[1].rate, 2850.0);
    EXPECT_EQ(list[1].currency, "USD");
    EXPECT_EQ(domain::iso_date(*list[1].due_date), "2025-03-01");
    EXPECT_EQ(repo.entries().size(), 5u);
    EXPECT_TRUE(repo.entries(2023).empty());

    auto one = repo.entry(a);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->lines.size(), 3u);
    EXPECT_FALSE(repo.entry(999).has_value());
}

TEST_F(EntryStoreTest, RecordsForScreens) {
    db.execute(
        "INSERT INTO users (username, display_name, password_hash) VALUES ('lea', 'Léa M.', 'x')");
    repo.set_actor(Actor{"lea", {domain::Permission::Post}});
    const auto id = post(make_entry("2025-04-01", "OD", "Loyer",
                                    {{"622", 5000, 0, "avril"}, {"521", 0, 5000}}, "Q-7"));
    repo.set_actor(std::nullopt);

    // The detail gives the stored user name, while the record below resolves it through users to
    // the display name and adds the account names.
    const auto detail = repo.entry_detail(id).value();
    EXPECT_EQ(detail.number, "ECR-2025-000001");
    EXPECT_EQ(detail.date, "2025-04-01");
    EXPECT_EQ(detail.created_by, "lea");
    ASSERT_EQ(detail.lines.size(), 2u);
    EXPECT_EQ(detail.lines[0].label, "avril");
    EXPECT_EQ(detail.lines[1].credit, 5000);

    const auto record = repo.entry_record(id).value();
    EXPECT_EQ(record.created_by_name, "Léa M.");
    EXPECT_EQ(record.amount, 5000);
    EXPECT_EQ(record.lines[0].name, "Locations et charges locatives");
    EXPECT_EQ(record.reference, "Q-7");
    EXPECT_FALSE(record.reversal_of.has_value());
    EXPECT_FALSE(repo.entry_record(id + 1).has_value());

    // A user name without a row in users comes back unchanged, so screens still have something to
    // show.
    EXPECT_EQ(repo.display_name("lea"), "Léa M.");
    EXPECT_EQ(repo.display_name("inconnu"), "inconnu");
    EXPECT_EQ(repo.display_name(""), "");
}

TEST_F(EntryStoreTest, EntryNumbersAreLookedUpInBatches) {
    for (int i = 0; i < 3; ++i) post(purchase("2025-01-0" + std::to_string(i + 1)));
    // Over two batches, with the real ids past the first batch.
    std::vector<std::int64_t> ids;
    // 1000 ids that match nothing, then the three real ones out of order: unknown ids are left out
    // of the result, not returned with empty numbers.
    for (std::int64_t i = 1000; i < 2000; ++i) ids.push_back(i);
    ids.insert(ids.end(), {3, 1, 2});
    const auto numbers = repo.entry_numbers(ids);
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers.at(1), "ECR-2025-000001");
    EXPECT_EQ(numbers.at(3), "ECR-2025-000003");
    EXPECT_TRUE(repo.entry_numbers({}).empty());
}

TEST_F(EntryStoreTest, CountsAndYears) {
    post(purchase("2023-06-01"));
    post(make_entry("2025-01-01", "BQ", "x", {{"521", 10, 0}, {"101", 0, 10}}));
    post(purchase("2024-02-02"));
    post(purchase("2025-07-01"));
    EXPECT_EQ(repo.years(), (std::vector<int>{2025, 2024, 2023}));
    EXPECT_EQ(repo.last_entry_id(), 4);
    EXPECT_EQ(repo.entry_count(), 4);
    EXPECT_EQ(repo.entry_count(2), 2);
    EXPECT_EQ(repo.journal_counts(), (std::map<std::string, std::int64_t>{{"ACH", 3}, {"BQ", 1}}));
    // The argument is the highest id counted: up to id 1 there is one ACH entry, whereas counting
    // the later ids would also bring in BQ.
    EXPECT_EQ(repo.journal_counts(1), (std::map<std::string, std::int64_t>{{"ACH", 1}}));
    // The bound is exclusive: the entry dated 2025-01-01 is counted only once the bound moves to
    // the next day.
    EXPECT_EQ(repo.entries_before("2025-01-01"), 2);
    EXPECT_EQ(repo.entries_before("2025-01-02"), 3);
}

// Four of the special entries put their own amount on 521, namely 1000, 7, 9 and 11, so the
// balance read at the end tells which of them were counted.
TEST_F(EntryStoreTest, OpeningsForeignLinesAndBookBalances) {
    auto bilan = make_entry("2025-01-01", "AN", "Bilan", {{"521", 1000, 0}, {"101", 0, 1000}},
                            "bilan-initial");
    const auto opening = repo.post(bilan, domain::Permission::Post, true);
    auto reprise =
        make_entry("2025-01-02", "AN", "R", {{"571", 50, 0}, {"101", 0, 50}}, "REPRISE-2025-01-02");
    repo.post(reprise, domain::Permission::Post, true);
    post(make_entry("2025-12-31", "AN", "AN", {{"521", 7, 0}, {"101", 0, 7}}, "A-NOUVEAU"));
    post(make_entry("2025-12-31", "OD", "Clôture", {{"521", 9, 0}, {"101", 0, 9}}, "CLOTURE"));
    auto reeval =
        make_entry("2025-12-31", "OD", "Rééval", {{"521", 11, 0}, {"101", 0, 11}}, "REEVAL-2025");
    repo.post(reeval, domain::Permission::Post, true);
    auto usd =
        make_entry("2025-03-01", "BQ", "USD", {{"5211", 285000, 0}, {"701", 0, 285000}}, "", "USD");
    usd.rate = 2850;
    repo.post(usd);
    auto usd2 =
        make_entry("2025-04-01", "BQ", "USD", {{"601", 30000, 0}, {"5211", 0, 30000}}, "", "USD");
    usd2.rate = 2850;
    repo.post(usd2);
    auto later =
        make_entry("2026-01-05", "BQ", "USD", {{"5211", 100, 0}, {"701", 0, 100}}, "", "USD");
    later.rate = 2900;
    repo.post(later);

    // The openings found are the initial balance sheet, despite its lower case, and the takeover;
    // the carry-forward A-NOUVEAU is not among them.
    const auto openings = repo.book_openings();
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0].id, opening);
    EXPECT_EQ(openings[1].reference, "REPRISE-2025-01-02");

    // Lines are summed by account and rate: 5211 has 285000 debit and 30000 credit at 2850. The
    // entry of 2026 lies after the date, and CDF is the currency left out.
    const auto foreign = repo.foreign_lines("2025-12-31", "CDF");
    ASSERT_EQ(foreign.size(), 3u);  // 5211, 601, 701 at 2850
    EXPECT_EQ(foreign[0].account, "5211");
    EXPECT_EQ(foreign[0].debit, 285000);
    EXPECT_EQ(foreign[0].credit, 30000);
    EXPECT_DOUBLE_EQ(foreign[0].rate, 2850.0);

    // 521 gives 1000 and not 1027, so carry-forward, closing and revaluation entries are left out.
    // 5211 is 285000 less 30000 and is not added to 521. An account without lines yields 0, and
    // the repeated 521 gives one key.
    const auto balances = repo.book_balances("2025-12-31", {"521", "5211", "622", "521"});
    EXPECT_EQ(balances,
              (std::map<std::string, std::int64_t>{{"521", 1000}, {"5211", 255000}, {"622", 0}}));
    EXPECT_TRUE(repo.book_balances("2025-12-31", {}).empty());
}

TEST_F(EntryStoreTest, ReversalLinksAndReview) {
    // Dated in the year before its reversal, so that the queries by year below can tell the two
    // entries apart.
    const auto original = post(purchase("2024-11-02"));
    auto mirror = make_entry("2025-01-03", "ACH", "[REVERSAL] Achat fournitures",
                             {{"601", 0, 100000}, {"401", 100000, 0}});
    mirror.reversal_of = original;
    mirror.reversal_reason = "doublon";
    mirror.reversal_origin = "poste-1";
    const auto rid = repo.post(mirror, domain::Permission::Post, false, true);
    post(purchase("2025-02-01"));

    EXPECT_EQ(repo.reversal_of_entry(original), rid);
    EXPECT_FALSE(repo.reversal_of_entry(rid).has_value());
    const std::map<std::int64_t, std::int64_t> link{{original, rid}};
    EXPECT_EQ(repo.reversal_links(), link);
    // A link belongs to a year when either of its two entries does.
    EXPECT_EQ(repo.reversal_links(2024), link);  // reverses an entry of 2024
    EXPECT_EQ(repo.reversal_links(2025), link);  // dated in 2025
    EXPECT_TRUE(repo.reversal_links(2023).empty());

    auto pending = repo.reversals(true);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].original_date, "2024-11-02");
    EXPECT_EQ(pending[0].reversal_reason, "doublon");
    EXPECT_EQ(pending[0].amount, 100000);
    EXPECT_EQ(repo.entry(rid)->reversal_of, original);
    EXPECT_EQ(repo.entry_record(rid)->origin, "poste-1");

    EXPECT_FALSE(repo.mark_reversal_reviewed(original, "admin", "2025-03-01T10:00:00"));
    EXPECT_TRUE(repo.mark_reversal_reviewed(rid, "admin", "2025-03-01T10:00:00"));
    // A review is recorded once: the second reviewer gets false, and reviewed_by stays admin.
    EXPECT_FALSE(repo.mark_reversal_reviewed(rid, "autre", "2025-03-02T10:00:00"));
    EXPECT_TRUE(repo.reversals(true).empty());
    EXPECT_EQ(repo.reversals(false).at(0).reviewed_by, "admin");
    // Review fields lie outside the chain.
    EXPECT_TRUE(repo.verify_chain().ok);
}

TEST_F(EntryStoreTest, TreasuryHelpers) {
    const auto id = post(make_entry("2025-01-01", "AN", "Ouverture",
                                    {{"521", 100, 0}, {"571", 50, 0}, {"101", 0, 150}}, "Ouv"));
    TreasuryStore treasury(db);
    treasury.point_treasury_lines(id);
    EXPECT_EQ(text("SELECT group_concat(account_code || ':' || pointe, ' ') FROM entry_lines"),
              "521:1 571:1 101:0");

    EXPECT_NO_THROW(treasury.require_treasury("571"));
    // 5999 looks like a treasury account by its first digit, but it must also exist; 601 exists
    // and fails on its class.
    EXPECT_EQ(message_of<ValueError>([&] { treasury.require_treasury("5999"); }),
              "Compte de trésorerie « 5999 » introuvable.");
    EXPECT_EQ(message_of<ValueError>([&] { treasury.require_treasury("601"); }),
              "Le compte « 601 » n'est pas un compte de trésorerie (classe 5 : caisse, banque, "
              "mobile money).");
}

TEST_F(EntryStoreTest, PersonnelAccountOfAPayslip) {
    PayslipStore payslips(db);
    db.execute("INSERT INTO employees (id, name) VALUES (1, 'Ana')");
    // Two personnel accounts are credited, so the net decides: 100 matches the line on 421 and not
    // the 900 on 422.
    const auto entry = post(make_entry("2025-03-31", "OD", "Paie",
                                       {{"661", 1000, 0}, {"422", 0, 900}, {"421", 0, 100}}));
    db.execute(
        "INSERT INTO payslips (id, employee_id, year, month, base, brut, cnss_sal, ipr, net, "
        "cnss_pat, inpp, onem, entry_id) VALUES (1, 1, 2025, 3, 1000, 1000, 0, 0, 100, 0, 0, 0, ?)",
        entry);
    EXPECT_EQ(payslips.personnel_due_account(1), "421");  // the line whose credit is the net
    db.execute("UPDATE payslips SET net = 555 WHERE id = 1");
    EXPECT_EQ(payslips.personnel_due_account(1), "422");  // no match: the book's account
    db.execute("INSERT INTO accounts (code, name, side) VALUES ('120', 'Résultat', 'C')");
    // With 120 in the chart and 131 gone, the fallback changes from 422 to 421; no payslip is
    // given, so there is no line to match.
    db.execute("DELETE FROM accounts WHERE code IN ('131')");
    EXPECT_EQ(payslips.personnel_due_account(std::nullopt, 0), "421");  // older numbering
}

}  // namespace
}  // namespace ledrino::data::test
