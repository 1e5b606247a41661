#pragma once
// A copy of each administrator's current password hash, kept outside the book
// under the key "admins" of the machine folder's `location.json`: when the data
// folder cannot be reached, an administrator can still prove who they are to
// point the program at the book again.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ledrino::service {

// The machine folder's `location.json` (`machine_dir` empty: LEDRINO_HOME or
// ~/.ledrino). It holds two keys: "admins" (this cache) and "data_dir" (the
// data-folder pointer, service/data_location.hpp). Each writer reads the whole
// object and writes it back with its own key changed, so neither loses the other.
std::filesystem::path location_file(const std::filesystem::path& machine_dir = {});

class AdminCache {
public:
    // `machine_dir` empty: LEDRINO_HOME or ~/.ledrino.
    explicit AdminCache(std::filesystem::path machine_dir = {});

    // Sets the trimmed name's entry (added or overwritten, never removed),
    // keeping every other key of the file. data::FileWriteError when the file
    // cannot be written; callers ignore it.
    void cache_admin(std::string_view username, std::string_view password_hash);

    // Name -> stored hash; empty when the file or the key is unreadable.
    std::map<std::string, std::string> cached_admins() const;

    // The trimmed name has a cached hash and the password verifies against it.
    bool verify_admin(std::string_view username, std::string_view password) const;

    std::filesystem::path file() const;

private:
    std::filesystem::path machine_dir_;
};

// The same with the machine folder.
void cache_admin(std::string_view username, std::string_view password_hash);
std::map<std::string, std::string> cached_admins();
bool verify_admin(std::string_view username, std::string_view password);

}  // namespace ledrino::service
