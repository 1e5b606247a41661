#pragma once
// Password and recovery-code hashing (PBKDF2-HMAC-SHA256), the password policy
// and the one-time recovery codes.
//
// Stored form: "iterations$salt_hex$hash_hex" — the iteration count in decimal,
// 16 random salt bytes and the 32-byte derived key, both in lower-case hex.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ledrino::domain {

inline constexpr std::size_t MIN_PASSWORD_LENGTH = 8;  // characters (code points)
inline constexpr std::uint32_t PASSWORD_ITERATIONS = 600'000;
// A stored count above this never verifies: a damaged or hostile row must not
// make sign-in run an unbounded derivation.
inline constexpr std::uint32_t MAX_STORED_ITERATIONS = 5'000'000;
inline constexpr std::size_t SALT_BYTES = 16;
inline constexpr std::size_t HASH_BYTES = 32;
// From this count on, a derivation runs beside the installed pump.
inline constexpr std::uint32_t PUMP_THRESHOLD = 100'000;

// Compared after case folding.
inline constexpr std::string_view COMMON_PASSWORDS[] = {
    "ugqwvgkyvf", "txoumuil9",  "comptable",  "abcdefgh",  "ledrino123",  "glycap018", "1234567890",
    "123456789",  "qwertyuiop", "abcd1234",   "qwerty123", "xgfjaicqfm6", "admin123",  "00000000",
    "jgmxdbf019", "11111111",   "motdepasse", "password",  "ledrino1",    "12345678"};

// PBKDF2-HMAC-SHA256 of the password bytes. Runs on the worker thread while
// the pump turns when one is installed and `iterations` ≥ PUMP_THRESHOLD.
// ValueError when iterations is 0 or length is 0.
std::vector<std::uint8_t> pbkdf2_sha256(std::string_view password,
                                        std::span<const std::uint8_t> salt,
                                        std::uint32_t iterations, std::size_t length);

// The stored form of the password: a fresh 16-byte salt and 600 000 iterations
// unless given.
std::string hash_password(std::string_view password);
std::string hash_password(std::string_view password, std::span<const std::uint8_t> salt,
                          std::uint32_t iterations = PASSWORD_ITERATIONS);

// The password matches the stored form. Malformed text (not three fields,
// count not an integer within 1..MAX_STORED_ITERATIONS, salt not hexadecimal)
// gives false without deriving anything; never throws for bad stored text.
// The final comparison takes constant time.
bool verify_password(std::string_view password, std::string_view stored);

// The stored count is below PASSWORD_ITERATIONS (an unreadable count: false).
bool needs_rehash(std::string_view stored);

// Why a new password may not be chosen, or nothing. First match wins: too
// short, one repeated character, equal to the user name (trimmed and case
// folded), a common password (case folded). An absent password counts as empty.
std::optional<std::string> password_problem(std::optional<std::string_view> password,
                                            std::optional<std::string_view> username = {});

// A callback the front end wants called while a slow derivation runs (it keeps
// a window responsive); an empty function removes it. Its failures are ignored.
using Pump = std::function<void()>;
void set_pump(Pump pump);

// Runs `job` on a worker thread named "ledrino-pbkdf2" while this thread calls
// the pump and waits up to 20 ms for the worker, again and again, until the
// job ends; a failure of the job is thrown again here. Without a pump, runs
// the job on this thread.
void run_with_pump(const std::function<void()>& job);

// --- recovery codes -------------------------------------------------------

inline constexpr std::string_view RECOVERY_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::size_t RECOVERY_CODE_LENGTH = 10;
inline constexpr std::size_t RECOVERY_BATCH = 8;

// One code of 10 characters drawn uniformly from RECOVERY_ALPHABET with the
// operating system's secure random source (canonical form, no hyphen).
std::string new_recovery_code();
std::vector<std::string> new_recovery_codes(std::size_t count = RECOVERY_BATCH);

// The form shown to the user: the first five characters, "-", the rest.
std::string recovery_code_display(std::string_view code);

// Upper case, then only A-Z and 0-9 kept: what the user typed in any case,
// with hyphens or spaces, gives the same code. Hashing and checking use it.
std::string canonical_recovery_code(std::string_view typed);

// Lower-case hexadecimal text of the bytes, and back (absent when not hex).
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);

// Bytes from the operating system's secure random source (domain::Error when
// it fails).
std::vector<std::uint8_t> secure_random_bytes(std::size_t count);

}  // namespace ledrino::domain
