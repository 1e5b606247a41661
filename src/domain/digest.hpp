#pragma once
// Message digests as lower-case hexadecimal text.
#include <string>
#include <string_view>

namespace ledrino::domain {

// SHA-1 of the bytes: a content key (tax tables, statement lines), never a
// protection.
std::string sha1_hex(std::string_view bytes);

// SHA-256 of the bytes (the integrity chain, seals, fingerprints).
std::string sha256_hex(std::string_view bytes);
// The same written over `out` (its room reused), with one digest context kept
// per thread: for hashing many small texts in a row.
void sha256_hex_into(std::string_view bytes, std::string& out);

}  // namespace ledrino::domain
