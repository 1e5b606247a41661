/*
 * Checks the parsers that turn command-line words into years, dates, whole numbers, amounts and
 * rates. Accepted text is compared by value; refused text goes through one helper that turns the
 * thrown error into its message, so the wording can be matched exactly. The tests share no state.
 */
#include "cli/arg_parsers.hpp"

#include <gtest/gtest.h>

#include "cli/cli_input_error.hpp"
#include "domain/date.hpp"

namespace ledrino::cli {
namespace {

template <typename F>
std::string refusal(F&& parse) {
    // Only CliInputError is caught: another exception type escapes and fails the test.
    try {
        parse();
    } catch (const CliInputError& e) {
        return e.what();
    }
    // Reached when nothing was thrown, so a wrongly accepted input shows as a readable mismatch.
    return "(accepté)";
}

TEST(ArgYear, AcceptsTheRangeAndNamesTheRefusal) {
    EXPECT_EQ(arg_year("1900"), 1900);
    EXPECT_EQ(arg_year(" 2200 "), 2200);
    EXPECT_EQ(refusal([] { arg_year("1899"); }),
              "Exercice hors plage : « 1899 ». Indiquez une année, par exemple 2026.");
    EXPECT_EQ(refusal([] { arg_year("2201"); }),
              "Exercice hors plage : « 2201 ». Indiquez une année, par exemple 2026.");
    EXPECT_EQ(refusal([] { arg_year("2026a"); }),
              "Exercice invalide : « 2026a ». Indiquez une année, par exemple 2026.");
    // Too many digits for an integer counts as invalid, not out of range; the second argument
    // replaces « Exercice ».
    EXPECT_EQ(
        refusal([] { arg_year("99999999999999999999999", "Année"); }),
        "Année invalide : « 99999999999999999999999 ». Indiquez une année, par exemple 2026.");
}

TEST(ArgDate, StrictFormatTrimmedButQuotedAsTyped) {
    EXPECT_EQ(domain::iso_date(arg_date("  2026-09-01 ")), "2026-09-01");
    // 2026-02-30 has the right shape but is no real day.
    for (const char* raw : {"01/09/2026", "2026-9-1", "2026-02-30", "", "2026-09-01x"}) {
        EXPECT_EQ(refusal([&] { arg_date(raw, "Date de cession"); }),
                  std::string("Date de cession invalide : « ") + raw +
                      " ». Format attendu : AAAA-MM-JJ (par exemple 2026-09-01).")
            << raw;
    }
    EXPECT_EQ(refusal([] { arg_date(" 2026-9-1 "); }),
              "Date invalide : «  2026-9-1  ». Format attendu : AAAA-MM-JJ (par exemple "
              "2026-09-01).");
}

TEST(ArgInt, WholeNumbersWithOptionalSign) {
    EXPECT_EQ(arg_int("42"), 42);
    EXPECT_EQ(arg_int(" -7 "), -7);
    EXPECT_EQ(arg_int("+7"), 7);
    // The last value has twenty digits and does not fit 64 bits.
    for (const char* raw : {"4.2", "x", "", "-", "1e3", "99999999999999999999"}) {
        EXPECT_EQ(refusal([&] { arg_int(raw, "Mois"); }),
                  std::string("Mois invalide : « ") + raw + " ». Indiquez un nombre entier.")
            << raw;
    }
}

TEST(ArgAmount, CommasAndSpacesOfEverydayTypingReadExactly) {
    struct Case {
        const char* raw;
        const char* exact;
    };
    // 92233720368547758.07 is the largest signed 64-bit integer counted in hundredths; a double
    // could not hold it exactly.
    for (const Case& c :
         {Case{"1 500 000,50", "1500000.50"}, Case{"1500000.50", "1500000.50"}, Case{" 12 ", "12"},
          Case{"-3,25", "-3.25"}, Case{",5", "0.5"}, Case{"-,5", "-0.5"}, Case{"+0,1", "0.1"},
          Case{"92233720368547758.07", "92233720368547758.07"}}) {
        EXPECT_EQ(arg_amount(c.raw).to_string(), c.exact) << c.raw;
    }
    for (const char* raw : {"12abc", "", "1,2,3", "1e5", "inf", "nan", "--1", "."}) {
        EXPECT_EQ(refusal([&] { arg_amount(raw, "Solde du relevé"); }),
                  std::string("Solde du relevé invalide : « ") + raw +
                      " ». Indiquez un nombre, par exemple 1500000 ou 1500000,50.")
            << raw;
        // Rates must refuse the same texts; their wording is not compared.
        EXPECT_NE(refusal([&] { arg_rate(raw); }), "(accepté)") << raw;
    }
    EXPECT_DOUBLE_EQ(arg_rate("2 850,5"), 2850.5);
}

TEST(ArgParsers, RefusalsAreValueErrorsToo) {
    EXPECT_THROW(arg_year("x"), domain::ValueError);
}

}  // namespace
}  // namespace ledrino::cli
