/*
 * Tests journal entries from the single line up to the whole entry. A line checks its amounts in
 * its constructor, so a refused one never comes into being. An entry can hold anything until
 * validate() runs, which throws at the first broken rule. The tests therefore start from a sound
 * entry, spoil one property and compare the exact message, which also fixes the order of the
 * rules. Amounts are hundredths, except in the builders, which take major units.
 */
#include "domain/entry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

Date day(const char* text) {
    // Dereferenced without a check, so pass real dates only.
    return *parse_iso_date(text);
}

// Date and journal are valid here and the rate keeps its default, so validate() can fail only
// through the given lines or what a test changes afterwards.
JournalEntry entry_with(std::vector<EntryLine> lines) {
    JournalEntry e;
    e.entry_date = day("2025-03-10");
    e.journal_code = "OD";
    e.description = "Test";
    e.lines = std::move(lines);
    return e;
}

template <class Error, class F>
std::string message_of(F&& f) {
    // An exception that is not an Error passes through and fails the test, so callers check the
    // type as well as the text. The marker returned after a normal run cannot be mistaken for a
    // message.
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(EntryLine, ChecksInOrderWithTheirMessages) {
    struct Case {
        std::int64_t debit, credit;
        const char* message;
    };
    // The sign is tested first: {5, -5} and {-5, -5} also fill both sides, yet the negative amount
    // is what gets reported.
    const Case cases[] = {
        {-1, 0, "Debit and credit must be non-negative."},
        {5, -5, "Debit and credit must be non-negative."},
        {-5, -5, "Debit and credit must be non-negative."},
        {5, 5, "Line on 521 has both a debit and a credit; split it into two lines."},
        {0, 0, "Line on 521 has no amount."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of<InvalidLineError>([&] { EntryLine("521", "", c.debit, c.credit); }),
                  c.message);
    EXPECT_NO_THROW(EntryLine("521", "x", 1, 0));
    EXPECT_NO_THROW(EntryLine("521", "x", 0, 1));
}

TEST(EntryLine, InvalidLineErrorIsAValueError) {
    // Code that catches ValueError therefore catches a refused line too.
    EXPECT_THROW(EntryLine("521", "", 0, 0), ValueError);
}

TEST(EntryLine, OneSidedBuildersConvertMajorUnits) {
    const EntryLine d = debit_line("601", 12.345, "Achat");
    // 12.345 is a tie at two places and goes up to 12.35, which is 1,235 hundredths.
    EXPECT_EQ(d.debit(), 1235);
    EXPECT_EQ(d.credit(), 0);
    EXPECT_EQ(d.label(), "Achat");
    const EntryLine c = credit_line("401", "12.34");
    EXPECT_EQ(c.credit(), 1234);
    EXPECT_EQ(c.label(), "");
    EXPECT_THROW(debit_line("601", 0.004), InvalidLineError);  // rounds to no amount
    EXPECT_THROW(credit_line("401", -1), InvalidLineError);
}

TEST(JournalEntry, DefaultsAndDerivedValues) {
    JournalEntry e = entry_with({EntryLine("601", "", 1000, 0), EntryLine("445", "", 160, 0),
                                 EntryLine("401", "", 0, 1160)});
    EXPECT_EQ(e.currency, BOOK_CURRENCY);
    EXPECT_EQ(e.rate, 1.0);
    EXPECT_FALSE(e.id.has_value());
    EXPECT_TRUE(e.number.empty());
    EXPECT_EQ(e.total_debit(), 1160);
    EXPECT_EQ(e.total_credit(), 1160);
    EXPECT_TRUE(e.is_balanced());
    e.currency = "USD";
    // The currency is read when amount() is called, so a change made after building the entry
    // shows up.
    EXPECT_EQ(e.amount(), Money(1160, "USD"));
    EXPECT_NO_THROW(e.validate());
}

TEST(JournalEntry, ValidationRulesInOrder) {
    // One hundredth apart, the smallest imbalance there can be.
    const auto two =
        std::vector<EntryLine>{EntryLine("521", "", 10000, 0), EntryLine("701", "", 0, 9999)};
    {
        JournalEntry e = entry_with(two);  // unbalanced too, but the journal comes first
        e.journal_code = "XX";
        EXPECT_EQ(message_of<ValueError>([&] { e.validate(); }), "Unknown journal 'XX'.");
    }
    {
        JournalEntry e = entry_with({EntryLine("521", "", 10000, 0)});
        e.rate = 0.0;  // rate is checked before the lines
        EXPECT_EQ(message_of<ValueError>([&] { e.validate(); }),
                  "Taux de change invalide (0.0) : un nombre positif est attendu.");
    }
    {
        // A single line is out of balance as well, but the number of lines is reported first.
        JournalEntry e = entry_with({EntryLine("521", "", 10000, 0)});
        EXPECT_EQ(message_of<UnbalancedEntryError>([&] { e.validate(); }),
                  "An entry needs at least two lines (one debit, one credit).");
    }
    {
        JournalEntry e = entry_with(two);
        EXPECT_EQ(message_of<UnbalancedEntryError>([&] { e.validate(); }),
                  "Entry does not balance: debit 100.00 ≠ credit 99.99.");
        EXPECT_FALSE(e.is_balanced());
    }
}

TEST(JournalEntry, RateMustBeAFiniteNumberStrictlyInsideTheRange) {
    struct Case {
        double rate;
        const char* shown;  // empty: accepted
    };
    // Both ends are excluded: 1e9 is refused and 999,999,999.99 passes, just as 0 is refused and
    // 1e-9 passes. NaN is the trap, because comparisons such as rate <= 0 are false for it and
    // would let it through.
    const Case cases[] = {
        {-1.0, "-1.0"},        {1e9, "1000000000.0"},
        {std::nan(""), "nan"}, {std::numeric_limits<double>::infinity(), "inf"},
        {999999999.99, ""},    {1e-9, ""},
        {2850.0, ""},
    };
    for (const auto& c : cases) {
        JournalEntry e = entry_with({EntryLine("521", "", 1, 0), EntryLine("701", "", 0, 1)});
        e.rate = c.rate;
        if (*c.shown == '\0') {
            EXPECT_NO_THROW(e.validate()) << c.rate;
        } else {
            EXPECT_EQ(message_of<ValueError>([&] { e.validate(); }),
                      std::string("Taux de change invalide (") + c.shown +
                          ") : un nombre positif est attendu.");
        }
    }
}

TEST(JournalEntry, EveryJournalIsAcceptedAndNoOther) {
    for (const char* code : {"ACH", "VTE", "BQ", "CAI", "OD", "AN"}) {
        JournalEntry e = entry_with({EntryLine("521", "", 1, 0), EntryLine("701", "", 0, 1)});
        e.journal_code = code;
        EXPECT_NO_THROW(e.validate()) << code;
    }
    // Codes must match exactly: case, a leading blank or an extra character is not forgiven.
    for (const char* code : {"od", " OD", "", "BQ2"}) {
        JournalEntry e = entry_with({EntryLine("521", "", 1, 0), EntryLine("701", "", 0, 1)});
        e.journal_code = code;
        EXPECT_THROW(e.validate(), ValueError) << code;
    }
}

TEST(JournalEntry, UnsetDateIsRefused) {
    JournalEntry e = entry_with({EntryLine("521", "", 1, 0), EntryLine("701", "", 0, 1)});
    // A value-initialised date has month 0 and day 0, which is no real day.
    e.entry_date = Date{};
    EXPECT_THROW(e.validate(), ValueError);
}

TEST(JournalEntry, TotalsBeyond64BitsAreRefused) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // The two debits make 2^64 - 2, which would wrap to -2 in 64 bits. The overflow has to be
    // noticed while adding, before the totals are compared, hence ConversionError and not the
    // balance message.
    JournalEntry e = entry_with(
        {EntryLine("521", "", max, 0), EntryLine("521", "", max, 0), EntryLine("701", "", 0, 2)});
    EXPECT_THROW(e.validate(), ConversionError);
}

// Refused are the controls below U+0020, U+007F, the range just after it up to U+009F, and the
// direction controls around U+202A and U+2066, which can make text display in another order. The
// accepted rows sit close by: U+00A0 directly follows U+009F, and U+2014 and U+2026 begin with the
// same two bytes as U+202E.
TEST(JournalEntry, ControlCharactersAreRefusedInEveryStoredText) {
    struct Case {
        const char* text;
        const char* code;  // the code point the message names, empty when accepted
    };
    // Some literals are split after an escape because a hex escape takes in each hex digit that
    // follows: "\x1fb" would be read as one character, too large for a char.
    const Case cases[] = {
        {"Loyer de mars", ""},
        {"Café — reçu n° 5 € 中文", ""},
        {"a\x1f"
         "b",
         "U+001F"},
        {"a\x1e", "U+001E"},
        {"\x1d", "U+001D"},
        {"tab\there", "U+0009"},
        {"line\nbreak", "U+000A"},
        {"del\x7f", "U+007F"},
        {"c1 \xc2\x85", "U+0085"},
        {"c1 \xc2\x9f", "U+009F"},
        {"\xc2\xa0no-break space is text", ""},
        {"evil \xe2\x80\xae"
         "txt.exe",
         "U+202E"},
        {"\xe2\x80\xaa", "U+202A"},
        {"\xe2\x81\xa6"
         "isolate",
         "U+2066"},
        {"\xe2\x81\xa9", "U+2069"},
        {"dash \xe2\x80\x94 and ellipsis \xe2\x80\xa6", ""},
        {"truncated \xe2\x80", ""},
    };
    const auto build = [] {
        return entry_with({EntryLine("521", "", 1, 0), EntryLine("701", "", 0, 1)});
    };
    for (const auto& c : cases) {
        const std::string expected =
            c.code[0] == '\0' ? std::string("<no error>")
                              : std::string("Caractère de contrôle interdit (") + c.code + ")";
        using Set = void (*)(JournalEntry&, const char*);
        // Each text is tried as description, reference, line label and part of an account code, so
        // the rule cannot hold for one and be forgotten for another. The lambdas capture nothing,
        // which lets them convert to plain function pointers.
        const Set setters[] = {
            [](JournalEntry& e, const char* t) { e.description = t; },
            [](JournalEntry& e, const char* t) { e.reference = t; },
            [](JournalEntry& e, const char* t) { e.lines[0] = EntryLine("521", t, 1, 0); },
            [](JournalEntry& e, const char* t) {
                e.lines[1] = EntryLine(std::string("701") + t, "", 0, 1);
            },
        };
        for (const Set set : setters) {
            // A fresh entry for each field: text left by one setter would otherwise cause the
            // refusal seen for the next.
            JournalEntry e = build();
            set(e, c.text);
            const std::string message = message_of<ValueError>([&] { e.validate(); });
            // Only the start is compared, up to the code point and its bracket, which leaves the
            // rest of the message free.
            EXPECT_EQ(message.substr(0, expected.size()), expected) << c.text;
        }
    }
}

TEST(JournalEntry, SimpleBuildsTwoValidatedLines) {
    // The amount is in major units, so "50000" becomes 5,000,000 hundredths. The description
    // serves as the label of both lines, debit first, and the currency stays as typed.
    const JournalEntry e = JournalEntry::simple(day("2025-01-31"), "OD", "Loyer", "622", "521",
                                                "50000", "PC-1", "usd");
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[0], EntryLine("622", "Loyer", 5000000, 0));
    EXPECT_EQ(e.lines[1], EntryLine("521", "Loyer", 0, 5000000));
    EXPECT_EQ(e.reference, "PC-1");
    EXPECT_EQ(e.currency, "usd");
    EXPECT_EQ(e.entry_date, day("2025-01-31"));
    // simple() validates what it builds, so an unknown journal throws without a separate
    // validate() call. An amount of 0 is already refused as a line.
    EXPECT_THROW(JournalEntry::simple(day("2025-01-31"), "ZZ", "x", "622", "521", 1), ValueError);
    EXPECT_THROW(JournalEntry::simple(day("2025-01-31"), "OD", "x", "622", "521", 0),
                 InvalidLineError);
}

TEST(BookCurrency, ResolvedToTheStoredCode) {
    // The second argument is the book's own currency. Blank text and the BOOK_CURRENCY marker both
    // resolve to it, while another code is trimmed and put in capitals.
    EXPECT_EQ(resolve_book_currency(" usd ", "CDF"), "USD");
    EXPECT_EQ(resolve_book_currency("", "CDF"), "CDF");
    EXPECT_EQ(resolve_book_currency("  ", "XAF"), "XAF");
    EXPECT_EQ(resolve_book_currency(BOOK_CURRENCY, "XOF"), "XOF");
}

}  // namespace
}  // namespace ledrino::domain
