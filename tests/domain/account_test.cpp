/*
 * Checks the account rules that work on the code alone: validation, normal side, class, statement
 * and nearest parent. Most tests run through tables of codes chosen at the borders between two
 * rules. Expected messages are compared in full, so rewording one in the domain code breaks its
 * case here.
 */
#include "domain/account.hpp"

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

TEST(ValidateCode, ReturnsTheTrimmedCode) {
    EXPECT_EQ(validate_code("  4110001 "), "4110001");
    EXPECT_EQ(validate_code("\t521\n"), "521");
    // The literal is split because a hex escape takes in every hex digit that follows; in one
    // piece, "601" would become part of \xA0.
    EXPECT_EQ(validate_code("\xC2\xA0"
                            "601"),
              "601");  // no-break space pasted from a sheet
}

TEST(ValidateCode, FailsOnTheFirstBrokenRuleInOrder) {
    struct Case {
        const char* code;
        const char* message;
    };
    // Some codes break two rules to fix the order: "0A" is reported as not numeric before its
    // leading zero, and "0" for its class before its length.
    const Case cases[] = {
        {"", "Le code du compte est obligatoire."},
        {"   ", "Le code du compte est obligatoire."},
        {"41A", "Le code du compte doit être numérique (chiffres uniquement)."},
        {"0A", "Le code du compte doit être numérique (chiffres uniquement)."},
        {"4 1", "Le code du compte doit être numérique (chiffres uniquement)."},
        {"0123", "Le premier chiffre (la classe) doit être compris entre 1 et 9."},
        {"0", "Le premier chiffre (la classe) doit être compris entre 1 et 9."},
        {"4", "Un compte comporte au moins 2 chiffres (classe + compte principal)."},
    };
    for (const auto& c : cases) {
        try {
            validate_code(c.code);
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted code does
            // not hide the remaining cases.
            ADD_FAILURE() << "accepted '" << c.code << "'";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.code;
        }
    }
}

TEST(DefaultSide, FollowsContraPrefixesThenTheClass) {
    struct Case {
        const char* code;
        Side side;
    };
    // The contra prefixes must win over the class: 2845 and 291 are credit although 241 is debit,
    // and likewise 391 against 31 and 5911 against 521. Codes without a usable class digit, "" and
    // "X1", give Mixed instead of an error.
    const Case cases[] = {
        {"2845", Side::Credit}, {"391", Side::Credit}, {"291", Side::Credit},
        {"5911", Side::Credit}, {"521", Side::Debit},  {"401", Side::Mixed},
        {"411", Side::Mixed},   {"101", Side::Credit}, {"241", Side::Debit},
        {"31", Side::Debit},    {"601", Side::Debit},  {"701", Side::Credit},
        {"811", Side::Mixed},   {"905", Side::Mixed},  {"", Side::Mixed},
        {"X1", Side::Mixed},
    };
    for (const auto& c : cases) EXPECT_EQ(default_side_for(c.code), c.side) << c.code;
}

TEST(Side, CodesRoundTripAndUnknownIsAbsent) {
    for (Side s : {Side::Debit, Side::Credit, Side::Mixed})
        EXPECT_EQ(side_from_code(side_code(s)), s);
    // Codes are matched exactly, so lower case and longer strings are refused.
    EXPECT_FALSE(side_from_code("d").has_value());
    EXPECT_FALSE(side_from_code("").has_value());
    EXPECT_FALSE(side_from_code("DC").has_value());
}

TEST(Account, DerivedClassAndStatements) {
    const Account bank{"521", "Banque", Side::Debit};
    EXPECT_EQ(bank.account_class(), 5);
    EXPECT_EQ(bank.class_label(), "Comptes de trésorerie");
    EXPECT_TRUE(bank.is_balance_sheet());
    EXPECT_FALSE(bank.is_income_statement());

    const Account other{"811", "Valeur comptable des cessions", Side::Mixed};
    EXPECT_FALSE(other.is_balance_sheet());
    // Class 8 counts towards the income statement, while class 9, tested below, belongs to neither
    // statement.
    EXPECT_TRUE(other.is_income_statement());

    const Account analytic{"905", "Analytique", Side::Mixed};
    EXPECT_FALSE(analytic.is_balance_sheet());
    EXPECT_FALSE(analytic.is_income_statement());
    EXPECT_EQ(analytic.class_label(), "Comptes analytiques");

    EXPECT_EQ(class_label(0), "Inconnu");
    EXPECT_EQ(class_label(10), "Inconnu");
    // An empty code gives class 0, which class_label reports as "Inconnu" like any number outside
    // 1 to 9.
    EXPECT_EQ(Account{}.account_class(), 0);
}

TEST(NearestAncestor, LongestStrictlyShorterExistingPrefix) {
    const std::set<std::string> codes{"4", "41", "411", "4111", "521"};
    // Digits are dropped from the end until a code exists: 411000, 41100 and 4110 are absent, 411
    // is found.
    EXPECT_EQ(nearest_ancestor("4110001", codes), "411");
    // The code is trimmed before the search.
    EXPECT_EQ(nearest_ancestor(" 41110 ", codes), "4111");
    EXPECT_EQ(nearest_ancestor("411", codes), "41");  // never itself
    EXPECT_FALSE(nearest_ancestor("601", codes).has_value());
    // A single digit has no shorter prefix to try, so the result is empty even though "4" is in
    // the set.
    EXPECT_FALSE(nearest_ancestor("4", codes).has_value());
}

}  // namespace
}  // namespace ledrino::domain
