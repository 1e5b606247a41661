/*
 * Runs the asset register against a real book: assets are added, depreciated by year, disposed of,
 * restored and deleted, and the outcome is read back as entry lines, table contents and messages.
 * The steps build on one another. A yearly posting leaves rows in dotations that point to its
 * entry, a disposal adds what is still missing before it takes the asset out, and an undo removes
 * the disposal's entries again. State passes between these steps through the book alone, since the
 * fixture makes a fresh Assets on every call. Refusals are largely compared by their exact text,
 * often with row counts to show that nothing was written.
 */
#include "service/assets.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/errors.hpp"
#include "service/entry_deletion.hpp"
#include "service/integrity.hpp"
#include "service/ledrino_service.hpp"
#include "service/year_end.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace assets = domain::assets;
using testing::day;
using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;

class AssetsTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // The book is opened in the constructor, so it is ready before a test body runs. A test that
    // needs another front end calls open again.
    AssetsTest() { open(); }

    // The trailing underscore is needed because register is a reserved word in C++. The object is
    // built anew on each call, so a result cannot come from something an earlier call left in it.
    Assets register_() { return Assets(*service); }

    // Residual value and expense account keep the defaults of Asset, and the remaining defaults
    // describe a straight-line asset on 245 with its depreciation on 2845. An asset on another
    // account must name both accounts, as the desks on 244 and 2844 do.
    assets::Asset add(const std::string& name, std::int64_t cost, int years, const char* acquired,
                      std::string_view method = assets::LINEAIRE,
                      const std::string& account = "245", const std::string& amort = "2845") {
        assets::Asset a;
        a.name = name;
        a.category_account = account;
        a.amort_account = amort;
        a.acquisition_date = day(acquired);
        a.cost = cost;
        a.duration_years = years;
        a.method = std::string(method);
        return register_().add_asset(a);
    }

    // A query without a value gives -1, which no COUNT can return, so it cannot pass for an
    // expected zero.
    std::int64_t count(const std::string& sql) {
        return service->db().query_value<std::int64_t>(sql).value_or(-1);
    }

    // Takes the id of a stored entry and keeps the lines in the order of the record. Comparing the
    // result therefore fixes the order and the labels of the lines as well as their accounts and
    // amounts.
    Rows lines_of(std::int64_t entry_id) {
        Rows rows;
        const auto record = service->repo().entry_record(entry_id);
        for (const auto& l : record->lines)
            rows.emplace_back(l.account, l.label, l.debit, l.credit);
        return rows;
    }

    // Every row of the tables a disposal touches, as text.
    std::string snapshot() {
        // Nullable columns go through COALESCE because in SQL joining text with NULL gives NULL,
        // which would lose the whole row. Chain hashes are included, so a rewritten chain shows up
        // too. Accounts whose totals are zero on both sides are left out: a total that went up and
        // came back to zero then compares equal to one that was not there before. The audit log is
        // not part of the text, as an undo adds a line to it.
        std::string text;
        for (const char* sql :
             {"SELECT id || '|' || name || '|' || COALESCE(disposal_date, 'null') || '|' || "
              "COALESCE(disposal_price, 'null') FROM assets ORDER BY id",
              "SELECT asset_id || '|' || year || '|' || amount || '|' || COALESCE(entry_id, "
              "'null') "
              "FROM dotations ORDER BY asset_id, year",
              "SELECT id || '|' || entry_number || '|' || COALESCE(reference, '') || '|' || "
              "COALESCE(chain_hash, '') FROM entries ORDER BY id",
              "SELECT entry_id || '|' || account_code || '|' || debit || '|' || credit FROM "
              "entry_lines ORDER BY id",
              "SELECT account_code || '|' || debit || '|' || credit FROM account_totals WHERE "
              "debit <> 0 OR credit <> 0 "
              "ORDER BY "
              "account_code"}) {
            data::Statement st = service->db().prepare(sql);
            while (st.step()) text += st.get_text(0) + "\n";
            // The separator marks where one table ends, so a row cannot move from one query to the
            // next unnoticed.
            text += "--\n";
        }
        return text;
    }

    // Returns the message of a domain error, or an empty string when the action went through, so
    // an unexpected success fails the comparison with the expected text. Other exceptions are not
    // caught here and fail the test.
    std::string refusal(auto&& action) {
        try {
            action();
        } catch (const domain::Error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(AssetsTest, AddRefusesBadAssetsAndWritesNothing) {
    // Starts from an asset that would be accepted and applies one change last, so a refusal can be
    // put down to that single field.
    const auto with = [&](auto change) {
        assets::Asset a;
        a.name = "Ordinateur";
        a.category_account = "244";
        a.acquisition_date = day("2025-02-01");
        a.cost = 150'000;
        a.duration_years = 3;
        change(a);
        return refusal([&] { register_().add_asset(a); });
    };
    // Counted before the refused attempts and compared after them, whatever the opening of the
    // book has already logged.
    const std::int64_t audit = count("SELECT COUNT(*) FROM audit_log");
    EXPECT_EQ(with([](assets::Asset& a) { a.category_account = "2999"; }),
              "Compte d'immobilisation « 2999 » inexistant dans le plan comptable.");
    EXPECT_EQ(with([](assets::Asset& a) { a.category_account = "2845"; }),
              "Le compte « 2845 » n'est pas un compte d'immobilisation (classe 2, hors 28).");
    EXPECT_EQ(with([](assets::Asset& a) { a.category_account = "601"; }),
              "Le compte « 601 » n'est pas un compte d'immobilisation (classe 2, hors 28).");
    EXPECT_EQ(with([](assets::Asset& a) { a.amort_account = "2899"; }),
              "Compte d'amortissements « 2899 » inexistant dans le plan comptable.");
    // 245 exists and belongs to class 2, so it passes as an asset account but not as a
    // depreciation account, which has to start with 28.
    EXPECT_EQ(with([](assets::Asset& a) { a.amort_account = "245"; }),
              "Le compte « 245 » n'est pas un compte d'amortissements (28…).");
    EXPECT_EQ(with([](assets::Asset& a) { a.dotation_account = "6999"; }),
              "Compte de dotation « 6999 » inexistant dans le plan comptable.");
    EXPECT_EQ(with([](assets::Asset& a) { a.cost = -5; }),
              "Le coût d'acquisition doit être positif.");
    EXPECT_EQ(with([](assets::Asset& a) { a.residual = -5; }),
              "La valeur résiduelle ne peut pas être négative.");
    EXPECT_EQ(with([](assets::Asset& a) { a.duration_years = -1; }),
              "La durée d'amortissement ne peut pas être négative.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audit);

    // The spaces around the name are there on purpose: the stored name is expected without them.
    const assets::Asset added =
        add(" Ordinateur ", 150'000, 3, "2025-02-01", assets::DEGRESSIF, "244", "2844");
    ASSERT_TRUE(added.id);
    const auto stored = register_().get_asset(*added.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Ordinateur");
    EXPECT_EQ(stored->dotation_account, "681");
    EXPECT_EQ(stored->method, "degressif");
    EXPECT_EQ(register_().asset_schedule(*added.id), stored->schedule());
    // An unknown id gives an empty schedule here, while disposal and deletion refuse one with a
    // message.
    EXPECT_TRUE(register_().asset_schedule(domain::AssetId(999)).empty());
    // One line for the one accepted asset; the refused attempts above left none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'ajout immobilisation'"), 1);
}

TEST_F(AssetsTest, ReaderCannotChangeTheRegister) {
    // Added before the book is reopened for the reader, who could not add it. The later calls need
    // a real id, so that the role is what stops them and not a missing asset.
    const assets::Asset truck = add("Camion", 1'200'000, 4, "2025-01-01");
    open(FrontEnd::Desktop);
    service->set_current_user(
        domain::User{.id = {}, .username = "lea", .display_name = {}, .role = "lecture"});
    EXPECT_THROW(add("Chaise", 10'000, 2, "2025-01-01"), domain::PermissionError);
    EXPECT_THROW(register_().post_dotations(2025), domain::PermissionError);
    EXPECT_THROW(register_().cede_asset(*truck.id, day("2025-06-30"), 0), domain::PermissionError);
    EXPECT_THROW(register_().delete_asset(*truck.id), domain::PermissionError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
}

TEST_F(AssetsTest, YearlyDepreciationIsOneEntryRememberedPerAsset) {
    const auto truck = add("Camion", 1'200'000, 4, "2025-01-01");  // 300 000 a year
    // The plan counts months from July: 240 000 over 4 years is 60 000 a year, and 6/12 of that is
    // 30 000. With the truck's 300 000 this makes the 330 000 planned for 2025.
    const auto desk = add("Bureau", 240'000, 4, "2025-07-01", assets::LINEAIRE, "244", "2844");
    add("Terrain", 5'000'000, 0, "2025-01-01", assets::LINEAIRE, "221", "282");  // no plan
    EXPECT_EQ(register_().dotation_planned(2025), 330'000);

    const std::int64_t id = register_().post_dotations(2025);
    const std::string d = "Dotations aux amortissements 2025";
    // The expense is one debit for the sum, followed by one credit for each depreciation account.
    // The land has no duration and so adds neither a line here nor a row in dotations.
    EXPECT_EQ(lines_of(id),
              (Rows{{"681", d, 330'000, 0}, {"2845", d, 0, 300'000}, {"2844", d, 0, 30'000}}));
    const auto entry = service->repo().entry_record(id);
    EXPECT_EQ(entry->reference, "AMORT-2025");
    EXPECT_EQ(entry->date, "2025-12-31");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations WHERE year = 2025 AND entry_id = " +
                    std::to_string(id)),
              2);
    // The rows in dotations mark the year as done for both assets, so nothing is left to plan.
    EXPECT_EQ(register_().dotation_planned(2025), 0);

    // Posting the same year again takes only what was added since.
    EXPECT_EQ(refusal([&] { register_().post_dotations(2025); }),
              "Aucune dotation à comptabiliser pour 2025.");
    // 12 000 over 2 years gives 6 000, and the second entry carries this amount alone because the
    // truck and the desk already have their row for 2025.
    add("Chaise", 12'000, 2, "2025-01-01", assets::LINEAIRE, "244", "2844");
    const std::int64_t second = register_().post_dotations(2025);
    EXPECT_EQ(lines_of(second), (Rows{{"681", d, 6'000, 0}, {"2844", d, 0, 6'000}}));

    // 2026 has not been posted, yet the table counts its depreciation: 300 000 for each of two
    // years on the truck, and 30 000 plus 60 000 on the desk. The figures follow the plan up to
    // the year asked for.
    const auto table = register_().immobilisations_table(2026);
    ASSERT_EQ(table.size(), 4U);
    EXPECT_EQ(std::tie(table[0].asset.name, table[0].cumul, table[0].vnc),
              std::make_tuple(std::string("Camion"), std::int64_t{600'000}, std::int64_t{600'000}));
    EXPECT_EQ(table[3].asset.name, "Bureau");
    EXPECT_EQ(table[3].vnc, 240'000 - 90'000);
    (void)truck;
    (void)desk;
}

TEST_F(AssetsTest, DepreciationIntoAClosedYearIsRefusedWithNothingWritten) {
    add("Camion", 1'200'000, 4, "2025-01-01");
    post("2025-03-01", "BQ", "601", "521", 50'000, "Achat");
    YearEnd(*service).close_exercice(2025);
    // Both counts are taken after the closing, so what the closing itself writes is not mistaken
    // for a trace of the refused posting.
    const std::int64_t entries = count("SELECT COUNT(*) FROM entries");
    const std::int64_t audit = count("SELECT COUNT(*) FROM audit_log");
    EXPECT_EQ(refusal([&] { register_().post_dotations(2025); }),
              "L'exercice 2025 est clôturé : rouvrez-le pour y enregistrer une écriture.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audit);
    // The refused posting must not mark the year as done: the full 300 000 is still planned.
    EXPECT_EQ(register_().dotation_planned(2025), 300'000);

    // A disposal into the closed year is refused the same way.
    const auto truck = register_().assets().front();
    EXPECT_EQ(refusal([&] { register_().cede_asset(*truck.id, day("2025-06-30"), 100); }),
              "L'exercice 2025 est clôturé : rouvrez-le pour y enregistrer une écriture.");
    EXPECT_FALSE(register_().get_asset(*truck.id)->is_disposed());
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), entries);
}

TEST_F(AssetsTest, DisposalPostsComplementRemovalAndPrice) {
    const auto truck = add("Camion", 1'200'000, 4, "2023-01-01");  // 300 000 a year
    register_().post_dotations(2023);
    register_().post_dotations(2024);

    // A preview works out the same figures as the disposal but posts nothing, as the count of
    // CESSION entries shows. Two posted years make 600 000, and January to March 2025 adds 3/12 of
    // 300 000. The net value is 1 200 000 - 675 000 = 525 000, and the price of 700 000 leaves a
    // gain of 175 000.
    const CessionPreview preview = register_().cession_preview(*truck.id, "2025-03-20", 700'000);
    EXPECT_EQ(preview.figures.cumul_posted, 600'000);
    EXPECT_EQ(preview.figures.complement, 75'000);  // 3/12 of 2025
    EXPECT_EQ(preview.figures.vnc, 525'000);
    EXPECT_EQ(preview.figures.plus_value, 175'000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries WHERE reference LIKE 'CESSION-%'"), 0);

    const CessionResult r = register_().cede_asset(*truck.id, "2025-03-20", 700'000, "5211");
    ASSERT_TRUE(r.dotation_entry_id && r.sortie_entry_id && r.prix_entry_id);
    EXPECT_EQ(lines_of(*r.dotation_entry_id), (Rows{{"681", "Dotation au prorata", 75'000, 0},
                                                    {"2845", "Dotation au prorata", 0, 75'000}}));
    // The removal balances by itself: 675 000 of depreciation and 525 000 of net value are debited
    // against the cost of 1 200 000. The price is a separate entry, so the gain is the difference
    // between 822 and 812 and has no line of its own.
    EXPECT_EQ(lines_of(*r.sortie_entry_id),
              (Rows{{"2845", "Reprise des amortissements", 675'000, 0},
                    {"812", "Valeur comptable cédée", 525'000, 0},
                    {"245", "Sortie de l'immobilisation", 0, 1'200'000}}));
    EXPECT_EQ(lines_of(*r.prix_entry_id), (Rows{{"5211", "Prix de cession", 700'000, 0},
                                                {"822", "Prix de cession", 0, 700'000}}));
    // 2845 is back to zero: everything posted on it is taken out.
    EXPECT_EQ(count("SELECT SUM(credit) - SUM(debit) FROM entry_lines WHERE account_code = '2845'"),
              0);
    // The complement is also remembered in dotations for 2025, tied to the disposal's own entry.
    // This is what lets an undo tell it from a yearly posting.
    EXPECT_EQ(count("SELECT amount FROM dotations WHERE year = 2025 AND entry_id = " +
                    std::to_string(*r.dotation_entry_id)),
              75'000);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM audit_log WHERE action = 'cession immobilisation' AND detail = "
              "'Camion le 2025-03-20 — VNC 525000, prix 700000, plus-value 175000'"),
        1);

    // The register: a net book value of 0 from the disposal year, the posted cumul.
    const auto in_2024 = register_().immobilisations_table(2024).front();
    EXPECT_EQ(std::tie(in_2024.cumul, in_2024.vnc),
              std::make_tuple(std::int64_t{600'000}, std::int64_t{600'000}));
    // From the disposal year on the figures stay put. 2027 shows the same 675 000 as 2025,
    // although the plan would have run to the end of 2026.
    for (const int year : {2025, 2027}) {
        const auto row = register_().immobilisations_table(year).front();
        EXPECT_EQ(std::tie(row.cost, row.cumul, row.vnc),
                  std::make_tuple(std::int64_t{1'200'000}, std::int64_t{675'000}, std::int64_t{0}));
    }
    EXPECT_EQ(refusal([&] { register_().cession_preview(*truck.id, "2025-04-01", 1); }),
              "« Camion » a déjà été cédée le 20/03/2025.");
    EXPECT_EQ(refusal([&] { register_().delete_asset(*truck.id); }),
              "« Camion » a été cédée : annulez d'abord la cession avant de la supprimer.");
}

TEST_F(AssetsTest, DisposalRefusals) {
    const auto truck = add("Camion", 1'200'000, 4, "2024-05-01");
    const auto cede = [&](const std::string& date, std::int64_t price, const std::string& account) {
        return refusal([&] { register_().cede_asset(*truck.id, date, price, account); });
    };
    EXPECT_EQ(refusal([&] { register_().cession_preview(domain::AssetId(999), "2025-01-01", 0); }),
              "Immobilisation introuvable.");
    EXPECT_EQ(cede("2025-13-01", 0, "521"),
              "Date de cession invalide : « 2025-13-01 ». Format attendu : AAAA-MM-JJ.");
    // One day before the acquisition date, the nearest date that has to be refused.
    EXPECT_EQ(cede("2024-04-30", 0, "521"), "La date de cession précède la date d'acquisition.");
    EXPECT_EQ(cede("2025-06-30", -1, "521"), "Le prix de cession ne peut pas être négatif.");
    EXPECT_EQ(cede("2025-06-30", 10, "5999"), "Compte de contrepartie « 5999 » inexistant.");
    EXPECT_EQ(cede("2025-06-30", 10, "601"),
              "Le compte « 601 » ne peut pas recevoir le prix de cession (trésorerie classe 5 "
              "ou tiers classe 4).");
    // The account is deleted straight from the database, after the other cases have run with 822
    // still in the chart.
    service->db().execute("DELETE FROM accounts WHERE code = '822'");
    EXPECT_EQ(cede("2025-06-30", 10, "521"),
              "Compte de cession « 822 » absent du plan comptable : appliquez le plan Standard à "
              "jour avant de céder.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 0);
    EXPECT_FALSE(register_().get_asset(*truck.id)->is_disposed());
}

TEST_F(AssetsTest, ScrappingAfterThePostedYearHasNoComplementNorPrice) {
    const auto truck = add("Camion", 1'200'000, 4, "2024-01-01");
    register_().post_dotations(2024);
    register_().post_dotations(2025);
    // The yearly entry for 2025 already holds the full 300 000, so no complement is due for a
    // disposal in October. The cumul stays at 600 000, and with a price of 0 the whole net value
    // of 600 000 is the loss.
    const CessionResult r = register_().cede_asset(*truck.id, day("2025-10-15"), 0);
    EXPECT_FALSE(r.dotation_entry_id);
    EXPECT_FALSE(r.prix_entry_id);
    EXPECT_EQ(r.figures.cumul, 600'000);
    EXPECT_EQ(r.figures.plus_value, -600'000);
    EXPECT_EQ(lines_of(*r.sortie_entry_id),
              (Rows{{"2845", "Reprise des amortissements", 600'000, 0},
                    {"812", "Valeur comptable cédée", 600'000, 0},
                    {"245", "Sortie de l'immobilisation", 0, 1'200'000}}));

    // Undoing it keeps 2025's depreciation posted: the yearly entry carried it.
    const CessionUndoPreview p = register_().cession_undo_preview(*truck.id);
    // The row for 2025 belongs to the yearly entry and must outlive the undo; dropping it would
    // make the year due a second time.
    EXPECT_FALSE(p.dotation_to_drop);
    EXPECT_EQ(p.entry_ids, std::vector<std::int64_t>{*r.sortie_entry_id});
    register_().undo_cession(*truck.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations WHERE year = 2025 AND entry_id IS NOT NULL"),
              1);
    EXPECT_EQ(register_().dotation_planned(2025), 0);
}

TEST_F(AssetsTest, UndoRestoresExactlyThePreviousState) {
    const auto truck = add("Camion", 1'200'000, 4, "2023-01-01");
    add("Bureau", 240'000, 4, "2023-01-01", assets::LINEAIRE, "244", "2844");
    register_().post_dotations(2023);
    register_().post_dotations(2024);
    // Taken after the yearly postings and just before the disposal, so the later comparison covers
    // exactly what the disposal and its undo changed.
    const std::string before = snapshot();
    const std::int64_t planned = register_().dotation_planned(2025);

    const CessionResult r = register_().cede_asset(*truck.id, "2025-03-20", 700'000);
    EXPECT_EQ(register_().dotation_planned(2025), 60'000);  // the desk alone
    const CessionUndoPreview p = register_().cession_undo_preview(*truck.id);
    // The preview lists the entries in the order they were posted: complement, removal, price.
    EXPECT_EQ(p.entry_ids, (std::vector<std::int64_t>{*r.dotation_entry_id, *r.sortie_entry_id,
                                                      *r.prix_entry_id}));
    EXPECT_EQ(p.year, 2025);
    EXPECT_FALSE(p.closed);
    // Unlike a year covered by a yearly posting, 2025 was depreciated by the disposal itself, so
    // its row goes away with the undo.
    EXPECT_TRUE(p.dotation_to_drop);

    const CessionUndoResult undone = register_().undo_cession(*truck.id);
    EXPECT_EQ(undone.deleted_entries, 3);
    EXPECT_EQ(undone.name, "Camion");
    // Equal text means that entry numbers, chain hashes and account totals are back as well as the
    // asset, not merely that the three entries are gone.
    EXPECT_EQ(snapshot(), before);
    // With the truck back, 2025 is due again for both assets: 300 000 and 60 000.
    EXPECT_EQ(register_().dotation_planned(2025), planned);  // 2025 to post again
    EXPECT_TRUE(service->repo().verify_chain().ok);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'annulation cession' AND "
                    "detail = 'Camion — 3 écriture(s) supprimée(s)'"),
              1);
    EXPECT_EQ(refusal([&] { register_().undo_cession(*truck.id); }),
              "« Camion » n'a pas été cédée.");
}

TEST_F(AssetsTest, UndoInAClosedYearIsRefused) {
    const auto truck = add("Camion", 1'200'000, 4, "2025-01-01");
    // The disposal has to come before the closing, since a closed year refuses it. The preview
    // still works afterwards and reports the year as closed; the undo itself is refused.
    register_().cede_asset(*truck.id, "2025-06-30", 800'000);
    YearEnd(*service).close_exercice(2025);
    const std::string before = snapshot();
    EXPECT_TRUE(register_().cession_undo_preview(*truck.id).closed);
    EXPECT_EQ(refusal([&] { register_().undo_cession(*truck.id); }),
              "L'exercice 2025 est clôturé : rouvrez-le pour annuler cette cession.");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(AssetsTest, DisposedAssetsStayOutOfLaterYearlyPostings) {
    // Sold in 2026 while 2025 was never posted: posting 2025 afterwards would
    // leave a depreciation on 2845 for an asset no longer in the books.
    const auto truck = add("Camion", 1'200'000, 4, "2025-01-01");
    add("Bureau", 240'000, 4, "2025-01-01", assets::LINEAIRE, "244", "2844");
    // The sale in February 2026 takes the truck out of the plan for 2025 as well, so the 60 000 of
    // the desk is what remains to post.
    register_().cede_asset(*truck.id, "2026-02-28", 900'000);
    EXPECT_EQ(register_().dotation_planned(2025), 60'000);
    const std::int64_t id = register_().post_dotations(2025);
    const std::string d = "Dotations aux amortissements 2025";
    EXPECT_EQ(lines_of(id), (Rows{{"681", d, 60'000, 0}, {"2844", d, 0, 60'000}}));
    EXPECT_EQ(count("SELECT SUM(credit) - SUM(debit) FROM entry_lines WHERE account_code = '2845'"),
              0);
}

TEST_F(AssetsTest, AcquiredAndSoldInOneYearIsProratedOnce) {
    const auto truck = add("Camion", 1'200'000, 5, "2025-04-10");  // 240 000 a year
    const CessionResult r = register_().cede_asset(*truck.id, "2025-09-30", 1'000'000);
    // April to September counts as 6 months, both end months included: 240 000 × 6/12 = 120 000.
    // That leaves 1 080 000, and a price of 1 000 000 gives a loss of 80 000.
    EXPECT_EQ(r.figures.complement, 120'000);  // 6 months, not 9/12 × 6/12
    EXPECT_EQ(r.figures.vnc, 1'080'000);
    EXPECT_EQ(r.figures.plus_value, -80'000);
    EXPECT_EQ(register_().asset_schedule(*truck.id).back().cumul, 120'000);
}

TEST_F(AssetsTest, DeletingTheYearlyEntryMakesTheYearPendingUnlessTheAssetIsSold) {
    const auto truck = add("Camion", 1'200'000, 4, "2025-01-01");
    const std::int64_t first = register_().post_dotations(2025);
    // Deleting the yearly entry takes its dotations rows with it, which is why the year can be
    // planned and posted again.
    EntryDeletion(*service).delete_entry(first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dotations"), 0);
    EXPECT_EQ(register_().dotation_planned(2025), 300'000);

    const std::int64_t again = register_().post_dotations(2025);
    const CessionResult sold = register_().cede_asset(*truck.id, "2026-03-31", 500'000);
    // The disposal of 2026 took out the depreciation posted for 2025, so that entry is locked
    // until the disposal is undone. The disposal's own entries cannot be deleted one by one
    // either, as this would leave a sold asset with part of its entries.
    EXPECT_EQ(refusal([&] { EntryDeletion(*service).delete_entry(again); }),
              "Cette écriture est liée aux dotations d'une immobilisation déjà cédée (Camion) — "
              "annulez d'abord la cession.");
    EXPECT_EQ(refusal([&] { EntryDeletion(*service).delete_entry(*sold.sortie_entry_id); }),
              "Cette écriture est liée à la cession d'une immobilisation — utilisez « Annuler la "
              "cession » (Immobilisations).");
    register_().undo_cession(*truck.id);
    EntryDeletion(*service).delete_entry(again);
    EXPECT_EQ(register_().dotation_planned(2025), 300'000);
}

TEST_F(AssetsTest, UndoingADisposalKeepsAnEarlierYearsSealValid) {
    // The disposal's entries were posted before 2024 was closed: its seal
    // covers them through the chain, and their deletion rewrites that chain.
    post("2024-02-01", "BQ", "245", "521", 1'200'000, "Achat camion");
    const auto truck = add("Camion", 1'200'000, 4, "2024-02-01");
    register_().post_dotations(2024);
    register_().cede_asset(*truck.id, "2025-05-31", 900'000);
    YearEnd(*service).close_exercice(2024);
    // Asserted before the undo, so that a failure of the last check can come from the undo alone.
    // The undo is allowed because the disposal lies in 2025, which is still open.
    ASSERT_TRUE(verify_closure(*service, 2024).ok);
    register_().undo_cession(*truck.id);
    EXPECT_TRUE(service->repo().verify_chain().ok);
    EXPECT_TRUE(verify_closure(*service, 2024).ok);
}

TEST_F(AssetsTest, DeleteAsset) {
    const auto kept = add("Camion", 1'200'000, 4, "2025-01-01");
    register_().post_dotations(2025);
    // Added after the posting for 2025 and acquired in 2026, so it has no posted depreciation and
    // may be deleted.
    const auto later = add("Bureau", 240'000, 4, "2026-01-01", assets::LINEAIRE, "244", "2844");
    EXPECT_EQ(refusal([&] { register_().delete_asset(*kept.id); }),
              "Immobilisation avec dotations comptabilisées : suppression impossible.");
    EXPECT_EQ(refusal([&] { register_().delete_asset(domain::AssetId(999)); }), "Immobilisation introuvable.");
    register_().delete_asset(*later.id);
    EXPECT_FALSE(register_().get_asset(*later.id));
    EXPECT_TRUE(register_().get_asset(*kept.id));
}

}  // namespace
}  // namespace ledrino::service
