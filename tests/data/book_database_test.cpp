/*
 * Checks what opening a book does to its file: a new one gets its tables and starter data, an old
 * one is upgraded with its rows kept, and an up-to-date one is left unwritten. Most tests prepare
 * a file, close it, then open it again through connect and init_db and query the result. Preparing
 * often goes through a bare Database, so that no upgrade runs too early. The later tests cover
 * conditions around the file: a lock held elsewhere, a read-only connection, log files that cannot
 * be made and a damaged page. Closing the preparing connection before the next step matters,
 * because recent writes may still sit in the write-ahead log.
 */
#include "data/book_database.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/repository.hpp"
#include "domain/date.hpp"
#include "domain/entry.hpp"
#include "domain/errors.hpp"
#include "support/program_runner.hpp"

namespace ledrino::data {
namespace {

namespace fs = std::filesystem;

// SQLite keeps its own objects under names starting with "sqlite_", such as the table behind
// AUTOINCREMENT and the indexes behind UNIQUE. They are left out so that the sets hold just what
// the schema names.
std::set<std::string> names_of(Database& db, const std::string& type) {
    std::set<std::string> names;
    Statement st =
        db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
    st.bind(1, type);
    while (st.step()) names.insert(st.get_text(0));
    return names;
}

// When the query yields no value the result is -1, so an absent row cannot pass for a count of 0.
std::int64_t count(Database& db, const std::string& sql) {
    return db.query_value<std::int64_t>(sql).value_or(-1);
}

// The marker "<null>" keeps an absent value apart from an empty string, which several columns have
// as their default.
std::string text(Database& db, const std::string& sql) {
    return db.query_value<std::string>(sql).value_or("<null>");
}

bool has_column(Database& db, const std::string& table, const std::string& column) {
    const auto columns = db.table_columns(table);
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Each test has its own folder, and file() gives the same path throughout the test, so opening
// twice means reopening the same book.
class BookDatabaseTest : public ::testing::Test {
protected:
    fs::path file() const { return dir.path() / "ledrino.db"; }

    // A file written by an earlier version: plain connection, old DDL, no upgrade.
    void write_old_book(const std::string& sql) {
        // The connection is local and closes when the function returns, so the upgrade that
        // follows finds the file free and complete.
        Database raw(file());
        raw.exec(sql);
    }

    // Runs the same two steps, connect then init_db, for a new file, an old one or one already up
    // to date. Pass a result to learn what the opening did.
    Database open_book(InitResult* result = nullptr) {
        Database db = connect(file());
        const InitResult r = init_db(db);
        if (result) *result = r;
        return db;
    }

    testing::TempDir dir;
};

TEST_F(BookDatabaseTest, NewBookHasEveryTableAndTheStarterData) {
    InitResult result;
    Database db = open_book(&result);
    EXPECT_TRUE(fs::exists(file()));

    const std::set<std::string> tables{
        "users",
        "audit_log",
        "recovery_codes",
        "accounts",
        "journals",
        "currencies",
        "entries",
        "entry_sequences",
        "numbering_state",
        "account_totals",
        "period_totals",
        "flow_totals",
        "kept_sums_pause",
        "entry_lines",
        "attachments",
        "recurring_entries",
        "cost_centers",
        "statement_imports",
        "statement_lines",
        "reconciliations",
        "tiers",
        "reminders",
        "budget_lines",
        "inventory_count_lines",
        "tax_tables",
        "fiscal_certificates",
        "fiscal_tax_groups",
        "declarations",
        "closures",
        "employees",
        "payslips",
        "assets",
        "dotations",
        "invoices",
        "invoice_lines",
        "receipts",
        "guichet_presets",
        "guichet_operations",
    };
    std::set<std::string> present = names_of(db, "table");
    // The sets are compared whole, so a table added to the schema has to be added here too, and
    // one that disappears is noticed. The same holds for the indexes below.
    EXPECT_EQ(present, tables);

    const std::set<std::string> indexes{
        "ix_audit_at",        "ix_stmt_acct",         "ix_stmt_hash",
        "ix_att_entry",       "ix_reminders_tier",    "ix_inventory_count_date",
        "ix_tax_lookup",      "ix_guichet_ops_date",  "ix_invlines_inv",
        "ix_lines_entry",     "ix_lines_account",     "ix_entries_date",
        "ix_decl_kind",       "ix_entries_journal",   "ix_entries_unchained",
        "ux_entries_number",  "ix_invoices_number",   "ix_invoices_origin",
        "ix_receipts_number", "ix_entries_reference", "ix_guichet_ops_number",
        "ux_declarations_period",
    };
    EXPECT_EQ(names_of(db, "index"), indexes);

    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM journals"), 6);
    EXPECT_EQ(
        text(db, "SELECT group_concat(code, ',') FROM (SELECT code FROM journals ORDER BY code)"),
        "ACH,AN,BQ,CAI,OD,VTE");
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM currencies"), 7);
    // The starter rates come without a date, so they can be told from a rate that somebody dated.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM currencies WHERE rate_date IS NOT NULL"), 0);
    EXPECT_EQ(db.query_value<double>("SELECT rate_to_cdf FROM currencies WHERE code = 'XAF'"),
              4.73);
    EXPECT_EQ(text(db, "SELECT name || '|' || symbol FROM currencies WHERE code = 'EUR'"),
              "Euro|€");
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 73);
    // The reported number has to match the rows: the book was empty, so the 73 accounts were all
    // added by this opening.
    EXPECT_EQ(result.accounts_added, 73);
    EXPECT_FALSE(result.legacy_chart);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM guichet_presets"), 12);
    // The twelve presets start switched off. The conditions are joined in one query, so a preset
    // that departs from a single one of these defaults lowers the count.
    EXPECT_EQ(count(db,
                    "SELECT COUNT(*) FROM guichet_presets WHERE active = 0 AND builtin = 1 "
                    "AND treasury_account = '571' AND tva_rate = 0 AND currency = '' "
                    "AND activated_by = '' AND lines_json = ''"),
              12);
    EXPECT_EQ(text(db,
                   "SELECT label || '|' || unit_label || '|' || revenue_account "
                   "FROM guichet_presets WHERE key = 'parking'"),
              "Guichet parking / péage|véhicule(s)|707");

    // The journal mode is stored in the file. The foreign-key and synchronous settings belong to
    // the connection, so they have to be set again each time one is opened.
    EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count(db, "PRAGMA synchronous"), 1);  // NORMAL
}

TEST_F(BookDatabaseTest, ReopeningAddsNothing) {
    { open_book(); }
    InitResult again;
    Database db = open_book(&again);
    // The counter covers rows inserted, updated and deleted on this connection since it was
    // opened, init_db included. At 0, the second opening did not even rewrite a row with the same
    // values.
    EXPECT_EQ(db.total_changes(), 0);
    EXPECT_EQ(again.accounts_added, 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 73);
}

// The sample takes in the three side values, D, C and M, and accounts whose side differs from that
// of their neighbours: 129 and 139 are D where 101 and 131 are C.
TEST_F(BookDatabaseTest, StarterAccountsHaveTheirTitlesAndSides) {
    Database db = open_book();
    struct Case {
        const char* code;
        const char* name;
        const char* side;
    };
    const Case cases[] = {
        {"101", "Capital social", "C"},
        {"129", "Report à nouveau débiteur", "D"},
        {"131", "Résultat net : bénéfice", "C"},
        {"139", "Résultat net : perte", "D"},
        {"2845", "Amortissements du matériel de transport", "C"},
        {"311", "Marchandises", "D"},
        {"411", "Clients", "D"},
        {"444", "État, TVA due ou crédit de TVA", "M"},
        {"471", "Compte d'attente / à régulariser", "M"},
        {"571", "Caisse", "D"},
        {"605", "Autres achats (fournitures, eau, électricité)", "D"},
        {"701", "Ventes de marchandises", "C"},
        {"798", "Reprises d'amortissements", "C"},
        {"812", "Valeurs comptables des cessions d'immobilisations", "D"},
        {"881", "Subventions d'équilibre", "C"},
    };
    for (const Case& c : cases) {
        Statement st = db.prepare("SELECT name, side, active FROM accounts WHERE code = ?");
        st.bind(1, c.code);
        // Without a row there is nothing to read below, so the test stops here instead of going on
        // to the columns.
        ASSERT_TRUE(st.step()) << c.code;
        EXPECT_EQ(st.get_text("name"), c.name) << c.code;
        EXPECT_EQ(st.get_text("side"), c.side) << c.code;
        EXPECT_EQ(st.get_int64("active"), 1) << c.code;
    }
}

TEST_F(BookDatabaseTest, SchemaEnforcesItsRules) {
    Database db = open_book();
    // The form that CURRENT_TIMESTAMP writes in SQLite, for instance 2025-01-31 08:00:00. The
    // match covers the whole text, so fractions or a zone suffix would fail.
    const std::regex utc_now(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

    db.execute("INSERT INTO audit_log (action) VALUES (?)", "essai");
    EXPECT_TRUE(std::regex_match(text(db, "SELECT at FROM audit_log"), utc_now));
    EXPECT_EQ(text(db, "SELECT detail FROM audit_log"), "");
    // Auto keys are never reused.
    db.exec("DELETE FROM audit_log");
    // The table is empty again, so a plain rowid would restart at 1. Getting 2 shows that the id
    // of the deleted row is remembered.
    db.execute("INSERT INTO audit_log (action) VALUES (?)", "essai");
    EXPECT_EQ(count(db, "SELECT id FROM audit_log"), 2);

    db.execute("INSERT INTO entries (entry_date, journal_code, description) VALUES (?, ?, ?)",
               "2025-01-31", "OD", "Loyer");
    // Read at once, because the insert of the line below changes the last rowid.
    const std::int64_t entry = db.last_insert_rowid();
    EXPECT_EQ(text(db, "SELECT currency || '|' || rate || '|' || reference FROM entries"),
              "CDF|1.0|");
    EXPECT_TRUE(std::regex_match(text(db, "SELECT created_at FROM entries"), utc_now));
    db.execute("INSERT INTO entry_lines (entry_id, account_code, debit) VALUES (?, '622', 500)",
               entry);
    // Both columns were left out of the insert. If either were NULL the sum would be NULL too and
    // count would give -1, so 0 proves both defaults.
    EXPECT_EQ(count(db, "SELECT pointe + credit FROM entry_lines"), 0);

    // Foreign keys: unknown account, journal, currency.
    for (const char* sql : {
             "INSERT INTO entry_lines (entry_id, account_code) VALUES (1, '999')",
             "INSERT INTO entries (entry_date, journal_code, description) VALUES ('2025-01-01', "
             "'XX', 'x')",
             "INSERT INTO entries (entry_date, journal_code, description, currency) VALUES "
             "('2025-01-01', 'OD', 'x', 'GBP')",
             "INSERT INTO budget_lines (year, account_code) VALUES (2025, '999')",
         }) {
        // Checking for a constraint error, and not just for any exception, keeps a typing mistake
        // in the SQL from passing as a refusal. Entry 1 exists here, so in the first statement
        // only the account is at fault.
        try {
            db.exec(sql);
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.is_constraint()) << sql;
        }
    }

    // Entry numbers are unique; several entries may still have none.
    db.exec("UPDATE entries SET entry_number = 'ECR-2025-000001'");
    // A unique index in SQLite treats NULLs as distinct, so both entries go in without a number.
    // Giving either of them the number of entry 1 must then fail.
    db.exec(
        "INSERT INTO entries (entry_date, journal_code, description) VALUES ('2025-02-01', "
        "'OD', 'a'), ('2025-02-02', 'OD', 'b')");
    EXPECT_THROW(db.exec("UPDATE entries SET entry_number = 'ECR-2025-000001' WHERE id <> 1"),
                 DatabaseError);

    // Cascade: the lines go with their entry.
    db.execute("DELETE FROM entries WHERE id = ?", entry);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entry_lines"), 0);

    // Set null: a receipt outlives the invoice it acknowledged.
    db.exec("INSERT INTO invoices (client_code, inv_date) VALUES ('411', '2025-03-01')");
    // The last rowid is still that of the invoice inserted just before. The receipt has to stay
    // when the invoice is deleted, with its link emptied and its other values kept.
    db.execute(
        "INSERT INTO receipts (number, rec_date, invoice_id) VALUES ('REC-2025-0001', "
        "'2025-03-02', ?)",
        db.last_insert_rowid());
    db.exec("DELETE FROM invoices");
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM receipts WHERE invoice_id IS NULL"), 1);
    EXPECT_EQ(text(db, "SELECT mode || '|' || status FROM receipts"), "Espèces|active");

    // Budget: one line per (year, account, month).
    db.exec(
        "INSERT INTO budget_lines (year, account_code, month, amount) VALUES (2025, '601', 0, "
        "1), (2025, '601', 1, 2)");
    // Months 0 and 1 of account 601 went in together above; this repeats year, account and month
    // 1, and so must be refused.
    EXPECT_THROW(db.exec("INSERT INTO budget_lines (year, account_code, month) VALUES (2025, "
                         "'601', 1)"),
                 DatabaseError);
}

// One account, 120 with this title, is enough for the book to be taken as having the legacy chart.
// It then gets that variant of the starter accounts: code 129 is the net loss here, while a new
// book has a debit carry-forward under the same code. The codes listed in the query belong to the
// other variant and must not be mixed in.
TEST_F(BookDatabaseTest, LegacyBookGetsTheLegacyVariantOnly) {
    write_old_book(
        "CREATE TABLE accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, side TEXT NOT NULL, "
        "active INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO accounts VALUES ('120', 'Résultat de l''exercice', 'C', 1);");
    InitResult result;
    Database db = open_book(&result);
    EXPECT_TRUE(result.legacy_chart);
    // The 70 include account 120, which was there before the opening.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 70);
    EXPECT_EQ(count(db,
                    "SELECT COUNT(*) FROM accounts WHERE code IN ('131', '139', '111', '118', "
                    "'1188', '121', '422', '433', '798')"),
              0);
    EXPECT_EQ(text(db, "SELECT name || '|' || side FROM accounts WHERE code = '129'"),
              "Résultat net : perte|D");
    EXPECT_EQ(text(db, "SELECT name || '|' || side FROM accounts WHERE code = '421'"),
              "Personnel, rémunérations dues|C");
    // The user's title of 120 stays.
    EXPECT_EQ(text(db, "SELECT name FROM accounts WHERE code = '120'"), "Résultat de l'exercice");

    // Assigning an empty Database lets go of the first connection, so the second opening starts
    // from a closed book.
    db = Database();
    InitResult again;
    Database reopened = open_book(&again);
    // The choice of variant has to come out the same once the chart is filled; otherwise the
    // second opening would add the accounts of the other one.
    EXPECT_EQ(again.accounts_added, 0);
    EXPECT_EQ(count(reopened, "SELECT COUNT(*) FROM accounts"), 70);
}

// Starter accounts are restored by code alone. Account 571 is absent and comes back with its
// starter values, while 601 and 701 exist and keep the changed title and the inactive state.
TEST_F(BookDatabaseTest, DeletedStarterAccountComesBackUserChoicesStay) {
    {
        Database db = open_book();
        db.exec("DELETE FROM accounts WHERE code = '571'");
        db.exec("UPDATE accounts SET name = 'Achats divers' WHERE code = '601'");
        db.exec("UPDATE accounts SET active = 0 WHERE code = '701'");
    }
    Database db = open_book();
    EXPECT_EQ(
        text(db, "SELECT name || '|' || side || '|' || active FROM accounts WHERE code = '571'"),
        "Caisse|D|1");
    EXPECT_EQ(text(db, "SELECT name FROM accounts WHERE code = '601'"), "Achats divers");
    EXPECT_EQ(count(db, "SELECT active FROM accounts WHERE code = '701'"), 0);
}

// An entries table of the time before entry numbers.
constexpr const char* OLD_ENTRIES =
    "CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, entry_date TEXT NOT NULL, "
    "journal_code TEXT NOT NULL, description TEXT NOT NULL, reference TEXT DEFAULT '', "
    "currency TEXT NOT NULL DEFAULT 'CDF', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);";

// The date goes before the id. In 2024, entry 9 of 15 January gets 000001 and entry 5 of 1 March
// gets 000002, although 5 is the lower id. Entry 7 starts the sequence of 2025 at 000001. The
// counters then hold the last number given in each year.
TEST_F(BookDatabaseTest, OldEntriesAreNumberedByDateThenId) {
    write_old_book(std::string(OLD_ENTRIES) +
                   "INSERT INTO entries (id, entry_date, journal_code, description) VALUES "
                   "(5, '2024-03-01', 'OD', 'a'), (9, '2024-01-15', 'OD', 'b'), "
                   "(7, '2025-02-01', 'OD', 'c');");
    InitResult result;
    Database db = open_book(&result);
    EXPECT_EQ(result.entries_numbered, 3);
    std::map<std::int64_t, std::string> numbers;
    Statement st = db.prepare("SELECT id, entry_number FROM entries");
    while (st.step()) numbers[st.get_int64("id")] = st.get_text("entry_number");
    EXPECT_EQ(numbers,
              (std::map<std::int64_t, std::string>{
                  {5, "ECR-2024-000002"}, {7, "ECR-2025-000001"}, {9, "ECR-2024-000001"}}));
    EXPECT_EQ(count(db, "SELECT last FROM entry_sequences WHERE year = 2024"), 2);
    EXPECT_EQ(count(db, "SELECT last FROM entry_sequences WHERE year = 2025"), 1);
}

// The next number is one more than the larger of the stored counter and the highest number found
// for the year. Counter 10 against number 4 gives 11, then 12; counter 2 against 4 gives 5, then
// 6. A number of 2025 does not count for 2024, so that case starts at 1, while a different prefix
// does count, so 7 leads to 8 and 9.
TEST_F(BookDatabaseTest, NumberingContinuesAfterTheLargerOfCounterAndStoredNumbers) {
    struct Case {
        std::optional<int> counter;  // stored in entry_sequences for 2024
        const char* existing;        // number of an entry already numbered
        const char* expected;        // number given to the unnumbered 2024 entry
        std::int64_t counter_after;  // after numbering both unnumbered 2024 entries
    };
    const Case cases[] = {
        {10, "ECR-2024-000004", "ECR-2024-000011", 12},
        {2, "ECR-2024-000004", "ECR-2024-000005", 6},
        {std::nullopt, "ECR-2025-000009", "ECR-2024-000001", 2},  // another year's sequence
        {std::nullopt, "FAC-2024-000007", "ECR-2024-000008", 9},  // any three-part number counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case starts from a new book, so counters and numbers do not carry over from the
        // case before.
        fs::remove(file());
        {
            Database db = open_book();
            if (c.counter)
                db.execute("INSERT INTO entry_sequences (year, last) VALUES (2024, ?)", *c.counter);
            // The rows are added after the first opening has finished, so their numbering waits
            // for the second. An empty string and NULL must both be taken as having no number.
            db.execute(
                "INSERT INTO entries (entry_date, journal_code, description, entry_number) "
                "VALUES ('2024-05-01', 'OD', 'numbered', ?), "
                "('2024-06-01', 'OD', 'empty', ''), ('2024-07-01', 'OD', 'null', NULL)",
                c.existing);
        }
        Database db = open_book();
        EXPECT_EQ(text(db, "SELECT entry_number FROM entries WHERE description = 'empty'"),
                  c.expected);
        EXPECT_EQ(count(db, "SELECT last FROM entry_sequences WHERE year = 2024"), c.counter_after);
        // The numbers are compared as text. Padding to six digits makes that order agree with the
        // numeric one, so the July entry must come after the June one.
        EXPECT_EQ(count(db,
                        "SELECT COUNT(*) FROM entries WHERE description = 'null' AND "
                        "entry_number > (SELECT entry_number FROM entries WHERE description = "
                        "'empty')"),
                  1);
    }
}

// The first date does not begin with a year, so there is no sequence to number it in. The entry is
// left at NULL and does not stop the opening, and the other one takes number 1 of 2024.
TEST_F(BookDatabaseTest, EntryWhoseDateHasNoYearStaysUnnumberedAndTheBookOpens) {
    write_old_book(std::string(OLD_ENTRIES) +
                   "INSERT INTO entries (id, entry_date, journal_code, description) VALUES "
                   "(1, '31/12/2024', 'OD', 'a'), (2, '2024-12-31', 'OD', 'b');");
    InitResult result;
    Database db = open_book(&result);
    EXPECT_EQ(result.entries_numbered, 1);
    EXPECT_EQ(text(db, "SELECT ifnull(entry_number, 'null') FROM entries WHERE id = 1"), "null");
    EXPECT_EQ(text(db, "SELECT entry_number FROM entries WHERE id = 2"), "ECR-2024-000001");
}

TEST_F(BookDatabaseTest, LostCountersAreRaisedFromEveryStoredNumber) {
    {
        Database db = open_book();
        db.exec(
            "INSERT INTO entries (entry_date, journal_code, description, entry_number) VALUES "
            "('2024-01-01', 'OD', 'a', 'ECR-2024-000001'), ('2024-01-02', 'OD', 'b', "
            "'ECR-2024-000002'), ('2025-01-02', 'OD', 'c', 'ECR-2025-1000000')");
    }
    {
        // Read once: the numbers are behind the mark of the numbers already counted.
        Database db = open_book();
        // The opening just above has already read the three numbers and raised the counters.
        // Wiping the counters now means the next opening cannot rely on its mark of what was read
        // and has to go through the stored numbers again.
        db.exec("DELETE FROM entry_sequences");
        db.exec(
            "INSERT INTO entries (entry_date, journal_code, description) VALUES "
            "('2024-03-01', 'OD', 'new'), ('2025-03-01', 'OD', 'new25')");
    }
    InitResult result;
    Database db = open_book(&result);
    // 2024 goes on after 2 with 3, and 2025 goes on after 1000000 with 1000001: six digits are a
    // minimum width, not a limit.
    EXPECT_EQ(result.entries_numbered, 2);
    EXPECT_EQ(text(db, "SELECT entry_number FROM entries WHERE description = 'new'"),
              "ECR-2024-000003");
    EXPECT_EQ(text(db, "SELECT entry_number FROM entries WHERE description = 'new25'"),
              "ECR-2025-1000001");
    EXPECT_EQ(count(db, "SELECT last FROM entry_sequences WHERE year = 2024"), 3);
}

// The highest stored number is 3 and the counter says 40. Lowering it to 3 would let numbers 4 to
// 40 be given again.
TEST_F(BookDatabaseTest, StoredCounterIsNeverLowered) {
    {
        Database db = open_book();
        db.exec("INSERT INTO entry_sequences (year, last) VALUES (2023, 40)");
        db.exec(
            "INSERT INTO entries (entry_date, journal_code, description, entry_number) VALUES "
            "('2023-01-01', 'OD', 'x', 'ECR-2023-000003')");
    }
    Database db = open_book();
    EXPECT_EQ(count(db, "SELECT last FROM entry_sequences WHERE year = 2023"), 40);
}

// Number 7 is met first in the rows but 3 comes first in the message, so the list is sorted, and
// each number appears once however many entries share it. The entry without a number is not a
// duplicate.
TEST_F(BookDatabaseTest, DuplicatedOldNumbersStopTheOpeningWithAFrenchSentence) {
    write_old_book(
        std::string(OLD_ENTRIES) +
        "ALTER TABLE entries ADD COLUMN entry_number TEXT;"
        "INSERT INTO entries (entry_date, journal_code, description, entry_number) VALUES "
        "('2024-01-01', 'OD', 'a', 'ECR-2024-000007'), "
        "('2024-01-02', 'OD', 'b', 'ECR-2024-000003'), "
        "('2024-01-03', 'OD', 'c', 'ECR-2024-000003'), "
        "('2024-01-04', 'OD', 'd', 'ECR-2024-000007'), "
        "('2024-01-05', 'OD', 'e', NULL);");
    // The two steps are done by hand because the same connection is examined after the failure.
    Database db = connect(file());
    try {
        init_db(db);
        FAIL() << "duplicated numbers accepted";
    } catch (const domain::ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Numéros d'écriture en double dans le livre : ECR-2024-000003, "
                     "ECR-2024-000007 — corrigez le fichier avant de l'ouvrir.");
    }
    // Nothing was written.
    EXPECT_FALSE(db.in_transaction());
    // The accounts table would have been made by the opening. Its absence, and the entry still
    // without a number, show that the whole work was undone and not just the numbering.
    EXPECT_FALSE(db.table_exists("accounts"));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entries WHERE entry_number IS NULL"), 1);
}

