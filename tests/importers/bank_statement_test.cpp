/*
 * Checks that bank statements in CSV, OFX and MT940 form end up as the same ParsedStatement: dated
 * lines with signed amounts in hundredths, a closing balance and currency where the format gives
 * them, and a list of entries that could not be read. The tests first feed text to the parser of
 * each format, then go through parse_statement_file, which takes a path and also has to settle
 * encoding and format. A statement refused as a whole throws ValueError, while a single bad entry
 * lands in unread and the rest is kept.
 */
#include "importers/bank_statement.hpp"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/date.hpp"
#include "domain/errors.hpp"
#include "support/program_runner.hpp"
#include "support/testdata.hpp"

namespace ledrino::importers {
namespace {

using domain::iso_date;

// The int64 start value sets the type of the running sum; a plain 0 would add up in int and could
// overflow.
std::int64_t sum_of(const std::vector<StatementLine>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::int64_t{0},
                           [](std::int64_t s, const StatementLine& l) { return s + l.amount; });
}

// Puts a space after each date, the last one included, so the expected strings end with one too.
std::string dates_of(const std::vector<StatementLine>& lines) {
    std::string out;
    for (const auto& l : lines) out += iso_date(l.op_date) + " ";
    return out;
}

TEST(CsvStatement, ReadsRowsThroughTheProfile) {
    const std::string text =
        "Date;Libellé;Débit;Crédit;Solde\n"
        "02/01/2026;Frais  de\ttenue;150,00;;1 000,00\n"
        ";;;;\n"
        "03/01/2026;Virement client;;2 500,50;3 500,50\n"
        "Total;;150,00;2 500,50;\n"
        "04/01/2026;Chèque;12,34,5;;\n";
    // The default mapping fits this text: semicolons, French column names, day first, comma
    // decimals and separate debit and credit columns. The row of empty cells gives neither a line
    // nor an unread entry.
    const ParsedStatement s = parse_csv_statement(text, CsvMapping{});
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(iso_date(s.lines[0].op_date), "2026-01-02");
    // A debit counts as negative, so 150,00 becomes -15000.
    EXPECT_EQ(s.lines[0].amount, -15000);
    EXPECT_EQ(s.lines[0].label, "Frais de tenue");
    EXPECT_EQ(s.lines[0].running_balance, 100000);
    EXPECT_EQ(s.lines[1].amount, 250050);
    ASSERT_EQ(s.unread.size(), 2u);
    EXPECT_EQ(s.unread[0].row, 5u);  // counted on the raw file, header and blank row included
    EXPECT_EQ(s.unread[0].reason, "date illisible « Total » (ligne de total ?)");
    EXPECT_EQ(s.unread[1].row, 6u);
    EXPECT_EQ(s.unread[1].reason, "montant débit/crédit illisible");
}

TEST(CsvStatement, SignedColumnsByIndexWithoutHeader) {
    CsvMapping m;
    // Without a header, columns are named by their position, counted from zero and written as
    // text.
    m.has_header = false;
    m.delimiter = ",";
    m.amount_mode = "signed";
    m.date = "0";
    m.label = "1";
    m.amount = "2";
    m.reference = "3";
    m.balance = "9";  // beyond the row: no balance
    m.date_format = "%m/%d/%Y";
    m.decimal = ".";
    m.thousands = ",";
    // Turns the sign over after reading: "-$7,971.39" is -797139 and becomes 797139, and "(12.5)",
    // negative by its parentheses, becomes 1250.
    m.sign_invert = true;
    const ParsedStatement s = parse_csv_statement(
        "12/31/2021,Transfer,\"-$7,971.39\",R1\n12/30/2021,Deposit,(12.5),R2\n12/29/"
        "2021,Bad,abc,R3\n",
        m);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].amount, 797139);
    EXPECT_EQ(s.lines[0].reference, "R1");
    EXPECT_FALSE(s.lines[0].running_balance);
    EXPECT_EQ(s.lines[1].amount, 1250);
    ASSERT_EQ(s.unread.size(), 1u);
    EXPECT_EQ(s.unread[0].reason, "montant illisible");
}

