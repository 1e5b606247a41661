#pragma once
#include "domain/errors.hpp"

namespace ledrino::service {

// Another workstation holds the writer's lock of the data folder: this one may
// read, and queues what it writes.
class WriteLockedError : public domain::PermissionError {
public:
    using domain::PermissionError::PermissionError;
};

}  // namespace ledrino::service