// The old table allows one line per year and account, which leaves no room for months. After the
// upgrade the old lines carry month 0, the line for the whole year, and keep their ids, amounts
// and notes, a NULL note included.
TEST_F(BookDatabaseTest, OldBudgetLinesBecomeWholeYearLines) {
    write_old_book(
        "CREATE TABLE accounts (code TEXT PRIMARY KEY, name TEXT NOT NULL, side TEXT NOT NULL, "
        "active INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO accounts VALUES ('601', 'Achats', 'D', 1), ('701', 'Ventes', 'C', 1);"
        "CREATE TABLE budget_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, year INTEGER NOT NULL, "
        "account_code TEXT NOT NULL REFERENCES accounts(code), amount INTEGER NOT NULL DEFAULT 0, "
        "note TEXT DEFAULT '', UNIQUE (year, account_code));"
        "INSERT INTO budget_lines (id, year, account_code, amount, note) VALUES "
        "(3, 2024, '601', 500000, 'loyer'), (8, 2024, '701', 900000, ''), "
        "(9, 2025, '601', 650000, NULL);");
    Database db = open_book();
    EXPECT_EQ(text(db,
                   "SELECT group_concat(row, ';') FROM (SELECT id || ',' || year || ',' || "
                   "account_code || ',' || month || ',' || amount || ',' || "
                   "ifnull(note, 'null') AS row FROM budget_lines ORDER BY id)"),
              "3,2024,601,0,500000,loyer;8,2024,701,0,900000,;9,2025,601,0,650000,null");
    // The old rows pass through a table of this name during the rebuild, and it must not stay in
    // the book.
    EXPECT_EQ(names_of(db, "table").count("budget_lines_before_month"), 0u);
    db.exec(
        "INSERT INTO budget_lines (year, account_code, month, amount) VALUES (2024, '601', 3, 1)");
    EXPECT_THROW(
        db.exec("INSERT INTO budget_lines (year, account_code, month) VALUES (2024, '601', 0)"),
        DatabaseError);
    // The highest old id was 9. A rebuilt table that forgot this could give out an id already
    // used.
    EXPECT_GT(count(db, "SELECT MAX(id) FROM budget_lines"),
              9);  // auto keys go on after the old ones
}