TEST(CsvStatement, WindowsEncodedLabelsKeepTheirAccents) {
    const testing::TempDir dir;
    const auto path = dir.path() / "releve.csv";
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: in "\xE9bit" the b would be read as part of the code. The temporary stream closes
    // at the end of the statement, so the file is complete before it is read.
    std::ofstream(path, std::ios::binary)
        << "Date;Libell\xE9;D\xE9"
           "bit;Cr\xE9"
           "dit;Solde\n"
           "05/02/2026;Pr\xE9l\xE8vement \xE9lectricit\xE9;10,00;;\n";
    const ParsedStatement s = parse_statement_file(path, CsvMapping{});
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].label, "Prélèvement électricité");
    EXPECT_EQ(s.lines[0].amount, -1000);
}

TEST(DatePattern, FollowsThePatternToTheEnd) {
    // A pattern must use up the whole text, so a trailing space is refused, and "%Y" wants four
    // digits where "%y" takes two: 26 gives 2026 and 69 gives 1969. "31/02/2026" fits its pattern
    // but is no real day.
    struct Case {
        const char* text;
        const char* pattern;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"05/02/2026", "%d/%m/%Y", "2026-02-05"},
        {"5/2/2026", "%d/%m/%Y", "2026-02-05"},
        {"10/2009/09", "%d/%Y/%m", "2009-09-10"},
        {"2026-02-05", "%Y-%m-%d", "2026-02-05"},
        {"050226", "%d%m%y", "2026-02-05"},
        {"05/02/69", "%d/%m/%y", "1969-02-05"},
        {"31/02/2026", "%d/%m/%Y", nullptr},
        {"05/02/2026 ", "%d/%m/%Y", nullptr},
        {"05/02/26", "%d/%m/%Y", nullptr},
        {"Total", "%d/%m/%Y", nullptr},
        {"", "%d/%m/%Y", nullptr},
        {"05.02.2026", "%d/%m/%Y", nullptr},
    };
    for (const auto& c : cases) {
        const auto date = parse_date_pattern(c.text, c.pattern);
        if (c.expected) {
            // Stops the test here when there is no date, since the next line dereferences it.
            ASSERT_TRUE(date) << c.text;
            EXPECT_EQ(iso_date(*date), c.expected) << c.text;
        } else {
            EXPECT_FALSE(date) << c.text;
        }
    }
}

TEST(Ofx, ReadsTransactionsLabelsAndBalance) {
    // Fields such as DTPOSTED and TRNAMT are left unclosed, as the SGML form of OFX allows, so
    // their value ends where the next tag begins.
    const std::string text =
        "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>cdf\n<BANKTRANLIST>\n"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260310120000<TRNAMT>-25.00<FITID>A2<NAME>Frais<MEMO>"
        "Frais</STMTTRN>\n"
        "<STMTTRN><DTPOSTED>20260302<TRNAMT>1500,5<FITID>A1<NAME>Client<MEMO>Facture 12</STMTTRN>\n"
        "<STMTTRN><DTPOSTED>2026<TRNAMT>1</STMTTRN>\n"
        "<STMTTRN><DTPOSTED>20260303<TRNAMT></STMTTRN>\n"
        "<STMTTRN><DTPOSTED>20260304<TRNAMT>5<MEMO>Seul mémo</STMTTRN>\n"
        "</BANKTRANLIST><LEDGERBAL><BALAMT>1234.56<DTASOF>20260331</LEDGERBAL>"
        "<AVAILBAL><BALAMT>99</AVAILBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    const ParsedStatement s = parse_ofx(text);
    EXPECT_EQ(s.currency, "CDF");
    // Taken from LEDGERBAL, 1234.56, and not from the 99 of AVAILBAL that follows.
    EXPECT_EQ(s.closing, 123456);
    ASSERT_EQ(s.lines.size(), 3u);
    // Lines are sorted by date, although the file starts with 10 March.
    EXPECT_EQ(dates_of(s.lines), "2026-03-02 2026-03-04 2026-03-10 ");
    EXPECT_EQ(s.lines[0].amount, 150050);
    EXPECT_EQ(s.lines[0].label, "Client — Facture 12");
    EXPECT_EQ(s.lines[0].reference, "A1");
    EXPECT_EQ(s.lines[1].label, "Seul mémo");
    EXPECT_EQ(s.lines[2].amount, -2500);
    // Name and memo are the same here, so the text is given once instead of being joined as in the
    // first line.
    EXPECT_EQ(s.lines[2].label, "Frais");
    // One transaction has a date cut down to its year, the other an empty amount.
    ASSERT_EQ(s.unread.size(), 2u);
    EXPECT_EQ(s.unread[0].tag, "STMTTRN");
    EXPECT_EQ(s.unread[0].reason, "date illisible");
    EXPECT_EQ(s.unread[1].reason, "montant illisible");
}

