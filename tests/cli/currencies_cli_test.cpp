/*
 * Runs the `currencies` command in one temporary folder and compares exit status, standard output
 * and error text with the expected French wording. Every run shares that folder, so the rate
 * stored by the accepted change is what the final listing reads back, while the refused changes
 * before it exit with 2.
 */
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace ledrino::cli {
namespace {

using testing::run_ledrino;
using testing::TempDir;

TEST(CurrenciesCommand, ListsSetsAndRefusesRates) {
    TempDir dir;
    auto listing = run_ledrino({"currencies"}, dir.path());
    ASSERT_EQ(listing.status, 0) << listing.err;
    // The text is matched from its first byte, so the central currency has to be the first row
    // under the 54 dashes.
    EXPECT_TRUE(listing.out.starts_with("Code  Symbole     Taux → CDF  Devise\n" +
                                        std::string(54, '-') +
                                        "\nCDF   FC              1.0000  Franc Congolais  "
                                        "(centrale)\n"))
        << listing.out;
    EXPECT_NE(listing.out.find("USD   $           2,850.0000  Dollar américain  (taux "
                               "indicatif : à saisir)\n"),
              std::string::npos)
        << listing.out;
    // Listing alone creates the database, but no config.json.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ledrino_data" / "ledrino.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ledrino_data" / "config.json"));

    auto central = run_ledrino({"currencies", "rate", "CDF", "2"}, dir.path());
    EXPECT_EQ(central.status, 2);
    EXPECT_EQ(central.err, "Erreur : CDF est la devise centrale : son taux est fixé à 1.\n");
    auto zero = run_ledrino({"currencies", "rate", "USD", "0"}, dir.path());
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err,
              "Erreur : Taux USD : un nombre positif et raisonnable est attendu (ex. 2850).\n");
    // The trailing letter makes the whole text invalid; it is not read as 2,9.
    auto typo = run_ledrino({"currencies", "rate", "USD", "2,9x"}, dir.path());
    EXPECT_EQ(typo.status, 2);
    EXPECT_EQ(typo.err,
              "Erreur : Taux invalide : « 2,9x ». Indiquez un nombre, par exemple 1500000 ou "
              "1500000,50.\n");

    // The code is accepted in lower case and echoed as USD.
    auto set = run_ledrino({"currencies", "rate", "usd", "2900"}, dir.path());
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "Taux USD = 2900.0 CDF pour 1 unité.\n");
    listing = run_ledrino({"currencies"}, dir.path());
    // The search stops after "(saisi le ", so the rest of the row is left unchecked.
    EXPECT_NE(listing.out.find("USD   $           2,900.0000  Dollar américain  (saisi le "),
              std::string::npos)
        << listing.out;
}

}  // namespace
}  // namespace ledrino::cli
