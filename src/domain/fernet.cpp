/*
 * Writes and reads Fernet tokens piece by piece, and converts keys and tokens to and from URL-safe
 * Base64. The encryptor signs the head and then the ciphertext, and ends the token with the HMAC;
 * the reader takes the same layout apart, always holding back the last 32 bytes because they may
 * be that HMAC. Both drive a FernetCipher whose AES and HMAC contexts carry running state, so
 * bytes must pass in order and one object serves one token: update as often as needed, then finish
 * once. Plaintext handed out by FernetReader::update is unauthenticated until finish has returned.
 */
#include "domain/fernet.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <climits>

#include "domain/password_hash.hpp"

namespace ledrino::domain {
namespace {

// Version byte, 8-byte timestamp, then the IV, which therefore starts at offset 9.
constexpr std::size_t HEAD_BYTES = 1 + 8 + FERNET_IV_BYTES;
constexpr std::size_t MAC_BYTES = 32;
constexpr std::size_t BLOCK = 16;
constexpr std::size_t SIGNING_KEY_BYTES = 16;

// A character's position is its 6-bit value; decode_table builds the inverse from this same text,
// so the two cannot disagree.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 0..63 for a character of the alphabet, 64 for "=", 255 otherwise.
constexpr std::array<std::uint8_t, 256> decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = 255;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = i;
    table[static_cast<unsigned char>('=')] = 64;
    return table;
}
constexpr std::array<std::uint8_t, 256> DECODE = decode_table();

[[noreturn]] void crypto_failure(const char* what) {
    throw Error(std::string("Chiffrement indisponible : ") + what + " (OpenSSL libcrypto).");
}

// Appends the Base64 text of `bytes` (a multiple of 3 unless it is the last piece).
void append_base64(std::string& out, const std::uint8_t* bytes, std::size_t size) {
    std::size_t at = out.size();
    // Rounds up to whole groups: 4 bytes take 8 characters, padding included.
    out.resize(at + 4 * ((size + 2) / 3));
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[at++] = ALPHABET[(v >> 18) & 63];
        out[at++] = ALPHABET[(v >> 12) & 63];
        out[at++] = ALPHABET[(v >> 6) & 63];
        out[at++] = ALPHABET[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "=". The
    // single byte 0xFF becomes "_w==".
    if (i < size) {
        const bool two = size - i == 2;
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        out[at++] = ALPHABET[(v >> 18) & 63];
        out[at++] = ALPHABET[(v >> 12) & 63];
        out[at++] = two ? ALPHABET[(v >> 6) & 63] : '=';
        out[at++] = '=';
    }
}

void put_be64(std::uint8_t* out, std::uint64_t value) {
    // Fills from the last byte backwards, giving big-endian order on any host: 258 ends in the
    // bytes 1, 2.
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t get_be64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
    return value;
}

int as_int(std::size_t size) {
    // OpenSSL takes and returns lengths as int. The limit of half INT_MAX also leaves room for the
    // output count, which can exceed the input by a block.
    if (size > static_cast<std::size_t>(INT_MAX / 2)) throw Error("Bloc de données trop grand.");
    return static_cast<int>(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Base64

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_base64(out, bytes.data(), bytes.size());
    return out;
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    Base64UrlDecoder decoder;
    // finish rejects a text that stops inside a group: "QUI" fails where "QUI=" decodes.
    if (!decoder.update(text, out) || !decoder.finish(out)) return std::nullopt;
    return out;
}

bool Base64UrlDecoder::update(std::string_view text, std::vector<std::uint8_t>& out) {
    if (failed_) return false;
    std::size_t i = 0;
    // Whole groups of four plain characters, the bulk of a long text.
    while (in_group_ == 0 && padding_ == 0 && i + 4 <= text.size()) {
        const std::uint8_t a = DECODE[static_cast<unsigned char>(text[i])];
        const std::uint8_t b = DECODE[static_cast<unsigned char>(text[i + 1])];
        const std::uint8_t c = DECODE[static_cast<unsigned char>(text[i + 2])];
        const std::uint8_t d = DECODE[static_cast<unsigned char>(text[i + 3])];
        // Plain values fit in six bits, so the OR reaches 64 only if at least one of the four is
        // 64 (padding) or 255 (not in the alphabet).
        if ((a | b | c | d) >= 64) break;  // padding or a stray character: one at a time
        const std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                                   (std::uint32_t{c} << 6) | d;
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
        out.push_back(static_cast<std::uint8_t>(bits));
        i += 4;
    }
    // Takes whatever the fast loop left. A piece that begins in the middle of a group goes through
    // here entirely, as group_ must be completed first.
    for (const char c : text.substr(i)) {
        // "QQ==" passes; "Q===" fails at its second character, with only one place filled; "QQ=A"
        // fails because a plain character follows padding.
        const std::uint8_t v = DECODE[static_cast<unsigned char>(c)];
        // Nothing after a padded group; padding only in the last two places.
        if (v == 255 || (padding_ > 0 && in_group_ == 0) || (padding_ > 0 && v != 64) ||
            (v == 64 && in_group_ < 2)) {
            // The failure sticks: later calls to update and finish return false too. Bytes already
            // appended to out stay there.
            failed_ = true;
            return false;
        }
        if (v == 64) ++padding_;
        // Padding enters the group as zero bits, and padding_ then tells how many bytes to drop:
        // "QQ==" gives the bits 0x410000 and only the byte 0x41 is kept.
        group_[in_group_++] = v == 64 ? 0 : v;
        if (in_group_ == 4) {
            const std::uint32_t bits = (std::uint32_t{group_[0]} << 18) |
                                       (std::uint32_t{group_[1]} << 12) |
                                       (std::uint32_t{group_[2]} << 6) | group_[3];
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            if (padding_ < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
            if (padding_ < 1) out.push_back(static_cast<std::uint8_t>(bits));
            // padding_ is deliberately not reset. Above 0 with in_group_ at 0, it marks the text
            // as ended, so any further character fails.
            in_group_ = 0;
        }
    }
    return true;
}

bool Base64UrlDecoder::finish(std::vector<std::uint8_t>&) {
    // Bytes are written as each group completes, so nothing is left to flush; an incomplete group
    // is an error.
    return !failed_ && in_group_ == 0;
}

// ---------------------------------------------------------------------------
// Keys

std::optional<FernetKey> fernet_key_from_text(std::string_view text) {
    const auto bytes = base64url_decode(text);
    // The length is checked before the copy, since key is a fixed-size array that a longer text
    // would overrun.
    if (!bytes || bytes->size() != FERNET_KEY_BYTES) return std::nullopt;
    FernetKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::string fernet_key_text(const FernetKey& key) {
    return base64url_encode(key);
}

// ---------------------------------------------------------------------------
// OpenSSL contexts

struct FernetCipher {
    // The three pointers are owned here and freed by release(). Copying is deleted because two
    // copies would free the same contexts.
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* hmac = nullptr;
    FernetKey key{};

    explicit FernetCipher(const FernetKey& k) : key(k) {
        cipher = EVP_CIPHER_CTX_new();
        mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!cipher || !mac) {
            // A constructor that throws does not run its destructor, so what was already allocated
            // must be freed here, and again below.
            release();
            crypto_failure("AES-128-CBC ou HMAC introuvable");
        }
        hmac = EVP_MAC_CTX_new(mac);
        char digest[] = "SHA256";
        // The digest size of 0 makes OpenSSL measure the text itself. The parameter points into
        // the local array, which must live until EVP_MAC_init has returned.
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        // The first half of the key signs; start() uses the second half for AES.
        if (!hmac || EVP_MAC_init(hmac, key.data(), SIGNING_KEY_BYTES, params) != 1) {
            release();
            crypto_failure("HMAC-SHA256 indisponible");
        }
    }
    ~FernetCipher() { release(); }
    FernetCipher(const FernetCipher&) = delete;
    FernetCipher& operator=(const FernetCipher&) = delete;

    void release() {
        // The OpenSSL free functions accept null, so this also works on a half-built object, and
        // the resets below make a second call harmless.
        EVP_MAC_CTX_free(hmac);
        EVP_MAC_free(mac);
        EVP_CIPHER_CTX_free(cipher);
        // Unlike a plain memset, OPENSSL_cleanse is not optimised away when the key is about to go
        // out of use.
        OPENSSL_cleanse(key.data(), key.size());
        hmac = nullptr;
        mac = nullptr;
        cipher = nullptr;
    }

    // Sets the AES key and IV for one direction. Must run before the first EVP update of a token,
    // as the constructor does not do it.
    void start(const std::uint8_t* iv, bool encrypt) {
        const int ok = encrypt ? EVP_EncryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr,
                                                    key.data() + SIGNING_KEY_BYTES, iv)
                               : EVP_DecryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr,
                                                    key.data() + SIGNING_KEY_BYTES, iv);
        if (ok != 1) crypto_failure("AES-128-CBC indisponible");
    }

    void sign(const std::uint8_t* data, std::size_t size) {
        if (size > 0 && EVP_MAC_update(hmac, data, size) != 1) crypto_failure("HMAC-SHA256");
    }

    // Closes the HMAC, so everything to be covered must have passed through sign() before.
    std::array<std::uint8_t, MAC_BYTES> signature() {
        std::array<std::uint8_t, MAC_BYTES> out{};
        std::size_t size = 0;
        if (EVP_MAC_final(hmac, out.data(), &size, out.size()) != 1 || size != MAC_BYTES)
            crypto_failure("HMAC-SHA256");
        return out;
    }
};

// ---------------------------------------------------------------------------
// Encryptor

FernetEncryptor::FernetEncryptor(const FernetKey& key, std::uint64_t timestamp,
                                 std::optional<FernetIv> iv)
    : cipher_(std::make_unique<FernetCipher>(key)) {
    // CBC needs an unpredictable IV for each token, so one is drawn unless the caller gives it.
    // With a given IV, the same key, timestamp and plaintext produce the same token.
    if (!iv) {
        const std::vector<std::uint8_t> random = secure_random_bytes(FERNET_IV_BYTES);
        iv.emplace();
        std::copy(random.begin(), random.end(), iv->begin());
    }
    std::array<std::uint8_t, HEAD_BYTES> head{};
    head[0] = FERNET_VERSION;
    put_be64(head.data() + 1, timestamp);
    std::copy(iv->begin(), iv->end(), head.begin() + 9);
    cipher_->start(iv->data(), true);
    // The head travels in clear but is covered by the HMAC. It has to be signed before any
    // ciphertext, in the order the reader will follow.
    cipher_->sign(head.data(), head.size());
    // A constructor can return no text, so the head waits in carry_ and comes out with the first
    // encode.
    carry_.assign(head.begin(), head.end());
}

FernetEncryptor::~FernetEncryptor() = default;

std::string FernetEncryptor::encode(std::span<const std::uint8_t> raw, bool last) {
    // Base64 works on 3-byte groups, so bytes beyond a whole group wait in carry_. The first 16
    // ciphertext bytes, for example: the 25 head bytes take 2 to make 27 (36 characters), 12 of
    // the remaining 14 give 16 characters, and 2 are carried.
    std::string text;
    std::size_t used = 0;
    // Complete the carried group first, so that the pieces join into one text.
    while (!carry_.empty() && carry_.size() % 3 != 0 && used < raw.size())
        carry_.push_back(raw[used++]);
    // A carry that is not a multiple of 3 is written only on the last call, and only once raw is
    // used up, so "=" can appear nowhere but at the end.
    if (!carry_.empty() && (carry_.size() % 3 == 0 || last)) {
        append_base64(text, carry_.data(), carry_.size());
        carry_.clear();
    }
    const std::size_t rest = raw.size() - used;
    const std::size_t whole = last ? rest : rest / 3 * 3;
    append_base64(text, raw.data() + used, whole);
    carry_.insert(carry_.end(), raw.begin() + static_cast<std::ptrdiff_t>(used + whole), raw.end());
    if (last && !carry_.empty()) {
        append_base64(text, carry_.data(), carry_.size());
        carry_.clear();
    }
    return text;
}

std::string FernetEncryptor::update(std::span<const std::uint8_t> plaintext) {
    if (finished_) throw Error("Jeton déjà terminé.");
    // An update can write more than it was given, by up to a block, when it completes one started
    // earlier.
    scratch_.resize(plaintext.size() + BLOCK);
    int written = 0;
    if (EVP_EncryptUpdate(cipher_->cipher, scratch_.data(), &written, plaintext.data(),
                          as_int(plaintext.size())) != 1)
        crypto_failure("AES-128-CBC");
    // CBC emits whole blocks only: 5 bytes write nothing, and 20 more then write 16 and leave 9
    // inside the context.
    const auto size = static_cast<std::size_t>(written);
    // The HMAC covers the ciphertext, not the plaintext, so a reader can check a token without
    // decrypting it.
    cipher_->sign(scratch_.data(), size);
    return encode(std::span(scratch_.data(), size), false);
}

std::string FernetEncryptor::finish() {
    if (finished_) throw Error("Jeton déjà terminé.");
    // Set before the work, so a finish that throws cannot be repeated on contexts already closed.
    finished_ = true;
    std::array<std::uint8_t, BLOCK + MAC_BYTES> last{};
    int written = 0;
    // Padding is always added, a full block when the plaintext is a multiple of 16, so even an
    // empty plaintext gives 16 bytes of ciphertext.
    if (EVP_EncryptFinal_ex(cipher_->cipher, last.data(), &written) != 1)
        crypto_failure("AES-128-CBC");
    const auto size = static_cast<std::size_t>(written);
    cipher_->sign(last.data(), size);
    const auto mac = cipher_->signature();
    // The HMAC goes straight after the final block and is not signed itself.
    std::copy(mac.begin(), mac.end(), last.begin() + static_cast<std::ptrdiff_t>(size));
    return encode(std::span(last.data(), size + MAC_BYTES), true);
}

// ---------------------------------------------------------------------------
// Reader

FernetReader::FernetReader(const FernetKey& key, Mode mode)
    : cipher_(std::make_unique<FernetCipher>(key)), mode_(mode) {
    tail_.reserve(2 * MAC_BYTES);
}

FernetReader::~FernetReader() = default;

std::optional<std::uint64_t> FernetReader::timestamp() const {
    // Version and timestamp fill the first 9 bytes, so the stamp can be read before the token is
    // complete; it is authenticated only once finish succeeds.
    if (head_size_ < 9) return std::nullopt;
    return get_be64(head_.data() + 1);
}

void FernetReader::consume(std::span<const std::uint8_t> body, std::string* plaintext) {
    if (body.empty()) return;
    // Signing happens in every mode; only Decrypt goes on to the cipher.
    cipher_->sign(body.data(), body.size());
    body_size_ += body.size();
    if (mode_ != Mode::Decrypt || !plaintext) return;
    const std::size_t at = plaintext->size();
    plaintext->resize(at + body.size() + BLOCK);
    int written = 0;
    if (EVP_DecryptUpdate(cipher_->cipher, reinterpret_cast<unsigned char*>(plaintext->data() + at),
                          &written, body.data(), as_int(body.size())) != 1)
        crypto_failure("AES-128-CBC");
    // The cipher holds back the last whole block, which may contain padding, so less than the body
    // can come out. The string is cut to what was written; finish delivers the rest.
    plaintext->resize(at + static_cast<std::size_t>(written));
}

void FernetReader::update(std::span<const std::uint8_t> raw, std::string* plaintext) {
    if (finished_) throw Error("Jeton déjà lu.");
    std::string discard;
    // Without an output string the bytes are still decrypted, because finish needs the cipher's
    // state to check the padding.
    if (mode_ == Mode::Decrypt && !plaintext) plaintext = &discard;
    // Pieces may be cut anywhere, even inside the head, so it is gathered byte by byte; a wrong
    // version is refused at the first one.
    while (head_size_ < HEAD_BYTES && !raw.empty()) {
        head_[head_size_++] = raw.front();
        raw = raw.subspan(1);
        if (head_size_ == 1 && head_[0] != FERNET_VERSION)
            throw FernetError(FernetError::Kind::Malformed, "Fernet: unknown token version");
        if (head_size_ == HEAD_BYTES) {
            cipher_->sign(head_.data(), head_.size());
            // Decryption can start only now, since the IV is the last part of the head.
            if (mode_ == Mode::Decrypt) cipher_->start(head_.data() + 9, false);
        }
    }
    if (raw.empty()) return;
    // Everything but the last 32 bytes seen is ciphertext.
    if (raw.size() >= MAC_BYTES) {
        // This piece alone holds 32 bytes or more, so the old tail is certainly ciphertext. It
        // must be consumed before the new bytes to keep the stream in order.
        consume(tail_, plaintext);
        tail_.clear();
        consume(raw.first(raw.size() - MAC_BYTES), plaintext);
        tail_.assign(raw.end() - MAC_BYTES, raw.end());
        return;
    }
    tail_.insert(tail_.end(), raw.begin(), raw.end());
    // With 32 bytes held and 10 arriving, the oldest 10 of the 42 are consumed and 32 stay.
    if (tail_.size() > MAC_BYTES) {
        const std::size_t extra = tail_.size() - MAC_BYTES;
        consume(std::span(tail_.data(), extra), plaintext);
        tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(extra));
    }
}

void FernetReader::finish(std::string* plaintext) {
    if (finished_) throw Error("Jeton déjà lu.");
    finished_ = true;
    // Padding makes the ciphertext at least one block long, so an empty body cannot come from a
    // valid token.
    if (head_size_ < HEAD_BYTES || tail_.size() < MAC_BYTES || body_size_ == 0)
        throw FernetError(FernetError::Kind::Malformed, "Fernet: token too short");
    if (body_size_ % BLOCK != 0)
        throw FernetError(FernetError::Kind::Malformed,
                          "Fernet: ciphertext is not made of whole blocks");
    const auto mac = cipher_->signature();
    // CRYPTO_memcmp takes the same time wherever the first difference lies. The check comes before
    // the final decryption, so a padding error is reported only for a token whose HMAC matched.
    if (CRYPTO_memcmp(mac.data(), tail_.data(), MAC_BYTES) != 0)
        throw FernetError(FernetError::Kind::Unauthenticated, "Fernet: HMAC does not match");
    if (mode_ != Mode::Decrypt) return;
    std::array<std::uint8_t, BLOCK> last{};
    int written = 0;
    // Releases the block held back and strips its padding, leaving 0 to 15 bytes to append.
    if (EVP_DecryptFinal_ex(cipher_->cipher, last.data(), &written) != 1)
        throw FernetError(FernetError::Kind::Malformed, "Fernet: bad padding");
    if (plaintext)
        plaintext->append(reinterpret_cast<const char*>(last.data()),
                          static_cast<std::size_t>(written));
}

// ---------------------------------------------------------------------------
// Whole tokens

std::string fernet_encrypt(const FernetKey& key, std::span<const std::uint8_t> plaintext,
                           std::uint64_t timestamp, std::optional<FernetIv> iv) {
    FernetEncryptor encryptor(key, timestamp, iv);
    std::string token = encryptor.update(plaintext);
    token += encryptor.finish();
    return token;
}

std::string fernet_decrypt(const FernetKey& key, std::string_view token,
                           std::optional<std::int64_t> ttl, std::optional<std::int64_t> now) {
    const auto raw = base64url_decode(token);
    if (!raw) throw FernetError(FernetError::Kind::Malformed, "Fernet: token is not Base64");
    FernetReader reader(key, FernetReader::Mode::Decrypt);
    // Kept local until finish has accepted the token: if anything throws, the caller receives no
    // plaintext.
    std::string plaintext;
    reader.update(*raw, &plaintext);
    // The timestamp is compared with the clock only when a ttl is given.
    if (ttl) {
        const auto stamp = reader.timestamp();
        if (!stamp) throw FernetError(FernetError::Kind::Malformed, "Fernet: token too short");
        const std::int64_t at = now.value_or(0);
        // Stamps beyond 2^63 are the far future in any case.
        const auto signed_stamp = static_cast<std::int64_t>(
            std::min<std::uint64_t>(*stamp, static_cast<std::uint64_t>(INT64_MAX / 2)));
        // The last second still counts: a stamp of 1000 with a ttl of 60 is accepted at 1060 and
        // expired at 1061.
        if (signed_stamp + *ttl < at)
            throw FernetError(FernetError::Kind::Expired, "Fernet: token has expired");
        // Tolerates a writer whose clock runs ahead, by up to FERNET_MAX_CLOCK_SKEW inclusive.
        if (at + FERNET_MAX_CLOCK_SKEW < signed_stamp)
            throw FernetError(FernetError::Kind::Expired, "Fernet: token from the future");
    }
    reader.finish(&plaintext);
    return plaintext;
}

}  // namespace ledrino::domain
