/*
 * Pins the text form of entry numbers and the reader that takes the sequence back out.
 */
#include "domain/entry_number.hpp"

#include <gtest/gtest.h>

namespace ledrino::domain {
namespace {

TEST(EntryNumber, SixDigitsWithLeadingZerosAndNoTruncation) {
    EXPECT_EQ(entry_number(2025, 42), "ECR-2025-000042");
    EXPECT_EQ(entry_number(2026, 1), "ECR-2026-000001");
    EXPECT_EQ(entry_number(2025, 999999), "ECR-2025-999999");
    // Six digits are a minimum width, so a seventh is kept, not cut.
    EXPECT_EQ(entry_number(2025, 1234567), "ECR-2025-1234567");
}

TEST(EntryNumber, SequenceReadBack) {
    struct Case {
        const char* number;
        std::int64_t seq;
    };
    // Only the part after the last dash is read. If it is missing, not all digits or too big for
    // 64 bits, the result is 0, not an error.
    const Case cases[] = {
        {"ECR-2025-000042", 42},
        {"ECR-2025-1234567", 1234567},
        {"ECR2025", 0},
        {"ECR-2025-", 0},
        {"ECR-2025-00A1", 0},
        {"", 0},
        {"X-7", 7},
        {"ECR-2025-99999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_number_seq(c.number), c.seq) << c.number;
    EXPECT_EQ(entry_number_seq(entry_number(2030, 77)), 77);
}

}  // namespace
}  // namespace ledrino::domain
