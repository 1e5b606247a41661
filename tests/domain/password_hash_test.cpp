/*
 * Covers password storage, password rules, the thread that keeps a slow derivation from blocking
 * its caller, and recovery codes. A password is stored as count$salt$key, with salt and key in
 * hexadecimal; verify_password repeats the derivation with the stored count and salt, and
 * needs_rehash reads the count alone. When a pump is installed and the count reaches
 * PUMP_THRESHOLD, the derivation moves to a worker thread while the caller keeps calling the pump.
 * The pump is shared by the whole process, so tests that install one declare a PumpGuard first.
 * Recovery codes have one canonical form, compared and stored without the dash used for display.
 */
#include "domain/password_hash.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "domain/errors.hpp"
#include "support/testdata.hpp"

namespace ledrino::domain {
namespace {

namespace fs = std::filesystem;

const fs::path VECTORS =
    testing::testdata_path("crypto/C2SP+wycheproof/testvectors_v1/pbkdf2_hmacsha256_test.json");

// Turns hexadecimal into raw bytes held in a string. Building it from iterators keeps embedded
// zero bytes, which a C string would cut off.
std::string bytes_text(const std::string& hex) {
    const auto bytes = from_hex(hex);
    if (!bytes) throw std::runtime_error("bad hex in the vectors: " + hex);
    return std::string(bytes->begin(), bytes->end());
}

// Removes any pump a test installed, whatever happens in the test.
struct PumpGuard {
    // The pumps below capture local variables by reference. One left installed would be called by
    // a later derivation, after those variables are gone.
    ~PumpGuard() { set_pump(nullptr); }
};

// The published PBKDF2-HMAC-SHA256 vectors (two of them from RFC 7914),
// including non-UTF-8, empty and long passwords.
TEST(Pbkdf2, PublishedVectors) {
    LEDRINO_NEED_TESTDATA(VECTORS);
    std::ifstream in(VECTORS);
    const nlohmann::json suite = nlohmann::json::parse(in);
    int checked = 0;
    for (const auto& group : suite.at("testGroups")) {
        for (const auto& test : group.at("tests")) {
            const std::string password = bytes_text(test.at("password").get<std::string>());
            const auto salt = *from_hex(test.at("salt").get<std::string>());
            const auto iterations = test.at("iterationCount").get<std::uint32_t>();
            const auto length = test.at("dkLen").get<std::size_t>();
            const std::string expected = test.at("dk").get<std::string>();
            const bool valid = test.at("result").get<std::string>() == "valid";
            const std::string derived = to_hex(pbkdf2_sha256(password, salt, iterations, length));
            // Both directions are checked with one comparison: a vector marked valid must match,
            // and one marked otherwise must not.
            EXPECT_EQ(derived == expected, valid) << "tcId " << test.at("tcId");
            // hash_password produces keys of HASH_BYTES only, so vectors of other lengths can't be
            // compared in stored form.
            if (valid && length == HASH_BYTES) {
                // The stored form carries the same key, and verifies.
                const std::string stored = hash_password(password, salt, iterations);
                EXPECT_EQ(stored, std::to_string(iterations) + "$" +
                                      test.at("salt").get<std::string>() + "$" + expected);
                EXPECT_TRUE(verify_password(password, stored)) << "tcId " << test.at("tcId");
                EXPECT_FALSE(verify_password(password + "x", stored));
            }
            ++checked;
        }
    }
    // Without this count, a vector file whose groups were empty would pass with nothing checked.
    EXPECT_EQ(checked, 60);
}

TEST(PasswordHash, NewHashFormatAndVerification) {
    const std::string stored = hash_password("Tr3s-Secret");
    // 32 hexadecimal digits are a 16-byte salt and 64 are a 32-byte key. The prefix "600000$" is
    // seven characters long, which is why the salt is cut out at offset 7 further down.
    EXPECT_TRUE(std::regex_match(stored, std::regex(R"(^600000\$[0-9a-f]{32}\$[0-9a-f]{64}$)")))
        << stored;
    EXPECT_TRUE(verify_password("Tr3s-Secret", stored));
    EXPECT_FALSE(verify_password("tr3s-Secret", stored));
    EXPECT_FALSE(verify_password("", stored));
    EXPECT_FALSE(needs_rehash(stored));
    // A fresh salt each time.
    EXPECT_NE(stored.substr(7, 32), hash_password("Tr3s-Secret").substr(7, 32));
}

TEST(PasswordHash, OlderCountStillVerifiesAndAsksForRehash) {
    const std::vector<std::uint8_t> salt(16, 0x5a);
    // Verification uses the count written in the stored text, not the current one, so raising the
    // default keeps older passwords working. needs_rehash then tells the caller to store a new
    // hash, which it can do while it has the password at hand.
    const std::string stored = hash_password("ancien-mot", salt, 200'000);
    EXPECT_TRUE(stored.starts_with("200000$5a5a"));
    EXPECT_TRUE(verify_password("ancien-mot", stored));
    EXPECT_TRUE(needs_rehash(stored));
}

TEST(PasswordHash, MalformedStoredTextsNeverVerify) {
    const std::vector<std::uint8_t> salt(16, 0x01);
    const std::string good = hash_password("secret-ok", salt, 1);  // count 1 is accepted
    ASSERT_TRUE(verify_password("secret-ok", good));
    // With count 1 the text starts with "1$", so the 32 salt digits begin at offset 2 and the key
    // at 35, after the second separator.
    const std::string salt_hex = good.substr(2, 32);
    const std::string key_hex = good.substr(35);

    // The stored key is the same for any count (the derivation must not run),
    // so only the rejection of the text itself can make these false.
    const std::vector<std::string> malformed = {
        "0$" + salt_hex + "$" + key_hex,
        "5000001$" + salt_hex + "$" + key_hex,
        "99999999999999999999999$" + salt_hex + "$" + key_hex,
        "-1$" + salt_hex + "$" + key_hex,
        " 1$" + salt_hex + "$" + key_hex,
        "1.0$" + salt_hex + "$" + key_hex,
        "abc$" + salt_hex + "$" + key_hex,
        "$" + salt_hex + "$" + key_hex,
        "1$" + salt_hex,                                 // two fields
        "1$" + salt_hex + "$" + key_hex + "$",           // four fields
        "1$" + salt_hex.substr(0, 31) + "z$" + key_hex,  // non-hexadecimal salt
        "1$" + salt_hex.substr(1) + "$" + key_hex,       // odd-length salt
        "1$" + salt_hex + "$" + key_hex.substr(2),       // short key
        "",
        "garbage",
    };
    for (const std::string& stored : malformed) {
        EXPECT_FALSE(verify_password("secret-ok", stored)) << stored;
    }
}

TEST(PasswordHash, OutOfRangeCountRunsNoDerivation) {
    const PumpGuard guard;
    std::atomic<int> pumped = 0;
    // Counting pump calls shows from outside whether a long derivation took place.
    set_pump([&] { ++pumped; });
    const std::string key(64, '0');
    const std::string salt(32, '0');
    EXPECT_FALSE(verify_password("x", "5000001$" + salt + "$" + key));
    // 4294967297 is 2^32 + 1, which cut to 32 bits would become the accepted count 1. The range
    // has to be checked before the number is narrowed.
    EXPECT_FALSE(verify_password("x", "4294967297$" + salt + "$" + key));  // wraps in 32 bits
    EXPECT_EQ(pumped, 0);
    // The counterpart of the zero above: the same pump does get called for a count in range, so a
    // zero really means that no long derivation ran.
    EXPECT_FALSE(verify_password("x", "600000$" + salt + "$" + key));  // a real derivation
    EXPECT_GT(pumped, 0);
}

TEST(PasswordHash, NeedsRehash) {
    // Only the text before the first "$" counts, so "100" alone asks for a rehash and "5000000$x"
    // doesn't. 600000 is the first count that is high enough. A count that can't be read gives
    // false: such a text doesn't verify either, so there is no confirmed password to hash again.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"599999$aa$bb", true}, {"1$aa$bb", true},     {"600000$aa$bb", false},
        {"5000000$x", false},   {"abc$aa$bb", false},  {"", false},
        {"100", true},          {" 100$aa$bb", false}, {"-5$aa$bb", false},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(needs_rehash(stored), expected) << stored;
    }
}

TEST(PasswordPolicy, RulesInOrder) {
    const std::string too_short = "Le mot de passe doit comporter au moins 8 caractères.";
    const std::string repeated = "Le mot de passe ne peut pas être un seul caractère répété.";
    const std::string same_as_name = "Le mot de passe ne peut pas être l'identifiant.";
    const std::string common = "Ce mot de passe est trop courant : choisissez-en un autre.";
    // An absent password is treated as too short, an absent username switches the name rule off,
    // and an absent problem means the password is accepted.
    struct Case {
        std::optional<std::string> password;
        std::optional<std::string> username;
        std::optional<std::string> problem;
    };
    // Length is counted in characters, not bytes. The repeated-character rule respects case, so
    // "aaaaaaaA" passes, while the name rule trims both sides and folds case, turning ß into ss.
    // The list of common passwords ignores case but not spaces.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, too_short},
        {"", "alice", too_short},
        {"Abc1234", std::nullopt, too_short},      // 7 characters
        {"ééééééa", std::nullopt, too_short},      // 7 characters in 13 bytes
        {"éééééééa", std::nullopt, std::nullopt},  // 8 characters
        {"aaaaaaaa", std::nullopt, repeated},
        {"éééééééééé", std::nullopt, repeated},
        {"aaaaaaaA", std::nullopt, std::nullopt},
        {" Alice-Martin ", "alice-martin", same_as_name},
        {"ALICE-MARTIN", "  Alice-Martin ", same_as_name},
        {" COMPTABLE ", "comptable", same_as_name},  // the name rule comes before the list
        {"GROßSTADT", "grossstadt", same_as_name},   // full case folding
        {"ÉLODIE-2025", "élodie-2025", same_as_name},
        {"Alice-Martin", std::nullopt, std::nullopt},  // no name: no name rule
        {"PassWord", std::nullopt, common},
        {"MotDePasse", "alice", common},
        {"LEDRINO123", std::nullopt, common},
        {" password", std::nullopt, std::nullopt},  // the list compares without trimming
        {"ab", std::nullopt, too_short},
        {"a1b2c3d4", std::nullopt, std::nullopt},
        {"Tr3s-Secret", "alice", std::nullopt},
    };
    for (const Case& c : cases) {
        // The views point into the strings held by the case, which outlive the call. An absent
        // value stays absent instead of becoming an empty text.
        std::optional<std::string_view> username;
        if (c.username) username = *c.username;
        std::optional<std::string_view> password;
        if (c.password) password = *c.password;
        EXPECT_EQ(password_problem(password, username), c.problem)
            << (c.password ? *c.password : "(absent)");
    }
}

// Looks for the worker by name among the threads of this process. Linux lists one directory per
// thread under /proc/self/task, with the thread's name in comm. A thread that ends during the scan
// leaves an unreadable file and an empty name, which simply doesn't match.
bool worker_thread_running() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "ledrino-pbkdf2") return true;
    }
    return false;
}

