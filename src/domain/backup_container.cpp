/*
 * Turns a database file into a pass-phrase encrypted backup and back again. Encryption draws a
 * salt, derives the key from it and writes the header in front of the Fernet token. Decryption
 * goes the other way: it must parse the header first, because that gives the salt, the iteration
 * count and the offset where the token starts. Both directions derive their key through
 * backup_key, and the byte layout is held twice, once where it is read and once where it is
 * written, so the two must change together.
 */
#include "domain/backup_container.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "domain/errors.hpp"
#include "domain/password_hash.hpp"

namespace ledrino::domain {
namespace {

// The length is tested first, so memcmp never reads past the end of a short span.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

BackupHeader read_backup_header(std::span<const std::uint8_t> first) {
    BackupHeader header;
    // A right magic on a header cut short matches neither branch and ends in the final throw.
    if (starts_with(first, "LDX2") && first.size() >= LDX2_HEADER_BYTES) {
        header.version = 2;
        // Each byte is widened to 32 bits before the shift, since a promoted int would overflow
        // for a first byte of 0x80 or more. Bytes 00 09 27 C0 give 600 000.
        header.iterations = (std::uint32_t{first[4]} << 24) | (std::uint32_t{first[5]} << 16) |
                            (std::uint32_t{first[6]} << 8) | std::uint32_t{first[7]};
        if (header.iterations < 1 || header.iterations > MAX_BACKUP_ITERATIONS)
            throw ValueError(std::string(BACKUP_FORMAT_INVALID));
        std::copy_n(first.begin() + 8, BACKUP_SALT_BYTES, header.salt.begin());
        header.size = LDX2_HEADER_BYTES;
        return header;
    }
    if (starts_with(first, "LDX1") && first.size() >= LDX1_HEADER_BYTES) {
        header.version = 1;
        // This layout stores no count, so the constant must keep its value for such files to open.
        header.iterations = LDX1_ITERATIONS;
        std::copy_n(first.begin() + 4, BACKUP_SALT_BYTES, header.salt.begin());
        header.size = LDX1_HEADER_BYTES;
        return header;
    }
    throw ValueError(std::string(BACKUP_FORMAT_INVALID));
}

std::string backup_header_bytes(std::uint32_t iterations,
                                std::span<const std::uint8_t, BACKUP_SALT_BYTES> salt) {
    std::string header = "LDX2";
    // Highest byte first, the order read_backup_header puts back together.
    for (int shift = 24; shift >= 0; shift -= 8)
        header.push_back(static_cast<char>((iterations >> shift) & 0xFF));
    header.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    return header;
}

FernetKey backup_key(std::string_view pass_phrase, const BackupHeader& header) {
    std::vector<std::uint8_t> derived =
        pbkdf2_sha256(pass_phrase, header.salt, header.iterations, FERNET_KEY_BYTES);
    FernetKey key{};
    std::copy(derived.begin(), derived.end(), key.begin());
    // Only the local copy is wiped here; wiping the returned key is up to the caller.
    OPENSSL_cleanse(derived.data(), derived.size());
    return key;
}

void throw_backup_refusal(const FernetError& error) {
    if (error.kind() == FernetError::Kind::Unauthenticated)
        throw ValueError(std::string(BACKUP_WRONG_PASSPHRASE));
    throw ValueError(std::string(BACKUP_DAMAGED));
}

std::uint64_t fernet_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // A clock set before 1970 gives 0, where a plain cast would wrap to a huge number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The count goes into the header as given: outside 1..MAX_BACKUP_ITERATIONS, read_backup_header
// would refuse the result.
std::string encrypt_bytes(std::span<const std::uint8_t> data, std::string_view pass_phrase,
                          std::uint32_t iterations) {
    BackupHeader header;
    header.iterations = iterations;
    const std::vector<std::uint8_t> salt = secure_random_bytes(BACKUP_SALT_BYTES);
    std::copy(salt.begin(), salt.end(), header.salt.begin());
    FernetKey key = backup_key(pass_phrase, header);
    std::string out = backup_header_bytes(iterations, header.salt);
    out += fernet_encrypt(key, data, fernet_now());
    OPENSSL_cleanse(key.data(), key.size());
    return out;
}

std::string decrypt_bytes(std::span<const std::uint8_t> blob, std::string_view pass_phrase) {
    const BackupHeader header = read_backup_header(blob);
    // An accepted header means the blob holds at least header.size bytes, so the subtraction
    // cannot wrap.
    const std::string_view token(reinterpret_cast<const char*>(blob.data() + header.size),
                                 blob.size() - header.size);
    // A token that is not even Base64 is refused before the slow derivation.
    const auto raw = base64url_decode(token);
    if (!raw || raw->size() < FERNET_MIN_TOKEN_BYTES) throw ValueError(std::string(BACKUP_DAMAGED));
    FernetKey key = backup_key(pass_phrase, header);
    try {
        FernetReader reader(key, FernetReader::Mode::Decrypt);
        std::string plaintext;
        reader.update(*raw, &plaintext);
        reader.finish(&plaintext);
        OPENSSL_cleanse(key.data(), key.size());
        return plaintext;
    } catch (const FernetError& error) {
        // The key is wiped before the call, which leaves by an exception and never comes back.
        OPENSSL_cleanse(key.data(), key.size());
        throw_backup_refusal(error);
    }
}

}  // namespace ledrino::domain
