/*
 * Holds the ISO date parser and writer to one strict YYYY-MM-DD spelling, where a refusal is an
 * empty optional and not an exception.
 */
#include "domain/date.hpp"

#include <gtest/gtest.h>

namespace ledrino::domain {
namespace {

using namespace std::chrono;

TEST(IsoDate, ParsesRealDaysAndWritesThemBack) {
    const auto d = parse_iso_date("2026-09-01");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, year{2026} / 9 / 1);
    EXPECT_EQ(iso_date(*d), "2026-09-01");
    EXPECT_EQ(iso_date(*parse_iso_date("2024-02-29")), "2024-02-29");
    // Year 5 is padded to four digits, so the written form keeps its fixed width.
    EXPECT_EQ(iso_date(year{5} / 1 / 2), "0005-01-02");
}

TEST(IsoDate, RefusesAnythingButStrictRealDays) {
    for (const char* text : {"2026-9-1", "01/09/2026", "2026-09-01 ", " 2026-09-01", "2025-02-29",
                             "2026-13-01", "2026-00-10", "2026-04-31", "0000-01-01", "2026/09/01",
                             "20260901", "", "2026-09-0a", "+026-09-01", "2026-09-01T10:00:00"})
        EXPECT_FALSE(parse_iso_date(text).has_value()) << text;
}

}  // namespace
}  // namespace ledrino::domain
