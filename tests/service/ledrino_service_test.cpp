/*
 * Checks the service layer from the outside: configuration, machine secrets, company identity,
 * clock, currencies, country setup, rights and the hash chain over entries. Each test builds its
 * own Book, which supplies a temporary folder and the options, and opens a LedrinoService on it.
 * Tests of start-up behaviour write the config file or alter the database first, then look at what
 * opening changed. Where a book is opened twice, the first service lives in an inner block so that
 * it is gone before the second one starts. Refusals are mostly compared by their exact French
 * text, so rewording a message in the service breaks these tests.
 */
#include "service/ledrino_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/currency.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/currencies.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

using testing::TempDir;

// A file that cannot be opened gives an empty string rather than an error; parsing that as JSON
// then throws, which fails the test at that point.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder is created first because a test may write its config before any service has opened
// the book. The temporary stream is closed at the end of its statement, so the text is on disk
// when the service reads it.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

using Book = testing::ServiceBook;

// The profiles of the book's country table, Côte d'Ivoire among them.
const std::vector<seed::CountryProfile>& profiles_with_civ() {
    // Copied once into a static, so the returned reference stays valid for the whole run, whatever
    // options still refer to it.
    static const std::vector<seed::CountryProfile> profiles(seed::country_profiles().begin(),
                                                            seed::country_profiles().end());
    return profiles;
}

// Runs the action and returns the text of the domain error it raises. When nothing is raised, the
// placeholder comes back and shows up in the failed comparison; an exception of another kind
// passes through and fails the test.
std::string refusal(auto&& action) {
    try {
        action();
    } catch (const domain::Error& e) {
        return e.what();
    }
    return "(accepté)";
}

TEST(ServiceConfig, NothingIsWrittenUntilSomethingSaves) {
    Book book;
    {
        LedrinoService service(book.options());
        EXPECT_EQ(service.currency(), "CDF");
        EXPECT_EQ(service.company(), "Ma Société SARL");
        service.close();
    }
    // Opening creates the database, but reading defaults must not create the config file.
    EXPECT_TRUE(std::filesystem::exists(book.dir.path() / "ledrino_data" / "ledrino.db"));
    EXPECT_FALSE(std::filesystem::exists(book.config_file()));
}

TEST(ServiceConfig, BrokenFileRunsOnDefaultsAndIsKeptAsideAtTheNextSave) {
    Book book;
    // A lone brace is invalid JSON, so the defaults apply. The damaged text must survive the next
    // save under another name.
    write(book.config_file(), "{");
    LedrinoService service(book.options());
    EXPECT_EQ(service.currency(), "CDF");
    service.set_company_identity({{"company", "  Kivu Bois SARL "}});
    EXPECT_EQ(service.company(), "Kivu Bois SARL");
    // The set-aside name continues after its prefix, so the folder is searched for it and the
    // content compared with the broken text written above.
    bool kept_aside = false;
    for (const auto& file : std::filesystem::directory_iterator(book.config_file().parent_path()))
        if (file.path().filename().string().starts_with("config.corrompu-"))
            kept_aside = slurp(file.path()) == "{";
    EXPECT_TRUE(kept_aside);
    const auto saved = nlohmann::json::parse(slurp(book.config_file()));
    EXPECT_EQ(saved["company"], "Kivu Bois SARL");
}

TEST(ServiceConfig, CredentialsMoveToTheMachineStore) {
    Book book;
    // The password starts out in clear in the config file. Opening the service must move it: still
    // readable through secret(), blanked in the config while the key remains, and not in clear in
    // the machine file.
    write(book.config_file(), R"({"smtp_password": "s3cret-smtp", "currency": "CDF"})");
    LedrinoService service(book.options());
    EXPECT_EQ(service.secret("smtp_password"), "s3cret-smtp");
    const auto saved = nlohmann::json::parse(slurp(book.config_file()));
    EXPECT_EQ(saved["smtp_password"], "");
    EXPECT_EQ(slurp(book.machine_dir() / "secrets.json").find("s3cret-smtp"), std::string::npos);
}

TEST(ServiceIdentity, RefusesUnknownFieldsAndAnEmptyName) {
    Book book;
    LedrinoService service(book.options());
    // The fields are given as zeta then alpha, but the message lists them in alphabetical order.
    EXPECT_EQ(refusal([&] {
                  service.set_company_identity({{"zeta", "x"}, {"alpha", "y"}});
              }),
              "Champ d'identité inconnu : alpha, zeta.");
    // Blanks are trimmed before the check, so three spaces count as an empty name.
    EXPECT_EQ(refusal([&] {
                  service.set_company_identity({{"company", "   "}});
              }),
              "Saisissez le nom de votre organisation.");
}

