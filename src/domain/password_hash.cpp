/*
 * Derives and checks password hashes with OpenSSL's PBKDF2, applies the policy to new passwords,
 * and draws and formats recovery codes. hash_password and verify_password both go through
 * pbkdf2_sha256 and share one three-field text, so its layout has to change on both sides at once.
 * A derivation of PUMP_THRESHOLD iterations or more goes through run_with_pump, which moves it to
 * a thread when a pump is installed. That pump is the only mutable state kept between calls.
 */
#include "domain/password_hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "domain/errors.hpp"
#include "domain/text.hpp"

namespace ledrino::domain {
namespace {

std::mutex pump_mutex;
// Shared ownership lets a running derivation keep the pump it started with even if set_pump
// replaces or removes it meanwhile.
std::shared_ptr<const Pump> installed_pump;  // guarded by pump_mutex

// Hands out a copy of the pointer so that the mutex is free again before the pump runs; a pump may
// then call set_pump without deadlocking.
std::shared_ptr<const Pump> current_pump() {
    const std::lock_guard<std::mutex> lock(pump_mutex);
    return installed_pump;
}

// The whole text is a decimal integer (no sign, no blank) that fits 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    // Nineteen nines stay below 2^64 (about 1.8e19), so no accepted text can overflow. A
    // twenty-digit text is refused even when its value would fit.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so "600000x" is caught only by the
    // comparison of the end pointer.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The views point into the stored text and are valid only as long as it is.
struct StoredParts {
    std::string_view iterations;
    std::string_view salt_hex;
    std::string_view hash_hex;
};

// Requires exactly two "$" but accepts empty fields: "$$" splits into three empty views, and
// parse_count then refuses the empty count.
std::optional<StoredParts> split_stored(std::string_view stored) {
    const std::size_t first = stored.find('$');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = stored.find('$', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    if (stored.find('$', second + 1) != std::string_view::npos) return std::nullopt;
    return StoredParts{stored.substr(0, first), stored.substr(first + 1, second - first - 1),
                       stored.substr(second + 1)};
}

// Code points of UTF-8 text; a byte that starts no valid sequence counts as
// one character of its own (negative, so it never equals a code point).
std::vector<std::int32_t> code_points(std::string_view text) {
    std::vector<std::int32_t> points;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t point = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &point);
        if (used <= 0) {
            // Byte 0xFF becomes -256. Different bad bytes keep different values, so the
            // repeated-character test can still tell them apart.
            points.push_back(-1 - static_cast<std::int32_t>(bytes[at]));
            ++at;
        } else {
            points.push_back(point);
            at += static_cast<std::size_t>(used);
        }
    }
    return points;
}

// Full Unicode case folding ("ß" and "SS" both give "ss"); text that is not
// valid UTF-8 falls back to ASCII lower case.
std::string case_fold(std::string_view text) {
    utf8proc_uint8_t* folded = nullptr;
    // The length is passed explicitly, so the text needs no terminating zero.
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &folded, UTF8PROC_CASEFOLD);
    if (length < 0) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return lower;
    }
    std::string result(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
    // utf8proc allocates the buffer with malloc, so it is released with free, once its content has
    // been copied.
    std::free(folded);
    return result;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0f];
    }
    return hex;
}

// Accepts both letter cases, and "7f" gives 7 × 16 + 15 = 127. Empty text gives an empty vector,
// which is distinct from the absent result of an odd length or a bad digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_value(hex[i]);
        const int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::vector<std::uint8_t> secure_random_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // RAND_bytes takes an int, so a larger count is refused before the cast could change it. A
    // count of 0 skips the call and gives an empty vector.
    if (count > static_cast<std::size_t>(INT_MAX) ||
        (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)) {
        throw Error("La source d'aléa sécurisée du système est indisponible.");
    }
    return bytes;
}

void set_pump(Pump pump) {
    std::shared_ptr<const Pump> replacement;
    // An empty function leaves the pointer null, which run_with_pump reads as no pump. The
    // allocation happens before the lock is taken.
    if (pump) replacement = std::make_shared<const Pump>(std::move(pump));
    const std::lock_guard<std::mutex> lock(pump_mutex);
    installed_pump = std::move(replacement);
}

