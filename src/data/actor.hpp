#pragma once
// Who is acting on the book: the signed-in user's name and rights. The store
// receives it from the service; no actor means the command line or internal
// work before sign-in, where local access to the data folder is the authority.
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace ledrino::data {

struct Actor {
    std::string username{};
    std::set<std::string, std::less<>> permissions{};

    bool can(std::string_view permission) const { return permissions.contains(permission); }
};

}  // namespace ledrino::data
