/*
 * Checks how a book gets its tax scales and which version applies on a given date. Versions arrive
 * from the country's baseline, from JSON files dropped in the tax_updates folder, from an import
 * by hand, from single additions or from the onboarding rate, and the tests then read rates back
 * by date. Dropped files are taken in when a book is opened, so several tests write files while
 * the book is closed and reopen it. The last tests cover the country profiles, which decide
 * currency, labels and baseline.
 */
#include "service/tax_tables.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "data/account_store.hpp"
#include "data/sqlite.hpp"
#include "data/tax_store.hpp"
#include "domain/errors.hpp"
#include "seed/country_profiles.hpp"
#include "service/country_setup.hpp"
#include "service/currencies.hpp"
#include "service/ledrino_service.hpp"
#include "service/user_accounts.hpp"
#include "support/test_book.hpp"

namespace ledrino::service {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::day;
using Book = testing::ServiceBook;

// Creates missing parent folders, so files can be placed before the book has ever been opened.
// Binary mode keeps the bytes as given, which matters for the size limit test, and the temporary
// stream closes the file at the end of the statement.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string rate(TaxTables& tax, const char* date) {
    // Gives the rate as percent text, so a stored 0.16 reads "16" and 0.1925 reads "19.25".
    return domain::percent_text(tax.tva_rate(day(date)));
}

// Collects the detail texts of one kind of audit entry, so a test can check both how many were
// written and what they say.
std::vector<std::string> actions(LedrinoService& service, std::string_view action) {
    std::vector<std::string> details;
    for (const auto& row : UserAccounts(service).audit_log())
        if (row.action == action) details.push_back(row.detail);
    return details;
}

// A single object instead of an array, as update files may hold either. One test wraps it in
// brackets to build a file with two versions.
const char* VAT_2027 = R"({"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18},
                           "source": "Loi de finances 2027"})";

TEST(TaxTables, ANewBookRunsOnItsCountrysBaseline) {
    Book book;
    LedrinoService service(book.options());
    TaxTables tax(service);
    EXPECT_EQ(rate(tax, "2026-06-30"), "16");
    const json ibp = tax.tax_params("ibp");
    EXPECT_EQ(domain::percent_text(*domain::param_decimal(ibp, "rate")), "30");
    EXPECT_EQ(domain::percent_text(*domain::param_decimal(ibp, "min_rate")), "1");
    // The baseline's ipr scale has to stay equal to the built-in defaults. If one is changed
    // without the other, this fails.
    EXPECT_EQ(tax.tax_params("ipr"), domain::default_params("ipr"));
    // An unknown tax key gives an empty object and no error.
    EXPECT_EQ(tax.tax_params("other"), json::object());
    const auto versions = tax.tax_versions();
    ASSERT_EQ(versions.size(), 4u);
    for (const auto& v : versions) EXPECT_EQ(v.country, std::optional<std::string>("RDC"));
    EXPECT_EQ(versions.front().tax, "ibp");  // by key
    // The folder appears through the opening itself, so a user has a place to drop files from the
    // first day.
    EXPECT_TRUE(fs::is_directory(book.data_dir() / "tax_updates"));
    EXPECT_TRUE(tax.fiscal_warnings().empty());
    // The 100 000 monthly of the worked values, with the scale in force.
    EXPECT_EQ(tax.ipr(domain::Decimal(100000), 2).ipr.to_string(), "9368.06");
}

TEST(TaxTables, ADroppedUpdateIsInstalledOnceAtTheNextOpeningAndAudited) {
    Book book;
    {
        // The inner block closes the book before the file is dropped. An admin account now exists,
        // yet the next opening installs the update without any login.
        LedrinoService service(book.options());
        UserAccounts(service).create_user("ana", "Tr3s-Secret-1", {}, "admin");
    }
    write(book.data_dir() / "tax_updates" / "tva-2027.json", VAT_2027);
    {
        LedrinoService service(book.options());
        TaxTables tax(service);
        // The new rate starts on its effective date: the day before still gives 16.
        EXPECT_EQ(rate(tax, "2026-12-31"), "16");
        EXPECT_EQ(rate(tax, "2027-01-01"), "18");
        ASSERT_EQ(tax.sync_notes().size(), 1u);
        // The note names the file, the number of versions and a fingerprint, and the audit log
        // keeps the same text word for word.
        EXPECT_TRUE(tax.sync_notes()[0].starts_with("tva-2027.json (1 version(s), empreinte "));
        EXPECT_EQ(actions(service, "barème installé depuis tax_updates"), tax.sync_notes());
        const auto warnings = tax.fiscal_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(
            "Nouveau barème installé au démarrage depuis le dossier tax_updates : tva-2027.json"));
    }
    // The same content under another name and another source adds nothing.
    write(
        book.data_dir() / "tax_updates" / "copie.json",
        R"([{"tax": "tva", "effective_date": "2027-01-01", "data": {"rate": 0.18}, "source": "x"}])");
    LedrinoService service(book.options());
    TaxTables tax(service);
    // A version counts as known by its tax, date and data, whatever the file name or source. Were
    // it otherwise, the copy would add a third tva version and a second audit entry.
    EXPECT_TRUE(tax.sync_notes().empty());
    EXPECT_TRUE(tax.fiscal_warnings().empty());
    EXPECT_EQ(tax.tax_versions("tva").size(), 2u);
    EXPECT_EQ(actions(service, "barème installé depuis tax_updates").size(), 1u);
    EXPECT_EQ(rate(tax, "2027-01-01"), "18");
}

