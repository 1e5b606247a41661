/*
 * Keeps named secrets in a JSON file, each value encrypted with AES-256-GCM under a random key
 * held in a second file of the same folder. Callers build a slot name with secret_slot and use it
 * for both set and get, since it also takes part in the encryption. Storing reads the current
 * slots, seals the new value, creating the key if there is none, and rewrites the whole store;
 * reading goes the other way and checks the value's tag. Both read the files again at each call,
 * and failures come back as false or an empty string, not as exceptions.
 */
#include "service/secret_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "service/machine_folder.hpp"

namespace ledrino::service {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Written into the store and required by read_slots. With another number here, existing stores
// read as empty and set refuses to rewrite them.
constexpr int STORE_FORMAT = 1;
// The sizes of an AES-256 key and of the usual GCM nonce and tag, in bytes. Key files and sealed
// values already on disk depend on them, so a change makes those unreadable.
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

// Key bytes wiped from memory when no longer needed.
class Key {
public:
    explicit Key(std::string bytes) : bytes_(std::move(bytes)) {}
    // Not copyable, so that this class never makes a second copy of the bytes for the destructor
    // to miss.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // A plain memset just before the memory is released may be optimised away; OPENSSL_cleanse is
    // not.
    ~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    const unsigned char* data() const {
        return reinterpret_cast<const unsigned char*>(bytes_.data());
    }
    // To be tested before `data()` goes to OpenSSL, which is told no length and reads 32 bytes
    // whatever the file held.
    bool usable() const { return bytes_.size() == KEY_SIZE; }

private:
    std::string bytes_;
};

// Frees the context on each way out of seal and open_sealed. Creation can fail and leave null,
// which the free accepts but the callers must test for.
struct CipherContext {
    CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 175 gives 10 and 15, written "af". The bytes are unsigned, so
        // the shift stays within the 16 digits.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}

// Accepts what to_hex writes and no more: an odd length, a capital letter or any other character
// gives nothing. "4f" is 4 * 16 + 15, the byte 79.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto value = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// nonce | ciphertext | tag, in hexadecimal. The slot name is authenticated
// with the value, so a value moved to another slot does not decrypt.
std::optional<std::string> seal(const Key& key, std::string_view slot, std::string_view value) {
    unsigned char nonce[NONCE_SIZE];
    // A fresh nonce for each value: using one twice under the same key breaks GCM's protection.
    // Without random bytes nothing is sealed.
    if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
    CipherContext cipher;
    std::string out(value.size() + 16, '\0');
    int length = 0, final_length = 0;
    unsigned char tag[TAG_SIZE];
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    // The order is imposed by GCM: cipher, nonce length, key and nonce, then the slot name as
    // authenticated data (null output), then the value, and the tag only after the final step.
    // Each call returns 1 on success and the chain stops at the first failure. The second update
    // overwrites `length`, so the slot's size does not count in the output.
    if (!cipher.ctx ||
        EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, nullptr, &length,
                          reinterpret_cast<const unsigned char*>(slot.data()),
                          static_cast<int>(slot.size())) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, out_bytes, &length,
                          reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.ctx, out_bytes + length, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length + final_length));
    // Nonce and tag have fixed sizes, so no separator is needed to cut the parts again. A value of
    // 5 bytes gives 12 + 5 + 16 = 33 bytes, or 66 digits.
    return to_hex(nonce, NONCE_SIZE) +
           to_hex(reinterpret_cast<const unsigned char*>(out.data()), out.size()) +
           to_hex(tag, TAG_SIZE);
}

std::optional<std::string> open_sealed(const Key& key, std::string_view slot,
                                       std::string_view sealed_hex) {
    const std::optional<std::string> sealed = from_hex(sealed_hex);
    // Also protects the subtraction below, which is unsigned and would wrap to a huge size.
    // Exactly 28 bytes is valid and means an empty text.
    if (!sealed || sealed->size() < NONCE_SIZE + TAG_SIZE) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
    const std::size_t text_size = sealed->size() - NONCE_SIZE - TAG_SIZE;
    unsigned char tag[TAG_SIZE];
    // Copied because the control call that sets the tag takes a pointer to writable memory, and
    // `bytes` is const.
    std::copy(bytes + NONCE_SIZE + text_size, bytes + sealed->size(), tag);
    CipherContext cipher;
    std::string plain(text_size + 16, '\0');
    auto* plain_bytes = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0, final_length = 0;
    // Mirrors seal, except that the tag is supplied before the final step, which compares it. A
    // different key, another slot name or one altered byte makes that step fail.
    if (!cipher.ctx ||
        EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) != 1 ||
        EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), bytes) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, nullptr, &length,
                          reinterpret_cast<const unsigned char*>(slot.data()),
                          static_cast<int>(slot.size())) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, plain_bytes, &length, bytes + NONCE_SIZE,
                          static_cast<int>(text_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) != 1 ||
        EVP_DecryptFinal_ex(cipher.ctx, plain_bytes + length, &final_length) != 1) {
        // The update has already written decrypted bytes by the time the tag is found wrong, so
        // they are wiped and not returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(length + final_length));
    return plain;
}

