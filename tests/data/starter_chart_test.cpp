/*
 * Checks the tables a new book starts from: the accounts in their current and legacy variants, the
 * built-in presets and the currencies. The first tests need only the compiled tables and look at
 * counts, order, code format and explicit sides. The last one reads a published chart from a CSV
 * file, collects its codes in a sorted set and looks up the current variant's codes there by
 * prefix.
 */
#include "seed/starter_chart.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "seed/builtin_presets.hpp"
#include "seed/starter_currencies.hpp"
#include "support/testdata.hpp"

namespace ledrino::seed {
namespace {

namespace fs = std::filesystem;

// A set drops repeats, so its size falls below the number of rows as soon as a code appears twice.
std::set<std::string> codes_of(const std::vector<StarterAccount>& rows) {
    std::set<std::string> codes;
    for (const auto& row : rows) codes.insert(std::string(row.code));
    return codes;
}

TEST(StarterChart, VariantsAreCompleteAndNeverRepeatACode) {
    for (bool legacy : {false, true}) {
        const auto rows = seed_accounts(legacy);
        EXPECT_EQ(rows.size(), legacy ? 70u : 73u);
        EXPECT_EQ(codes_of(rows).size(), rows.size()) << "a code twice, legacy=" << legacy;
        for (const auto& row : rows) {
            EXPECT_FALSE(row.name.empty()) << row.code;
            // Has to stop the test on a short code, since front() below is undefined on an empty
            // one.
            ASSERT_GE(row.code.size(), 3u);
            EXPECT_TRUE(std::all_of(row.code.begin(), row.code.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) << row.code;
            EXPECT_NE(row.code.front(), '0');
        }
        // Codes are ordered as text, not as numbers: "1188" comes before "121".
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                                   [](const auto& a, const auto& b) { return a.code < b.code; }));
    }
    EXPECT_EQ(standard_codes().size(), 79u);
    // An explicit side is only written where it differs from the code's own default.
    for (const auto& rows : {seed_accounts(false), seed_accounts(true)}) {
        for (const auto& row : rows) {
            // A row without a side has nothing to compare, and codes starting with 28 may state
            // theirs even where it equals the default.
            if (row.side && row.code.substr(0, 2) != "28") {
                EXPECT_NE(*row.side, domain::default_side_for(row.code)) << row.code;
            }
        }
    }
}

TEST(StarterChart, OtherStarterTables) {
    std::set<std::string_view> keys;
    for (const auto& p : BUILTIN_PRESETS) {
        // Only distinct keys are counted, so two presets sharing a key would bring the total below
        // 12.
        keys.insert(p.key);
        EXPECT_EQ(p.treasury_account, "571");
    }
    EXPECT_EQ(keys.size(), 12u);
    // Must stop the test when the currency is missing, as the next line reads through the pointer.
    ASSERT_NE(find_seed_currency("ZAR"), nullptr);
    EXPECT_EQ(find_seed_currency("ZAR")->rate, 155.0);
    EXPECT_EQ(find_seed_currency("GBP"), nullptr);
}

// Fields of one line of a CSV file whose fields are all quoted.
std::vector<std::string> quoted_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, two quotes in a row stand for one. The second is skipped so that it
            // does not close the field: "a""b","c" gives a"b and c.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // Reached only outside quotes, so a comma within a quoted name stays part of it.
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here; an empty line therefore yields one
    // empty field.
    fields.push_back(field);
    return fields;
}

// Cross-check against a published SYSCOHADA revised chart written by others.
TEST(StarterChart, CodesExistInAPublishedRevisedChart) {
    const fs::path csv = testing::testdata_path(
        "syscohada/odoo+odoo/addons/l10n_syscohada/data/template/"
        "account.account-syscohada.csv");
    LEDRINO_NEED_TESTDATA(csv);
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    const auto header = quoted_fields(line);
    const auto code_column = std::find(header.begin(), header.end(), "code") - header.begin();
    // When no column is called code, find returns the end and the distance equals the header's
    // size, which this catches.
    ASSERT_LT(code_column, static_cast<long>(header.size()));
    std::set<std::string> published;
    while (std::getline(in, line)) {
        const auto fields = quoted_fields(line);
        // Lines with too few fields to reach the code column are passed over instead of being read
        // out of range.
        if (static_cast<long>(fields.size()) > code_column) published.insert(fields[code_column]);
    }
    // Guards against a file that was barely read: the checks at the end that old codes are absent
    // would pass on an empty set.
    ASSERT_GT(published.size(), 1000u);

    // The code itself, or accounts under it.
    const auto known = [&](std::string_view code) {
        // The first published code not below the given one is also the first that can start with
        // it, so one lookup is enough. For "110", a set holding "109" and "1100" would give
        // "1100", whose first three characters match.
        const auto it = published.lower_bound(std::string(code));
        return it != published.end() && it->compare(0, code.size(), code) == 0;
    };
    // That chart leaves out the bank accounts (52) and purchase transport (611).
    const std::set<std::string_view> absent_there{"521", "5211", "611"};
    for (const auto& row : seed_accounts(false)) {
        if (absent_there.count(row.code)) continue;
        EXPECT_TRUE(known(row.code)) << row.code << " " << row.name;
    }
    // The corrected accounts are official numbers...
    for (std::string_view code : {"111", "121", "131", "139", "1188", "422", "798"})
        EXPECT_TRUE(published.count(std::string(code))) << code;
    // ...and the older numbering is not part of the revised chart.
    for (std::string_view code : {"1068", "110", "119", "120"}) EXPECT_FALSE(known(code)) << code;
}

}  // namespace
}  // namespace ledrino::seed
