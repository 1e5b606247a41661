#pragma once
// Calendar dates of the book, stored and exchanged as text AAAA-MM-JJ.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ledrino::domain {

using Date = std::chrono::year_month_day;

// Strict AAAA-MM-JJ: four, two and two digits and a real calendar day (year 1
// or later). Anything else, including surrounding spaces, is absent; callers trim.
std::optional<Date> parse_iso_date(std::string_view text);

// AAAA-MM-JJ.
std::string iso_date(Date date);

// Builds a date from its numbers; absent when it is not a real day.
std::optional<Date> make_date(int year, unsigned month, unsigned day);

}  // namespace ledrino::domain
