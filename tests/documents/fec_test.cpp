// The FEC checked against the rules of the tax administration's own tester
// (its field list) and of an independent validator (its rule table), both in
// ../shared/testdata/fec, and against the layout of that validator's
// conforming sample.
#include "documents/fec.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/test_book.hpp"
#include "support/testdata.hpp"

namespace ledrino::documents {
namespace {

namespace fs = std::filesystem;
using testing::Line;

const fs::path FEC_DATA = testing::testdata_path("fec");

// Binary mode keeps CR and LF as they are in the file, which matters to the separator checks. A
// file that can't be opened gives an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps empty pieces, because FEC fields are found by position: "a\t\tb" gives "a", "", "b". There
// is always at least one piece, and a trailing separator adds an empty last one. sep must not be
// empty, or start would never advance.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

// Accepts YYYYMMDD only if the day exists. The regex comes first so that stoi sees digits alone.
// For 20250229 the month is 2 and 2025 is no leap year, so the limit is 28 and the date is
// refused; 20240229 passes with the table's 29.
bool real_date(const std::string& d) {
    if (!std::regex_match(d, std::regex("[0-9]{8}"))) return false;
    const int y = std::stoi(d.substr(0, 4)), m = std::stoi(d.substr(4, 2)),
              day = std::stoi(d.substr(6, 2));
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || day < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return day <= (m == 2 && !leap ? 28 : days[m - 1]);
}

// Turns "1160,00" into 1160 * 100 + 0 = 116000. It relies on exactly two decimals after a
// one-character separator and on no minus sign, so call it only on text that the amount pattern
// has accepted.
std::int64_t cents(const std::string& amount) {
    return std::stoll(amount.substr(0, amount.size() - 3)) * 100 +
           std::stoll(amount.substr(amount.size() - 2));
}

// Every finding of the validator's rule table (and the DGFiP tester's line
// checks) on a FEC text, as "CODE line" strings. The year bounds the dates.
std::vector<std::string> validate(const std::string& text, int year) {
    std::vector<std::string> findings;
    auto flag = [&](const std::string& code, std::size_t line) {
        findings.push_back(code + " " + std::to_string(line));
    };
    if (text.starts_with("\xEF\xBB\xBF")) flag("BOM", 1);
    if (!text.ends_with("\r\n")) flag("CRLF", 0);
    // The final CRLF is cut off first, otherwise split would return an empty last row and raise
    // DGFIP-EMPTY on every well-formed file.
    auto lines = split(text.substr(0, text.size() - 2), "\r\n");
    const auto header = split(lines[0], "\t");
    if (header.size() != FEC_COLUMNS.size()) flag("FEC-F005", 1);
    for (std::size_t i = 0; i < header.size() && i < FEC_COLUMNS.size(); ++i)
        if (header[i] != FEC_COLUMNS[i]) flag("FEC-F007", 1);
    if (lines.size() < 2) flag("FEC-G002", 0);
    const std::regex amount("[0-9]+,[0-9]{2}");
    const std::regex iso("[A-Z]{3}");
    const std::string first = std::to_string(year) + "0101", last = std::to_string(year) + "1231";
    // Both maps use journal code and entry number as the key, such as "VTE/1", so that the rows of
    // one entry are gathered wherever they stand in the file.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> by_entry;
    std::map<std::string, std::set<std::string>> dates;
    std::int64_t debit = 0, credit = 0;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::size_t line = n + 1;
        if (lines[n].empty()) {
            flag("DGFIP-EMPTY", line);
            continue;
        }
        const auto f = split(lines[n], "\t");
        // The checks below read fields by position, so a row with another number of fields than
        // the header is reported once and left out of them and of the totals.
        if (f.size() != header.size()) {
            flag("FEC-L001", line);
            continue;
        }
        // Positions follow the FEC column order: journal code and label, entry number and date,
        // account number and label, then piece reference, piece date, entry label and validation
        // date. The finding also names the column, before the line number.
        for (int mandatory : {0, 1, 2, 3, 4, 5, 8, 9, 10, 15})
            if (f[mandatory].empty()) flag("FEC-L002 " + header[mandatory], line);
        for (int date : {3, 9, 15})
            if (!real_date(f[date])) flag("FEC-L003", line);
        // The lettering date may be empty, but once given it must be a real date like the others.
        if (!f[14].empty() && !real_date(f[14])) flag("FEC-L003", line);
        bool amounts_ok = true;
        for (int a : {11, 12})
            if (!std::regex_match(f[a], amount)) {
                // "-5,00" is reported as a negative amount, "5.00" as a malformed one. Either way
                // amounts_ok keeps the row away from cents() and the sums.
                flag(f[a].starts_with("-") ? "FEC-L007" : "FEC-L004", line);
                amounts_ok = false;
            }
        // The conforming sample signs the currency amount of a credit line.
        if (!f[16].empty() && !std::regex_match(f[16], std::regex("-?[0-9]+,[0-9]{2}")))
            flag("FEC-L004", line);
        if (amounts_ok) {
            const auto d = cents(f[11]), c = cents(f[12]);
            if (d != 0 && c != 0) flag("FEC-L005", line);
            // A row must carry exactly one non-zero side: both filled is FEC-L005, both zero is
            // this finding.
            if (d == 0 && c == 0) flag("DGFIP-DEBIT-CREDIT-ZERO", line);
            debit += d;
            credit += c;
            by_entry[f[0] + "/" + f[2]].first += d;
            by_entry[f[0] + "/" + f[2]].second += c;
        }
        // Lettering code without its date, then third-party number without its name: only this
        // direction is reported, not the reverse.
        if (!f[13].empty() && f[14].empty()) flag("FEC-L008", line);
        if (!f[6].empty() && f[7].empty()) flag("FEC-L009", line);
        // Currency amount and currency code go together: both empty or both filled.
        if (f[16].empty() != f[17].empty()) flag("FEC-L010", line);
        if (!f[17].empty() && !std::regex_match(f[17], iso)) flag("FEC-L011", line);
        // Comparing as text is enough because YYYYMMDD sorts in date order; for 2025 the bounds
        // are 20250101 and 20251231.
        if (f[3] > last || f[3] < first) flag("FEC-L012", line);
        if (f[15] < f[3]) flag("FEC-L014", line);
        // The account must begin with three digits, so "41" fails for being too short as well as
        // "4A1" for its letter.
        if (!std::regex_match(f[4].substr(0, 3), std::regex("[0-9]{3}")))
            flag("DGFIP-COMPTE", line);
        dates[f[0] + "/" + f[2]].insert(f[3]);
    }
    // Entry findings come after all line findings and carry the entry's key in place of a line
    // number.
    for (const auto& [entry, sums] : by_entry)
        if (sums.first != sums.second) findings.push_back("FEC-E001 " + entry);
    for (const auto& [entry, set] : dates)
        if (set.size() > 1) findings.push_back("FEC-E002 " + entry);
    // Adds up the whole file. Two unbalanced entries can cancel each other here, which is why each
    // entry is checked separately above.
    if (debit != credit) flag("FEC-G001", 0);
    return findings;
}

// A book with four entries in 2025, two lines each, and one entry in each neighbouring year. The
// tests rely on the insertion order and on these exact amounts, so a change here shifts line
// numbers and counts in several of them.
struct FecBook {
    testing::StoreBook book;
    std::int64_t sale = 0, foreign = 0, blank = 0;