void run_with_pump(const std::function<void()>& job) {
    const std::shared_ptr<const Pump> pump = current_pump();
    if (!pump) {
        job();
        return;
    }
    std::promise<void> finished;
    std::future<void> outcome = finished.get_future();
    // The worker holds references to this frame's job and promise, so the function must not return
    // before the join.
    std::thread worker([&job, &finished] {
        pthread_setname_np(pthread_self(), "ledrino-pbkdf2");
        try {
            job();
            finished.set_value();
        } catch (...) {
            // An exception leaving the thread function would end the process, so it travels
            // through the promise instead.
            finished.set_exception(std::current_exception());
        }
    });
    // The pump runs before each wait, hence at least once even for a very short job.
    while (true) {
        try {
            (*pump)();
        } catch (...) {
            // The pump only keeps a window alive; its trouble must not stop the derivation.
        }
        // The wait ends as soon as the result is set; 20 ms only bounds the pause between two pump
        // calls.
        if (outcome.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
    }
    // Join before get: get may throw, and destroying a thread that is still joinable would
    // terminate the process.
    worker.join();
    outcome.get();  // throws the job's failure here
}

std::vector<std::uint8_t> pbkdf2_sha256(std::string_view password,
                                        std::span<const std::uint8_t> salt,
                                        std::uint32_t iterations, std::size_t length) {
    // OpenSSL takes the lengths and the count as int; these limits keep the casts below exact.
    if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || length == 0 ||
        length > static_cast<std::size_t>(INT_MAX) ||
        password.size() > static_cast<std::size_t>(INT_MAX) ||
        salt.size() > static_cast<std::size_t>(INT_MAX)) {
        throw ValueError("Paramètres de dérivation de clé invalides.");
    }
    std::vector<std::uint8_t> key(length);
    // Captures by reference, which holds on the worker thread too because run_with_pump returns
    // only after the job has ended.
    const auto derive = [&] {
        // A null pointer with length 0 is refused by some builds: point at a byte.
        static const char empty = 0;
        static const unsigned char no_salt = 0;
        const int ok = PKCS5_PBKDF2_HMAC(
            password.empty() ? &empty : password.data(), static_cast<int>(password.size()),
            salt.empty() ? &no_salt : salt.data(), static_cast<int>(salt.size()),
            static_cast<int>(iterations), EVP_sha256(), static_cast<int>(length), key.data());
        if (ok != 1) throw Error("La dérivation de clé (PBKDF2) a échoué.");
    };
    if (iterations >= PUMP_THRESHOLD) {
        run_with_pump(derive);
    } else {
        derive();
    }
    return key;
}

std::string hash_password(std::string_view password) {
    const std::vector<std::uint8_t> salt = secure_random_bytes(SALT_BYTES);
    return hash_password(password, salt, PASSWORD_ITERATIONS);
}

std::string hash_password(std::string_view password, std::span<const std::uint8_t> salt,
                          std::uint32_t iterations) {
    const std::vector<std::uint8_t> key = pbkdf2_sha256(password, salt, iterations, HASH_BYTES);
    // With the default count and a 16-byte salt the text has 6 + 1 + 32 + 1 + 64 = 104 characters.
    // Since count and salt travel with each hash, raising PASSWORD_ITERATIONS up to
    // MAX_STORED_ITERATIONS leaves older hashes verifiable.
    return std::to_string(iterations) + "$" + to_hex(salt) + "$" + to_hex(key);
}

bool verify_password(std::string_view password, std::string_view stored) {
    const std::optional<StoredParts> parts = split_stored(stored);
    if (!parts) return false;
    const std::optional<std::uint64_t> iterations = parse_count(parts->iterations);
    // The range test comes before the cast to 32 bits below, which therefore loses nothing.
    if (!iterations || *iterations < 1 || *iterations > MAX_STORED_ITERATIONS) return false;
    const std::optional<std::vector<std::uint8_t>> salt = from_hex(parts->salt_hex);
    if (!salt) return false;
    // A stored key of another length can never match a 32-byte key.
    if (parts->hash_hex.size() != HASH_BYTES * 2) return false;
    std::string derived;
    try {
        derived = to_hex(
            pbkdf2_sha256(password, *salt, static_cast<std::uint32_t>(*iterations), HASH_BYTES));
    } catch (const ValueError&) {
        return false;
    }
    // Reads derived.size() bytes from both sides, so it depends on the length test above. The hex
    // text is compared, not the bytes: a stored hash in upper case does not match, although the
    // salt may be in either case.
    return CRYPTO_memcmp(derived.data(), parts->hash_hex.data(), derived.size()) == 0;
}

