/*
 * Stores administrators' password hashes in a JSON file of the machine folder and checks a name
 * and password against them. Writing reads the whole document, changes one entry and writes it all
 * back; checking reads the file afresh each time. Names are trimmed on both paths, so they meet
 * under the same key.
 */
#include "service/admin_cache.hpp"

#include <nlohmann/json.hpp>

#include "domain/password_hash.hpp"
#include "domain/text.hpp"
#include "domain/user.hpp"
#include "service/machine_json.hpp"

namespace ledrino::service {
namespace {

constexpr std::string_view FILE_NAME = "location.json";
constexpr std::string_view KEY = "admins";

}  // namespace

std::filesystem::path location_file(const std::filesystem::path& machine_dir) {
    return resolve_machine_dir(machine_dir) / FILE_NAME;
}

AdminCache::AdminCache(std::filesystem::path machine_dir) : machine_dir_(std::move(machine_dir)) {}

std::filesystem::path AdminCache::file() const {
    return location_file(machine_dir_);
}

void AdminCache::cache_admin(std::string_view username, std::string_view password_hash) {
    const std::string name = domain::trim(username);
    const std::filesystem::path path = file();
    // An exception from this read leaves the function before the write, so the file's other keys
    // are not replaced by a nearly empty document.
    nlohmann::ordered_json location = read_machine_json(path);
    // Indexing a missing key creates it as null, which the next line turns into an object. The
    // reference points into the document, so the change is part of what gets written.
    auto& admins = location[std::string(KEY)];
    if (!admins.is_object()) admins = nlohmann::ordered_json::object();
    admins[name] = std::string(password_hash);
    write_machine_json(path, location);
}

std::map<std::string, std::string> AdminCache::cached_admins() const {
    std::map<std::string, std::string> admins;
    nlohmann::ordered_json location;
    // Any read failure counts as an empty cache, so no name can then be verified.
    try {
        location = read_machine_json(file());
    } catch (const std::exception&) {
        return admins;
    }
    const auto found = location.find(std::string(KEY));
    if (found == location.end() || !found->is_object()) return admins;
    for (const auto& [name, hash] : found->items()) {
        // An entry that is not a string is skipped without losing the others.
        if (hash.is_string()) admins.emplace(name, hash.get<std::string>());
    }
    return admins;
}

// The password check must stay on the left of the &&: with the lookup test first, an unknown name
// would skip the derivation.
bool AdminCache::verify_admin(std::string_view username, std::string_view password) const {
    const std::map<std::string, std::string> admins = cached_admins();
    const auto found = admins.find(domain::trim(username));
    // An unknown name costs a derivation too, so its answer comes no sooner.
    return domain::verify_password(password, found != admins.end()
                                                 ? std::string_view(found->second)
                                                 : domain::UNMATCHABLE_PASSWORD_HASH) &&
           found != admins.end();
}

// Each of these free functions builds its own AdminCache, so nothing is remembered between calls.
void cache_admin(std::string_view username, std::string_view password_hash) {
    AdminCache().cache_admin(username, password_hash);
}

std::map<std::string, std::string> cached_admins() {
    return AdminCache().cached_admins();
}

bool verify_admin(std::string_view username, std::string_view password) {
    return AdminCache().verify_admin(username, password);
}

}  // namespace ledrino::service
