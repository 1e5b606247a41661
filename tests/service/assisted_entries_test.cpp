/*
 * Checks the helpers that build entries for the user: operation templates, recurring templates,
 * and the warnings about doubtful entries. A template turns form values into a balanced entry,
 * taking the VAT rate and the currency rate from the book; the caller then posts it. A recurring
 * template is saved once with its lines and posted later under a date. The warnings compare an
 * entry, or a whole year, with what the book already holds, so the order in which entries are
 * posted matters in those tests.
 */
#include "service/assisted_entries.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/recurring_store.hpp"
#include "domain/errors.hpp"
#include "service/currencies.hpp"
#include "service/tax_tables.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::day;

class AssistedEntriesTest : public ::testing::Test, public testing::ServiceBook {
protected:
    // The dollar rate is stored up front because templates built in USD without an explicit rate
    // look it up in the book.
    void SetUp() override {
        open();
        Currencies(*service).set_rate("USD", 2850);
    }
    AssistedEntries assisted() { return AssistedEntries(*service); }
};

// The form's defaults for every field, with the amount given.
domain::TemplateParams defaults(const domain::OperationTemplate& t, const std::string& amount) {
    // Date and reference are set by hand, the rest comes from the template's own field list, so a
    // new template is covered without a change here. Amount fields all receive the same text.
    domain::TemplateParams params{{"entry_date", "2025-03-10"}, {"reference", "P-1"}};
    for (const auto& f : t.fields)
        params[std::string(f.name)] =
            f.kind == domain::FieldKind::Amount ? amount : std::string(f.default_value);
    return params;
}

TEST_F(AssistedEntriesTest, EveryTemplateWithAndWithoutVatInBothCurrenciesBalancesAndPosts) {
    for (const auto& t : assisted().templates()) {
        // Two templates carry VAT. The tva parameter is set for the others too and must leave them
        // with two lines.
        const bool has_vat = t.key == "vente" || t.key == "achat";
        for (const std::string tva : {"1", "0"}) {
            for (const std::string currency : {"CDF", "USD"}) {
                SCOPED_TRACE(std::string(t.key) + " tva=" + tva + " " + currency);
                domain::TemplateParams params = defaults(t, "10.03");
                params["tva"] = tva;
                domain::JournalEntry e = assisted().build_from_template(t.key, params, currency);
                const bool usd = currency == "USD";
                // The amount in central minor units, rounded once: 10.03 × 2850 = 28 585.50.
                const std::int64_t amount = usd ? 2858550 : 1003;
                // VAT is taken on the converted amount: 16 % of 2858550 is 457368 exactly. Taking
                // it in dollars first would give 1.60 × 2850 = 4560.00, a different figure. In
                // CDF, 16 % of 1003 is 160.48, rounded to 160.
                const std::int64_t vat = has_vat && tva == "1" ? (usd ? 457368 : 160) : 0;
                EXPECT_EQ(e.currency, currency);
                EXPECT_EQ(e.rate, usd ? 2850.0 : 1.0);
                EXPECT_EQ(e.total_debit(), e.total_credit());
                EXPECT_EQ(e.total_debit(), amount + vat);
                EXPECT_EQ(e.lines.size(), vat ? 3u : 2u);
                if (has_vat && vat) {
                    // VAT is the last line of a sale but the middle line of a purchase. Debit and
                    // credit are added below so that one check serves both sides.
                    const auto& vat_line = t.key == "vente" ? e.lines[2] : e.lines[1];
                    EXPECT_EQ(vat_line.account_code(), t.key == "vente" ? "4431" : "4452");
                    EXPECT_EQ(vat_line.debit() + vat_line.credit(), vat);
                }
                EXPECT_GT(service->post(e), 0);
            }
        }
    }
}