TEST(TaxTables, BrokenDropInFilesAreReportedByNameAndTheOthersInstalled) {
    // The letters at the start of the file names fix the order of the errors, so each one can be
    // checked by its index.
    Book book;
    const fs::path updates = book.data_dir() / "tax_updates";
    write(updates / "a-illisible.json", "{ pas du json");
    write(updates / "b-date.json",
          R"({"tax": "tva", "effective_date": "2027-13-01", "data": {"rate": 0.18}})");
    // 500 nested arrays are well-formed JSON, so it is the shape of the content that gets refused
    // here, not its syntax.
    write(updates / "c-profond.json", std::string(500, '[') + std::string(500, ']'));
    // One byte above the limit. Spaces alone are not valid JSON either, so the message about size
    // shows that the size is tested before the content is read.
    write(updates / "d-enorme.json", std::string(domain::MAX_TAX_UPDATE_BYTES + 1, ' '));
    // A folder whose name ends in .json is reported like a bad file and does not stop the others.
    fs::create_directories(updates / "e-dossier.json");
    // All or nothing: the good version of a file with a bad one stays out.
    write(updates / "f-moitie.json",
          R"([{"tax": "ibp", "effective_date": "2027-01-01", "data": {"rate": 0.25}},
              {"tax": "ibp", "effective_date": "2028-01-01", "data": {"rate": -1}}])");
    write(updates / "g-bon.json", VAT_2027);
    LedrinoService service(book.options());
    TaxTables tax(service);
    const auto& errors = tax.sync_errors();
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], "a-illisible.json : Contenu JSON illisible (ligne 1, colonne 3).");
    EXPECT_TRUE(errors[1].starts_with("b-date.json : Version 1 (tva) : date d'entrée en vigueur"));
    EXPECT_TRUE(errors[2].starts_with("c-profond.json : Fichier de barème refusé"));
    EXPECT_TRUE(errors[3].starts_with("d-enorme.json : Fichier trop volumineux"));
    EXPECT_TRUE(errors[4].starts_with("e-dossier.json : « e-dossier.json » est un dossier"));
    EXPECT_TRUE(errors[5].starts_with("f-moitie.json : Version 2 (ibp, 2028-01-01)"));
    // The warning shown to the user repeats the first error with its file name.
    EXPECT_EQ(tax.fiscal_warnings().front(),
              "Le barème fiscal n'a pas pu être installé/mis à jour : " + errors[0]);
    // The valid file comes last by name, so its rate of 18 shows that six failures before it did
    // not stop the run.
    EXPECT_EQ(rate(tax, "2027-06-01"), "18");
    // Just the baseline remains: the valid 2027 version from the half-bad file was not kept.
    EXPECT_EQ(tax.tax_versions("ibp").size(), 1u);
}

