/*
 * Fixes the exact bytes behind the tamper-evidence chain of the ledger. An entry becomes a
 * fingerprint text, the fingerprint is hashed together with the previous hash, and a year is
 * sealed from its chain hash and the signature of its trial balance. The same rent entry and its
 * two expected constants run through most tests, so a change of separator, field order or number
 * format shows up at the first stage it touches. Any such change would also stop hashes computed
 * earlier from matching.
 */
#include "domain/integrity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "domain/entry.hpp"

namespace ledrino::domain {
namespace {

// Expected digests below were computed independently with Python's hashlib:
//   FS, LS, CS = "\x1f", "\x1e", "\x1d"
//   fp = FS.join(["7", "2025-01-31", "OD", "Loyer", "", "CDF", "%.6f" % 1, "admin",
//                 "2025-01-31T09:00:00"]) + LS + "521|Loyer|0|5000000" + LS + "622|Loyer|5000000|0"
//   hashlib.sha256((prev + CS + fp).encode("utf-8")).hexdigest()
// and likewise for the second entry, the signature ";".join("code=balance") over
// the sorted rows and the seal "year|chain|signature".

FingerprintHead rent_head() {
    // The fifth field, the reference, is empty on purpose: it must still hold its place in the
    // fingerprint, as two separators in a row.
    return {7, "2025-01-31", "OD", "Loyer", "", "CDF", 1.0, "admin", "2025-01-31T09:00:00"};
}

// Given with 622 before 521, the reverse of the expected text, so that a missing sort is noticed.
// Amounts are in minor units, debit then credit.
std::vector<FingerprintLine> rent_lines() {
    return {{"622", "Loyer", 5000000, 0}, {"521", "Loyer", 0, 5000000}};
}

// The literal is broken wherever a hex digit follows an escape: "\x1fCDF" would swallow C, D and
// F. "\x1fOD" can stay whole because O is not a hex digit.
constexpr const char* RENT_FINGERPRINT =
    "7\x1f"
    "2025-01-31\x1fOD\x1fLoyer\x1f\x1f"
    "CDF\x1f"
    "1.000000\x1f"
    "admin\x1f"
    "2025-01-31T09:00:00\x1e"
    "521|Loyer|0|5000000\x1e"
    "622|Loyer|5000000|0";

// Hash of the rent entry as the first link, with an empty predecessor. The seal test uses it again
// as the chain value of the year.
constexpr const char* RENT_CHAIN =
    "75a6693e1570f51c5f15bffa6c7de996e288746a83143c1b91edd3d4c516000b";

TEST(Fingerprint, HeadFieldsThenLinesSortedByAccount) {
    EXPECT_EQ(entry_fingerprint(rent_head(), rent_lines()), RENT_FINGERPRINT);
}

TEST(Fingerprint, LineOrderDoesNotMatterButEveryLineFieldDoes) {
    auto lines = rent_lines();
    std::reverse(lines.begin(), lines.end());
    EXPECT_EQ(entry_fingerprint(rent_head(), lines), RENT_FINGERPRINT);

    auto relabelled = rent_lines();
    relabelled[1].label = "Loyer janvier";
    EXPECT_NE(entry_fingerprint(rent_head(), relabelled), RENT_FINGERPRINT);
    auto moved = rent_lines();
    // 571 still sorts before 622, so the order of the lines is unchanged and the difference comes
    // from the code itself.
    moved[1].account_code = "571";
    EXPECT_NE(entry_fingerprint(rent_head(), moved), RENT_FINGERPRINT);
    auto head = rent_head();
    head.created_by = "saisie";
    EXPECT_NE(entry_fingerprint(head, rent_lines()), RENT_FINGERPRINT);
}

TEST(Fingerprint, SortsAmountsNumericallyThenByLabel) {
    const FingerprintHead head{1, "2025-03-01", "CAI", "", "", "", 1.0, "", ""};
    // Compared as text, "10" would come before "9"; as numbers, 9 comes first. The two lines at 10
    // are then told apart by label, a before z.
    const std::string fp = entry_fingerprint(
        head, {{"571", "b", 0, 19}, {"521", "z", 10, 0}, {"521", "a", 9, 0}, {"521", "a", 10, 0}});
    // Empty head fields keep their separators, hence four in a row after CAI; without them a value
    // could slide into the next field and give the same text.
    EXPECT_EQ(fp,
              "1\x1f"
              "2025-03-01\x1f"
              "CAI\x1f\x1f\x1f\x1f"
              "1.000000\x1f\x1f\x1e"
              "521|a|9|0\x1e"
              "521|a|10|0\x1e"
              "521|z|10|0\x1e"
              "571|b|0|19");
}

TEST(Fingerprint, RateIsWrittenAsPrintfSixDecimals) {
    struct Case {
        double rate;
        const char* text;
    };
    // 0.0078125 is exact in binary, so it is a true tie at six decimals and goes to the even
    // digit, 0.007812. Comparing text also lets nan be checked, since nan never equals itself as a
    // number.
    const Case cases[] = {
        {1.0, "1.000000"},
        {2850.0, "2850.000000"},
        {4.73, "4.730000"},
        {655.957, "655.957000"},
        {0.1 + 0.2, "0.300000"},
        {1.23456789, "1.234568"},
        {0.0078125, "0.007812"},
        {0.0000004, "0.000000"},
        {999999999.999999, "999999999.999999"},
        // Rounded from the stored double, not from its shortest spelling.
        {1.0000005, "1.000001"},
        {655.9570005, "655.957001"},
        {-0.5, "-0.500000"},
        {std::nan(""), "nan"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fingerprint_rate(c.rate), c.text) << c.rate;
    // Beyond the decimal range the binary value is written out (Python: "%.6f" % 1e300).
    const std::string huge = fingerprint_rate(1e300);
    // Digits past the seventeenth must be those of the stored binary value, not padding zeros.
    EXPECT_EQ(huge.substr(0, 30), "100000000000000005250476025520");
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
}

TEST(Fingerprint, FromAnEntryValue) {
    // The value-based overload must give the same text as the hand-built head and lines: 50000
    // becomes 5000000 minor units, 622 is debited and 521 credited. Id, author and timestamp are
    // passed separately.
    JournalEntry entry = JournalEntry::simple(*parse_iso_date("2025-01-31"), "OD", "Loyer", "622",
                                              "521", 50000, "", "CDF");
    EXPECT_EQ(entry_fingerprint(entry, 7, "admin", "2025-01-31T09:00:00"), RENT_FINGERPRINT);
}

TEST(ChainHash, MatchesIndependentDigests) {
    // Checks the hash function alone on a standard test vector, so that a failure here is not
    // mistaken for a change in the fingerprint format.
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string first = chain_hash("", entry_fingerprint(rent_head(), rent_lines()));
    EXPECT_EQ(first, RENT_CHAIN);

    const FingerprintHead head{
        8,     "2025-02-03", "BQ",        "Règlement client",   "FAC-2025-0001",
        "USD", 2850.0,       "comptable", "2025-02-03T10:15:00"};
    // Two lines share account 521 and the debit 142500, so the label decides: "Frais" is written
    // before "Règlement". The accent also makes the digest depend on UTF-8 bytes.
    const std::vector<FingerprintLine> lines{{"521", "Règlement", 142500, 0},
                                             {"4110001", "Règlement", 0, 285000},
                                             {"521", "Frais", 142500, 0}};
    EXPECT_EQ(chain_hash(first, entry_fingerprint(head, lines)),
              "74f6e55dddacacf39630a9be6e237075007e61cb1bc7fe2ff1399f1050ba42ba");
    // Chaining from another predecessor gives another hash.
    EXPECT_NE(chain_hash("", entry_fingerprint(head, lines)),
              "74f6e55dddacacf39630a9be6e237075007e61cb1bc7fe2ff1399f1050ba42ba");
}

TEST(TrialBalanceSignatureAndSeal, MatchIndependentDigests) {
    const std::string sig = tb_signature({{"521", 1250000}, {"411", -3000}, {"101", -1247000}});
    EXPECT_EQ(sig, "82c9a0e8f97e76c4f8ab7dc8201de54f159d3cbdb370f45047391ba2a65e10a8");
    // The same rows in another order must give the same signature, because they are sorted by code
    // before hashing.
    EXPECT_EQ(tb_signature({{"101", -1247000}, {"411", -3000}, {"521", 1250000}}), sig);
    // An empty balance is not an error: it gives the SHA-256 of zero bytes.
    EXPECT_EQ(tb_signature({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(seal_hash(2025, RENT_CHAIN, sig),
              "0a07197ddafc835e79eecbc36789032e4732c58983e28de3d54029616e1f0f57");
    // An empty chain value is accepted, for a seal with no hash to carry.
    EXPECT_EQ(seal_hash(2024, "", sig),
              "f51d5d127aa3c8ec91718f9a4a6f65aad3ebe791288377b1bfc5d4059a66fee4");
}

}  // namespace
}  // namespace ledrino::domain
