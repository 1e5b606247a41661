#pragma once
// Who is acting on the book: the signed-in user's name and rights. The store
// receives it from the service; no actor means the command line or internal
// work before sign-in, where local access to the data folder is the authority.
#include <string>

#include "domain/permission.hpp"

namespace ledrino::data {

struct Actor {
    std::string username{};
    domain::Permissions permissions{};

    bool can(domain::Permission permission) const { return permissions.contains(permission); }
};

}  // namespace ledrino::data
