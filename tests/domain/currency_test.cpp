/*
 * Checks the currency rules that classify an exchange rate and the lookups that tie a third
 * party's kind to its label, base account and normal side. Both parts also pin the default values
 * of a newly built record, which the tests create with just the required fields.
 */
#include "domain/currency.hpp"

#include <gtest/gtest.h>

#include "domain/tier.hpp"

namespace ledrino::domain {
namespace {

// The rules apply in order: the central currency itself, then a fixed peg, then the date. A peg
// stays "fixe" even when a date is given, and a missing or empty date makes other rates
// "indicatif". Codes are compared regardless of case.
TEST(Currency, PegsAndRateStatus) {
    struct Case {
        const char* code;
        const char* central;
        std::optional<std::string_view> rate_date;
        const char* status;
    };
    const Case cases[] = {
        {"EUR", "XAF", std::nullopt, "fixe"},
        {"EUR", "XOF", "2025-01-02", "fixe"},
        {"eur", "KMF", std::nullopt, "fixe"},
        {"XOF", "XAF", std::nullopt, "fixe"},
        {"XAF", "XOF", std::nullopt, "fixe"},
        {"USD", "CDF", std::nullopt, "indicatif"},
        {"USD", "CDF", "", "indicatif"},
        {"USD", "CDF", "2025-06-30", "confirme"},
        {"EUR", "CDF", std::nullopt, "indicatif"},
        {"KMF", "XOF", std::nullopt, "indicatif"},  // only EUR is pegged to KMF
        {"EUR", "GNF", "2025-06-30", "confirme"},
        {"CDF", "CDF", "2025-06-30", "central"},
        {"xaf", "XAF", std::nullopt, "central"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rate_status(c.code, c.central, c.rate_date), c.status)
            << c.code << " in " << c.central;
    EXPECT_TRUE(is_pegged("CDF", "CDF"));
    EXPECT_FALSE(is_pegged("XAF", "EUR"));  // the peg is read from the franc's side only
    EXPECT_FALSE(is_pegged("USD", "XOF"));
}

TEST(Currency, DefaultsAndCentral) {
    const Currency usd{.code = "USD", .name = "Dollar américain", .symbol = "$"};
    EXPECT_EQ(usd.rate_to_cdf, 1.0);
    EXPECT_TRUE(usd.rate_date.empty());
    EXPECT_TRUE(usd.is_central("USD"));
    EXPECT_FALSE(usd.is_central("CDF"));
}

// The text lookups differ in strictness. kind_label treats an unknown code such as "autre" as a
// supplier, while kind_from_code returns no value for "Client" because its case is wrong.
TEST(Tier, KindsBasesAndSides) {
    EXPECT_EQ(kind_label(TierKind::Client), "Client");
    EXPECT_EQ(kind_label(TierKind::Fournisseur), "Fournisseur");
    EXPECT_EQ(kind_label("client"), "Client");
    EXPECT_EQ(kind_label("autre"), "Fournisseur");
    EXPECT_EQ(base_for(TierKind::Client), "411");
    EXPECT_EQ(base_for("fournisseur"), "401");
    EXPECT_EQ(side_for(TierKind::Client), Side::Debit);
    EXPECT_EQ(side_for("fournisseur"), Side::Credit);
    EXPECT_EQ(kind_from_code(kind_code(TierKind::Fournisseur)), TierKind::Fournisseur);
    EXPECT_FALSE(kind_from_code("Client").has_value());

    const Tier t{.code = "4110001", .kind = TierKind::Client, .name = "Kinshasa Trading"};
    EXPECT_EQ(t.payment_terms, 30);
    EXPECT_FALSE(t.vat_registered);
    EXPECT_EQ(t.kind_label(), "Client");
}

}  // namespace
}  // namespace ledrino::domain
