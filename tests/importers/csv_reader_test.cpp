/*
 * Checks the CSV parser, the row-by-row reader and the delimiter guess against tables of small
 * texts, then against real statement exports. Expected rows are written out in full, so a lost
 * empty cell or an extra row fails as surely as a wrong character. The exports run guess and parse
 * on one decoded text: the guess is compared with the known delimiter, and the parse uses the
 * known one, so an error in the first does not distort the second.
 */
#include "importers/csv_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "domain/errors.hpp"
#include "importers/text_decoder.hpp"
#include "support/testdata.hpp"

namespace ledrino::importers {
namespace {

using namespace std::string_literals;
using Rows = std::vector<CsvRow>;

struct ParseCase {
    const char* what;
    std::string text;
    char delimiter;
    Rows rows;
};

TEST(ParseCsv, ReadsRowsAsWritten) {
    // The NUL case needs the s suffix: a plain literal would be cut at its first NUL on conversion
    // to std::string. The byte-order mark stands in its own literal because the D of Date is a hex
    // digit and would be read as part of the escape before it. In the white space case a tab comes
    // before the quote, so the quote does not open the cell and stays literal.
    const ParseCase cases[] = {
        {"plain", "a;b;c\n1;2;3\n", ';', {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"last line without end", "a,b\nc,d", ',', {{"a", "b"}, {"c", "d"}}},
        {"empty text", "", ';', {}},
        {"quoted delimiter and doubled quotes",
         "\"Dupont; Jean\";\"dit \"\"le grand\"\"\";\"\"\n",
         ';',
         {{"Dupont; Jean", "dit \"le grand\"", ""}}},
        {"line ends inside quotes belong to the cell",
         "\"ligne 1\nligne 2\";x\r\n\"a\r\nb\";y\n",
         ';',
         {{"ligne 1\nligne 2", "x"}, {"a\r\nb", "y"}}},
        {"CRLF, CR and LF line ends",
         "a,b\r\nc,d\re,f\ng,h\r\n",
         ',',
         {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "Date;Montant\n",
         ';',
         {{"Date", "Montant"}}},
        {"NUL characters dropped", "a\0b;\"c\0d\"\0;\0\n"s, ';', {{"ab", "cd", ""}}},
        {"ragged rows kept",
         "a;b;c\n1\n1;2;3;4\n",
         ';',
         {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
        {"empty line is a row without cells; empty cells kept",
         "a;\n\n;\n\"\"\n",
         ';',
         {{"a", ""}, {}, {"", ""}, {""}}},
        {"quote inside an unquoted cell is literal", "ab\"c;d\n", ';', {{"ab\"c", "d"}}},
        {"text after a closing quote is kept", "\"ab\"c;d\n", ';', {{"abc", "d"}}},
        {"quote left open runs to the end", "x;\"abc;d\ne", ';', {{"x", "abc;d\ne"}}},
        {"white space kept", " a ;\t\"b\" \n", ';', {{" a ", "\t\"b\" "}}},
        {"tab", "a\tb c\t\n", '\t', {{"a", "b c", ""}}},
        {"pipe with quoted pipe", "a|\"b|c\"\n", '|', {{"a", "b|c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_csv(c.text, c.delimiter), c.rows) << c.what;
}

TEST(ParseCsv, RefusesADelimiterThatCannotSeparateCells) {
    // A quote and the line ends already have a meaning in the format, and NULs are dropped from
    // the text, so none of these could mark a cell border. The failure message prints the
    // character's code, since a line end or NUL would not show.
    for (const char d : {'"', '\n', '\r', '\0'}) {
        EXPECT_THROW(parse_csv("a", d), domain::ValueError) << int(d);
    }
}

TEST(CsvReader, GivesTheLineEachRowStartsOn) {
    CsvReader reader("a;b\r\n\"multi\nligne\";c\n\nd\n", ';');
    CsvRow row;
    std::vector<std::size_t> lines;
    while (reader.next(row)) lines.push_back(reader.line());
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 4, 5}));
    // Asking again after the end gives false once more rather than starting over.
    EXPECT_FALSE(reader.next(row));
}

TEST(CsvReader, StreamsALongFileReusingOneRow) {
    std::string text = "Date;Libellé;Montant\n";
    for (int i = 0; i < 200000; ++i) {
        // Each label holds the delimiter inside quotes, so a row stays at three cells only if the
        // quotes are honoured.
        text += "15/01/2024;\"Opération " + std::to_string(i) + "; n°" + std::to_string(i) + "\";" +
                std::to_string(i) + ",50\n";
    }
    std::size_t rows = 0;
    std::size_t cells = 0;
    CsvRow last;
    for_each_csv_row(text, ';', [&](const CsvRow& row) {
        ++rows;
        cells += row.size();
        // Copied on each call so that the cells outlive the callback; at the end it holds the row
        // for i = 199999.
        last = row;
    });
    EXPECT_EQ(rows, 200001u);
    EXPECT_EQ(cells, 3u * 200001u);
    EXPECT_EQ(last, (CsvRow{"15/01/2024", "Opération 199999; n°199999", "199999,50"}));
}

struct SniffCase {
    const char* what;
    std::string text;
    char delimiter;
};

TEST(SniffDelimiter, ChoosesTheMostConsistentSplit) {
    // In the first case the comma splits the lines into 1, 3 and 2 cells, the semicolon into 3
    // each time, so steadiness decides. In the tie cases both candidates give the same widths, as
    // a;b,c makes two cells either way, and the fixed order semicolon, comma, tab, pipe settles
    // it.
    const SniffCase cases[] = {
        {"semicolon with decimal commas",
         "Date;Libellé;Montant\n01/02/2024;Achat, divers;-1 234,56\n02/02/2024;Vente;500,00\n",
         ';'},
        {"comma with quoted semicolons",
         "\"Dupont; Jean\",12.50,x\n\"Martin; Paul\",3.00,y\n\"Durand\",1.00,z\n", ','},
        {"tab", "Date\tLibellé\tMontant\n01/02/2024\tA, b\t5\n", '\t'},
        {"pipe", "Date|Libellé|Montant\n01/02/2024|A; b|5\n02/02/2024|C|6\n", '|'},
        {"preamble and blank lines before the table",
         "Relevé de compte\nCompte;0012345\n\nDate,Libellé,Débit,Crédit\n01/02/2024,A,1,\n"
         "02/02/2024,B,,2\n03/02/2024,C,3,\n",
         ','},
        {"tie goes to semicolon", "a;b,c\n", ';'},
        {"tie goes to comma before tab", "a,b\tc\nd,e\tf\n", ','},
        {"tie goes to tab before pipe", "a\tb|c\n", '\t'},
        {"nothing splits: semicolon", "une seule colonne\nencore une\n", ';'},
        {"empty text: semicolon", "", ';'},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_delimiter(c.text), c.delimiter) << c.what;
}

TEST(SniffDelimiter, LooksOnlyAtTheFirstRows) {
    // Past the sample, a long comma run changes nothing.
    std::string text;
    for (int i = 0; i < 60; ++i) text += "a;b;c\n";
    // Commas win on the whole text, with 100 rows of four cells against 60 rows of three, so the
    // semicolon shows that the later rows carried no weight.
    for (int i = 0; i < 100; ++i) text += "a,b,c,d\n";
    EXPECT_EQ(sniff_delimiter(text), ';');
    // A sample cut in the middle of a long file still reads whole rows only.
    std::string wide;
    while (wide.size() < 200000) wide += "0123456789;abcdefghij;klmnopqrstuvwxyz\n";
    EXPECT_EQ(sniff_delimiter(wide), ';');
}

// Statement exports written by banks and other programs, with row counts and
// cells checked beforehand with another CSV implementation.
struct ThirdPartyFile {
    const char* path;
    char delimiter;
    std::size_t rows;
    std::vector<std::size_t> widths;  // empty: every row as wide as the first
    // Read only when widths is empty; the semicolon file lists its widths and leaves this at 0.
    std::size_t width;
    // Counted from 0 like column, with any header or preamble row included.
    std::size_t row;
    std::size_t column;
    const char* cell;
};

TEST(ParseCsv, ReadsThirdPartyStatementExports) {
    const std::filesystem::path root = testing::testdata_path("csv");
    LEDRINO_NEED_TESTDATA(root);
    const std::string reds = "redstreet+beancount_reds_importers/beancount_reds_importers/";
    const ThirdPartyFile files[] = {
        {"importers/dcu/tests/Main_Checking_Account_Transactions.csv",
         ',',
         11,
         {},
         7,
         1,
         3,
         "-$7,971.39"},
        {"importers/fidelity/fidelity_cma_csv_examples/History_for_Account_X8YYYYYYY.csv",
         ',',
         33,
         {},
         12,
         6,
         1,
         " DIRECT DEBIT TREASURY DIRECTREAS DRCT (Cash)"},
        {"importers/fidelity/fidelity_cma_csv_examples/History_for_Account_X8YYYYYYY.csv",
         ',',
         33,
         {},
         12,
         28,
         0,
         "Brokerage services are provided by Fidelity Brokerage Services LLC, 900 Salem Street, "
         "Smithfield, RI 02917. Custody and other services provided by National"},
        {"importers/schwab/tests/schwab_csv_checking/"
         "schwab_XXX234_Checking_Transactions_20220203.csv",
         ',',
         3,
         {},
         8,
         1,
         6,
         "$1.00"},
        {"libreader/tests/csv_delimiter_test/semicolon_delimited.csv",
         ';',
         7,
         {1, 2, 2, 0, 5, 5, 5},
         0,
         5,
         3,
         "-123.45"},
    };
    const ThirdPartyFile hledger[] = {
        {"sample.ssv", ';', 2, {}, 4, 0, 1, "Flubber Co🎅"},
        {"sample.tsv", '\t', 2, {}, 4, 1, 3, "50"},
    };
    auto check = [](const std::filesystem::path& path, const ThirdPartyFile& f) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = read_text(path);
        EXPECT_EQ(sniff_delimiter(text), f.delimiter);
        const auto rows = parse_csv(text, f.delimiter);
        // A wrong count leaves the lambda here, before widths and rows are indexed with numbers
        // that rely on it; the loops below then go on with the next file.
        ASSERT_EQ(rows.size(), f.rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].size(), f.widths.empty() ? f.width : f.widths[i]) << "row " << i;
        }
        EXPECT_EQ(rows[f.row][f.column], f.cell);
    };
    for (const auto& f : files) check(root / reds / f.path, f);
    for (const auto& f : hledger) check(root / "simonmichael+hledger/examples/csv" / f.path, f);
}

}  // namespace
}  // namespace ledrino::importers
