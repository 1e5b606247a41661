/*
 * Keeps a tally of user names in a JSON object, name to count, and lists them by how often they
 * were used. A sign-in reads the file, raises one count and writes the whole object back; the
 * listing reads the file again, so the object holds no state but its folder. Failures stay inside
 * both methods. The two free functions do the same through a temporary object with the default
 * folder.
 */
#include "service/remembered_names.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/text.hpp"
#include "service/machine_json.hpp"

namespace ledrino::service {
namespace {

constexpr std::string_view FILE_NAME = "usernames.json";

}  // namespace

RememberedNames::RememberedNames(std::filesystem::path machine_dir)
    : machine_dir_(std::move(machine_dir)) {}

std::filesystem::path RememberedNames::file() const {
    return resolve_machine_dir(machine_dir_) / FILE_NAME;
}

void RememberedNames::remember_username(std::string_view name) {
    const std::string key = domain::trim(name);
    if (key.empty()) return;
    try {
        // Finding the folder is inside the try as well, so a failure there is ignored like a
        // failed write.
        const std::filesystem::path path = file();
        nlohmann::ordered_json names = read_machine_json(path);
        std::int64_t count = 0;
        if (const auto found = names.find(key);
            found != names.end() && found->is_number_integer()) {
            count = found->get<std::int64_t>();
        }
        // A new name, or one whose count is not an integer, starts from 0, and a negative count is
        // raised to 0 first: 2 becomes 3, -4 becomes 1.
        names[key] = std::max<std::int64_t>(count, 0) + 1;
        write_machine_json(path, names);
    } catch (const std::exception&) {
        // Completions are a convenience: never a reason to refuse a sign-in.
    }
}

std::vector<std::string> RememberedNames::recent_usernames() const {
    nlohmann::ordered_json names;
    try {
        names = read_machine_json(file());
    } catch (const std::exception&) {
        // An unreadable file means no completions, not an error.
        return {};
    }
    std::vector<std::pair<std::int64_t, std::string>> counted;
    for (const auto& [name, count] : names.items()) {
        if (!count.is_number_integer()) continue;  // a hand-edited entry of another shape
        counted.emplace_back(count.get<std::int64_t>(), name);
    }
    // Names are keys of one object and so differ from each other, which makes the order fully
    // determined: counts 3 for "bob", 5 for "zoe" and 3 for "ana" give zoe, ana, bob.
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second < b.second;
    });
    std::vector<std::string> ordered;
    ordered.reserve(counted.size());
    for (auto& entry : counted) ordered.push_back(std::move(entry.second));
    return ordered;
}

void remember_username(std::string_view name) {
    RememberedNames().remember_username(name);
}

std::vector<std::string> recent_usernames() {
    return RememberedNames().recent_usernames();
}

}  // namespace ledrino::service