    FecBook() {
        auto& db = book.db;
        // OR IGNORE leaves a USD row that the book already has untouched, so this line can't fail
        // on a duplicate code.
        db.execute(
            "INSERT OR IGNORE INTO currencies (code, name, symbol, rate_to_cdf)"
            " VALUES ('USD', 'Dollar', '$', 2800)");
        book.ensure_account("4110001", "Clients divers");
        // This row makes 4110001 a third party, which fills the two auxiliary columns. Its name
        // begins with "=" to show that the export does not alter such text.
        db.execute(
            "INSERT INTO tiers (code, kind, name) VALUES ('4110001', 'client', '=2+3 SARL')");
        book.ensure_account("701", "Ventes de marchandises");
        book.ensure_account("521", "Banque");
        book.ensure_account("622", "Locations");
        sale = book.insert("2025-03-10", "VTE",
                         {{"4110001", 116000, 0, "Facture =x"}, {"701", 0, 116000, "Vente"}},
                         std::string("FAC-2025-0001"), "Vente mars");
        // The empty labels make the export fall back on the description, whose outer spaces are
        // there to be trimmed.
        book.insert("2025-03-20", "BQ", {{"521", 116000, 0, ""}, {"4110001", 0, 116000, ""}},
                  std::string("VIR 12"), "  Règlement client  ");
        // Letters the sale's debit and the payment's credit, both 116000, which settle each other.
        db.execute("UPDATE entry_lines SET lettre = 'A' WHERE account_code = '4110001'");
        foreign = book.insert("2025-04-02", "ACH",
                            {{"622", 280000000, 0, "Loyer avril"}, {"521", 0, 280000000, "Loyer"}},
                            std::string("L-04"), "Loyer");
        // At 2800 CDF for one dollar, the 280000000 minor units of the entry are exported as
        // 1000,00 USD.
        db.execute("UPDATE entries SET currency = 'USD', rate = 2800 WHERE id = ?", foreign);
        // No reference at all, no labels: the file still has a piece reference.
        blank = book.insert("2025-12-31", "OD", {{"622", 5000, 0, ""}, {"521", 0, 5000, ""}},
                          std::nullopt, "Frais");
        // Other years: never in the 2025 file.
        book.insert("2024-12-31", "OD", {{"622", 100, 0}, {"521", 0, 100}});
        book.insert("2026-01-01", "AN", {{"521", 100, 0}, {"622", 0, 100}}, std::string("A-NOUVEAU"));
    }

