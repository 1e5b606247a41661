/*
 * Fixes the exact text of amounts, percentages, clipped labels, file names and CSV cells through
 * tables of inputs and expected strings. The same amount takes a different form for machines,
 * readers, PDF pages and the FEC, so separators and decimals are compared character by character.
 * The formula guard is tested alone with its reverse, then within a CSV row.
 */
#include "documents/formats.hpp"

#include <gtest/gtest.h>

#include "documents/csv_writer.hpp"

namespace ledrino::documents {
namespace {

TEST(Formats, Amounts) {
    struct Case {
        std::int64_t minor;
        const char* currency;
        const char* machine;
        const char* human;
        const char* fec;
    };
    // Only the human form depends on the currency: XOF, GNF and XAF show whole units, so 99999
    // becomes 1 000 while the other two forms keep 999.99 and 999,99.
    const Case cases[] = {
        {125000000, "CDF", "1250000.00", "1\u202F250\u202F000,00", "1250000,00"},
        {125000000, "XOF", "1250000.00", "1\u202F250\u202F000", "1250000,00"},
        {-1250, "CDF", "-12.50", "-12,50", "-12,50"},
        {0, "CDF", "0.00", "0,00", "0,00"},
        {5, "CDF", "0.05", "0,05", "0,05"},
        {-5, "USD", "-0.05", "-0,05", "-0,05"},
        {150, "GNF", "1.50", "2", "1,50"},  // whole units, half up
        {99999, "XAF", "999.99", "1\u202F000", "999,99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minor);
        EXPECT_EQ(amt(c.minor), c.machine);
        EXPECT_EQ(amt_fr(c.minor, c.currency), c.human);
        EXPECT_EQ(fec_amount(c.minor), c.fec);
    }
    // The PDF form groups thousands with U+00A0, where amt_fr uses the narrow U+202F.
    EXPECT_EQ(amt_pdf(125000000, "CDF"), "1\u00A0250\u00A0000,00");
    // The smallest value has no positive counterpart in 64 bits, so a plain negation before
    // formatting would overflow.
    EXPECT_EQ(amt(INT64_MIN), "-92233720368547758.08");
}

TEST(Formats, FrenchPercentages) {
    EXPECT_EQ(pct_fr(0.16), "16");
    EXPECT_EQ(pct_fr(0.185), "18,5");
    EXPECT_EQ(pct_fr(0.005), "0,5");
    EXPECT_EQ(pct_fr(0.0), "0");
    // At most four decimals are kept, and trailing zeros go, as in "16" and "18,5".
    EXPECT_EQ(pct_fr(1.0 / 3.0), "33,3333");
    EXPECT_EQ(pct_fr(-0.02), "-2");
}

TEST(Formats, ClipCutsAtWordsAndMarksTheCut) {
    // The limit counts characters, not bytes, and includes the ellipsis: 19 characters plus "…"
    // make 20.
    EXPECT_EQ(clip("TVA récupérable sur achats", 20), "TVA récupérable sur…");
    EXPECT_EQ(clip("court", 20), "court");
    EXPECT_EQ(clip("exactement", 10), "exactement");
    // No space in the second half: cut where the count falls.
    EXPECT_EQ(clip("Anticonstitutionnellement", 10), "Anticonst…");
    // Cut inside a word with a space close enough: back to the space, and
    // trailing punctuation goes too.
    EXPECT_EQ(clip("Frais bancaires, commissions diverses", 20), "Frais bancaires…");
    EXPECT_EQ(clip("Achats — marchandises importées", 10), "Achats…");
}

TEST(Formats, SafeFileNames) {
    // Leading dots go first, then separators and control characters become "_": "../../etc/passwd"
    // turns into "/../etc/passwd" and then "_.._etc_passwd". A name with nothing left becomes
    // "document".
    const std::pair<const char*, const char*> cases[] = {
        {"Congo Trading SARL", "Congo Trading SARL"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {".cache", "cache"},
        {"A/B\\C", "A_B_C"},
        {"Société\n\tÉlite", "Société__Élite"},
        {"...", "document"},
        {"", "document"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
    EXPECT_LE(safe_file_name(std::string(500, 'x')).size(), 120u);
}

TEST(FormulaGuard, CellsAndTheirReverse) {
    // Signed numbers such as "-1250.00" stay numeric; "-1." and "-5 %" are not complete numbers
    // and get the apostrophe.
    const std::pair<const char*, const char*> cases[] = {
        {"=2+3", "'=2+3"},
        {"-5 %", "'-5 %"},
        {"-1250.00", "-1250.00"},
        {"+3", "+3"},
        {"12,5", "12,5"},
        {"", ""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"Loyer", "Loyer"},
        {"-", "'-"},
        {"-1.", "'-1."},
        {"1=1", "1=1"},
        {"+33 6 12", "'+33 6 12"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(cell(in), out) << in;
        EXPECT_EQ(uncell(cell(in)), in) << in;
    }
    // "Loyer" needs no guard, so this apostrophe belongs to the text and must stay.
    EXPECT_EQ(uncell("'Loyer"), "'Loyer");
}

TEST(CsvWriter, DialectBomCommaCrlfAndQuotes) {
    std::string out;
    CsvWriter csv([&](std::string_view bytes) { out += bytes; });
    csv.write_row({"a,b", "dit \"non\"", "ligne\nsuite", "=1+1", "-12.50"});
    EXPECT_EQ(out, "\xEF\xBB\xBF\"a,b\",\"dit \"\"non\"\"\",\"ligne\nsuite\",'=1+1,-12.50\r\n");
}

}  // namespace
}  // namespace ledrino::documents
