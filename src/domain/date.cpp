/*
 * Builds, reads and writes calendar dates; numbers and text alike end in make_date, which decides
 * whether the day exists.
 */
#include "domain/date.hpp"

#include <fmt/format.h>

namespace ledrino::domain {

namespace {

bool digits(std::string_view text) {
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Expects text already checked by digits(); the four digits at most passed here cannot overflow an
// int.
int number(std::string_view text) {
    int value = 0;
    for (char ch : text) value = value * 10 + (ch - '0');
    return value;
}

}  // namespace

std::optional<Date> make_date(int year, unsigned month, unsigned day) {
    if (year < 1 || year > 9999) return std::nullopt;
    const Date date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // The constructor accepts impossible days, so 2023-02-29 is caught only here, while 2024-02-29
    // passes.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<Date> parse_iso_date(std::string_view text) {
    // The length is tested first, which keeps the indexes and the substr calls below in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
    return make_date(number(y), static_cast<unsigned>(number(m)), static_cast<unsigned>(number(d)));
}

std::string iso_date(Date date) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

}  // namespace ledrino::domain
