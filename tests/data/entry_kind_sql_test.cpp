/*
 * Holds two forms of one rule together: the C++ predicate that recognises a special entry by
 * journal and reference, and the SQL condition for the same kind. A temporary table receives the
 * same rows the predicate sees, and for each kind the two must pick the same ones. The condition
 * is also tried under NOT and with several kinds joined.
 */
#include "data/entry_kind_sql.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_book.hpp"

namespace ledrino::data::test {
namespace {

using EntryKindSqlTest = ledrino::testing::StoreTest;

// The queries select exactly the entries the C++ predicates recognise, for
// every kind and for references that differ by case, by a character, by the
// journal, or are absent.
TEST_F(EntryKindSqlTest, SqlAndPredicatesAgree) {
    struct Row {
        const char* journal;
        const char* reference;  // nullptr: NULL
    };
    const std::vector<Row> rows{
        {"AN", "A-NOUVEAU"},       {"AN", "a-nouveau"},
        {"OD", "A-NOUVEAU"},       {"AN", "BILAN-INITIAL"},
        {"AN", "Bilan-Initial"},   {"AN", "BILAN-INITIAL-2"},
        {"AN", "REPRISE-2024"},    {"AN", "reprise-"},
        {"AN", "REPRISE"},         {"OD", "BAL-521"},
        {"OD", "bal-521"},         {"AN", "BAL-521"},
        {"OD", "CLOTURE"},         {"OD", "cloture"},
        {"VTE", "CLOTURE"},        {"OD", "REEVAL-2025"},
        {"OD", "reeval-2025-EXT"}, {"BQ", "REEVAL-2025"},
        {"OD", "RÉEVAL-2025"},     {"OD", "CESSION-4"},
        {"BQ", "cession-4"},       {"OD", ""},
        {"AN", nullptr},           {"OD", "x'y"},
    };
    db.exec("CREATE TEMP TABLE kinds (id INTEGER PRIMARY KEY, journal_code TEXT, reference TEXT)");
    // Ids follow insertion order from 1, so rows[i] has id i + 1, on which the comparison below
    // relies.
    for (const auto& row : rows) {
        if (row.reference)
            db.execute("INSERT INTO kinds (journal_code, reference) VALUES (?, ?)", row.journal,
                       row.reference);
        else
            db.execute("INSERT INTO kinds (journal_code, reference) VALUES (?, NULL)", row.journal);
    }
    const std::vector<domain::EntryKind> kinds{
        domain::CARRY_FORWARD,    domain::CLOSING,         domain::INITIAL_BALANCE_SHEET,
        domain::BALANCE_TAKEOVER, domain::ACCOUNT_OPENING, domain::REVALUATION,
        domain::ASSET_DISPOSAL};
    for (const auto& kind : kinds) {
        std::string expected, selected;
        // The predicate is given an empty string for the absent reference, so the SQL must treat
        // NULL as it treats an empty one.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (domain::is_kind(kind, rows[i].journal, rows[i].reference ? rows[i].reference : ""))
                expected += std::to_string(i + 1) + " ";
        Statement st = db.prepare_uncached("SELECT id FROM kinds k WHERE " + kind_sql(kind, "k") +
                                           " ORDER BY id");
        while (st.step()) selected += std::to_string(st.get_int64(0)) + " ";
        EXPECT_EQ(selected, expected) << kind.journal << " " << kind.reference;
        // Two empty lists would agree without proving anything, so each kind needs a row it
        // matches.
        EXPECT_FALSE(expected.empty()) << kind.reference;
        // NOT keeps every other row, the absent reference included.
        const auto others = db.query_value<std::int64_t>("SELECT COUNT(*) FROM kinds k WHERE NOT " +
                                                         kind_sql(kind, "k"));
        // Each match adds one space, so the spaces count the matches. Of 24 rows, 2 matches must
        // leave 22 under NOT; a condition giving NULL for the absent reference would lose that row
        // on both sides and come to 23.
        EXPECT_EQ(
            *others + static_cast<std::int64_t>(std::count(expected.begin(), expected.end(), ' ')),
            static_cast<std::int64_t>(rows.size()))
            << kind.reference;
    }
    // Several kinds at once.
    EXPECT_EQ(db.query_value<std::int64_t>("SELECT COUNT(*) FROM kinds e WHERE " +
                                           kinds_sql(domain::OPENING_KINDS)),
              6);
}

}  // namespace
}  // namespace ledrino::data::test
