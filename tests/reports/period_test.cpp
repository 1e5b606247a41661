/*
 * Pins down the rules that turn a year, a range of dates or nothing at all into a reporting scope,
 * and those that sort entries by journal and reference. The first tests cover building a scope,
 * naming it, turning it into two text dates and stepping back a year. The last two cover the kinds
 * of entry and then the opening balance of a window, which depends on those kinds.
 */
#include "reports/period.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "domain/errors.hpp"

namespace ledrino::reports {

// GoogleTest finds this through the namespace of Scope, so it has to stay outside the unnamed
// namespace below; failures then show the title instead of raw bytes.
void PrintTo(const Scope& scope, std::ostream* os) {
    *os << scope.title();
}

namespace {

// The result is dereferenced unchecked, so pass only literals that are real dates. Impossible text
// is tested through make_period.
domain::Date d(const char* text) {
    return *domain::parse_iso_date(text);
}

TEST(PeriodTest, TitleNamesTheScope) {
    struct Case {
        Scope scope;
        std::string title;
    };
    // A label comes first, then the dates of a range, then the year; a scope with none of these
    // covers all periods.
    const std::vector<Case> cases{
        {Scope(Period::range(d("2025-01-01"), d("2025-03-31"), "T1 2025")), "T1 2025"},
        {Scope(Period::range(d("2025-01-01"), d("2025-03-31"))), "du 2025-01-01 au 2025-03-31"},
        {Scope(Period::range(std::nullopt, d("2025-03-31"))), "du … au 2025-03-31"},
        {Scope(Period::range(d("2025-04-01"), std::nullopt)), "du 2025-04-01 au …"},
        {Scope(2025), "exercice 2025"},
        {Scope(Period::of_year(2025, "Exercice 2025 (provisoire)")), "Exercice 2025 (provisoire)"},
        {Scope(), "toutes périodes"},
        // A range wins over the year.
        {Scope(Period(2024, d("2025-01-01"), d("2025-02-28"))), "du 2025-01-01 au 2025-02-28"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scope.title(), c.title);
}

TEST(PeriodTest, RefusesImpossibleScopes) {
    // Valid dates in the wrong order, like a year of 0, are a ValueError, while text that is no
    // ISO date is a ConversionError.
    EXPECT_THROW(Period::range(d("2025-03-01"), d("2025-02-28")), domain::ValueError);
    EXPECT_THROW(Period::of_year(0), domain::ValueError);
    EXPECT_THROW(make_period(std::nullopt, "2025-02-30", ""), domain::ConversionError);
    EXPECT_THROW(make_period(std::nullopt, "", "31/12/2025"), domain::ConversionError);

    // A blank start counts as not given, and one date is enough to make a range even when a year
    // is passed too.
    const Period typed = make_period(2025, " ", "2025-06-30", "S1");
    EXPECT_FALSE(typed.start().has_value());
    EXPECT_EQ(typed.end(), d("2025-06-30"));
    EXPECT_TRUE(typed.is_range());
    EXPECT_TRUE(make_period(2025, "", "").is_year());
    EXPECT_TRUE(make_period(std::nullopt, "", "").is_all());
}

TEST(PeriodTest, WindowBounds) {
    using Bounds = std::pair<std::string, std::string>;
    EXPECT_EQ(window_bounds(2025), Bounds("2025-01-01", "2025-12-31"));
    EXPECT_EQ(window_bounds(Period::of_year(2024)), Bounds("2024-01-01", "2024-12-31"));
    EXPECT_EQ(window_bounds(Period::range(d("2024-07-01"), d("2025-06-30"))),
              Bounds("2024-07-01", "2025-06-30"));
    // Open sides become the lowest and highest dates with a four-digit year, so callers can
    // compare text without a special case.
    EXPECT_EQ(window_bounds(Period::range(std::nullopt, d("2025-06-30"))),
              Bounds("0000-01-01", "2025-06-30"));
    EXPECT_EQ(window_bounds(Period::range(d("2025-07-01"), std::nullopt)),
              Bounds("2025-07-01", "9999-12-31"));
    EXPECT_EQ(window_bounds(std::nullopt), Bounds("0000-01-01", "9999-12-31"));
}

TEST(PeriodTest, PreviousPeriod) {
    EXPECT_EQ(previous_period(Period::range(d("2024-02-29"), d("2024-12-31"), "Année bissextile")),
              Scope(Period::range(d("2023-02-28"), d("2023-12-31"))));
    // Each bound moves back one year, whatever the length of the range, so a long period overlaps
    // its previous one. 29 February becomes 28 February.
    EXPECT_EQ(previous_period(Period::range(d("2025-01-01"), d("2028-02-29"))),
              Scope(Period::range(d("2024-01-01"), d("2027-02-28"))));
    EXPECT_EQ(previous_period(Period::range(std::nullopt, d("2025-03-31"))),
              Scope(Period::range(std::nullopt, d("2024-03-31"))));
    EXPECT_EQ(previous_period(2025), Scope(2024));
    EXPECT_EQ(previous_period(Period::of_year(2025, "Exercice")), Scope(2024));
    EXPECT_EQ(previous_period(Scope::all()), std::nullopt);
    // Year 1 has no previous period because year 0 is refused.
    EXPECT_EQ(previous_period(1), std::nullopt);
}

TEST(PeriodTest, EntryKinds) {
    struct Case {
        const char* journal;
        const char* reference;
        bool carry, opening, closing, revaluation;
    };
    // Journal and reference must both match, and no row belongs to two kinds. Carry-forwards and
    // closings need the exact reference, whereas openings and revaluations ignore case. REPRISE
    // alone is not enough: the opening rows that match have a hyphen and a date after it.
    const std::vector<Case> cases{
        {"AN", "A-NOUVEAU", true, false, false, false},
        {"AN", "a-nouveau", false, false, false, false},  // exact reference only
        {"OD", "A-NOUVEAU", false, false, false, false},
        {"AN", "BILAN-INITIAL", false, true, false, false},
        {"AN", "bilan-initial", false, true, false, false},
        {"AN", "Reprise-2024-06-30", false, true, false, false},
        {"AN", "REPRISE", false, false, false, false},
        {"OD", "BILAN-INITIAL", false, false, false, false},
        {"AN", "", false, false, false, false},
        {"OD", "CLOTURE", false, false, true, false},
        {"OD", "cloture", false, false, false, false},
        {"VTE", "CLOTURE", false, false, false, false},
        {"OD", "REEVAL-2025", false, false, false, true},
        {"OD", "reeval-2025-EXT", false, false, false, true},
        {"BQ", "REEVAL-2025", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.journal) + " " + c.reference);
        EXPECT_EQ(is_carry_forward(c.journal, c.reference), c.carry);
        EXPECT_EQ(is_book_opening(c.journal, c.reference), c.opening);
        EXPECT_EQ(is_closing(c.journal, c.reference), c.closing);
        EXPECT_EQ(is_revaluation(c.journal, c.reference), c.revaluation);
    }
}

// Entries before the start count, except carry-forwards; from the start to the end only book
// openings do. A carry-forward repeats balances already built up: 400 of history plus a
// carry-forward of 400 would open the year at 800.
TEST(PeriodTest, OpeningBalanceOfAWindow) {
    struct Case {
        const char* date;
        const char* journal;
        const char* reference;
        bool in_opening;
    };
    // Window: the year 2025.
    const std::vector<Case> cases{
        {"2024-11-05", "VTE", "", true},
        {"2024-01-01", "AN", "A-NOUVEAU", false},  // its history is already before the start
        {"2025-01-01", "AN", "A-NOUVEAU", false},
        {"2025-01-01", "VTE", "", false},
        {"2025-01-01", "AN", "BILAN-INITIAL", true},
        {"2025-09-30", "AN", "REPRISE-2025-09-30", true},
        {"2026-01-01", "AN", "BILAN-INITIAL", false},
        {"2024-12-31", "OD", "CLOTURE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(in_opening_balance(c.date, c.journal, c.reference, "2025-01-01", "2025-12-31"),
                  c.in_opening);
    }
}

}  // namespace
}  // namespace ledrino::reports