TEST_F(AssistedEntriesTest, VatRateOfTheDateAndTheRateOfTheCentralCurrency) {
    // The new rate applies from 2026-01-01, so the same sale gives 160 in March 2025 and 181 in
    // February 2026: 18 % of 1003 is 180.54.
    ASSERT_TRUE(TaxTables(*service).add_tax_version("tva", "2026-01-01", {{"rate", 0.18}}, "test"));
    const auto& sale = domain::operation_template("vente");
    domain::TemplateParams params = defaults(sale, "10.03");
    EXPECT_EQ(assisted().build_from_template("vente", params).lines[2].credit(), 160);
    params["entry_date"] = "2026-02-01";
    EXPECT_EQ(assisted().build_from_template("vente", params).lines[2].credit(), 181);
    EXPECT_EQ(assisted().field_label("Appliquer TVA 16%", day("2026-02-01")), "Appliquer TVA 18 %");

    // An explicit rate for the book's own currency is not applied.
    params["entry_date"] = "2025-03-10";
    const domain::JournalEntry central =
        assisted().build_from_template("vente", params, "cdf", 2850);
    EXPECT_EQ(central.rate, 1.0);
    EXPECT_EQ(central.lines[1].credit(), 1003);
    // A rate given for a foreign currency wins over the stored one.
    EXPECT_EQ(assisted().build_from_template("vente", params, "USD", 2000).lines[1].credit(),
              2006000);

    // Nor when an entry in it is posted.
    domain::JournalEntry typed = central;
    typed.rate = 2850;
    // An empty currency stands for the book's own, so the rate typed with it is stored as 1.0.
    // Posting fills in the id that the next line reads.
    typed.currency = "";
    service->post(typed);
    EXPECT_EQ(service->repo().entry(*typed.id)->rate, 1.0);

    EXPECT_THROW(assisted().build_from_template("vente", params, "XYZ"), domain::ValueError);
    EXPECT_THROW(assisted().build_from_template("vente", params, "USD", 0), domain::ValueError);
    // 30 February has the right format but is no real date, and it is refused like the unknown
    // currency and the zero rate above.
    params["entry_date"] = "2025-02-30";
    EXPECT_THROW(assisted().build_from_template("vente", params), domain::ValueError);
}

TEST_F(AssistedEntriesTest, RecurringTemplatesAreSavedListedPostedAndDeleted) {
    using domain::EntryLine;
    const std::vector<EntryLine> rent{EntryLine("622", "Loyer", 50000, 0),
                                      EntryLine("521", "", 0, 50000)};
    // The journal comes last and has a default, so the cases that test something else can leave it
    // out.
    struct Refusal {
        std::string name;
        std::vector<EntryLine> lines;
        std::string message;
        std::string journal = "OD";
    };
    // The last case is typed "xx" but the message names XX: the code is put in capitals before it
    // is looked up.
    for (const auto& r : std::vector<Refusal>{
             {"  ", rent, "Donnez un nom au modèle."},
             {"Loyer", {rent[0]}, "Le modèle doit comporter au moins deux lignes."},
             {"Loyer",
              {EntryLine("622", "", 10000, 0), EntryLine("521", "", 0, 9000)},
              "Le modèle doit être équilibré (Σ débit = Σ crédit)."},
             {"Loyer", rent, "Journal inconnu : XX.", "xx"}}) {
        try {
            assisted().save_recurring(r.name, r.journal, "", r.lines);
            ADD_FAILURE() << r.message;
        } catch (const domain::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
    EXPECT_TRUE(assisted().recurring_templates().empty());

    const std::int64_t loyer = assisted().save_recurring("  Loyer  ", "BQ", "", rent);
    const std::int64_t abonnement = assisted().save_recurring("Abonnement", "", "Internet", rent);
    // A template stored without a journal (an older book) still posts in OD.
    const std::int64_t bare =
        data::RecurringStore(service->db())
            .insert("Zèbre", "", "", {{"622", "", 100, 0}, {"521", "", 0, 100}});
    // The list is sorted by name, not by order of saving: Abonnement was saved after Loyer but
    // comes first.
    const auto listed = assisted().recurring_templates();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, "Abonnement");
    EXPECT_EQ(listed[0].journal_code, "OD");
    EXPECT_EQ(listed[1].name, "Loyer");
    EXPECT_EQ(assisted().recurring_entry_lines(loyer), rent);

    const std::int64_t id = assisted().post_recurring(loyer, day("2025-04-01"), "LOY-04");
    const auto posted = service->repo().entry(id).value();
    EXPECT_EQ(posted.description, "Loyer");  // no description: the name
    EXPECT_EQ(posted.journal_code, "BQ");
    EXPECT_EQ(posted.reference, "LOY-04");
    EXPECT_EQ(posted.lines, rent);
    EXPECT_EQ(service->repo()
                  .entry(assisted().post_recurring(abonnement, day("2025-05-01")))
                  ->description,
              "Internet");
    EXPECT_EQ(
        service->repo().entry(assisted().post_recurring(bare, day("2025-05-01")))->journal_code,
        "OD");

    assisted().delete_recurring(loyer);
    assisted().delete_recurring(loyer);  // already gone: accepted
    EXPECT_THROW(assisted().post_recurring(loyer, day("2025-04-01")), domain::ValueError);
    EXPECT_THROW(assisted().recurring_lines(loyer), domain::ValueError);
    EXPECT_TRUE(service->repo().entry(id));  // entries posted from it stay

    // A closed or refused posting writes nothing.
    const std::int64_t unknown = assisted().save_recurring(
        "Inconnu", "OD", "", {EntryLine("999999", "", 1, 0), EntryLine("521", "", 0, 1)});
    const auto before = service->repo().entry_count();
    EXPECT_THROW(assisted().post_recurring(unknown, day("2025-04-01")), domain::ValueError);
    EXPECT_EQ(service->repo().entry_count(), before);
}

TEST_F(AssistedEntriesTest, RecurringWritesNeedTheRightToPost) {
    // Saved before the book is reopened without a user, so there is a template to post, delete and
    // list.
    const std::int64_t id = assisted().save_recurring(
        "Loyer", "OD", "",
        {domain::EntryLine("622", "", 1, 0), domain::EntryLine("521", "", 0, 1)});
    open(FrontEnd::Desktop);  // nobody signed in
    // The empty list of lines would be refused too, but with a ValueError; the permission error
    // shows that the right is checked first.
    EXPECT_THROW(assisted().save_recurring("X", "OD", "", {}), domain::PermissionError);
    EXPECT_THROW(assisted().post_recurring(id, day("2025-04-01")), domain::PermissionError);
    EXPECT_THROW(assisted().delete_recurring(id), domain::PermissionError);
    EXPECT_EQ(assisted().recurring_templates().size(), 1u);  // reading needs no right
}

TEST_F(AssistedEntriesTest, WarningsSeeDuplicatesAndTheBookOpening) {
    auto sale =
        testing::make_entry("2025-03-10", "VTE", "Vente",
                            {testing::debit("571", 5000), testing::credit("701", 5000)}, "V-1");
    const std::int64_t first = service->post(sale);
    // Same date, accounts and amounts, but other line order, description and reference: none of
    // these three hides a duplicate.
    auto again =
        testing::make_entry("2025-03-10", "VTE", "Autre libellé",
                            {testing::credit("701", 5000), testing::debit("571", 5000)}, "V-2");
    auto flags = assisted().entry_warnings(again);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].message,
              "Ressemble à l'écriture déjà saisie n°" + std::to_string(first) + " (doublon ?).");
    // The stored entry is not its own duplicate.
    EXPECT_TRUE(assisted().entry_warnings(*service->repo().entry(first)).empty());

    auto opening = testing::make_entry("2025-01-01", "AN", "Bilan initial",
                                       {testing::debit("521", 100), testing::credit("101", 100)},
                                       "BILAN-INITIAL");
    service->post(opening, /*reserved=*/true);
    // One day before the opening entry. Its accounts and amount match nothing posted so far, so
    // the date is the single reason for a warning.
    auto early = testing::make_entry("2024-12-31", "OD", "Avant",
                                     {testing::debit("601", 5), testing::credit("401", 5)}, "X");
    flags = assisted().entry_warnings(early);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].severity, domain::FlagSeverity::Warn);
    EXPECT_EQ(flags[0].message,
              "Date antérieure à l'ouverture du livre (écriture " + opening.number +
                  " du 01/01/2025) : cette écriture ne sera pas dans ses soldes d'ouverture.");
}

