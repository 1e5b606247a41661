#include "domain/tier.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ledrino::domain {
namespace {

TEST(TierCode, NextCodeFromTheChart) {
    struct Case {
        std::string base;
        std::vector<std::string> codes;
        std::string next;
    };
    const std::vector<Case> cases = {
        {"411", {}, "4110001"},
        {"401", {"401"}, "4010001"},  // the collective account itself is no tier
        {"401", {"4010009"}, "4010010"},
        {"401", {"4010009", "401A", "401A99999"}, "4010010"},  // letters are ignored
        {"411", {"4111", "411250"}, "4110251"},
        {"411", {"4119999"}, "41110000"},  // grows past four digits
        // Longer than any 64-bit integer: compared by length, then text.
        {"411", {"41199999999999999999999999", "4110005"}, "411100000000000000000000000"},
        {"411", {"4110010", "41100009"}, "4110011"},  // zero padding does not make it larger
        {"401", {"4110050", "4010002"}, "4010003"},   // another base is not looked at
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_tier_code(c.base, c.codes), c.next) << c.base << " / " << c.codes.size();
}

TEST(TierLetters, SuccessorAndOrder) {
    const std::vector<std::pair<std::string, std::string>> successors = {
        {"", "A"},    {"A", "B"},   {"Y", "Z"},    {"Z", "AA"},
        {"AA", "AB"}, {"AZ", "BA"}, {"ZZ", "AAA"}, {"AZZ", "BAA"}};
    for (const auto& [letter, next] : successors) EXPECT_EQ(next_letter(letter), next) << letter;

    EXPECT_TRUE(letter_after("AA", "Z"));  // longer first
    EXPECT_TRUE(letter_after("B", "A"));
    EXPECT_FALSE(letter_after("A", "A"));
    EXPECT_FALSE(letter_after("Z", "AA"));
    EXPECT_TRUE(is_letter_code("AB"));
    for (const char* bad : {"", "a", "A1", "A B", "É"}) EXPECT_FALSE(is_letter_code(bad)) << bad;
}

TEST(TierFiscalText, TidiedAndCut) {
    EXPECT_EQ(fiscal_text("  CD/KIN\t\tRCCM  12\n3 "), "CD/KIN RCCM 12 3");
    EXPECT_EQ(fiscal_text(std::string(50, 'X')), std::string(40, 'X'));
    // Cut on a character boundary, never inside a multi-byte letter.
    EXPECT_EQ(fiscal_text(std::string(39, 'A') + "éé"), std::string(39, 'A') + "é");
    EXPECT_EQ(fiscal_text(std::string(130, 'N'), TAX_ID_MAX).size(), 120U);
    EXPECT_TRUE(is_customer_type("particulier"));
    EXPECT_FALSE(is_customer_type("Particulier"));
}

}  // namespace
}  // namespace ledrino::domain
