#pragma once
// Fernet tokens (version 0x80): AES-128-CBC with PKCS#7 padding, authenticated
// by HMAC-SHA256, the whole in URL-safe Base64 with padding. A 32-byte key: the
// first half signs, the second half encrypts.
//
// Token bytes: version (1) | timestamp, big-endian seconds (8) | IV (16) |
// ciphertext (16·n, n ≥ 1) | HMAC over everything before it (32).
//
// Besides the whole-token functions, the pieces stream, so that a book of
// hundreds of megabytes is never held in memory: an encryptor that returns
// Base64 text as plaintext comes in, a Base64 decoder, and a token reader that
// checks the HMAC (and, in its decrypting mode, returns the plaintext as
// ciphertext comes in). A reader checks the HMAC in constant time at the end;
// a caller that must not use unauthenticated plaintext verifies in one pass and
// decrypts in a second.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors.hpp"

namespace ledrino::domain {

inline constexpr std::size_t FERNET_KEY_BYTES = 32;
inline constexpr std::size_t FERNET_IV_BYTES = 16;
inline constexpr std::uint8_t FERNET_VERSION = 0x80;
// Version, timestamp, IV, one cipher block and the HMAC.
inline constexpr std::size_t FERNET_MIN_TOKEN_BYTES = 1 + 8 + 16 + 16 + 32;
// Tokens stamped further in the future than this are refused when a TTL is checked.
inline constexpr std::int64_t FERNET_MAX_CLOCK_SKEW = 60;

using FernetKey = std::array<std::uint8_t, FERNET_KEY_BYTES>;
using FernetIv = std::array<std::uint8_t, FERNET_IV_BYTES>;

// Why a token was refused. The sentences are technical; callers that show
// something to a user give their own.
class FernetError : public Error {
public:
    enum class Kind {
        Malformed,        // not Base64, wrong version, too short, not whole blocks, bad padding
        Unauthenticated,  // the HMAC does not match: wrong key or altered token
        Expired,          // older than the TTL, or stamped too far in the future
    };
    FernetError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// ---- URL-safe Base64 ("-" and "_", "=" padding) -------------------------------

std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Strict: only the alphabet, padding only at the end and a length that is a
// multiple of 4; absent otherwise.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// The same decoding, fed in pieces of any size.
class Base64UrlDecoder {
public:
    // Appends the bytes decoded so far; false on a character outside the
    // alphabet or text after the padding (the decoder is then spent).
    bool update(std::string_view text, std::vector<std::uint8_t>& out);
    // Decodes the last group; false when the text did not end on a whole group.
    bool finish(std::vector<std::uint8_t>& out);

private:
    std::array<std::uint8_t, 4> group_{};
    std::size_t in_group_ = 0;
    std::size_t padding_ = 0;
    bool failed_ = false;
};

// ---- keys ---------------------------------------------------------------------

// The key from its usual text form (URL-safe Base64 of 32 bytes); absent otherwise.
std::optional<FernetKey> fernet_key_from_text(std::string_view text);
std::string fernet_key_text(const FernetKey& key);

// ---- streaming ----------------------------------------------------------------

struct FernetCipher;  // the OpenSSL contexts

// Builds one token. `update` and `finish` return the next piece of its
// Base64 text; the pieces joined are the token.
class FernetEncryptor {
public:
    // A random IV from the operating system when none is given.
    FernetEncryptor(const FernetKey& key, std::uint64_t timestamp,
                    std::optional<FernetIv> iv = std::nullopt);
    ~FernetEncryptor();
    FernetEncryptor(const FernetEncryptor&) = delete;
    FernetEncryptor& operator=(const FernetEncryptor&) = delete;

    std::string update(std::span<const std::uint8_t> plaintext);
    std::string finish();

private:
    std::string encode(std::span<const std::uint8_t> raw, bool last);

    std::unique_ptr<FernetCipher> cipher_;
    std::vector<std::uint8_t> carry_;  // raw bytes not yet encoded (fewer than 3)
    std::vector<std::uint8_t> scratch_;
    bool finished_ = false;
};

// Reads the raw bytes of one token (after Base64), in pieces of any size.
class FernetReader {
public:
    enum class Mode { Verify, Decrypt };
    FernetReader(const FernetKey& key, Mode mode);
    ~FernetReader();
    FernetReader(const FernetReader&) = delete;
    FernetReader& operator=(const FernetReader&) = delete;

    // In Decrypt mode, appends the plaintext deciphered so far to `plaintext`
    // (which Verify mode leaves alone). Throws FernetError (Malformed) on a bad
    // version byte.
    void update(std::span<const std::uint8_t> raw, std::string* plaintext = nullptr);
    // Checks the length and the HMAC (constant time), then in Decrypt mode the
    // padding, appending the last plaintext. Throws FernetError.
    void finish(std::string* plaintext = nullptr);

    // Known once 9 bytes have been read.
    std::optional<std::uint64_t> timestamp() const;

private:
    void consume(std::span<const std::uint8_t> raw, std::string* plaintext);

    std::unique_ptr<FernetCipher> cipher_;
    Mode mode_;
    std::array<std::uint8_t, 25> head_{};  // version, timestamp, IV
    std::size_t head_size_ = 0;
    std::vector<std::uint8_t> tail_;  // the last 32 bytes seen: the HMAC, once all is read
    std::uint64_t body_size_ = 0;     // ciphertext bytes passed on
    bool finished_ = false;
};

// ---- whole tokens ---------------------------------------------------------------

std::string fernet_encrypt(const FernetKey& key, std::span<const std::uint8_t> plaintext,
                           std::uint64_t timestamp, std::optional<FernetIv> iv = std::nullopt);

// The plaintext of an authentic token. With a TTL, a token older than `ttl`
// seconds at `now`, or stamped more than FERNET_MAX_CLOCK_SKEW seconds after
// `now`, is refused (Expired). Throws FernetError.
std::string fernet_decrypt(const FernetKey& key, std::string_view token,
                           std::optional<std::int64_t> ttl = std::nullopt,
                           std::optional<std::int64_t> now = std::nullopt);

}  // namespace ledrino::domain
