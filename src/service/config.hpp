#pragma once
// The book's settings, kept in `config.json` beside the database: the
// defaults every book starts from, overlaid key by key with the file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ledrino::service {

enum class SettingType { Text, Flag, Integer, Real, Object };

// One default setting; only the member of its type is meaningful.
struct DefaultSetting {
    std::string_view key;
    SettingType type;
    std::string_view text = {};
    bool flag = false;
    std::int64_t integer = 0;
    double real = 0.0;
};

// Every key a book starts with, in the order written to the file. Keys added
// later by features (country, install_salt, integrity_chain, ...) are absent
// until they are set.
inline constexpr std::array<DefaultSetting, 28> DEFAULT_CONFIG{{
    {.key = "theme", .type = SettingType::Text, .text = "Dark_mode"},
    {.key = "currency", .type = SettingType::Text, .text = "CDF"},
    {.key = "company", .type = SettingType::Text, .text = "Ma Société SARL"},
    // Written but not read: the VAT rate in force comes from the dated tax tables.
    {.key = "tva_rate", .type = SettingType::Text, .text = "0.16"},
    {.key = "late_interest_rate", .type = SettingType::Real, .real = 0.0},
    {.key = "auto_backup", .type = SettingType::Flag, .flag = true},
    {.key = "auto_backup_days", .type = SettingType::Integer, .integer = 1},
    {.key = "auto_backup_keep", .type = SettingType::Integer, .integer = 12},
    {.key = "email_mode", .type = SettingType::Text, .text = "client"},
    {.key = "smtp_host", .type = SettingType::Text},
    {.key = "smtp_port", .type = SettingType::Integer, .integer = 587},
    {.key = "smtp_user", .type = SettingType::Text},
    {.key = "smtp_password", .type = SettingType::Text},  // always empty: secret store
    {.key = "smtp_from", .type = SettingType::Text},
    {.key = "smtp_tls", .type = SettingType::Flag, .flag = true},
    {.key = "company_nif", .type = SettingType::Text},
    {.key = "company_rccm", .type = SettingType::Text},
    {.key = "company_idnat", .type = SettingType::Text},
    {.key = "company_address", .type = SettingType::Text},
    {.key = "company_phone", .type = SettingType::Text},
    {.key = "company_email", .type = SettingType::Text},
    {.key = "timezone", .type = SettingType::Text},
    {.key = "clock_manual", .type = SettingType::Flag, .flag = false},
    {.key = "clock_manual_dt", .type = SettingType::Text},
    {.key = "dgi_online", .type = SettingType::Flag, .flag = false},
    {.key = "dgi_endpoint", .type = SettingType::Text},
    {.key = "dgi_token", .type = SettingType::Text},  // always empty: secret store
    {.key = "mobile_money", .type = SettingType::Object},
}};

// The company identity keys, in order.
inline constexpr std::array<std::string_view, 7> COMPANY_FIELDS{
    "company",         "company_nif",   "company_rccm", "company_idnat",
    "company_address", "company_phone", "company_email"};

// A JSON object of settings. Getters read leniently, as a hand-edited file may
// hold "587" for 587: a value of another kind that cannot be read as the one
// asked for gives the fallback, as does a missing key.
class Config {
public:
    Config();  // DEFAULT_CONFIG
    // DEFAULT_CONFIG overlaid key by key with `values` (ignored unless an object).
    explicit Config(const nlohmann::ordered_json& values);
    Config(const Config& other);
    Config(Config&& other) noexcept;
    Config& operator=(const Config& other);
    Config& operator=(Config&& other) noexcept;
    ~Config();

    bool contains(std::string_view key) const;
    // Text as stored; a number gives its JSON spelling.
    std::string get_string(std::string_view key, std::string_view fallback = {}) const;
    // true/false; a number: non-zero; text: true/false, 1/0, oui/non, yes/no, vrai/faux, ''.
    bool get_bool(std::string_view key, bool fallback = false) const;
    // An integer; a finite real is truncated toward zero; text holding an integer.
    std::int64_t get_int(std::string_view key, std::int64_t fallback = 0) const;
    // A number, or text holding one ("0.16").
    double get_double(std::string_view key, double fallback = 0.0) const;
    // The stored value, null when the key is absent.
    nlohmann::ordered_json get_json(std::string_view key) const;

    void set(std::string_view key, const nlohmann::ordered_json& value);
    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, const std::string& value);
    void set(std::string_view key, const char* value);
    void set(std::string_view key, bool value);
    void set(std::string_view key, int value);
    void set(std::string_view key, std::int64_t value);
    void set(std::string_view key, double value);
    void erase(std::string_view key);

    const nlohmann::ordered_json& values() const;
    // The file text: two-space indent, every non-ASCII character escaped.
    std::string dump() const;

    // Loaded from a file that existed but could not be read or parsed; the
    // next save_config keeps that file aside before replacing it.
    bool loaded_from_broken_file() const { return broken_file_; }
    // Credentials (SECRET_KEYS) recognised in the text of a broken file: they
    // belong in the secret store, and are blanked in the copy kept aside.
    const std::map<std::string, std::string>& recovered_secrets() const {
        return recovered_secrets_;
    }
    // Where the last save_config kept a broken file aside, if it did.
    const std::optional<std::filesystem::path>& kept_aside() const { return kept_aside_; }

private:
    friend Config load_config(const std::filesystem::path& path);
    friend void save_config(const std::filesystem::path& path, Config& config);

    std::unique_ptr<nlohmann::ordered_json> values_;
    bool broken_file_ = false;
    std::map<std::string, std::string> recovered_secrets_;
    std::optional<std::filesystem::path> kept_aside_;
};

// DEFAULT_CONFIG overlaid with the file. A missing file gives the defaults; a
// file that cannot be read or is not a JSON object gives the defaults too,
// marked loaded_from_broken_file(), with the install_salt and the credentials
// its text still shows recovered. Never fails.
Config load_config(const std::filesystem::path& path);

// Writes the whole configuration atomically. A new file gets CONFIG_FILE_MODE;
// an existing one keeps its mode, but never loses the owner's read and write.
// When it was loaded from a broken file still present, that file is first kept
// aside as `config.corrompu-<AAAA-MM-JJ>.json` (then `...-2.json`, ...) in the
// same folder, owner-only and with its credentials blanked, so that the
// integrity records it may hold can be recovered by hand. It is then replaced
// with CONFIG_FILE_MODE. data::FileWriteError on failure (nothing replaced).
void save_config(const std::filesystem::path& path, Config& config);

// The book's settings: the owner and the group that shares the book.
inline constexpr std::filesystem::perms CONFIG_FILE_MODE = std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write |
                                                           std::filesystem::perms::group_read;

// A fresh random version-4 UUID as 32 lower-case hexadecimal digits.
std::string new_install_salt();

// The book's `install_salt`, created in `config` when missing or empty (the
// caller saves the configuration).
std::string ensure_install_salt(Config& config);

}  // namespace ledrino::service
