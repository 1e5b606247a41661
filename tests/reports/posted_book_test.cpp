// The reports over entries written by the entry store itself (numbers, chained
// hashes, stored references), as the program produces them.
#include <gtest/gtest.h>

#include "data/book_database.hpp"
#include "data/repository.hpp"
#include "domain/entry.hpp"
#include "reports/ledger_reports.hpp"
#include "reports/statements.hpp"
#include "support/program_runner.hpp"

namespace ledrino::reports {
namespace {

// Precondition: the text is a valid ISO date, because the parse result is dereferenced directly.
domain::Date d(const char* text) {
    return *domain::parse_iso_date(text);
}

// Sets no entry number, so the numbers compared in the test have to come from posting. A reference
// left out is passed on as an empty string.
domain::JournalEntry entry(const char* date, const char* journal, const char* description,
                           std::vector<domain::EntryLine> lines, const char* reference = "") {
    domain::JournalEntry e;
    e.entry_date = d(date);
    e.journal_code = journal;
    e.description = description;
    e.lines = std::move(lines);
    e.reference = reference;
    return e;
}

TEST(PostedBookTest, ReportsReadWhatTheStoreWrote) {
    // Declared before the database, so it is destroyed after it and outlives the connection to the
    // file inside.
    ledrino::testing::TempDir dir;
    data::Database db = data::connect(dir.path() / "ledrino.db");
    data::init_db(db);
    data::Repository repo(db);

    auto opening = entry("2025-01-01", "AN", "Bilan initial",
                         {{"521", "", 1000000, 0}, {"101", "", 0, 1000000}}, "BILAN-INITIAL");
    repo.post(opening, domain::Permission::Post, /*reserved=*/true);
    auto sale = entry("2025-03-01", "VTE", "Facture 1",
                      {{"411", "", 116000, 0}, {"701", "", 0, 100000}, {"4431", "", 0, 16000}},
                      "FAC-2025-0001");
    repo.post(sale);
    auto payment = entry("2025-03-20", "BQ", "Règlement facture 1",
                         {{"521", "Virement client", 116000, 0}, {"411", "", 0, 116000}});
    repo.post(payment);

    const TrialBalance tb = trial_balance(db, 2025);
    EXPECT_TRUE(tb.is_balanced());
    // One debit side from each entry: 1000000 + 116000 + 116000.
    EXPECT_EQ(tb.total_debit(), 1232000);
    // The three entries are all dated 2025, so widening the scope must not change a row.
    EXPECT_EQ(trial_balance(db, Scope::all()).rows, tb.rows);

    const auto bank = grand_livre(db, "521", 2025);
    ASSERT_EQ(bank.size(), 2u);
    EXPECT_EQ(bank[0].entry_number, opening.number);
    EXPECT_EQ(bank[1].entry_number, payment.number);
    // A line's own label wins; the sale lines have an empty one and show the entry description
    // instead.
    EXPECT_EQ(bank[1].description, "Virement client");
    EXPECT_EQ(bank[1].running, 1116000);

    const auto sales = journal_general(db, 2025, "VTE");
    ASSERT_EQ(sales.size(), 3u);
    EXPECT_EQ(sales[0].description, "Facture 1");
    EXPECT_EQ(sales[0].reference, "FAC-2025-0001");

    const FinancialStatements statements = financial_statements(db, 2025);
    EXPECT_EQ(statements.sig.ventes_march, 100000);
    // The AN entry counts as the opening balance, not as a movement. The sale touches no class 5
    // account, so the operating 116000 comes from the payment alone, through its 411 counterpart.
    EXPECT_EQ(statements.cash_flow.opening, 1000000);
    EXPECT_EQ(statements.cash_flow.operating, 116000);
    EXPECT_TRUE(statements.bilan.is_balanced());
}

}  // namespace
}  // namespace ledrino::reports