TEST(DerivationPump, SlowDerivationRunsOnNamedWorkerWhileThePumpTurns) {
    const PumpGuard guard;
    const std::vector<std::uint8_t> salt(16, 0x42);
    // Computed before any pump is installed, as the reference that the threaded derivation must
    // reproduce.
    const std::string direct = hash_password("Tr3s-Secret", salt, PUMP_THRESHOLD);

    std::atomic<int> calls = 0;
    std::atomic<bool> saw_worker = false;
    const auto caller = std::this_thread::get_id();
    // The pump has to run on the calling thread, since an event loop belongs to the thread that
    // owns it. Every second call throws, to show that trouble in the pump neither stops the
    // derivation nor reaches the caller.
    set_pump([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        if (worker_thread_running()) saw_worker = true;
        if (++calls % 2 == 0) throw std::runtime_error("event loop trouble");  // ignored
    });
    EXPECT_EQ(hash_password("Tr3s-Secret", salt, PUMP_THRESHOLD), direct);
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(worker_thread_running());  // joined before returning

    // The job runs on the named worker while the pump turns: this job lasts
    // until the pump has seen the worker (however the machine schedules them).
    run_with_pump([&] {
        // The deadline keeps a worker that is never seen from hanging the test: after ten seconds
        // the job ends and the check below fails. saw_worker is atomic because the pump sets it on
        // one thread while this job reads it on another.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!saw_worker && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(saw_worker);

    // Below the threshold the derivation stays on the caller's thread.
    const int before = calls;
    // One below the threshold is the last count handled directly; the runs above, at exactly the
    // threshold, used the worker.
    hash_password("Tr3s-Secret", salt, PUMP_THRESHOLD - 1);
    EXPECT_EQ(calls, before);

    // Once removed, nothing is called any more.
    set_pump(nullptr);
    hash_password("Tr3s-Secret", salt, PUMP_THRESHOLD);
    EXPECT_EQ(calls, before);
}

TEST(DerivationPump, WorkerFailureReachesTheCaller) {
    const PumpGuard guard;
    set_pump([] {});
    // An exception that escapes a thread function ends the program, so the worker's exception has
    // to be carried over and rethrown here with its type intact.
    EXPECT_THROW(run_with_pump([] { throw ValueError("échec du travail"); }), ValueError);
    std::thread::id ran_on;
    // Writing ran_on without a lock works because the worker is joined before run_with_pump
    // returns. With no pump installed, as below, the job runs on the calling thread.
    run_with_pump([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_NE(ran_on, std::this_thread::get_id());
    set_pump(nullptr);
    run_with_pump([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(RecoveryCodes, ShapeDisplayAndCanonicalForm) {
    const std::vector<std::string> codes = new_recovery_codes();
    ASSERT_EQ(codes.size(), 8u);
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 8u);
    // The letters I, L and O and the digits 0 and 1 are not part of the alphabet, which leaves 23
    // letters and 8 digits.
    const std::regex shape("^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{5}-[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{5}$");
    for (const std::string& code : codes) {
        const std::string shown = recovery_code_display(code);
        EXPECT_TRUE(std::regex_match(shown, shape)) << shown;
        // What a user copies from the screen must lead back to the exact code that was issued.
        EXPECT_EQ(canonical_recovery_code(shown), code);
    }
    // Canonical form upper-cases letters and drops spaces, dashes and other foreign characters,
    // including multi-byte ones such as é.
    EXPECT_EQ(canonical_recovery_code(" abcde - 23fgh "), "ABCDE23FGH");
    EXPECT_EQ(canonical_recovery_code("ab_cd.é9"), "ABCD9");
    EXPECT_EQ(recovery_code_display("ABCDE23FGH"), "ABCDE-23FGH");
}

TEST(RecoveryCodes, CharactersAreUniform) {
    // 310 000 draws: each of the 31 characters expects 10 000 (σ ≈ 98). A
    // modulo bias on bytes would give the first eight about 10 900.
    std::map<char, int> counts;
    // Each code has 10 characters, so 31 000 codes give the 310 000 draws. Since 256 is 8 × 31 +
    // 8, a plain modulo would give eight characters 9 chances in 256 instead of 8, about 10 900
    // hits. The limits below lie some five σ from 10 000, wide enough for chance and narrow enough
    // to catch that bias.
    for (int i = 0; i < 31'000; ++i) {
        for (const char c : new_recovery_code()) ++counts[c];
    }
    ASSERT_EQ(counts.size(), RECOVERY_ALPHABET.size());
    for (const auto& [c, n] : counts) {
        EXPECT_NE(RECOVERY_ALPHABET.find(c), std::string_view::npos);
        EXPECT_GT(n, 9'500) << c;
        EXPECT_LT(n, 10'500) << c;
    }
}

}  // namespace
}  // namespace ledrino::domain