    // No year means all years. The writer hands out its text in chunks, which are joined here; the
    // counts are copied only when the caller asks for them.
    std::string fec(std::optional<int> year, FecCounts* counts = nullptr) {
        std::string out;
        const auto c = write_fec(book.db, year, "CDF", [&](std::string_view b) { out += b; });
        if (counts) *counts = c;
        return out;
    }
};

TEST(Fec, PassesEveryRuleOfTheTesterAndTheValidator) {
    FecBook book;
    FecCounts counts;
    const std::string text = book.fec(2025, &counts);
    // Four entries of 2025 with two lines each; the header is not counted.
    EXPECT_EQ(counts.lines, 8);
    EXPECT_EQ(counts.debit, counts.credit);
    // The book keeps no lettering date: the validator's only remark is the
    // warning on the two lettered lines.
    EXPECT_EQ(validate(text, 2025), (std::vector<std::string>{"FEC-L008 2", "FEC-L008 5"}));
}

TEST(Fec, HeaderIsTheTestersFieldListAndTheConformingSamplesLayout) {
    LEDRINO_NEED_TESTDATA(FEC_DATA);
    // The first 18 names of the DGFiP tester's field list, in its order.
    std::istringstream fmt(slurp(FEC_DATA / "DGFiP+Test-Compta-Demat/src/testeur/fmt_arrete"));
    std::string line;
    std::vector<std::string> names;
    // The size is tested first, so reading stops at 18 names. A shorter list leaves fewer names
    // and fails the ASSERT below, which also keeps the comparison loop within both lists.
    while (names.size() < 18 && std::getline(fmt, line))
        names.push_back(line.substr(0, line.find(';')));
    ASSERT_EQ(names.size(), FEC_COLUMNS.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], FEC_COLUMNS[i]);

    const std::string sample =
        slurp(FEC_DATA / "adh-studio+fec-validator/examples/123456782FEC20251231.txt");
    const auto sample_lines = split(sample, "\n");
    FecBook book;
    const auto ours = split(book.fec(2025), "\r\n");
    // Only the header must match exactly; data rows differ by nature and are compared by shape.
    EXPECT_EQ(ours[0], sample_lines[0]);
    // Column for column, each field has the sample's shape.
    const auto theirs = split(sample_lines[1], "\t");
    const auto mine = split(ours[1], "\t");
    ASSERT_EQ(mine.size(), theirs.size());
    const std::regex date("[0-9]{8}"), amount("[0-9]+,[0-9]{2}");
    for (int i : {3, 9, 15}) {
        EXPECT_TRUE(std::regex_match(theirs[i], date));
        EXPECT_TRUE(std::regex_match(mine[i], date)) << mine[i];
    }
    for (int i : {11, 12}) {
        EXPECT_TRUE(std::regex_match(theirs[i], amount));
        EXPECT_TRUE(std::regex_match(mine[i], amount)) << mine[i];
    }
    // Our checker finds nothing in the conforming sample (LF-separated) either.
    std::string crlf;
    // Joining again with CRLF and dropping the empty piece after the last LF gives validate the
    // form it requires, so any finding left would concern the content.
    for (const auto& l : sample_lines)
        if (!l.empty()) crlf += l + "\r\n";
    EXPECT_EQ(validate(crlf, 2025), (std::vector<std::string>{}));
}