// Upgrades many old tables at once. Except for assets, each old table holds at least one row, so
// the defaults of new columns are checked on existing data and not just in the table definition.
TEST_F(BookDatabaseTest, OldShapeBookIsUpgradedAndKeepsItsRows) {
    write_old_book(
        std::string(OLD_ENTRIES) +
        "INSERT INTO entries (id, entry_date, journal_code, description) VALUES "
        "(1, '2023-12-31', 'OD', 'ancienne');"
        "CREATE TABLE entry_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, entry_id INTEGER NOT "
        "NULL, "
        "account_code TEXT NOT NULL, label TEXT DEFAULT '', debit INTEGER NOT NULL DEFAULT 0, "
        "credit INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO entry_lines (entry_id, account_code, debit) VALUES (1, '571', 100);"
        "INSERT INTO entry_lines (entry_id, account_code, credit) VALUES (1, '701', 100);"
        "CREATE TABLE closures (year INTEGER PRIMARY KEY, closed_at TEXT NOT NULL, "
        "resultat INTEGER NOT NULL DEFAULT 0, cloture_entry_id INTEGER, anouveaux_entry_id "
        "INTEGER);"
        "INSERT INTO closures (year, closed_at, resultat) VALUES (2022, '2023-01-10 08:00:00', 42);"
        "CREATE TABLE currencies (code TEXT PRIMARY KEY, name TEXT NOT NULL, symbol TEXT NOT NULL);"
        "INSERT INTO currencies VALUES ('USD', 'Dollar', '$'), ('GBP', 'Livre', '£');"
        "CREATE TABLE tiers (code TEXT PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL, "
        "phone TEXT DEFAULT '', email TEXT DEFAULT '', address TEXT DEFAULT '', tax_id TEXT "
        "DEFAULT '');"
        "INSERT INTO tiers (code, kind, name) VALUES ('4110001', 'client', 'Kin Market');"
        "CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT, kind TEXT NOT "
        "NULL "
        "DEFAULT 'facture', client_code TEXT NOT NULL, inv_date TEXT NOT NULL, due_date TEXT, "
        "currency TEXT NOT NULL DEFAULT 'CDF', rate REAL NOT NULL DEFAULT 1, status TEXT NOT NULL "
        "DEFAULT 'brouillon', notes TEXT DEFAULT '', entry_id INTEGER, created_at TEXT);"
        "CREATE TABLE invoice_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_id INTEGER NOT "
        "NULL, description TEXT NOT NULL, quantity REAL NOT NULL DEFAULT 1, unit_price INTEGER NOT "
        "NULL DEFAULT 0, tva_rate REAL NOT NULL DEFAULT 0.16, account_code TEXT NOT NULL DEFAULT "
        "'701');"
        "INSERT INTO invoices (id, client_code, inv_date) VALUES (1, '4110001', '2024-02-01');"
        "INSERT INTO invoice_lines (invoice_id, description) VALUES (1, 'Sac de ciment');"
        "CREATE TABLE tax_tables (id INTEGER PRIMARY KEY AUTOINCREMENT, tax TEXT NOT NULL, "
        "effective_date TEXT NOT NULL, data TEXT NOT NULL, source TEXT DEFAULT '', content_hash "
        "TEXT, created_at TEXT);"
        "INSERT INTO tax_tables (tax, effective_date, data) VALUES ('tva', '2024-01-01', '{}');"
        "CREATE TABLE employees (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, poste "
        "TEXT DEFAULT '', matricule TEXT DEFAULT '', base_salary INTEGER NOT NULL DEFAULT 0, "
        "dependents INTEGER NOT NULL DEFAULT 0, cnss_number TEXT DEFAULT '', active INTEGER NOT "
        "NULL DEFAULT 1);"
        "INSERT INTO employees (name) VALUES ('Mbuyi');"
        "CREATE TABLE assets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "category_account TEXT NOT NULL, acquisition_date TEXT NOT NULL, cost INTEGER NOT NULL, "
        "duration_years INTEGER NOT NULL, method TEXT NOT NULL DEFAULT 'lineaire', residual "
        "INTEGER NOT NULL DEFAULT 0, amort_account TEXT NOT NULL, dotation_account TEXT NOT NULL "
        "DEFAULT '681', created_at TEXT);"
        "CREATE TABLE statement_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, import_id INTEGER, "
        "account_code TEXT NOT NULL, op_date TEXT NOT NULL, label TEXT DEFAULT '', reference TEXT "
        "DEFAULT '', amount INTEGER NOT NULL, running_balance INTEGER, status TEXT NOT NULL "
        "DEFAULT "
        "'unmatched', matched_line_id INTEGER, dedup_hash TEXT);"
        "INSERT INTO statement_lines (account_code, op_date, amount) VALUES ('521', '2024-01-05', "
        "-2500);"
        "CREATE TABLE guichet_presets (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL "
        "UNIQUE, label TEXT NOT NULL, unit_label TEXT NOT NULL DEFAULT 'unité(s)', revenue_account "
        "TEXT NOT NULL, treasury_account TEXT NOT NULL, tva_rate REAL NOT NULL DEFAULT 0, currency "
        "TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1, builtin INTEGER NOT NULL "
        "DEFAULT 0, created_by TEXT DEFAULT '');"
        "INSERT INTO guichet_presets (id, key, label, revenue_account, treasury_account, active, "
        "builtin) VALUES (1, 'train_ticket', 'Billetterie — Train', '706', '571', 1, 1), "
        "(2, 'furniture', 'Vente de meubles', '701', '571', 1, 1), "
        "(3, 'boutique', 'Boutique', '701', '571', 1, 0);"
        "CREATE TABLE guichet_operations (id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT NOT "
        "NULL, preset_id INTEGER NOT NULL, op_date TEXT NOT NULL, kind TEXT NOT NULL, quantity "
        "INTEGER NOT NULL DEFAULT 1, amount_minor INTEGER NOT NULL, tva_minor INTEGER NOT NULL "
        "DEFAULT 0, currency TEXT NOT NULL DEFAULT 'CDF', rate REAL NOT NULL DEFAULT 1, entry_id "
        "INTEGER, created_by TEXT DEFAULT '', created_at TEXT);"
        "INSERT INTO guichet_operations (number, preset_id, op_date, kind, amount_minor) VALUES "
        "('GCH-2024-0001', 1, '2024-03-01', 'vente', 5000);"
        "CREATE TABLE receipts (id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT NOT NULL, kind "
        "TEXT NOT NULL DEFAULT 'caisse', rec_date TEXT NOT NULL, payer TEXT NOT NULL DEFAULT '', "
        "amount_minor INTEGER NOT NULL DEFAULT 0, currency TEXT NOT NULL DEFAULT 'CDF', rate REAL "
        "NOT NULL DEFAULT 1, motif TEXT DEFAULT '', mode TEXT DEFAULT 'Espèces', account TEXT "
        "DEFAULT '', counterpart TEXT DEFAULT '', tier_code TEXT DEFAULT '', invoice_id INTEGER, "
        "invoice_number TEXT DEFAULT '', entry_id INTEGER, created_by TEXT DEFAULT '', created_at "
        "TEXT);"
        "INSERT INTO receipts (number, rec_date, amount_minor) VALUES ('REC-2024-0001', "
        "'2024-03-02', 7000);");

    {
        InitResult result;
        Database db = open_book(&result);
        EXPECT_EQ(result.entries_numbered, 1);

        // The columns that the old definitions above do not have. A column added to one of these
        // tables by a later upgrade belongs in this list as well.
        const std::map<std::string, std::vector<std::string>> added{
            {"entry_lines", {"lettre", "pointe"}},
            {"closures",
             {"affectation_entry_id", "seal_hash", "seal_last_id", "seal_entry_count",
              "seal_tb_sig", "sealed_at", "sealed_by"}},
            {"entries",
             {"due_date", "reversal_of", "reversal_reason", "reviewed_by", "reviewed_at",
              "reversal_origin", "entry_number", "rate", "cost_center_id", "created_by",
              "chain_hash"}},
            {"tiers",
             {"payment_terms", "nif", "rccm", "id_nat", "customer_type", "vat_registered"}},
            {"invoice_lines", {"tva_nature"}},
            {"invoices", {"origin_invoice_id"}},
            {"tax_tables", {"country"}},
            {"employees", {"parts"}},
            {"assets", {"disposal_date", "disposal_price"}},
            {"statement_lines", {"currency"}},
            {"currencies", {"rate_to_cdf", "rate_date"}},
            {"guichet_presets", {"lines_json", "activated_by"}},
            {"guichet_operations", {"customer", "tier_code"}},
            {"receipts", {"tva_minor", "tva_rate", "status", "void_entry_id"}},
        };
        for (const auto& [table, columns] : added)
            for (const auto& column : columns)
                EXPECT_TRUE(has_column(db, table, column)) << table << "." << column;

        // Old rows keep their values and get the defaults of the new columns.
        EXPECT_EQ(text(db,
                       "SELECT entry_number || '|' || rate || '|' || reversal_reason || '|' || "
                       "ifnull(chain_hash, 'null') FROM entries WHERE id = 1"),
                  "ECR-2023-000001|1.0||null");
        // The sum is 0 only if both lines have pointe at 0, and the count adds 1 for each lettre
        // that is not NULL. A NULL in every pointe would make the whole NULL and give -1.
        EXPECT_EQ(count(db, "SELECT SUM(pointe) + COUNT(lettre) FROM entry_lines"), 0);
        EXPECT_EQ(count(db, "SELECT resultat FROM closures WHERE year = 2022"), 42);
        EXPECT_EQ(
            text(db, "SELECT payment_terms || '|' || vat_registered || '|' || nif FROM tiers"),
            "30|0|");
        EXPECT_EQ(text(db, "SELECT tva_nature FROM invoice_lines"), "taxable");
        EXPECT_EQ(text(db, "SELECT ifnull(country, 'null') FROM tax_tables"), "null");
        EXPECT_EQ(text(db, "SELECT parts FROM employees"), "1.0");
        EXPECT_EQ(text(db, "SELECT currency FROM statement_lines"), "CDF");
        EXPECT_EQ(text(db, "SELECT status || '|' || tva_minor FROM receipts"), "active|0");
        EXPECT_EQ(text(db, "SELECT customer || '|' || tier_code FROM guichet_operations"), "|");

        // Currencies: starter rates for the starter codes, 1 for the others, no rate date.
        EXPECT_EQ(db.query_value<double>("SELECT rate_to_cdf FROM currencies WHERE code = 'USD'"),
                  2850.0);
        EXPECT_EQ(db.query_value<double>("SELECT rate_to_cdf FROM currencies WHERE code = 'GBP'"),
                  1.0);
        EXPECT_EQ(text(db, "SELECT name FROM currencies WHERE code = 'USD'"), "Dollar");
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM currencies WHERE rate_date IS NOT NULL"), 0);
        // Seven starter currencies, USD among them, plus the GBP that was already in the book.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM currencies"), 8);

        // Presets: a built-in preset already used stays active, an unused one is
        // switched off, a user's own preset is left alone; the missing built-ins come inactive.
        EXPECT_EQ(count(db, "SELECT active FROM guichet_presets WHERE key = 'train_ticket'"), 1);
        EXPECT_EQ(count(db, "SELECT active FROM guichet_presets WHERE key = 'furniture'"), 0);
        EXPECT_EQ(count(db, "SELECT active FROM guichet_presets WHERE key = 'boutique'"), 1);
        // The twelve built-in presets and the user's boutique. Two of the twelve were there
        // already, so ten are added.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM guichet_presets"), 13);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM guichet_presets WHERE builtin = 1"), 12);

        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 73);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM journals"), 6);
    }
    Database db = open_book();
    // The rule that switches off unused presets, like the rest of the upgrade, must not run again
    // on a book that went through it.
    EXPECT_EQ(db.total_changes(), 0);
    EXPECT_EQ(count(db, "SELECT active FROM guichet_presets WHERE key = 'train_ticket'"), 1);
}