TEST(Ofx, RefusesWhatIsNoBankStatement) {
    struct Case {
        const char* text;
        const char* message_part;
    } cases[] = {
        {"Date;Montant\n", "n'est pas un relevé OFX"},
        {"<OFX><SONRS><STATUS><CODE>15500<SEVERITY>ERROR<MESSAGE>Mot de passe "
         "refusé</STATUS></SONRS></OFX>",
         "« Mot de passe refusé »"},
        {"<OFX><INVSTMTMSGSRSV1><INVSTMTRS><CURDEF>USD</INVSTMTRS></INVSTMTMSGSRSV1></OFX>",
         "relevé de titres"},
        {"<OFX></OFX>", "aucun relevé"},
    };
    for (const auto& c : cases) {
        try {
            parse_ofx(c.text);
            // Reached only when nothing was thrown, so a text accepted by mistake fails the test.
            ADD_FAILURE() << c.text;
        } catch (const domain::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // 100000 nested elements must end in a ValueError like other bad input; a parser that recursed
    // once per level could exhaust the stack.
    std::string deep = "<OFX>";
    for (int i = 0; i < 100000; ++i) deep += "<A>";
    for (int i = 0; i < 100000; ++i) deep += "</A>";
    EXPECT_THROW(parse_ofx(deep + "</OFX>"), domain::ValueError);
}

TEST(Mt940, ReadsTransactionsMarksAndBalances) {
    // In ":61:2401150115D1234,56NTRF" the value date 240115 is followed by an optional entry date
    // 0115, then the mark D for a debit and the amount. The next ":61:" has no entry date and the
    // mark RC, a reversed credit, which counts as negative. The control characters and the "{1:"
    // and "{4:" blocks around the text must not disturb the reading.
    const std::string text =
        "\x01{1:F01BANKXXXX}{4:\r\n"
        ":20:REF\r\n"
        ":60F:C240101XOF1000,\r\n"
        ":61:2401150115D1234,56NTRF\r\n"
        ":86:Loyer janvier\r\n"
        "  suite du libellé\r\n"
        ":61:240115RC100,00\r\n"
        ":61:2401100110C1.000,5NTRFNONREF\r\n"
        ":86:\r\n"
        ":61:240231C5,\r\n"
        ":61:24011XC5,\r\n"
        ":62F:D240131XOF250,25\r\n"
        "-}\x03";
    const ParsedStatement s = parse_mt940(text);
    EXPECT_EQ(s.currency, "XOF");
    // A balance marked D is overdrawn: 250,25 becomes -25025.
    EXPECT_EQ(s.closing, -25025);
    ASSERT_EQ(s.lines.size(), 3u);
    // Sorted by date, and the two lines of 15 January stay in file order.
    EXPECT_EQ(dates_of(s.lines), "2024-01-10 2024-01-15 2024-01-15 ");
    EXPECT_EQ(s.lines[0].amount, 100050);
    // An empty ":86:" and, two lines further on, a missing one both give this default label, so
    // the line still has some text.
    EXPECT_EQ(s.lines[0].label, "Opération");
    EXPECT_EQ(s.lines[1].amount, -123456);
    EXPECT_EQ(s.lines[1].label, "Loyer janvier suite du libellé");
    EXPECT_EQ(s.lines[2].amount, -10000);
    EXPECT_EQ(s.lines[2].label, "Opération");
    ASSERT_EQ(s.unread.size(), 2u);
    EXPECT_EQ(s.unread[0].tag, "61");
    EXPECT_EQ(s.unread[0].reason, "date illisible « 240231 »");
    EXPECT_EQ(s.unread[1].reason, "format non reconnu : « 24011XC5, »");
}

TEST(StatementFile, FormatFromTheNameThenFromTheText) {
    EXPECT_EQ(statement_format("a.QFX", ""), StatementFormat::Ofx);
    EXPECT_EQ(statement_format("a.940", ""), StatementFormat::Mt940);
    // The extension wins over the content: the text says OFX, the name says MT940.
    EXPECT_EQ(statement_format("a.sta", "<OFX>"), StatementFormat::Mt940);
    // A ".txt" name decides nothing, so the text does, with CSV as the result when it shows
    // neither OFX nor MT940.
    EXPECT_EQ(statement_format("export.txt", "OFXHEADER:100\n<OFX>"), StatementFormat::Ofx);
    EXPECT_EQ(statement_format("export.txt", ":20:X\n:25:1\n:60F:C240101EUR0,\n"),
              StatementFormat::Mt940);
    EXPECT_EQ(statement_format("export.txt", "Date;Libellé\n"), StatementFormat::Csv);
}

TEST(StatementFile, RefusesBinaryAndOversizedFiles) {
    const testing::TempDir dir;
    const auto binary = dir.path() / "releve.pdf";
    // The explicit length keeps the NUL bytes, where a conversion from a plain literal would stop.
    // 14 is the 13 characters written plus the literal's own terminator.
    std::ofstream(binary, std::ios::binary) << std::string("%PDF-1.7\n\0\0\x01\x02", 14);
    const auto huge = dir.path() / "releve.csv";
    // The comma expression first creates an empty file, which resize_file needs, then yields its
    // path. The size is one byte over the limit.
    std::filesystem::resize_file((std::ofstream(huge), huge), MAX_STATEMENT_BYTES + 1);
    for (const auto& path : {binary, huge}) {
        try {
            parse_statement_file(path, CsvMapping{});
            ADD_FAILURE() << path;
        } catch (const domain::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(path.filename().string()), std::string::npos)
                << e.what();
        }
    }
}

// Files exported by real banks and programs. Line counts, sums, closing
// balances and currencies were taken from the files with another reader.
TEST(StatementFile, ReadsOrRefusesEveryThirdPartyExport) {
    struct Case {
        const char* path;
        std::size_t lines;
        std::int64_t sum;
        // Empty when no closing balance was read, which is kept apart from a balance of 0.
        std::optional<std::int64_t> closing;
        const char* currency;
        std::size_t unread;
        const char* refusal;  // part of the message when the file is refused
    };
    const std::string ofx = "ofx/jseutter+ofxparse/tests/fixtures/";
    const std::string mt =
        "mt940/sandermarechal+jejik-mt940/tests/Jejik/Tests/MT940/Fixture/document/";
    const std::vector<std::pair<std::string, Case>> cases = {
        {ofx, {"anzcc.ofx", 1, -550, -12345, "AUD", 0, nullptr}},
        {ofx, {"bank_medium.ofx", 3, -34527, 38234, "CAD", 0, nullptr}},
        {ofx, {"checking.ofx", 3, -5950, 10099, "USD", 0, nullptr}},
        {ofx, {"suncorp.ofx", 1, -1685, 123412, "AUD", 0, nullptr}},
        {ofx, {"ofx-v102-empty-tags.ofx", 1, 1234, std::nullopt, "", 0, nullptr}},
        {ofx, {"fail_nice/empty_balance.ofx", 1, 12000, std::nullopt, "CAD", 0, nullptr}},
        {ofx, {"fail_nice/date_missing.ofx", 0, 0, 0, "USD", 3, nullptr}},
        {ofx, {"fail_nice/decimal_error.ofx", 0, 0, 0, "CAD", 1, nullptr}},
        {ofx, {"bank_small.ofx", 0, 0, {}, "", 0, "aucun relevé"}},
        {ofx, {"error_message.ofx", 0, 0, {}, "", 0, "General Server Error"}},
        {ofx, {"signon_fail.ofx", 0, 0, {}, "", 0, "password was incorrect"}},
        {ofx, {"investment_medium.ofx", 0, 0, {}, "", 0, "relevé de titres"}},
        {mt, {"K4262927_20200905-080000-952.txt", 1, 23000, std::nullopt, "EUR", 0, nullptr}},
        {mt, {"abnamro.txt", 10, -34593, 184975, "EUR", 0, nullptr}},
        {mt, {"bug-core-5401.txt", 1, 5000, 0, "EUR", 0, nullptr}},
        {mt, {"commerzbank.txt", 1, -1235, 0, "EUR", 0, nullptr}},
        {mt, {"deutschebank.txt", 1, -1235, 0, "EUR", 0, nullptr}},
        {mt, {"generic.txt", 2, -2000, 8000, "EUR", 0, nullptr}},
        {mt, {"ing-dos.txt", 7, -4559, 347, "EUR", 0, nullptr}},
        {mt, {"knab.txt", 3, -626000, 79898, "EUR", 0, nullptr}},
        {mt, {"lbbw.txt", 2, 0, 0, "EUR", 0, nullptr}},
        {mt, {"oldenburgischelandesbank.txt", 1, 10450, 0, "EUR", 0, nullptr}},
        {mt, {"postfinance.txt", 4, 15940, 15960, "CHF", 0, nullptr}},
        {mt, {"rabobank-iban.txt", 4, -7000, 93000, "EUR", 0, nullptr}},
        {mt, {"rabobank.txt", 5, -158909, 410182, "EUR", 0, nullptr}},
        {mt, {"sns.txt", 2, -2500, 120956, "EUR", 0, nullptr}},
        {mt, {"sparkasse.txt", 2, -4000, 15457, "EUR", 0, nullptr}},
        {mt, {"sparkasse_interim_balance.txt", 2, -4000, 0, "EUR", 0, nullptr}},
        {mt, {"triodos.txt", 2, -71570, 437079, "EUR", 0, nullptr}},
        {mt, {"volksbankenraiffeisenbanken.txt", 12, 74500, 383000, "EUR", 0, nullptr}},
    };
    LEDRINO_NEED_TESTDATA(testing::testdata_path(ofx));
    for (const auto& [folder, c] : cases) {
        const auto path = testing::testdata_path(folder + c.path);
        // Names the file in each failure, since one loop covers them all.
        SCOPED_TRACE(c.path);
        if (c.refusal) {
            try {
                parse_statement_file(path, CsvMapping{});
                ADD_FAILURE() << "read";
            } catch (const domain::ValueError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        const ParsedStatement s = parse_statement_file(path, CsvMapping{});
        EXPECT_EQ(s.lines.size(), c.lines);
        EXPECT_EQ(sum_of(s.lines), c.sum);
        EXPECT_EQ(s.closing, c.closing);
        EXPECT_EQ(s.currency, c.currency);
        EXPECT_EQ(s.unread.size(), c.unread);
        // A statement line must carry some label even where the bank gave none, as the default
        // label of the MT940 test does.
        for (const auto& line : s.lines) EXPECT_FALSE(line.label.empty());
    }
}

TEST(StatementFile, ReadsThirdPartyCsvThroughAProfile) {
    const auto path = testing::testdata_path(
        "csv/redstreet+beancount_reds_importers/beancount_reds_importers/importers/dcu/tests/"
        "Main_Checking_Account_Transactions.csv");
    LEDRINO_NEED_TESTDATA(path);
    // Columns are found by their header text here, not by position as in the test without a
    // header.
    CsvMapping m;
    m.delimiter = ",";
    m.date = "DATE";
    m.label = "DESCRIPTION";
    m.reference = "ID";
    m.amount_mode = "signed";
    m.amount = "AMOUNT";
    m.balance = "CURRENT BALANCE";
    m.date_format = "%m/%d/%Y";
    m.decimal = ".";
    m.thousands = ",";
    const ParsedStatement s = parse_statement_file(path, m);
    EXPECT_TRUE(s.unread.empty());
    ASSERT_EQ(s.lines.size(), 10u);
    // sign_invert is left at its default here, so a payment out is expected as negative.
    EXPECT_EQ(s.lines.front().amount, -797139);
    EXPECT_EQ(s.lines.front().running_balance, 50000);
    EXPECT_EQ(iso_date(s.lines.front().op_date), "2021-12-31");
}

}  // namespace
}  // namespace ledrino::importers
