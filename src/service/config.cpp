/*
 * Holds the settings as one JSON object laid over built-in defaults, and loads and saves it as a
 * file. When the file cannot be read or is not a JSON object, load_config returns the defaults
 * marked as broken, plus any salt and credentials it could pick out of the text. save_config
 * relies on that mark to keep the old file under another name before replacing it, then drops the
 * mark and the recovered credentials. A caller that needs those credentials must therefore take
 * them between the load and the save.
 */
#include "service/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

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

// Only the field that matches the setting's type is read; a setting of type Object has no default
// content and starts as an empty object.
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

// The pointer refers into `values`. An ordered_json object keeps its members in a vector, so
// adding or erasing a key can leave the pointer dangling; use it before any change.
const Json* find(const Json& values, std::string_view key) {
    const auto it = values.find(std::string(key));
    return it == values.end() ? nullptr : &*it;
}

// The whole trimmed text must be a number: "12" and "+12" pass, "12abc" does not. std::from_chars
// refuses a leading plus, hence its removal. `out` may already hold 12 when "12abc" is refused, so
// callers must test the result before using it.
template <typename Number>
bool parse_number(std::string_view text, Number& out) {
    text = domain::trim_view(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Uses the workstation's time zone, so the name of a file kept aside carries the user's own day.
std::string local_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return fmt::format("{:04d}-{:02d}-{:02d}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday);
}

// The keys whose values never stay in clear outside the secret store. Kept
// here rather than taken from the store's header: the reader of a broken file
// needs only the names.
constexpr std::string_view CREDENTIAL_KEYS[] = {"smtp_password", "dgi_token"};

// A JSON string literal at `at` (after blanks): [begin, end) of the literal,
// quotes included.
std::optional<std::pair<std::size_t, std::size_t>> string_literal_at(std::string_view text,
                                                                     std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // A backslash hides the next character, so an escaped quote does not end the literal.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return std::pair{at, i + 1};
        } else if (text[i] == '\n') {
            // JSON allows no raw line break inside a string. Stopping here keeps an unclosed quote
            // from swallowing the lines that follow.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Every place where `"key" : "value"` appears in a text that is not valid
// JSON as a whole: [begin, end) of each value literal.
std::vector<std::pair<std::size_t, std::size_t>> values_of(std::string_view text,
                                                           std::string_view key) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // For the text "dgi_token": "abc" the key with its quotes fills positions 0 to 10, the colon
    // is at 11, and the range returned is [13, 18), quotes included.
    const std::string quoted = fmt::format("\"{}\"", key);
    for (std::size_t at = text.find(quoted); at != std::string_view::npos;
         at = text.find(quoted, at + 1)) {
        std::size_t colon = at + quoted.size();
        while (colon < text.size() && (text[colon] == ' ' || text[colon] == '\t')) ++colon;
        // The quoted name may also occur as a value, with no colon after it; the search then goes
        // on from the next character.
        if (colon >= text.size() || text[colon] != ':') continue;
        if (auto literal = string_literal_at(text, colon + 1)) found.push_back(*literal);
    }
    return found;
}

// Parsing the literal as JSON resolves its escapes. One that does not parse gives an empty string,
// which load_config ignores for the salt and the credentials alike.
std::string literal_value(std::string_view literal) {
    const Json value = Json::parse(literal, nullptr, /*allow_exceptions=*/false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The text with every credential value replaced by "".
std::string without_credentials(std::string text) {
    for (const std::string_view key : CREDENTIAL_KEYS) {
        const auto literals = values_of(text, key);
        // Goes from the last literal to the first, because each replacement changes the length and
        // would shift the positions of those after it. The next key is searched afresh in the
        // changed text.
        for (auto it = literals.rbegin(); it != literals.rend(); ++it)
            text.replace(it->first, it->second - it->first, "\"\"");
    }
    return text;
}

// Throwing here stops save_config before it writes the new settings over the old ones.
[[noreturn]] void aside_failed(const fs::path& path, int error_number) {
    throw data::FileWriteError(fmt::format(
        "Impossible d'écrire « {} » : l'ancien fichier illisible n'a pas pu être mis de côté "
        "({}).",
        path.filename().string(), data::describe_file_error(error_number)));
}

// Keeps the unreadable file under a new name before it is replaced, readable
// by its owner only. A file whose text can be read is copied with its
// credentials blanked; one that cannot be read at all is linked (or, on a file
// system without links, renamed) and its mode narrowed. Returns the name used.
std::optional<fs::path> keep_broken_file_aside(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file to keep.
    if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
    const std::optional<std::string> text = data::read_file(path);
    const std::string copy = text ? without_credentials(*text) : std::string();
    const std::string stem = path.stem().string(), extension = path.extension().string();
    const std::string date = local_date_today();
    for (int n = 1; n < 1000; ++n) {
        const std::string suffix = n == 1 ? date : fmt::format("{}-{}", date, n);
        // For config.json the first name tried is config.corrompu-AAAA-MM-JJ.json, then
        // config.corrompu-AAAA-MM-JJ-2.json, and so on up to 999.
        const fs::path aside =
            path.parent_path() / fmt::format("{}.corrompu-{}{}", stem, suffix, extension);
        if (text) {
            // The exclusive creation never overwrites an earlier copy; a false result moves on to
            // the next number.
            if (data::create_file_exclusively(aside, copy, data::PRIVATE_FILE_MODE)) return aside;
            continue;
        }
        // A hard link needs no right to read the content and fails with EEXIST instead of
        // replacing a file. Linux refuses such links to folders, so a folder sitting at this path
        // goes through the rename below.
        int error_number = ::link(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
        if (error_number != 0 && error_number != EEXIST) {
            // RENAME_NOREPLACE keeps the same rule as the link: a name already taken gives EEXIST,
            // not an overwrite.
            error_number =
                ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
        }
        if (error_number == 0) {
            // A hard link shares its mode with the original name, so after a link this narrows
            // both.
            if (::chmod(aside.c_str(), 0600) != 0) aside_failed(path, errno);
            return aside;
        }
        // A taken name leads to the next number; another error would only repeat, so it ends the
        // attempt.
        if (error_number != EEXIST) aside_failed(path, error_number);
    }
    throw data::FileWriteError(fmt::format(
        "Impossible d'écrire « {} » : trop de copies mises de côté ce jour dans ce dossier.",
        path.filename().string()));
}

// Accepts exactly the form new_install_salt produces, 32 lower-case hexadecimal digits; upper case
// is refused.
bool is_salt(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

Config::Config() : values_(std::make_unique<Json>(default_values())) {}

// Starts from the defaults, so a key the file lacks keeps its default and a key without a default
// is kept too. Replacement is by top-level key: an object from the file takes the place of the
// default object, without merging their members.
Config::Config(const Json& values) : Config() {
    if (!values.is_object()) return;
    for (const auto& [key, value] : values.items()) (*values_)[key] = value;
}

// Copies the JSON itself, so the two objects change independently. The broken mark travels too:
// saving a copy of a broken configuration still keeps the old file aside.
Config::Config(const Config& other)
    : values_(std::make_unique<Json>(*other.values_)),
      broken_file_(other.broken_file_),
      recovered_secrets_(other.recovered_secrets_),
      kept_aside_(other.kept_aside_) {}

// The source is left without its JSON object, which the getters, the setters and the copy
// operations dereference; assign to it or destroy it, nothing else.
Config::Config(Config&& other) noexcept = default;

Config& Config::operator=(const Config& other) {
    if (this != &other) {
        values_ = std::make_unique<Json>(*other.values_);
        broken_file_ = other.broken_file_;
        recovered_secrets_ = other.recovered_secrets_;
        kept_aside_ = other.kept_aside_;
    }
    return *this;
}

Config& Config::operator=(Config&& other) noexcept = default;

Config::~Config() = default;

// True for a default the file never mentioned, and for a key whose value is null.
bool Config::contains(std::string_view key) const {
    return find(*values_, key) != nullptr;
}

// A number is given as its JSON text, 587 becoming "587"; a flag, null, list or object gives the
// fallback.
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
    // " Oui " is trimmed and lowered to "oui", hence true. A blank text counts as false, not as
    // missing, while an unknown word gives the fallback.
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
        // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double number = std::trunc(value->get<double>());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        return fallback;
    }
    // Text must be a whole number: "12" is read, but "12.5" gives the fallback although the JSON
    // number 12.5 would give 12.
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
        // std::from_chars also reads "inf" and "nan", so the finite check is needed to turn them
        // into the fallback.
        if (parse_number(value->get<std::string>(), number) && std::isfinite(number)) return number;
    }
    return fallback;
}

// Returns a copy, so changing it does not alter the settings. A missing key and a key holding null
// look the same here; contains tells them apart.
Json Config::get_json(std::string_view key) const {
    const Json* value = find(*values_, key);
    return value ? *value : Json();
}

// Adds the key or replaces its value in memory only; the file changes at the next save_config.
void Config::set(std::string_view key, const Json& value) {
    (*values_)[std::string(key)] = value;
}
void Config::set(std::string_view key, std::string_view value) {
    set(key, Json(std::string(value)));
}
void Config::set(std::string_view key, const std::string& value) {
    set(key, Json(value));
}
// Without this overload a string literal would pick the bool one, since a pointer converts to bool
// ahead of any class type, and the setting would become true. The pointer must not be null.
void Config::set(std::string_view key, const char* value) {
    set(key, Json(std::string(value)));
}
void Config::set(std::string_view key, bool value) {
    set(key, Json(value));
}
// An int converts equally well to bool, std::int64_t and double, so without an exact match the
// call would be ambiguous.
void Config::set(std::string_view key, int value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, std::int64_t value) {
    set(key, Json(value));
}
void Config::set(std::string_view key, double value) {
    set(key, Json(value));
}

// The default goes as well: getters then return their caller's fallback. Loading a saved file
// brings the default back, because loading starts from the defaults.
void Config::erase(std::string_view key) {
    values_->erase(std::string(key));
}

// The reference is good only while this object lives and is not assigned to or moved from.
const Json& Config::values() const {
    return *values_;
}

// Indented by two spaces, with characters outside ASCII written as escapes, so the saved text is
// plain ASCII.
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
    // The depth is checked first so that text nested too deeply never reaches the parser; it is
    // then handled like a damaged file.
    const Json parsed =
        json_too_deep(*text) ? Json() : Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // Valid JSON of another kind, such as a list, also counts as broken.
    if (!parsed.is_object()) {
        Config config;
        config.broken_file_ = true;
        // What can still be read of a damaged file is not lost with it: the
        // salt names the book's credential slots, the credentials go to the
        // store instead of staying in clear in the copy kept aside.
        for (const auto& [begin, end] : values_of(*text, "install_salt")) {
            const std::string salt =
                literal_value(std::string_view(*text).substr(begin, end - begin));
            // When several well-formed salts are found, the last one in the text wins.
            if (is_salt(salt)) config.set("install_salt", salt);
        }
        for (const std::string_view key : CREDENTIAL_KEYS) {
            for (const auto& [begin, end] : values_of(*text, key)) {
                std::string value =
                    literal_value(std::string_view(*text).substr(begin, end - begin));
                // An empty value is ignored, so it does not erase one found earlier in the text.
                if (!value.empty()) config.recovered_secrets_[std::string(key)] = std::move(value);
            }
        }
        return config;
    }
    return Config(parsed);
}

void save_config(const fs::path& path, Config& config) {
    std::optional<fs::perms> mode;
    // The old file is kept aside before anything is written. If that throws, the mark stays set
    // and a later save tries again.
    if (config.broken_file_) {
        config.kept_aside_ = keep_broken_file_aside(path);
        mode = CONFIG_FILE_MODE;  // not the unreadable file's mode
    } else {
        std::error_code error;
        // A mode is chosen here only for a file that does not exist yet; otherwise none is passed
        // and write_file_atomically decides.
        if (!fs::exists(fs::symlink_status(path, error))) mode = CONFIG_FILE_MODE;
    }
    data::write_file_atomically(path, config.dump(), mode);
    // Reached only once the write has returned, so a failed save keeps both the mark and the
    // recovered credentials for another attempt.
    config.broken_file_ = false;
    config.recovered_secrets_.clear();
}

// Sixteen random bytes become 32 lower-case digits without dashes, the form is_salt accepts when a
// damaged file is read.
std::string new_install_salt() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw domain::Error("Le générateur de nombres aléatoires du système est indisponible.");
    // Keeps the low four bits and sets the high ones to 4: 0xa7 becomes 0x47, so the thirteenth
    // digit of the result is a 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string hex;
    hex.reserve(32);
    for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

// A new salt is set in memory only. The caller must save the configuration, or the next load will
// find none and a different one will be made, naming other credential slots.
std::string ensure_install_salt(Config& config) {
    std::string salt = config.get_string("install_salt");
    if (salt.empty()) {
        salt = new_install_salt();
        config.set("install_salt", salt);
    }
    return salt;
}

}  // namespace ledrino::service
