#pragma once
// Credentials kept on this computer only, never in the book's files: a store
// `secrets.json` of the machine folder whose values are encrypted at rest
// (AES-256-GCM) with a random key kept in `secrets.key` beside it. Both files
// are owner-only. The key is what only this user can reach; a copied book
// folder arrives without credentials.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace ledrino::service {

// The credentials a book may hold.
inline constexpr std::array<std::string_view, 2> SECRET_KEYS{"smtp_password", "dgi_token"};

// The slot of a credential in the store: the name, ":", and the first 16
// hexadecimal digits of SHA-256 of the book's install_salt, so that two books
// on one computer never share a slot.
std::string secret_slot(std::string_view name, std::string_view install_salt);

class SecretStore {
public:
    static constexpr std::string_view FILE_NAME = "secrets.json";
    static constexpr std::string_view KEY_FILE_NAME = "secrets.key";

    // The store kept in `folder`; nothing is created until a value is set.
    explicit SecretStore(std::filesystem::path folder);

    // The value of the slot, or "" when it is unset or cannot be read back
    // (missing or malformed store, missing or different key, altered value).
    std::string get(std::string_view slot) const;

    // Stores the value of the slot; an empty value removes the slot. Creates the
    // folder (0700), the key and the store (0600) when missing. Never throws:
    // any failure leaves the files as they were and returns false. A key file
    // or store that exists but cannot be used (unreadable, damaged key, store
    // of a newer format) is left alone rather than replaced.
    bool set(std::string_view slot, std::string_view value);

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace ledrino::service