TEST(TaxTables, ResolutionByDateCountryAndOrderOfAddition) {
    Book book;
    LedrinoService service(book.options());
    // Writing through the store sets the country tag and the order of addition directly, both of
    // which the resolution depends on.
    data::TaxStore store(service.db());
    const auto add = [&](const char* date, const char* rate, std::optional<std::string> country) {
        store.add_version("tva", date, std::string(R"({"rate": )") + rate + "}", "test", country);
    };
    TaxTables tax(service);
    add("2030-01-01", "0.2", std::nullopt);  // untagged first…
    add("2030-01-01", "0.19", "RDC");        // …the country's version of the same day wins
    add("2031-01-01", "0.21", std::nullopt);
    add("2031-01-01", "0.22", std::nullopt);  // two untagged: the last added
    add("2032-01-01", "0.5", "CIV");          // another country's: never seen here
    EXPECT_EQ(rate(tax, "2029-12-31"), "16");
    EXPECT_EQ(rate(tax, "2030-01-01"), "19");
    // The date is weighed before the country: an untagged version of 2031 replaces the RDC one of
    // 2030.
    EXPECT_EQ(rate(tax, "2031-01-01"), "22");
    // The 2032 version is the latest by date, but its CIV tag hides it from an RDC book, so 22
    // still holds.
    EXPECT_EQ(rate(tax, "2033-01-01"), "22");
    // In a book set to CIV the CIV version applies, and the RDC baseline no longer.
    service.config().set("country", "CIV");
    // The same TaxTables object answers for the new country, so the setting is read at each call
    // and not kept from construction.
    EXPECT_EQ(rate(tax, "2033-01-01"), "50");
    // The RDC version at 19 is hidden now, which leaves the untagged 20 of the same day.
    EXPECT_EQ(rate(tax, "2030-06-01"), "20");
}

TEST(TaxTables, HandImportChecksTheRightAndReadsTheWholeFileFirst) {
    Book book;
    {
        LedrinoService service(book.options());
        UserAccounts(service).create_user("ana", "Tr3s-Secret-1", {}, "admin");
        UserAccounts(service).create_user("leo", "Tr3s-Secret-2", {}, "lecture");
    }
    // Placed outside the tax_updates folder, so that opening the book does not install it and the
    // import by hand has something to add.
    write(book.dir.path() / "maj.json",
          std::string("[") + VAT_2027 +
              R"(, {"tax": "ibp", "effective_date": "2027-01-01", "data": {"rate": 0.28}}])");
    LedrinoService service(book.options(FrontEnd::Desktop));
    TaxTables tax(service);
    // The read-only role is refused both ways of adding a version. Nothing gets in at this stage,
    // as the admin's import below still adds two.
    ASSERT_TRUE(UserAccounts(service).login("leo", "Tr3s-Secret-2"));
    EXPECT_THROW(tax.import_tax_update(book.dir.path() / "maj.json"), domain::PermissionError);
    EXPECT_THROW(tax.add_tax_version("tva", "2028-01-01", {{"rate", 0.2}}, "x"),
                 domain::PermissionError);
    ASSERT_TRUE(UserAccounts(service).login("ana", "Tr3s-Secret-1"));
    EXPECT_EQ(tax.import_tax_update(book.dir.path() / "maj.json"), 2);
    // Importing the same file again adds nothing and is not an error. It writes no audit entry
    // either, as the check below finds just one.
    EXPECT_EQ(tax.import_tax_update(book.dir.path() / "maj.json"), 0);
    EXPECT_EQ(actions(service, "mise à jour barèmes"),
              std::vector<std::string>{"2 version(s) — maj.json"});
    // A version that only gives the profit-tax rate keeps the default minimum.
    const json ibp = tax.tax_params("ibp", day("2027-03-01"));
    // Parameters are completed at reading time: the imported version holds a rate and no min_rate,
    // so the 1 % comes from the defaults.
    EXPECT_EQ(domain::percent_text(*domain::param_decimal(ibp, "rate")), "28");
    EXPECT_EQ(domain::percent_text(*domain::param_decimal(ibp, "min_rate")), "1");
    EXPECT_TRUE(tax.add_tax_version("tva", "2028-01-01", {{"rate", 0.2}}, "x"));
    // The date has to be written with two-digit month and day. Versions are chosen by date, so a
    // loose form is refused rather than stored.
    EXPECT_THROW(tax.add_tax_version("tva", "2028-1-1", {{"rate", 0.2}}, "x"), domain::ValueError);
    EXPECT_EQ(rate(tax, "2028-01-01"), "20");
}

TEST(TaxTables, OnboardingVatRate) {
    Book book;
    LedrinoService service(book.options());
    TaxTables tax(service);
    // Text that is not a number is refused, and the count of one version below shows that it left
    // nothing behind.
    EXPECT_THROW(tax.set_onboarding_vat_rate("seize", 2026), domain::ValueError);
    tax.set_onboarding_vat_rate("16", 2026);  // the rate in force: no version
    EXPECT_EQ(tax.tax_versions("tva").size(), 1u);
    // A decimal comma is accepted. The rate is stored as the fraction 0.1925 and opens a version
    // on 1 January of the year given, so 2025 keeps 16.
    tax.set_onboarding_vat_rate("19,25", 2026);
    EXPECT_EQ(service.config().get_string("tva_rate"), "0.1925");
    EXPECT_EQ(rate(tax, "2025-12-31"), "16");
    EXPECT_EQ(rate(tax, "2026-01-01"), "19.25");
    // The newest version of a tax comes first, so front() is the one just added, marked with the
    // onboarding source.
    EXPECT_EQ(tax.tax_versions("tva").front().source, ONBOARDING_SOURCE);
}