// Whether something has that name; a name we cannot check counts as present.
bool present(const fs::path& path) {
    struct stat info {};
    // lstat does not follow links, so a link to a missing file counts as present.
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The slots object of a well-formed store of our format, else absent.
std::optional<Json> read_slots(const std::string& text) {
    // Text that is not JSON gives a discarded value, which is not an object, so it ends in the
    // same refusal without an exception.
    const Json store = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!store.is_object()) return std::nullopt;
    const auto format = store.find("format");
    const auto slots = store.find("slots");
    if (format == store.end() || !format->is_number_integer() || *format != STORE_FORMAT ||
        slots == store.end() || !slots->is_object())
        return std::nullopt;
    return *slots;
}

}  // namespace

std::string secret_slot(std::string_view name, std::string_view install_salt) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(install_salt.data()), install_salt.size(),
           digest);
    // Eight bytes of the hash give 16 digits, so "mail" becomes "mail:" and 16 digits. The same
    // name under another salt is another slot.
    return fmt::format("{}:{}", name, to_hex(digest, 8));
}

SecretStore::SecretStore(fs::path folder) : folder_(std::move(folder)) {}

// Missing store, unknown slot, unusable key and failed decryption all give an empty string, so a
// caller cannot tell them apart.
std::string SecretStore::get(std::string_view slot) const {
    try {
        check_machine_folder(folder_);
        const std::optional<std::string> text = data::read_file(folder_ / FILE_NAME);
        if (!text) return {};
        const std::optional<Json> slots = read_slots(*text);
        if (!slots) return {};
        const auto found = slots->find(std::string(slot));
        if (found == slots->end() || !found->is_string()) return {};
        // A missing key file becomes an empty key, which the next test turns away.
        const Key key(data::read_file(folder_ / KEY_FILE_NAME).value_or(std::string()));
        if (!key.usable()) return {};
        return open_sealed(key, slot, found->get<std::string>()).value_or(std::string());
    } catch (const std::exception&) {
        return {};
    }
}

// The store is written once, at the very end, so the refusals on the way leave it as it was; a new
// key file may already exist by then. An empty value removes the slot.
bool SecretStore::set(std::string_view slot, std::string_view value) {
    try {
        check_machine_folder(folder_);
        const fs::path store_path = folder_ / FILE_NAME;
        const fs::path key_path = folder_ / KEY_FILE_NAME;

        Json slots = Json::object();
        const std::optional<std::string> text = data::read_file(store_path);
        if (text) {
            const Json store = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
            if (std::optional<Json> known = read_slots(*text)) {
                // The other slots are carried over because the file is replaced as a whole.
                slots = std::move(*known);
            } else if (store.is_object() && store.contains("format")) {
                return false;  // a store this version does not know: not ours to rewrite
            }
            // Anything else is damaged beyond reading: replaced by a sound store.
        } else if (present(store_path)) {
            return false;  // present but unreadable: other slots would be lost
        }

        if (value.empty()) {
            // Removing needs neither the key nor a new folder, so it works even when the key is
            // lost.
            if (slots.erase(std::string(slot)) == 0) return true;  // nothing to remove
        } else {
            ensure_private_folder(folder_);
            std::optional<std::string> key_bytes = data::read_file(key_path);
            if (!key_bytes) {
                // A key that exists but cannot be read is not replaced: values sealed with it
                // could no longer be opened.
                if (present(key_path)) return false;
                std::string fresh(KEY_SIZE, '\0');
                if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), KEY_SIZE) != 1)
                    return false;
                const Key fresh_key(std::move(fresh));
                const std::string_view fresh_view(reinterpret_cast<const char*>(fresh_key.data()),
                                                  KEY_SIZE);
                // Another process may create the key at the same moment: one wins,
                // both then use its key.
                data::create_file_exclusively(key_path, fresh_view, data::PRIVATE_FILE_MODE);
                // The key is taken from the file, not from `fresh_key`, because the file may hold
                // the key of the process that came first.
                key_bytes = data::read_file(key_path);
                if (!key_bytes) return false;
            }
            const Key key(std::move(*key_bytes));
            // A key file of the wrong length is refused and left in place.
            if (!key.usable()) return false;
            const std::optional<std::string> sealed = seal(key, slot, value);
            if (!sealed) return false;
            slots[std::string(slot)] = *sealed;
        }

        Json store = Json::object();
        store["format"] = STORE_FORMAT;
        store["slots"] = std::move(slots);
        // The last argument escapes non-ASCII characters, so the file is plain ASCII. A slot name
        // that is not valid UTF-8 makes dump throw, which ends as false.
        data::write_file_atomically(store_path, store.dump(2, ' ', true), data::PRIVATE_FILE_MODE);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ledrino::service