TEST(ServiceClockSettings, FrozenClockStampsEntriesAndGivesToday) {
    Book book;
    write(book.config_file(),
          R"({"clock_manual": true, "clock_manual_dt": "2025-12-31T23:59:00"})");
    LedrinoService service(book.options());
    EXPECT_EQ(domain::iso_date(service.today()), "2025-12-31");
    auto entry = domain::JournalEntry::simple_minor(*domain::parse_iso_date("2025-06-01"), "OD",
                                                    "Loyer", "622", "521", 500000);
    // The entry is dated June, but its creation stamp comes from the frozen clock: the accounting
    // date and the time of entry are separate.
    const auto id = service.post(entry);
    EXPECT_EQ(service.repo().entry_detail(id)->created_at, "2025-12-31T23:59:00");

    service.set_manual_clock(false, "");
    EXPECT_NE(domain::iso_date(service.today()), "2025-12-31");
    // An unparsable date is refused when the manual clock is switched on; the call above passes an
    // empty one because it switches the clock off.
    EXPECT_EQ(refusal([&] { service.set_manual_clock(true, "demain"); }),
              "Date/heure invalide (AAAA-MM-JJ HH:MM).");
}

TEST(ServiceCurrencies, RatesAreCheckedAgainstTheCentralCurrency) {
    Book book;
    write(book.config_file(), R"({"currency": "XOF"})");
    LedrinoService service(book.options());
    // The central currency may be added again, in lower case, as long as its rate is 1; the next
    // call shows that a rate of 2 is refused.
    Currencies(service).add_currency("xof", "Franc CFA (BCEAO)", "CFA", 1.0);
    EXPECT_EQ(refusal([&] { Currencies(service).set_rate("XOF", 2); }),
              "XOF est la devise centrale : son taux est fixé à 1.");
    // Zero and negative rates are refused, and so is 1000000000, so there is an upper bound at or
    // below that value.
    for (double bad : {0.0, -5.0, 1000000000.0})
        EXPECT_EQ(refusal([&] { Currencies(service).set_rate("USD", bad); }),
                  "Taux USD : un nombre positif et raisonnable est attendu (ex. 2850).");
    EXPECT_EQ(refusal([&] { Currencies(service).set_rate("GBP", 3500); }),
              "Devise inconnue : GBP. Ajoutez-la avec son taux (Outils → Devises).");
    EXPECT_EQ(refusal([&] { Currencies(service).checked_rate("USD", "abc"); }),
              "Taux USD : un nombre est attendu.");
    EXPECT_EQ(refusal([&] { Currencies(service).add_currency("us1", "Dollar", "$", 2); }),
              "Code devise : trois lettres (ISO 4217), ex. USD.");

    // The code is trimmed and put in upper case before it is stored, so it is found afterwards as
    // GBP or gbp.
    Currencies(service).add_currency(" gbp", "Livre sterling", "£", 3500);
    // A rate entered by hand is confirmed, while USD, which this test never successfully sets,
    // remains indicative. EUR is fixed against this book's currency.
    EXPECT_EQ(Currencies(service).rate_status("GBP"), "confirme");
    EXPECT_EQ(Currencies(service).rate_for("gbp"), 3500.0);
    EXPECT_EQ(Currencies(service).rate_status("USD"), "indicatif");
    EXPECT_EQ(Currencies(service).rate_status("EUR"), "fixe");
    EXPECT_EQ(Currencies(service).rate_status("XOF"), "central");
    EXPECT_EQ(Currencies(service).list().front().code, "XOF");
    // With true as second argument, the message for an unknown currency is the longer one about
    // posting an operation, unlike the one set_rate gave for GBP.
    EXPECT_EQ(refusal([&] { Currencies(service).rate_for("JPY", true); }),
              "Devise inconnue : JPY. Ajoutez-la avec son taux (Outils → Devises) avant de "
              "comptabiliser une opération dans cette devise.");
    EXPECT_EQ(Currencies(service).convert_from_cdf(350000, "GBP"), 100);  // 3 500.00 XOF = 1.00 GBP
}

TEST(ServiceCountry, ACountryBookKeepsOnlyTheCurrenciesItUses) {
    Book book;
    write(book.config_file(), R"({"currency": "XOF", "country": "CIV"})");
    ServiceOptions options = book.options();
    // The same options serve both openings, so the second sees the same profiles as the first.
    options.country_profiles = profiles_with_civ();
    {
        LedrinoService service(options);
        CountrySetup(service).apply_country_starter_currencies("CIV");
        for (const auto& c : Currencies(service).list()) EXPECT_NE(c.code, "ZAR");
        // Something expressed in a starter currency keeps it at the next opening.
        Currencies(service).add_currency("ZAR", "Rand", "R", 35.0);
        // This entry in ZAR is what must protect the currency from being pruned at the next
        // opening.
        auto entry =
            domain::JournalEntry::simple_minor(*domain::parse_iso_date("2025-03-01"), "OD",
                                               "Achat en rand", "601", "401", 15500, "", "ZAR");
        entry.rate = 155.0;
        service.post(entry);
        service.close();
    }
    LedrinoService service(options);  // seeding re-adds the starter rows; opening prunes them
    std::vector<std::string> codes;
    for (const auto& c : Currencies(service).list()) codes.push_back(c.code);
    // The order matters too: the central currency comes first. ZAR remains because of the entry.
    // CDF is absent from the list, yet the service still knows it as a technical currency.
    EXPECT_EQ(codes, (std::vector<std::string>{"XOF", "EUR", "USD", "XAF", "ZAR"}));
    EXPECT_TRUE(Currencies(service).is_technical_currency("CDF"));
    EXPECT_EQ(Currencies(service).rate_status("CDF"), "technique");
    EXPECT_EQ(CountrySetup(service).country_profile().code, "CIV");
}