TEST(Fec, CheckerCatchesTheAnomaliesOfTheNonConformingSample) {
    LEDRINO_NEED_TESTDATA(FEC_DATA);
    std::string text =
        slurp(FEC_DATA / "adh-studio+fec-validator/examples/987654321FEC20251231.txt");
    std::string converted;
    // This sample separates fields with "|" and lines with LF. Both are converted first, otherwise
    // each row would be one single field and the real anomalies would stay hidden.
    for (const auto& l : split(text, "\n")) {
        if (l.empty()) continue;
        std::string t = l;
        for (char& c : t)
            if (c == '|') c = '\t';
        converted += t + "\r\n";
    }
    const auto findings = validate(converted, 2025);
    // Matches by prefix because a line number, column name or entry key follows the code.
    auto has = [&](const std::string& prefix) {
        for (const auto& f : findings)
            if (f.starts_with(prefix)) return true;
        return false;
    };
    // Each code must occur at least once; the number of findings and any further codes are left
    // open.
    for (const char* code : {"FEC-E001", "FEC-L004", "FEC-L009", "FEC-L008", "FEC-E002", "FEC-L003",
                             "FEC-L002", "FEC-L010", "FEC-L005", "FEC-L012"})
        EXPECT_TRUE(has(code)) << code;
}

TEST(Fec, FieldsOfOneLine) {
    FecBook book;
    const auto lines = split(book.fec(2025), "\r\n");
    // lines[0] is the header and each entry takes two rows, so the sale starts at 1, the payment
    // at 3, the rent at 5 and the entry without reference at 7.
    const auto sale = split(lines[1], "\t");
    EXPECT_EQ(sale[0], "VTE");
    EXPECT_EQ(sale[1], "Journal des ventes");
    EXPECT_EQ(sale[2], std::to_string(book.sale));
    EXPECT_EQ(sale[3], "20250310");
    EXPECT_EQ(sale[6], "4110001");
    EXPECT_EQ(sale[7], "=2+3 SARL");  // no formula guard in the FEC
    EXPECT_EQ(sale[10], "Facture =x");
    // 116000 minor units written with a decimal comma and no thousands separator.
    EXPECT_EQ(sale[11], "1160,00");
    EXPECT_EQ(sale[13], "A");
    EXPECT_EQ(sale[14], "");
    const auto payment = split(lines[4], "\t");
    EXPECT_EQ(payment[10], "Règlement client");  // the entry's description, trimmed
    const auto rent = split(lines[5], "\t");
    EXPECT_EQ(rent[1], "Journal des achats");
    EXPECT_EQ(rent[16], "1000,00");  // 2 800 000,00 CDF at 2800
    EXPECT_EQ(rent[17], "USD");
    EXPECT_EQ(split(lines[2], "\t")[6], "");  // 701 is no third party
    const auto blank = split(lines[7], "\t");
    // The entry was the fourth one inserted, hence 000004.
    EXPECT_EQ(blank[8], "ECR-2025-000004");  // no reference: the entry's number
    EXPECT_EQ(blank[16], "");
}

TEST(Fec, QuotingAndYearScope) {
    FecBook book;
    book.book.insert("2025-06-01", "OD", {{"622", 100, 0, "a\tb \"c\""}, {"521", 0, 100, "x"}});
    const std::string text = book.fec(2025);
    // A field holding a tab or quotes is wrapped in quotes, with the inner ones doubled. The
    // search runs on the raw text because split would cut this field at its inner tab.
    EXPECT_NE(text.find("\t\"a\tb \"\"c\"\"\"\t"), std::string::npos);
    // Looks through the whole text, so no label, reference or amount of the fixture's 2025 entries
    // may contain "2024".
    EXPECT_EQ(text.find("2024"), std::string::npos);
    // All years: every entry but the carry-forward of a closing.
    FecCounts all;
    book.fec(std::nullopt, &all);
    // Eight lines of 2025, two added above and two of 2024 make 12; the two lines of the 2026 AN
    // entry are not counted.
    EXPECT_EQ(all.lines, 12);
}

// Unwanted characters are dropped, not replaced: "12/34\56" becomes 123456 and "../x" loses its
// dots too. An empty identifier falls back to "FEC" as the prefix.
TEST(Fec, FileName) {
    EXPECT_EQ(fec_file_name("A1234567B", 2025), "A1234567B_FEC_2025.txt");
    EXPECT_EQ(fec_file_name("", 2025), "FEC_FEC_2025.txt");
    EXPECT_EQ(fec_file_name("12/34\\56", 2025), "123456_FEC_2025.txt");
    EXPECT_EQ(fec_file_name("../x", 2025), "x_FEC_2025.txt");
}

}  // namespace
}  // namespace ledrino::documents