// Choosing a country changes several things in one call: the currency, the labels, the tax
// baseline and the account titles that still have their standard wording.
TEST(CountryTaxes, ChoosingCoteDIvoireSwitchesCurrencyWordsBaselineAndAccountTitles) {
    Book book;
    LedrinoService service(book.options());
    CountrySetup country(service);
    // A title the user typed stays.
    data::AccountStore(service.db()).rename("433", "Cotisations");
    // The lower-case code is accepted and stored as CIV.
    country.choose_country("civ");
    EXPECT_EQ(service.currency(), "XOF");
    EXPECT_EQ(country.country_profile().code, "CIV");
    EXPECT_EQ(country.fiscal_labels().ipr, "ITS");
    EXPECT_EQ(country.fiscal_labels().social_fund, "CNPS");
    EXPECT_FALSE(country.fiscal_applies());
    TaxTables tax(service);
    EXPECT_EQ(rate(tax, "2026-01-01"), "18");
    EXPECT_EQ(tax.ipr(domain::Decimal(75000), 0).ipr.to_string(), "0.00");
    EXPECT_TRUE(tax.fiscal_warnings().empty());
    EXPECT_EQ(service.account_name("431"), "Sécurité sociale (CNPS)");
    EXPECT_EQ(service.account_name("433"), "Cotisations");
    EXPECT_EQ(service.account_name("447"), "État, impôts retenus à la source (ITS)");
    // The choice has already put the titles in the country's words, so running it again finds none
    // to change. The title typed for 433 is not counted as one to do.
    EXPECT_EQ(country.localize_plan_labels(), 0);
    std::vector<std::string> codes;
    for (const auto& c : Currencies(service).list()) codes.push_back(c.code);
    // The book's own currency is listed first.
    EXPECT_EQ(codes, (std::vector<std::string>{"XOF", "EUR", "USD", "XAF"}));
}

TEST(CountryTaxes, ABookKeptInAnotherCurrencyThanItsCountryIsWarned) {
    Book book;
    // Written before the first opening. Setting the country in the file, without going through
    // choose_country, leaves the book in CDF, and this is the mismatch the warning is for.
    write(book.config_file(), R"({"country": "CIV"})");
    LedrinoService service(book.options());
    const auto warnings = TaxTables(service).fiscal_warnings();
    // The mismatch is reported and nothing is converted: an income in CDF would be compared with
    // brackets in XOF as it stands.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Le profil « Côte d'Ivoire » attend des montants en XOF, mais le livre est tenu en "
              "CDF : les tranches du barème (ITS) sont libellées en XOF et seront appliquées "
              "telles quelles. Alignez la devise du livre ou le barème.");
}

TEST(CountryProfiles, SeventeenProfilesEachWithAShippedBaseline) {
    ASSERT_EQ(seed::country_profiles().size(), 17u);
    // An unknown code falls back to the RDC profile instead of failing.
    EXPECT_EQ(seed::profile("XYZ").code, "RDC");
    for (const auto& p : seed::country_profiles()) {
        // Adds the country code to failure messages, as the checks below are the same for each
        // profile.
        SCOPED_TRACE(std::string(p.code));
        const auto baseline = seed::tax_baseline(p.tax_baseline);
        ASSERT_TRUE(baseline);
        const auto versions = domain::parse_tax_update(*baseline);
        std::vector<std::string> taxes;
        for (const auto& v : versions) taxes.push_back(v.tax);
        // The order is part of the check: the next line takes the ipr scale by its position, index
        // 2.
        EXPECT_EQ(taxes, (std::vector<std::string>{"tva", "ibp", "ipr", "social"}));
        EXPECT_TRUE(domain::scale_warnings(versions[2].data).empty());
        EXPECT_EQ(p.labels.tva, "TVA");
        const bool cfa = p.default_currency == "XOF" || p.default_currency == "XAF";
        // Books in either CFA currency start with four currencies, like the XOF, EUR, USD and XAF
        // of Côte d'Ivoire. Profiles in other currencies are not held to a number here.
        if (cfa) {
            EXPECT_EQ(p.starter_currencies.size(), 4u);
        }
    }
}

}  // namespace
}  // namespace ledrino::service
