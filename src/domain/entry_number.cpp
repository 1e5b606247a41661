/*
 * Formats entry numbers and reads the sequence back from the text after the last hyphen, without
 * checking the prefix or the year.
 */
#include "domain/entry_number.hpp"

#include <charconv>

#include <fmt/format.h>

namespace ledrino::domain {

std::string entry_number(int year, std::int64_t sequence) {
    return fmt::format("{}-{}-{:06d}", ENTRY_NUMBER_PREFIX, year, sequence);
}

std::int64_t entry_number_seq(std::string_view number) {
    const auto hyphen = number.rfind('-');
    if (hyphen == std::string_view::npos) return 0;
    const std::string_view tail = number.substr(hyphen + 1);
    if (tail.empty()) return 0;
    // Leading zeros pass, so "ECR-2025-000042" gives 42; a sign, a space or a letter gives 0.
    for (char ch : tail)
        if (ch < '0' || ch > '9') return 0;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
    if (ec != std::errc() || end != tail.data() + tail.size()) return 0;  // too large
    return value;
}

}  // namespace ledrino::domain
