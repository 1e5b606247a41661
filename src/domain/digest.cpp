#include "domain/digest.hpp"

#include <openssl/evp.h>

#include "domain/errors.hpp"

namespace ledrino::domain {

namespace {

std::string hex_digest(std::string_view bytes, const EVP_MD* md, const char* name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr) != 1)
        throw Error(std::string("Empreinte ") + name +
                    " impossible à calculer (bibliothèque de chiffrement).");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
    return hex_digest(bytes, EVP_sha1(), "SHA-1");
}

std::string sha256_hex(std::string_view bytes) {
    return hex_digest(bytes, EVP_sha256(), "SHA-256");
}

}  // namespace ledrino::domain
