/*
 * Covers the advisory checks on a typed entry, the search for look-alike entries and the
 * conversion of foreign-currency lines. The checks return a list of flags in a fixed order, each
 * with a severity and a message, and an empty list means nothing to report. Look-alikes are found
 * by reducing each entry to a signature key and grouping equal keys. Conversion rounds line by
 * line and then repairs the balance. Amounts are integers in hundredths.
 */
#include "domain/entry_checks.hpp"

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::domain {
namespace {

Date day(const std::string& iso) {
    // value() throws on a bad date, so a typo in a test fails loudly instead of reading an empty
    // optional.
    return parse_iso_date(iso).value();
}

// Flattens each flag to one text, such as "warn Écriture sans ligne.", so a single comparison
// covers severity, wording and order.
std::vector<std::string> messages(const std::vector<EntryFlag>& flags) {
    std::vector<std::string> out;
    for (const auto& f : flags)
        out.push_back(std::string(severity_name(f.severity)) + " " + f.message);
    return out;
}

TEST(EntryChecks, FlagsComeInTheirOrder) {
    // Debits total 105 and credits 90, and 411 stands on both sides, so the balance and two-sided
    // account flags fire together.
    const std::vector<CheckLine> lines{
        {"411", 100, 0}, {"411", 0, 50}, {"571", 0, 40}, {"401", 5, 0}};
    FlagContext context{
        .today = day("2025-03-01"), .closed_year = true, .threshold = 100, .duplicate_of = 7};
    // The date is one day after today, and a reference made of a blank counts as empty.
    EXPECT_EQ(messages(flag_entry(day("2025-03-02"), "OD", " ", lines, context)),
              (std::vector<std::string>{
                  "warn Écriture déséquilibrée : débit 105 ≠ crédit 90.",
                  "warn Date dans le futur (2025-03-02).",
                  "warn Exercice 2025 clôturé — saisie interdite.",
                  "warn Ressemble à l'écriture déjà saisie n°7 (doublon ?).",
                  "info Aucune pièce justificative (référence vide).",
                  "info Compte 411 porté au débit ET au crédit.",
                  "info Montant inhabituellement élevé pour cet exercice.",
              }));
    // An entry without lines has equal totals of 0, so it needs a flag of its own. Being dated
    // today is not being in the future.
    EXPECT_EQ(messages(flag_entry(day("2025-03-01"), "OD", "", {}, {.today = day("2025-03-01")})),
              (std::vector<std::string>{"warn Écriture sans ligne.",
                                        "info Aucune pièce justificative (référence vide)."}));
    // Today, a reference, one-sided accounts, below the threshold: nothing.
    const std::vector<CheckLine> clean{{"601", 99, 0}, {"401", 0, 99}};
    EXPECT_TRUE(flag_entry(day("2025-03-01"), "ACH", "F1", clean,
                           {.today = day("2025-03-01"), .threshold = 100})
                    .empty());
}

TEST(EntryChecks, LargeAmountThreshold) {
    // The arguments are a count and a total. Four entries are too few for a threshold, five are
    // enough. It is ten times the mean, multiplied before dividing: 10 x 1,000 / 5 = 2,000. With
    // 10 over 7, dividing first would give 10 instead of 14.
    EXPECT_FALSE(large_amount_threshold(4, 1000000));
    EXPECT_EQ(large_amount_threshold(5, 1000), 2000);      // 100,100,100,100,600: mean 200
    EXPECT_EQ(large_amount_threshold(3 * 2 + 1, 10), 14);  // ⌊100 / 7⌋
    // A threshold of 0 would flag ordinary amounts, so a zero total gives none.
    EXPECT_FALSE(large_amount_threshold(5, 0));
    // Ten times INT64_MAX overflows 64 bits, and so does a fifth of it, so the result stops at the
    // maximum instead of wrapping.
    EXPECT_EQ(large_amount_threshold(5, INT64_MAX), INT64_MAX);
}

TEST(EntryChecks, SignaturesAreExactAndDuplicatesPointToTheFirst) {
    const Date d = day("2025-03-01");
    const auto key = [&](std::string journal, std::vector<CheckLine> lines) {
        return signature_key(entry_signature(d, journal, std::move(lines)));
    };
    const std::string sale = key("VTE", {{"571", 100, 0}, {"701", 0, 100}});
    EXPECT_EQ(sale, key("VTE", {{"701", 0, 100}, {"571", 100, 0}}));  // order of lines
    EXPECT_NE(sale, key("VTE", {{"571", 0, 100}, {"701", 100, 0}}));  // reversal
    EXPECT_NE(sale, key("OD", {{"571", 100, 0}, {"701", 0, 100}}));
    // Splitting 100 into 60 + 40 keeps the accounts and totals but changes the lines, so it is a
    // different entry.
    EXPECT_NE(sale, key("VTE", {{"571", 100, 0}, {"701", 0, 60}, {"701", 0, 40}}));
    // A separator inside an account code cannot make two signatures meet.
    EXPECT_NE(key("OD", {{"1", 1, 0}, {"2", 0, 1}}), key("OD", {{"1\x1f"
                                                                 "1",
                                                                 0, 0}}));

    // Ids 4, 5 and 9 share a key and are listed out of order. The smallest id counts as the first
    // and the others point to it, while 3 stands alone and gets no row.
    const std::vector<SignedEntry> entries{{9, sale}, {3, "other"}, {5, sale}, {4, sale}};
    EXPECT_EQ(find_duplicate_groups(entries),
              (std::map<std::int64_t, std::int64_t>{{5, 4}, {9, 4}}));
}

// Rounding each line by itself can upset an entry that balanced as typed, so the largest line of
// the short side absorbs the gap. At 1.5, a debit of 5 becomes 8 while credits of 2 and 3 become 3
// and 4, so the last one ends at 5.
TEST(EntryChecks, ForeignLinesConvertedAndKeptBalanced) {
    const auto line = [](std::string account, std::int64_t d, std::int64_t c) {
        return EntryLine(std::move(account), "", d, c);
    };
    struct Out {
        std::string account;
        std::int64_t d, c;
        bool operator==(const Out&) const = default;
    };
    const auto run = [](const std::vector<EntryLine>& lines, const char* rate) {
        std::vector<Out> out;
        for (const auto& l : convert_lines_at_rate(lines, Decimal::parse(rate)))
            out.push_back({l.account_code(), l.debit(), l.credit()});
        return out;
    };
    // 10.00 USD at 2850: 28 500.00.
    EXPECT_EQ(run({line("521", 1000, 0), line("701", 0, 1000)}, "2850"),
              (std::vector<Out>{{"521", 2850000, 0}, {"701", 0, 2850000}}));
    // At 1.5, ties to even: 3 → 4 against 1 + 1 + 1 → 2 + 2 + 2; the short
    // debit side takes the difference.
    EXPECT_EQ(
        run({line("601", 3, 0), line("401", 0, 1), line("401", 0, 1), line("401", 0, 1)}, "1.5"),
        (std::vector<Out>{{"601", 6, 0}, {"401", 0, 2}, {"401", 0, 2}, {"401", 0, 2}}));
    // 5 → 8 (7.5) against 2 → 3 and 3 → 4 (4.5): the largest credit line takes 1.
    EXPECT_EQ(run({line("571", 5, 0), line("701", 0, 2), line("4431", 0, 3)}, "1.5"),
              (std::vector<Out>{{"571", 8, 0}, {"701", 0, 3}, {"4431", 0, 5}}));
    // Lines typed unbalanced stay unbalanced: validation refuses them.
    EXPECT_EQ(run({line("571", 5, 0), line("701", 0, 4)}, "1.5"),
              (std::vector<Out>{{"571", 8, 0}, {"701", 0, 6}}));

    // The central currency is always at 1, whatever rate was typed.
    JournalEntry typed;
    typed.entry_date = day("2025-03-01");
    typed.journal_code = "OD";
    // Blanks and case are settled before the comparison with CDF. Otherwise this entry would pass
    // for foreign and be multiplied by 2,850.
    typed.currency = " cdf ";
    typed.rate = 2850;
    typed.lines = {line("521", 1000, 0), line("701", 0, 1000)};
    const JournalEntry central = entry_in_central(typed, "CDF");
    EXPECT_EQ(central.currency, "CDF");
    EXPECT_EQ(central.rate, 1.0);
    EXPECT_EQ(central.lines, typed.lines);
    typed.currency = "usd";
    // The same lines are foreign now, so the rate applies: 1,000 x 2,850 = 2,850,000.
    const JournalEntry usd = entry_in_central(typed, "CDF");
    EXPECT_EQ(usd.currency, "USD");
    EXPECT_EQ(usd.rate, 2850.0);
    EXPECT_EQ(usd.lines.front().debit(), 2850000);
}

}  // namespace
}  // namespace ledrino::domain
