/*
 * Runs a legacy CSV journal through the import and checks what reaches the book. The date parser
 * is tested alone on a table of texts; the fixture tests then write CSV files to a temporary
 * directory, pass them to migrate_csv with a fallback date, and compare the returned report with
 * the entries and accounts found in a new SQLite database. Row outcomes fall into three kinds:
 * imported, skipped with a message, and skipped silently.
 */
#include "migration/legacy_import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "data/sqlite.hpp"
#include "domain/account.hpp"
#include "domain/date.hpp"
#include "support/program_runner.hpp"

namespace ledrino::migration {
namespace {

using namespace std::string_literals;

domain::Date day(const char* iso) {
    return domain::parse_iso_date(iso).value();
}

struct DateCase {
    const char* text;
    const char* expected;  // nullptr: unreadable
};

// Slashed dates are read month first, so 3/5/24 is 5 March and 13/01/24 fails for want of a month
// 13. Two-digit years turn over between 68 and 69: 68 gives 2068, 69 gives 1969. A time after a
// space is dropped, but one after "T" makes the text unreadable.
TEST(LegacyDate, TheFourFormats) {
    const DateCase cases[] = {
        {"2024-03-05 14:30:00", "2024-03-05"},
        {"3/5/24 14:30", "2024-03-05"},
        {"12/31/99", "1999-12-31"},
        {"1/2/68", "2068-01-02"},
        {"1/2/69", "1969-01-02"},
        {"2024-3-5", "2024-03-05"},
        {"2024-02-30", nullptr},
        {"05/03/2024", nullptr},  // four-digit year after slashes
        {"2024-03-05T14:30:00", nullptr},
        {"13/01/24", nullptr},
        {"hier", nullptr},
    };
    for (const auto& c : cases) {
        const auto date = parse_legacy_date(c.text);
        if (c.expected) {
            ASSERT_TRUE(date) << c.text;
            EXPECT_EQ(domain::iso_date(*date), c.expected) << c.text;
        } else {
            EXPECT_FALSE(date) << c.text;
        }
    }
}

class LegacyImport : public ::testing::Test {
protected:
    // Members are built in declaration order, whatever this list says: dir must exist before db
    // opens a file in it, and db before repo refers to it. Keep the declarations below in that
    // order.
    LegacyImport() : db(data::connect(dir.path() / "ledrino.db")), repo(db) { data::init_db(db); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = dir.path() / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Binary mode keeps the byte order mark and the line
        // ends exactly as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::int64_t count(const std::string& sql) { return db.query_value<std::int64_t>(sql).value(); }

    testing::TempDir dir;
    data::Database db;
    data::Repository repo;
};

constexpr const char* LEGACY_HEADER = "Date,Debit,Credit,Acc. Code,Operation,Libele,Name,No\n";

TEST_F(LegacyImport, RowsBecomeBalancedEntriesAgainstTheSuspenseAccount) {
    // Removing 471 first forces the import to create the suspense account itself, which is why it
    // counts among the created accounts.
    db.exec("DELETE FROM accounts WHERE code = '471'");
    // The s suffix makes the byte order mark a std::string, since two plain literals or pointers
    // cannot be joined with +. The mark must not spoil the first column's name.
    const auto file =
        write("journal_data.csv", "\xEF\xBB\xBF"s + LEGACY_HEADER +
                                      "2024-03-05 09:00:00,1500,,56,Vente,Ticket 12,Dupont,17\n"
                                      "3/6/24,,250.5,57,,Sortie caisse,,\n"
                                      "3/7/24 10:15,0,0,601,Rien,,,\n"
                                      ",100,,6999,Achat — ,Divers,— ,\n");
    const auto report = migrate_csv(repo, file, "CDF", day("2025-01-15"));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    EXPECT_EQ(report.imported, 3u);
    // The third row has zero on both sides: it is skipped without an error.
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.created_accounts, 2u);  // 471 and 6999