TEST(ServiceCountry, ConfirmingACountryOfAnotherCurrencyIsRefused) {
    Book book;
    ServiceOptions options = book.options();
    options.country_profiles = profiles_with_civ();
    LedrinoService service(options);
    // The lower-case code is recognised, so the refusal concerns the currency: the book is in CDF
    // and the country uses XOF.
    EXPECT_EQ(refusal([&] { CountrySetup(service).confirm_country("civ"); }),
              "La devise de ce livre est CDF ; celle de ce pays est XOF. Changer de devise "
              "centrale n'est possible que sur un livre sans écriture.");
    // A refused confirmation must leave no trace, otherwise the country would count as chosen.
    EXPECT_FALSE(CountrySetup(service).country_chosen());
    EXPECT_EQ(refusal([&] { CountrySetup(service).confirm_country("XYZ"); }),
              "Pays inconnu : choisissez un pays OHADA de la liste.");
    // This country's currency agrees with the book's CDF, so the confirmation goes through.
    CountrySetup(service).confirm_country("rdc");
    EXPECT_TRUE(CountrySetup(service).country_chosen());
}

TEST(ServiceRights, NobodySignedInPassesOnTheCommandLineOnly) {
    Book book;
    {
        // The command line has no sign-in step, so a missing user is accepted there; the desktop
        // below refuses the same situation.
        LedrinoService cli(book.options(FrontEnd::CommandLine));
        EXPECT_NO_THROW(cli.require(domain::Permission::Config));
    }
    LedrinoService desktop(book.options(FrontEnd::Desktop));
    EXPECT_EQ(refusal([&] { desktop.require(domain::Permission::Post); }),
              "Connectez-vous pour effectuer cette opération.");
    desktop.set_current_user(
        domain::User{.id = domain::UserId(1), .username = "lea", .display_name = "", .role = "lecture"});
    // The rate itself is acceptable, so the refusal can come only from the read-only role.
    EXPECT_EQ(refusal([&] { Currencies(desktop).set_rate("USD", 2900); }),
              "Action réservée — votre rôle « Lecture seule » ne permet pas cette opération.");
    // Two roles are given in one string, separated by a comma. Together they allow deleting but
    // not configuring.
    desktop.set_current_user(
        domain::User{.id = domain::UserId(2), .username = "ana", .display_name = "", .role = "saisie,paie"});
    EXPECT_NO_THROW(desktop.require(domain::Permission::Delete));
    EXPECT_THROW(desktop.require(domain::Permission::Config), domain::PermissionError);
}

TEST(ServiceChain, ABookStartedWithoutAChainIsBackfilledOnceThenGuarded) {
    Book book;
    {
        LedrinoService service(book.options());
        // The amounts 1000, 1001 and 1002 differ, so the three entries do not have identical
        // content.
        for (int i = 0; i < 3; ++i) {
            auto e = domain::JournalEntry::simple_minor(*domain::parse_iso_date("2025-01-10"), "OD",
                                                        "Loyer", "622", "521", 1000 + i);
            service.post(e);
        }
        // An older version wrote entries without hashes and never set the flag.
        service.db().exec("UPDATE entries SET chain_hash = NULL");
        service.close();
    }
    // Removing the config file also removes the flag saying that the chain is in use. Without the
    // flag, the next opening treats missing hashes as an old book and fills them in.
    std::filesystem::remove(book.config_file());
    {
        LedrinoService service(book.options());
        EXPECT_TRUE(service.repo().verify_chain().ok);
        EXPECT_TRUE(service.config().get_bool("integrity_chain"));
        // One hash is removed while the flag stays set, so the next opening must see damage, not
        // an old book.
        service.db().exec("UPDATE entries SET chain_hash = NULL WHERE id = 2");
        service.close();
    }
    LedrinoService service(book.options());  // now a gap: reported, not repaired
    const auto status = service.repo().verify_chain();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.broken_at, 2);
    // The gap leaves two traces: a line in the audit log and, in the config, the id of the entry
    // where the chain breaks.
    EXPECT_EQ(service.db().query_value<std::string>(
                  "SELECT detail FROM audit_log WHERE action = 'intégrité : chaîne rompue'"),
              "écriture n°2 sans empreinte ou modifiée hors de l'application — non recalculée");
    EXPECT_EQ(service.config().get_int("integrity_gap_reported"), 2);
}

}  // namespace
}  // namespace ledrino::service