TEST_F(BookDatabaseTest, FileSystemWithoutSharedMemoryStillOpens) {
    // The dot-file locking VFS has no shared memory, like several network file
    // systems: the engine refuses the write-ahead log there.
    {
        // Write-ahead logging needs shared memory between connections. Where it cannot be had, the
        // journal mode stays at "delete", and the opening must accept that and still set up the
        // book and its foreign keys.
        Database db = connect(file(), OpenOptions{OpenMode::ReadWriteCreate, "unix-dotfile"});
        init_db(db);
        EXPECT_EQ(text(db, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
        db.exec(
            "INSERT INTO entries (entry_date, journal_code, description) VALUES ('2025-01-01', "
            "'OD', 'x')");
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 73);
    }
    // A read-only connection cannot switch the journal: the refusal is an
    // error, and it is ignored.
    Database ro = connect(file(), OpenOptions{OpenMode::ReadOnly, {}});
    EXPECT_EQ(text(ro, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(count(ro, "SELECT COUNT(*) FROM entries"), 1);
}

TEST_F(BookDatabaseTest, CloseFoldsTheLogBackIntoTheFile) {
    Database db = open_book();
    db.exec(
        "INSERT INTO entries (entry_date, journal_code, description) VALUES ('2025-01-01', "
        "'OD', 'x')");
    // The log exists as long as a connection is open. Closing the last one copies its pages into
    // the main file and removes both side files, so the book can then be copied as a single file.
    EXPECT_TRUE(fs::exists(dir.path() / "ledrino.db-wal"));
    db.close();
    EXPECT_FALSE(fs::exists(dir.path() / "ledrino.db-wal"));
    EXPECT_FALSE(fs::exists(dir.path() / "ledrino.db-shm"));
    // Everything is in the main file alone.
    Database copy = connect(file(), OpenOptions{OpenMode::ReadOnly, {}});
    EXPECT_EQ(count(copy, "SELECT COUNT(*) FROM entries"), 1);
}

TEST_F(BookDatabaseTest, InitInsideACallersTransactionIsASavepoint) {
    Database db = connect(file());
    {
        // The transaction is not committed, so leaving the block rolls it back. If init_db
        // committed on its own, the outer transaction would be over at the next check and the
        // tables would remain.
        Transaction outer(db);
        init_db(db);
        EXPECT_TRUE(db.in_transaction());
    }  // the caller gives up: nothing stays
    EXPECT_FALSE(db.table_exists("accounts"));
}

// Another process's write transaction: an opening that asked for the write
// lock now would fail at once (no waiting on this side).
struct HeldWriteLock {
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. In
    // write-ahead mode others can still read, which is what the opening under test has to make do
    // with.
    explicit HeldWriteLock(const fs::path& file) : db(connect(file)) { db.exec("BEGIN IMMEDIATE"); }
    // Nothing was written under the lock, so the rollback only releases it.
    ~HeldWriteLock() { db.exec("ROLLBACK"); }
    Database db;
};

// The entry is taken by value, so callers can hand over the result of purchase directly.
void post(Repository& repo, domain::JournalEntry entry) {
    repo.post(entry);
}

// Builds a balanced entry, 1000 on the debit of 601 and on the credit of 401. Taking the value of
// the parsed date makes a mistyped date fail in the test itself.
domain::JournalEntry purchase(const std::string& date, const std::string& reference) {
    domain::JournalEntry e;
    e.entry_date = domain::parse_iso_date(date).value();
    e.journal_code = "ACH";
    e.description = "Achat";
    e.reference = reference;
    e.lines.emplace_back("601", "", 1000, 0);
    e.lines.emplace_back("401", "", 0, 1000);
    return e;
}

TEST_F(BookDatabaseTest, UpToDateBookOpensWithoutTheWriteLock) {
    {
        Database db = open_book();
        Repository repo(db);
        // Entries posted after the opening, one by one and as a batch: the
        // next opening has nothing to number or to read again.
        post(repo, purchase("2025-01-05", "F1"));
        std::vector<domain::JournalEntry> batch{purchase("2025-02-01", "F2"),
                                                purchase("2024-12-31", "F3")};
        repo.post_batch(batch, domain::Permission::Post, {});
        // Run while the book can still be written, so that the later check under the foreign lock
        // finds the chain in order.
        repo.ensure_chain(false);
    }
    // Declared before the connection under test and so destroyed after it: the lock is held for
    // the rest of the test.
    HeldWriteLock other(file());
    Database db = connect(file());
    // Without a timeout, asking for the write lock fails immediately instead of waiting for a
    // holder that lives in the same thread.
    db.set_busy_timeout(0);
    EXPECT_FALSE(init_needed(db));
    InitResult result;
    ASSERT_NO_THROW(result = init_db(db));
    // Three signs of the same thing: no exception despite the lock, the opening's own report, and
    // no row changed on the connection.
    EXPECT_FALSE(result.written);
    EXPECT_EQ(db.total_changes(), 0);
    EXPECT_EQ(Repository(db).ensure_chain(true), ChainRepair::Ok);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entries WHERE entry_number LIKE 'ECR-%'"), 3);
}

// Each case breaks one thing in a finished book. The opening must notice it, repair it and then
// see nothing more to do; work still reported as pending afterwards would make each later opening
// write again.
TEST_F(BookDatabaseTest, EachKindOfPendingWorkIsFoundAndDone) {
    struct Case {
        const char* what;
        const char* change;  // made behind the program's back
        // A query that gives 1 after the repair. A comparison counts as 1 when true.
        const char* done;    // true once the opening has done its work
    };
    // Two results need explaining. The entry that loses its number gets 000002, because the
    // counter already stands at 1 and that number is not given again. The journals are emptied in
    // two steps, the unused ones first and then ACH, which the posted entry still refers to.
    const std::vector<Case> cases = {
        {"missing table", "DROP TABLE cost_centers", "SELECT count(*) >= 0 FROM cost_centers"},
        {"missing index", "DROP INDEX ix_entries_date",
         "SELECT count(*) FROM sqlite_master WHERE name = 'ix_entries_date'"},
        {"missing totals trigger", "DROP TRIGGER tr_account_totals_insert",
         "SELECT count(*) FROM sqlite_master WHERE name = 'tr_account_totals_insert'"},
        {"missing period sums", "DELETE FROM period_totals",
         "SELECT count(*) > 0 FROM period_totals"},
        {"missing column", "ALTER TABLE entry_lines DROP COLUMN pointe",
         "SELECT count(*) FROM pragma_table_info('entry_lines') WHERE name = 'pointe'"},
        {"unnumbered entry", "UPDATE entries SET entry_number = NULL WHERE id = 1",
         "SELECT entry_number = 'ECR-2025-000002' FROM entries WHERE id = 1"},
        {"number beyond its counter",
         "INSERT INTO entries (entry_date, journal_code, "
         "description, entry_number) VALUES "
         "('2025-03-01', 'OD', 'à la main', 'ECR-2025-000040')",
         "SELECT last = 40 FROM entry_sequences WHERE year = 2025"},
        {"missing number index", "DROP INDEX ux_entries_number",
         "SELECT count(*) FROM sqlite_master WHERE name = 'ux_entries_number'"},
        {"missing read mark", "DELETE FROM numbering_state",
         "SELECT count(*) FROM numbering_state"},
        {"no journal",
         "DELETE FROM journals WHERE code NOT IN (SELECT journal_code FROM entries)"
         "; DELETE FROM journals WHERE code = 'ACH'",
         "SELECT count(*) = 6 FROM journals"},
        {"deleted starter currency", "DELETE FROM currencies WHERE code = 'ZAR'",
         "SELECT count(*) FROM currencies WHERE code = 'ZAR'"},
        {"deleted starter account", "DELETE FROM accounts WHERE code = '571'",
         "SELECT count(*) FROM accounts WHERE code = '571'"},
        {"deleted built-in preset", "DELETE FROM guichet_presets WHERE key = 'hotel'",
         "SELECT count(*) FROM guichet_presets WHERE key = 'hotel'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file());
        {
            Database db = open_book();
            Repository repo(db);
            post(repo, purchase("2025-01-05", "F1"));
        }
        {
            Database raw(file());
            // Some changes remove rows that others refer to, such as journal ACH, and enforcement
            // would refuse them. The setting applies to this connection only.
            raw.exec("PRAGMA foreign_keys = OFF");
            raw.exec(c.change);
        }
        Database db = connect(file());
        // Asked before init_db, so that detecting the work is tested apart from doing it.
        EXPECT_TRUE(init_needed(db));
        InitResult result;
        ASSERT_NO_THROW(result = init_db(db));
        EXPECT_TRUE(result.written);
        EXPECT_EQ(count(db, c.done), 1);
        EXPECT_FALSE(init_needed(db));
    }
}

// A deleted starter currency normally counts as pending work. When the caller's function says that
// KES and CNY are not wanted, the same book needs nothing, so the opening has no cause to put them
// back.
TEST_F(BookDatabaseTest, UnwantedStarterCurrencyIsNoReasonToWrite) {
    { open_book(); }
    {
        Database raw(file());
        raw.exec("DELETE FROM currencies WHERE code IN ('KES', 'CNY')");
    }
    Database db = connect(file());
    EXPECT_TRUE(init_needed(db));
    InitOptions options;
    options.unwanted_currency = [](std::string_view code) {
        return code == "KES" || code == "CNY";
    };
    EXPECT_FALSE(init_needed(db, options));
}

TEST_F(BookDatabaseTest, UpToDateBookOpensFromAReadOnlyConnection) {
    { open_book(); }
    Database ro = connect(file(), OpenOptions{OpenMode::ReadOnly, {}});
    // Nothing has to be written, so a connection that cannot write is good enough.
    EXPECT_NO_THROW(init_db(ro));
    EXPECT_EQ(count(ro, "SELECT COUNT(*) FROM accounts"), 73);
    // A book that needs work is refused as read-only, and stays as it was.
    {
        Database raw(file());
        raw.exec("DELETE FROM accounts WHERE code = '571'");
    }
    // A second connection, opened once the account has been deleted, so that this opening finds
    // something to restore.
    Database ro2 = connect(file(), OpenOptions{OpenMode::ReadOnly, {}});
    try {
        init_db(ro2);
        ADD_FAILURE() << "a read-only book was written";
    } catch (const DatabaseError& e) {
        // The error is SQLite's own refusal to write, passed on with its code, and not a sentence
        // of the program. The account stays deleted.
        EXPECT_EQ(e.code(), 8);  // SQLITE_READONLY
    }
    EXPECT_EQ(count(ro2, "SELECT COUNT(*) FROM accounts WHERE code = '571'"), 0);
}

TEST_F(BookDatabaseTest, BookWhoseLogFilesCannotBeMadeIsReadAsItIs) {
    {
        Database db = open_book();
        Repository repo(db);
        post(repo, purchase("2025-01-05", "F1"));
    }
    // The clean close must have removed the file, or the folder of the same name could not be
    // created.
    ASSERT_FALSE(fs::exists(dir.path() / "ledrino.db-shm"));
    // A directory where the shared-memory file should go: the engine cannot
    // create it, as in a read-only folder.
    fs::create_directory(dir.path() / "ledrino.db-shm");
    Database db = connect(file());
    // The book is up to date, so init_db succeeds by reading alone and the entry already posted
    // can be counted. Posting another must fail as read-only.
    init_db(db);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM entries"), 1);
    try {
        Repository repo(db);
        post(repo, purchase("2025-01-06", "F2"));
        ADD_FAILURE() << "an immutable book was written";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), 8);  // SQLITE_READONLY
    }
}

TEST_F(BookDatabaseTest, DamagedBookIsRefusedForWriting) {
    {
        Database db = open_book();
        Repository repo(db);
        for (int i = 0; i < 300; ++i) post(repo, purchase("2025-01-05", "F" + std::to_string(i)));
    }
    Database db = connect(file());
    init_db(db);
    const auto page_size = count(db, "PRAGMA page_size");
    // The schema table gives the page where the entries table begins. It has to be read, like the
    // page size, while the book is still sound.
    const auto root = count(db, "SELECT rootpage FROM sqlite_master WHERE name = 'entries'");
    // Closing writes the log back into the main file and removes it. Otherwise a good copy of the
    // page in the log could hide the damage made below.
    db.close();
    {
        // Garbage over the root page of the entries table.
        std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers its pages from 1, so page n starts at (n - 1) * page_size; with pages of
        // 4096 bytes, page 5 starts at byte 16384.
        f.seekp((root - 1) * page_size);
        const std::string junk(static_cast<std::size_t>(page_size), '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    Database damaged = connect(file());
    // Opening the file succeeds, as its first page, with the header and the schema, is intact. The
    // query reads the descriptions, which forces it into the table itself; a bare count could be
    // answered from an index and miss the damage.
    EXPECT_THROW(damaged.query_value<std::int64_t>("SELECT SUM(length(description)) FROM entries"),
                 DatabaseError);
    // The connection remembers the failed read. Starting a transaction on it is then refused in
    // the constructor, before any statement could write to the book.
    EXPECT_TRUE(damaged.damaged());
    try {
        Transaction tx(damaged);
        ADD_FAILURE() << "a damaged book was opened for writing";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.is_damaged());
    }
}

}  // namespace
}  // namespace ledrino::data
