/*
 * Hashes bytes with OpenSSL and writes the digest as hexadecimal text, throwing Error when the
 * library fails. Single texts go through hex_digest, which uses the one-shot call, while
 * sha256_hex_into goes through a context kept by each thread. Both paths end in write_hex, so
 * their text has the same form.
 */
#include "domain/digest.hpp"

#include <openssl/evp.h>

#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Two digits per byte, high half first: 0x3f becomes "3f". Resizing lets a string that is already
// long enough keep its storage.
void write_hex(const unsigned char* digest, unsigned int size, std::string& out) {
    out.resize(std::size_t{size} * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out[2 * i] = HEX[digest[i] >> 4];
        out[2 * i + 1] = HEX[digest[i] & 0x0f];
    }
}

// A SHA-256 implementation fetched once and a context reused for every text:
// the one-shot call looks the algorithm up and allocates a context each time,
// which costs more than hashing a few hundred bytes.
class Sha256Context {
public:
    // Either pointer may come back null; hex checks for that before use, and the OpenSSL free
    // functions accept null.
    Sha256Context() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
    ~Sha256Context() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    // A copy would free the same two handles twice.
    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;

    void hex(std::string_view bytes, std::string& out) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // Initialising on each call resets the context, so nothing of the previous text remains.
        // `out` is written only once the digest is complete, so a failure leaves it untouched.
        if (md_ == nullptr || ctx_ == nullptr || EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 ||
            EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1 ||
            EVP_DigestFinal_ex(ctx_, digest, &size) != 1)
            throw Error("Empreinte SHA-256 impossible à calculer (bibliothèque de chiffrement).");
        write_hex(digest, size, out);
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

std::string hex_digest(std::string_view bytes, const EVP_MD* md, const char* name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr) != 1)
        throw Error(std::string("Empreinte ") + name +
                    " impossible à calculer (bibliothèque de chiffrement).");
    std::string out;
    write_hex(digest, size, out);
    return out;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
    return hex_digest(bytes, EVP_sha1(), "SHA-1");
}

std::string sha256_hex(std::string_view bytes) {
    return hex_digest(bytes, EVP_sha256(), "SHA-256");
}

void sha256_hex_into(std::string_view bytes, std::string& out) {
    thread_local Sha256Context context;
    context.hex(bytes, out);
}

}  // namespace ledrino::domain