bool needs_rehash(std::string_view stored) {
    // Without a "$", find gives npos and the whole text is read as the count.
    const std::optional<std::uint64_t> iterations = parse_count(stored.substr(0, stored.find('$')));
    return iterations && *iterations < PASSWORD_ITERATIONS;
}

std::optional<std::string> password_problem(std::optional<std::string_view> password,
                                            std::optional<std::string_view> username) {
    const std::string_view text = password.value_or(std::string_view());
    const std::vector<std::int32_t> points = code_points(text);
    // Counts characters, not bytes: "éééé" takes 8 bytes in UTF-8 but is 4 characters, hence too
    // short.
    if (points.size() < MIN_PASSWORD_LENGTH) {
        return "Le mot de passe doit comporter au moins " + std::to_string(MIN_PASSWORD_LENGTH) +
               " caractères.";
    }
    // front() is valid because the length test has already refused an empty list. Case is not
    // folded here, so "aaaaAAAA" passes this test.
    if (std::all_of(points.begin(), points.end(),
                    [&](std::int32_t point) { return point == points.front(); })) {
        return std::string("Le mot de passe ne peut pas être un seul caractère répété.");
    }
    // A missing or blank user name skips the comparison. Trimming applies to this test only; the
    // common-password test sees the text with its spaces.
    if (username && !trim_view(*username).empty() &&
        case_fold(trim_view(text)) == case_fold(trim_view(*username))) {
        return std::string("Le mot de passe ne peut pas être l'identifiant.");
    }
    // Only the typed password is folded, so the entries of COMMON_PASSWORDS must themselves be
    // written in folded form.
    const std::string folded = case_fold(text);
    if (std::find(std::begin(COMMON_PASSWORDS), std::end(COMMON_PASSWORDS), folded) !=
        std::end(COMMON_PASSWORDS)) {
        return std::string("Ce mot de passe est trop courant : choisissez-en un autre.");
    }
    return std::nullopt;
}

std::string new_recovery_code() {
    // Rejection sampling: 248 = 8 × 31, so the bytes kept map evenly onto the alphabet.
    constexpr unsigned LIMIT = 256 - (256 % RECOVERY_ALPHABET.size());
    std::string code;
    code.reserve(RECOVERY_CODE_LENGTH);
    // Each round draws 20 bytes for 10 characters. Few are rejected, so one round is nearly always
    // enough, and the loop draws again when it is not.
    while (code.size() < RECOVERY_CODE_LENGTH) {
        for (const std::uint8_t byte : secure_random_bytes(RECOVERY_CODE_LENGTH * 2)) {
            // Keeping 248 to 255 would map them onto the first eight letters, giving those 9
            // chances in 256 instead of 8.
            if (byte >= LIMIT) continue;
            code += RECOVERY_ALPHABET[byte % RECOVERY_ALPHABET.size()];
            if (code.size() == RECOVERY_CODE_LENGTH) break;
        }
    }
    return code;
}

std::vector<std::string> new_recovery_codes(std::size_t count) {
    std::vector<std::string> codes;
    codes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) codes.push_back(new_recovery_code());
    return codes;
}

std::string recovery_code_display(std::string_view code) {
    const std::size_t half = RECOVERY_CODE_LENGTH / 2;
    if (code.size() <= half) return std::string(code);
    // "ABCDEFGHJK" is shown as "ABCDE-FGHJK"; canonical_recovery_code takes the hyphen out again.
    return std::string(code.substr(0, half)) + "-" + std::string(code.substr(half));
}

std::string canonical_recovery_code(std::string_view typed) {
    std::string canonical;
    canonical.reserve(typed.size());
    for (const char c : typed) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // Other bytes are dropped, including those of accented letters. Characters outside
        // RECOVERY_ALPHABET, such as "O" or "0", are kept and not corrected, so a code typed with
        // them does not match.
        if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) canonical += upper;
    }
    return canonical;
}

}  // namespace ledrino::domain