TEST_F(AssistedEntriesTest, YearScanFlagsLaterDuplicatesAndLargeAmounts) {
    const auto post = [&](const std::string& date, std::int64_t amount, bool reversed = false) {
        auto e = testing::make_entry(
            date, "OD", "Écriture",
            {reversed ? testing::credit("601", amount) : testing::debit("601", amount),
             reversed ? testing::debit("401", amount) : testing::credit("401", amount)},
            "R");
        return service->post(e);
    };
    // Of two equal entries the later one is flagged, and its message names the earlier: the scan
    // is expected to return b and not a.
    const std::int64_t a = post("2025-02-01", 100);
    post("2025-02-01", 100, /*reversed=*/true);  // a reversal is not a duplicate
    const std::int64_t b = post("2025-02-01", 100);
    post("2025-03-01", 100);
    // The five entries of 2025 add up to 1000, hence the mean of 200; 600 is well below ten times
    // that.
    const std::int64_t big = post("2025-04-01", 600);  // mean 200: threshold 2000
    post("2024-02-01", 100);                           // another year
    auto found = assisted().ledger_anomalies(2025);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, b);
    EXPECT_EQ(found[0].flags.at(0).message,
              "Ressemble à l'écriture déjà saisie n°" + std::to_string(a) + " (doublon ?).");

    (void)big;
    // Ten more small entries: one far above ten times the mean stands out.
    for (int month = 1; month <= 10; ++month) post(fmt::format("2025-{:02d}-15", month), 100);
    const std::int64_t huge = post("2025-12-01", 100000);
    found = assisted().ledger_anomalies(2025);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].id, huge);
    EXPECT_EQ(found[1].flags.at(0).message, "Montant inhabituellement élevé pour cet exercice.");
}

}  // namespace
}  // namespace ledrino::service
