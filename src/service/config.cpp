#include "service/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "data/atomic_file.hpp"
#include "domain/errors.hpp"
#include "domain/text.hpp"
#include "service/json_depth.hpp"

namespace ledrino::service {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

Json default_values() {
    Json values = Json::object();
    for (const DefaultSetting& setting : DEFAULT_CONFIG) {
        const std::string key(setting.key);
        switch (setting.type) {
            case SettingType::Text:
                values[key] = std::string(setting.text);
                break;
            case SettingType::Flag:
                values[key] = setting.flag;
                break;
            case SettingType::Integer:
                values[key] = setting.integer;
                break;
            case SettingType::Real:
                values[key] = setting.real;
                break;
            case SettingType::Object:
                values[key] = Json::object();
                break;
        }
    }
    return values;
}

const Json* find(const Json& values, std::string_view key) {
    const auto it = values.find(std::string(key));
    return it == values.end() ? nullptr : &*it;
}

template <typename Number>
bool parse_number(std::string_view text, Number& out) {
    text = domain::trim_view(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::string local_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return fmt::format("{:04d}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday);
}

// Keeps the unreadable file under a new name before it is replaced. A hard
// link keeps `path` in place until the atomic write replaces it; a file system
// without links gets a no-replace rename instead.
void keep_broken_file_aside(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    const std::string stem = path.stem().string(), extension = path.extension().string();
    const std::string date = local_date_today();
    for (int n = 1; n < 1000; ++n) {
        const std::string suffix = n == 1 ? date : fmt::format("{}-{}", date, n);
        const fs::path aside =
            path.parent_path() / fmt::format("{}.corrompu-{}{}", stem, suffix, extension);
        if (::link(path.c_str(), aside.c_str()) == 0) return;
        int error_number = errno;
        if (error_number != EEXIST) {
            error_number =
                ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
            if (error_number == 0) return;
        }
        if (error_number != EEXIST)
            throw data::FileWriteError(fmt::format(
                "Impossible d'écrire « {} » : l'ancien fichier illisible n'a pas pu être mis de "
                "côté ({}).",
                path.filename().string(), data::describe_file_error(error_number)));
    }
    throw data::FileWriteError(fmt::format(
        "Impossible d'écrire « {} » : trop de copies mises de côté ce jour dans ce dossier.",
        path.filename().string()));
}

}  // namespace

Config::Config() : values_(std::make_unique<Json>(default_values())) {}

Config::Config(const Json& values) : Config() {
    if (!values.is_object()) return;
    for (const auto& [key, value] : values.items()) (*values_)[key] = value;
}

Config::Config(const Config& other)
    : values_(std::make_unique<Json>(*other.values_)), broken_file_(other.broken_file_) {}

Config::Config(Config&& other) noexcept = default;

Config& Config::operator=(const Config& other) {
    if (this != &other) {
        values_ = std::make_unique<Json>(*other.values_);
        broken_file_ = other.broken_file_;
    }
    return *this;
}

Config& Config::operator=(Config&& other) noexcept = default;

Config::~Config() = default;

bool Config::contains(std::string_view key) const {
    return find(*values_, key) != nullptr;
}

std::string Config::get_string(std::string_view key, std::string_view fallback) const {
    const Json* value = find(*values_, key);
    if (value && value->is_string()) return value->get<std::string>();
    if (value && value->is_number()) return value->dump();
    return std::string(fallback);
}

bool Config::get_bool(std::string_view key, bool fallback) const {
    const Json* value = find(*values_, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        std::string text = domain::trim(value->get<std::string>());
        for (char& ch : text)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        for (const char* yes : {"true", "1", "oui", "yes", "vrai"})
            if (text == yes) return true;
        for (const char* no : {"false", "0", "non", "no", "faux", ""})
            if (text == no) return false;
    }
    return fallback;
}

std::int64_t Config::get_int(std::string_view key, std::int64_t fallback) const {
    const Json* value = find(*values_, key);
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(number)
                   : fallback;
    }
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        return fallback;
    }
    if (value->is_string()) {
        std::int64_t number = 0;
        if (parse_number(value->get<std::string>(), number)) return number;
    }
    return fallback;
}

double Config::get_double(std::string_view key, double fallback) const {
    const Json* value = find(*values_, key);
    if (!value) return fallback;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        double number = 0.0;
        if (parse_number(value->get<std::string>(), number) && std::isfinite(number)) return number;
    }
    return fallback;
}

Json Config::get_json(std::string_view key) const {
    const Json* value = find(*values_, key);
    return value ? *value : Json();
}

void Config::set(std::string_view key, const Json& value) {
    (*values_)[std::string(key)] = value;
}
void Config::set(std::string_view key, std::string_view value) {
    set(key, Json(std::string(value)));
}
void Config::set(std::string_view key, const std::string& value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, const char* value) {
    set(key, Json(std::string(value)));
}
void Config::set(std::string_view key, bool value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, int value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, std::int64_t value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, double value) {
    set(key, Json(value));
}

void Config::erase(std::string_view key) {
    values_->erase(std::string(key));
}

const Json& Config::values() const {
    return *values_;
}

std::string Config::dump() const {
    // Invalid UTF-8 in a value becomes U+FFFD rather than making the save fail.
    return values_->dump(2, ' ', true, Json::error_handler_t::replace);
}

Config load_config(const fs::path& path) {
    const std::optional<std::string> text = data::read_file(path);
    if (!text) {
        Config config;
        std::error_code error;
        // Present but unreadable (permissions, a folder of that name): broken.
        config.broken_file_ = fs::exists(fs::symlink_status(path, error)) && !error;
        return config;
    }
    const Json parsed =
        json_too_deep(*text) ? Json() : Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        Config config;
        config.broken_file_ = true;
        return config;
    }
    return Config(parsed);
}

void save_config(const fs::path& path, Config& config) {
    if (config.broken_file_) {
        keep_broken_file_aside(path);
        config.broken_file_ = false;
    }
    data::write_file_atomically(path, config.dump());
}

std::string new_install_salt() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw domain::Error("Le générateur de nombres aléatoires du système est indisponible.");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

std::string ensure_install_salt(Config& config) {
    std::string salt = config.get_string("install_salt");
    if (salt.empty()) {
        salt = new_install_salt();
        config.set("install_salt", salt);
    }
    return salt;
}

}  // namespace ledrino::service
