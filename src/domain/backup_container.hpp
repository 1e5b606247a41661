#pragma once
// The encrypted backup file (".ldx"): a small header, then one Fernet token
// whose plaintext is the whole database file.
//
// "LDX2": magic (4) | PBKDF2 iteration count, unsigned big-endian (4) |
//         salt (16) | token.
// "LDX1" (earlier files, still read): magic (4) | salt (16) | token, with
//         200 000 iterations.
// The Fernet key is the 32-byte PBKDF2-HMAC-SHA256 derivation of the pass
// phrase (UTF-8) with the file's salt and count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/fernet.hpp"

namespace ledrino::domain {

inline constexpr std::uint32_t BACKUP_ITERATIONS = 600'000;
inline constexpr std::uint32_t LDX1_ITERATIONS = 200'000;
// A count read from a file above this is refused before any derivation: a
// forged header must not keep the program busy for hours.
inline constexpr std::uint32_t MAX_BACKUP_ITERATIONS = 5'000'000;
inline constexpr std::size_t BACKUP_SALT_BYTES = 16;
inline constexpr std::size_t LDX2_HEADER_BYTES = 24;
inline constexpr std::size_t LDX1_HEADER_BYTES = 20;

// Not a backup of ours (magic, header, count).
inline constexpr std::string_view BACKUP_FORMAT_INVALID =
    "Fichier de sauvegarde non reconnu (format invalide).";
// Our magic, but the token is cut short or damaged beyond its authentication.
inline constexpr std::string_view BACKUP_DAMAGED =
    "Fichier de sauvegarde non reconnu : fichier incomplet ou endommagé (copie interrompue ?).";
// The authentication failed: a wrong pass phrase and altered content cannot be told apart.
inline constexpr std::string_view BACKUP_WRONG_PASSPHRASE =
    "Mot de passe incorrect ou fichier corrompu.";

struct BackupHeader {
    int version = 2;  // 1 or 2
    std::uint32_t iterations = BACKUP_ITERATIONS;
    std::array<std::uint8_t, BACKUP_SALT_BYTES> salt{};
    std::size_t size = LDX2_HEADER_BYTES;  // where the token starts
};

// The header of the file whose first bytes are given (at least 24 when the
// file is that long). ValueError BACKUP_FORMAT_INVALID for another magic, a
// short header, or an LDX2 count outside 1..MAX_BACKUP_ITERATIONS.
BackupHeader read_backup_header(std::span<const std::uint8_t> first_bytes);

// The LDX2 header bytes.
std::string backup_header_bytes(std::uint32_t iterations,
                                std::span<const std::uint8_t, BACKUP_SALT_BYTES> salt);

// The Fernet key of a file (PBKDF2 with the header's salt and count).
FernetKey backup_key(std::string_view pass_phrase, const BackupHeader& header);

// The ValueError a refused token gives: BACKUP_WRONG_PASSPHRASE when it does
// not authenticate, BACKUP_DAMAGED otherwise.
[[noreturn]] void throw_backup_refusal(const FernetError& error);

// Whole-file forms, for small files and tests. A fresh salt and IV each time.
std::string encrypt_bytes(std::span<const std::uint8_t> data, std::string_view pass_phrase,
                          std::uint32_t iterations = BACKUP_ITERATIONS);
// The plaintext; ValueError with one of the three sentences above.
std::string decrypt_bytes(std::span<const std::uint8_t> blob, std::string_view pass_phrase);

// Seconds since 1970 now (the Fernet timestamp).
std::uint64_t fernet_now();

}  // namespace ledrino::domain