    const auto entries = repo.entries();
    ASSERT_EQ(entries.size(), 3u);
    // Ordered by date: the row without a date took the given day.
    const auto& sale = entries[0];
    EXPECT_EQ(domain::iso_date(sale.entry_date), "2024-03-05");
    EXPECT_EQ(sale.journal_code, "AN");
    EXPECT_EQ(sale.description, "Vente — Dupont");
    EXPECT_EQ(sale.reference, "LEG-17");
    EXPECT_EQ(sale.currency, "CDF");
    // Amounts are stored in hundredths, so 1500 becomes 150000. The file's code 56 lands on
    // account 521, and the suspense account takes the opposite side.
    EXPECT_EQ(sale.lines, (std::vector<domain::EntryLine>{
                              {"521", "Ticket 12", 150000, 0},
                              {"471", "Contrepartie import", 0, 150000},
                          }));
    const auto& cash = entries[1];
    EXPECT_EQ(cash.description, "Import héritage");
    // With no value in the No column, the reference uses the row's position. Skipped rows still
    // count, so the fourth row below becomes LEG-4.
    EXPECT_EQ(cash.reference, "LEG-2");
    // A credit row swaps the roles: the suspense account is debited and its line comes first.
    // 250.5 becomes 25050.
    EXPECT_EQ(cash.lines, (std::vector<domain::EntryLine>{
                              {"471", "Contrepartie import", 25050, 0},
                              {"571", "Sortie caisse", 0, 25050},
                          }));
    const auto& undated = entries[2];
    EXPECT_EQ(domain::iso_date(undated.entry_date), "2025-01-15");
    // The dangling dashes around "Achat" and in the name column are trimmed, leaving no empty
    // second part.
    EXPECT_EQ(undated.description, "Achat");
    EXPECT_EQ(undated.reference, "LEG-4");

    EXPECT_EQ(db.query_value<std::string>("SELECT name FROM accounts WHERE code = '6999'"),
              "Compte importé 6999");
    EXPECT_EQ(db.query_value<std::string>("SELECT side FROM accounts WHERE code = '471'"),
              std::string(domain::side_code(domain::default_side_for("471"))));
    EXPECT_TRUE(repo.verify_chain().ok);
}

// A bad date alone does not lose the row: it is imported on the fallback date and still reported.
// The fourth row, with no account code, is skipped without a message, so five errors come from
// rows 1, 2, 3, 5 and 6.
TEST_F(LegacyImport, UnreadableValuesAreReportedPerRow) {
    const auto file = write("journal_data_Old.csv", std::string(LEGACY_HEADER) +
                                                        "le 5 mars,10,,601,Achat,,,1\n"
                                                        "2024-03-06,dix,,601,Achat,,,2\n"
                                                        "2024-03-07,,1.2.3,601,Achat,,,3\n"
                                                        "2024-03-08,5,,,Achat,,,4\n"
                                                        "2024-03-09,5,,ABC,Achat,,,5\n"
                                                        "2024-03-10,-5,,601,Achat,,,6\n");
    const auto report = migrate_csv(repo, file, "CDF", day("2025-01-15"));
    EXPECT_EQ(report.imported, 1u);
    EXPECT_EQ(report.skipped, 5u);
    // Stops the test here if there are too few messages, before the indexing below.
    ASSERT_GE(report.errors.size(), 5u);
    EXPECT_EQ(report.errors[0],
              "Row 1: date illisible « le 5 mars » — importée avec la date du jour, à corriger.");
    EXPECT_EQ(report.errors[1], "Row 2: montant illisible « dix » — ligne ignorée.");
    EXPECT_EQ(report.errors[2], "Row 3: montant illisible « 1.2.3 » — ligne ignorée.");
    EXPECT_TRUE(report.errors[3].starts_with("Row 5: ")) << report.errors[3];
    EXPECT_TRUE(report.errors[4].starts_with("Row 6: ")) << report.errors[4];
    EXPECT_EQ(report.errors.size(), 5u);
    // The failed rows left nothing behind, not even their accounts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE code = 'ABC'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entries"), 1);
    EXPECT_EQ(domain::iso_date(repo.entries().at(0).entry_date), "2025-01-15");
}

TEST_F(LegacyImport, MissingFileAndClosedYear) {
    auto report = migrate_csv(repo, dir.path() / "journal_data.csv", "CDF", day("2025-01-15"));
    EXPECT_EQ(report.errors, std::vector<std::string>{"File not found: " +
                                                      (dir.path() / "journal_data.csv").string()});
    EXPECT_EQ(report.imported + report.skipped + report.created_accounts, 0u);

    // Closing 2023 directly in the table makes the first row fail on posting. The second must
    // still go in, so one refused row does not end the import.
    db.exec("INSERT INTO closures (year) VALUES (2023)");
    const auto file = write("journal_data.csv", std::string(LEGACY_HEADER) +
                                                    "2023-06-01,10,,601,Achat,,,1\n"
                                                    "2024-06-01,10,,601,Achat,,,2\n");
    report = migrate_csv(repo, file, "CDF", day("2025-01-15"));
    EXPECT_EQ(report.imported, 1u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.errors,
              std::vector<std::string>{"Row 1: L'exercice 2023 est clôturé : rouvrez-le pour y "
                                       "enregistrer une écriture."});
}

}  // namespace
}  // namespace ledrino::migration
